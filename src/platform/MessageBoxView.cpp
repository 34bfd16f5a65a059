/*
 * Builds the box from its public fields in Show and turns a touch into a button click in two
 * steps. TouchesBegan remembers the button under the finger; TouchesEnded reports it if the
 * release is still on it. Layout is worked out in UI points with y growing downwards, and ToGL
 * converts positions and touches alike before they are used. Button ids run from 1 and their slots
 * from 0, and an empty slot is a button the type lacks.
 */
#include "platform/MessageBoxView.h"

#include "engine/core/Director.h"
#include "engine/core/Touch.h"
#include "engine/scene/Label.h"
#include "engine/scene/NineSliceSprite.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatch.h"
#include "platform/MyAPI.h"

namespace {

eng::Point ToGL(const eng::Point& ui) {
    return eng::Director::Get().ConvertToGL(ui);
}

// Margins are an origin shift plus a size increase: -16 with 32 turns the 16-point close button
// into a 48-point target.
const eng::Rect kGrow(-16, -16, 32, 32);  // 16 points on every side
const eng::Rect kDown(0, -16, 0, 16);     // 16 points below only (GL y is up)

}  // namespace

// The delegate is a plain pointer the view does not own. It may be null, otherwise it must outlive
// the view's touch handling.
MessageBoxView::MessageBoxView(MessageBoxViewDelegate* delegate) : m_delegate(delegate) {}

MessageBoxView* MessageBoxView::create(MessageBoxViewDelegate* delegate) {
    auto* view = new MessageBoxView(delegate);
    view->Autorelease();
    view->m_buttonBatch = eng::SpriteBatch::create("common_ui.png", 10);
    // A missing sheet leaves the box without buttons rather than failing the screen.
    if (view->m_buttonBatch) view->AddChild(view->m_buttonBatch, 2);
    return view;
}

// Null for an id out of range as well, which lets HitButton take an id without checking it.
eng::Sprite* MessageBoxView::GetButton(int id) const {
    return id >= 1 && id <= kButtonCount ? m_buttons[id - 1] : nullptr;
}

// Centre, size, type and text are read here once, so changing them afterwards does not move or
// relabel what is shown.
void MessageBoxView::Show() {
    const eng::Point c = m_boxCenter;
    const float w = m_boxSize.width;
    const float h = m_boxSize.height;

    // One texel stretched over the 320 by 480 UI area at about half opacity. Child order puts it
    // at 0, the box at 1, buttons at 2 and the label at 3.
    m_dimSprite = eng::Sprite::create("common_ui.png", eng::Rect(208, 8, 1, 1));
    if (m_dimSprite) {
        m_dimSprite->SetScaleX(320);
        m_dimSprite->SetScaleY(480);
        m_dimSprite->SetPosition(ToGL(eng::Point(160, 240)));
        m_dimSprite->SetOpacity(127);
        AddChild(m_dimSprite, 0);
    }

    m_boxSprite = eng::NineSliceSprite::create("dialog.png");
    if (m_boxSprite) {
        m_boxSprite->SetContentSize(m_boxSize);
        m_boxSprite->SetPosition(ToGL(c));
        AddChild(m_boxSprite, 1);
    }

    struct Button {
        int id;
        bool inType;
        eng::Rect rect;
        eng::Point ui;
        eng::Rect margin;
    };
    // Type 1 has the close button alone, 3 has buttons 2 and 3, 4 has close with 4 and 5, and 5
    // has close with 6. Other values, the default 0 included, give no buttons.
    const bool t1 = m_type == 1, t3 = m_type == 3, t4 = m_type == 4, t5 = m_type == 5;
    // Button 4's picture carries a word, so it follows the device language (asked only for type 4).
    const eng::Rect yesRect =
        t4 && !MyAPI::IsLangJapanese() ? eng::Rect(104, 476, 96, 32) : eng::Rect(104, 440, 96, 32);
    // With the default box, 288 by 116 around (160, 240), close lands at (288, 198) and button 2
    // at (96, 266).
    const Button buttons[] = {
        {1, t1 || t4 || t5, eng::Rect(4, 324, 16, 16), eng::Point(c.x + w / 2 - 16, c.y - h / 2 + 16), kGrow},
        {2, t3, eng::Rect(4, 440, 96, 32), eng::Point(c.x - 64, c.y + h / 2 - 32), kDown},
        {3, t3, eng::Rect(4, 404, 96, 32), eng::Point(c.x + 64, c.y + h / 2 - 32), kDown},
        {4, t4, yesRect, eng::Point(c.x + 64, c.y + h / 2 - 32), kGrow},
        {5, t4, eng::Rect(104, 404, 96, 32), eng::Point(c.x - 64, c.y + h / 2 - 32), kGrow},
        {6, t5, eng::Rect(4, 476, 96, 32), eng::Point(c.x, c.y + h / 2 - 32), kGrow},
    };
    for (const Button& b : buttons) {
        if (!b.inType || !m_buttonBatch) continue;
        // Cut from the batch's own texture, since the sprite becomes a child of that batch.
        eng::Sprite* sprite = eng::Sprite::createWithTexture(m_buttonBatch->GetTexture(), b.rect);
        if (!sprite) continue;
        sprite->SetPosition(ToGL(b.ui));
        m_buttonBatch->AddChild(sprite);
        m_buttons[b.id - 1] = sprite;
    }

    m_label = eng::Label::create(m_text, "Arial", 16, eng::Size(240, 48), eng::TextHAlignment::Left,
                                 eng::TextVAlignment::Top);
    if (m_label) {
        m_label->SetColor(eng::Color3B(0, 0, 0));
        // Anchored at the middle of its left edge, so the default box puts the text's left side at
        // x 32, 16 points inside the box.
        m_label->SetAnchorPoint(eng::Point(0, 0.5f));
        m_label->SetPosition(ToGL(eng::Point(c.x - 128, c.y - h / 2 + 38)));
        AddChild(m_label, 3);
    }
}

bool MessageBoxView::HitButton(int id, const eng::Point& gl) const {
    eng::Sprite* button = GetButton(id);
    if (!button) return false;
    // Buttons 2 and 3 take touches only below them; the others all around.
    const eng::Rect& margin = id == 2 || id == 3 ? kDown : kGrow;
    return MyAPI::IsHit(button, gl, margin);
}

void MessageBoxView::TouchesBegan(eng::Touch* touch) {
    if (!touch) return;
    const eng::Point gl = ToGL(touch->GetLocationInView());
    // Buttons the type did not make have no sprite and fail the test, so all ids can be tried
    // whatever the type.
    if (HitButton(2, gl)) {
        m_pressedButton = 2;
    } else if (HitButton(3, gl)) {
        m_pressedButton = 3;
    } else {
        // Overlapping areas: the last one hit wins.
        for (int id : {1, 4, 5, 6})
            if (HitButton(id, gl)) m_pressedButton = id;
    }
}

void MessageBoxView::TouchesEnded(eng::Touch* touch) {
    const int pressed = m_pressedButton;
    // Cleared before the early returns and the callback, so a release always ends the press and
    // the delegate sees no button held.
    m_pressedButton = 0;
    if (!touch || pressed == 0) return;
    const eng::Point gl = ToGL(touch->GetLocationInView());
    if (!HitButton(pressed, gl)) return;  // slid off before release
    MyAPI::PlayEffectAsync("se00", false);
    // Kept last: no member is touched after the delegate has run.
    if (m_delegate) m_delegate->OnClickButton(this, pressed);
}
