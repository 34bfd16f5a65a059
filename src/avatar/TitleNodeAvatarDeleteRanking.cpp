/*
 * Draws a question with two buttons over a dimmed screen and reports the answer as a number. Init
 * builds the pictures; after that the touch handlers share m_pressedItem, which the start of a
 * touch sets and its end consumes. The answer goes out on release, not on the press. The box
 * removes neither the friend nor its own node: both are left to the delegate that hears the
 * answer.
 */
#include "avatar/TitleNodeAvatarDeleteRanking.h"

#include "engine/base/RefPtr.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "platform/MyAPI.h"

namespace {
constexpr uint8_t kDimmerOpacity = 178;
// The dimmer covers the panel of the screen beneath ("avatar_004.png", 304 x 336 at centre column
// 160, UI y 48 to 384) across the whole width: the close button on it is dimmed whole and the
// page below the panel is not.
constexpr float kDimmerWidth = 320, kDimmerHeight = 336, kDimmerCentreY = 160;

// A button caption: the host's localized text, or the English literal where the host has none.
std::string Caption(const char* key, const char* english) {
    // The English text is in place before the lookup, so a lookup that writes nothing still gives
    // a caption; the empty test below covers one that writes an empty string.
    std::string text = english;
    MyAPI::GetString(key, text);
    return text.empty() ? english : text;
}
}  // namespace

TitleNodeAvatarDeleteRanking* TitleNodeAvatarDeleteRanking::create(TitleNodeAvatarDelegate* delegate,
                                                                   const std::string& nickname) {
    return eng::InitAutoreleased(new TitleNodeAvatarDeleteRanking(delegate, nickname));
}

TitleNodeAvatarDeleteRanking::TitleNodeAvatarDeleteRanking(TitleNodeAvatarDelegate* delegate,
                                                           const std::string& nickname)
    : m_delegate(delegate),
      m_nickname(nickname),
      m_doneButton(nullptr),
      m_cancelButton(nullptr),
      m_pressHighlight(nullptr),
      m_questionLabel(nullptr),
      m_pressedItem(kItemNone) {}

bool TitleNodeAvatarDeleteRanking::Init() {
    TitleNodeAvatarBase::Init();
    // A 1 x 1 piece of the sheet is stretched to 320 x 336 and tinted black; opacity 178 of 255
    // lets about 30 percent of the screen beneath show through. It is added at z 1, below the box
    // at kItemZ.
    if (eng::Sprite* dimmer = AddSheetSprite(eng::Rect(1, 1, 1, 1), CentreColumn(kDimmerCentreY), 1, false)) {
        dimmer->SetScaleX(kDimmerWidth);
        dimmer->SetScaleY(kDimmerHeight);
        dimmer->SetColor(eng::kColorBlack);
        dimmer->SetOpacity(kDimmerOpacity);
    }
    AddPicture("avatar_001.png", CentreColumn(104), kItemZ, false);
    AddPicture("avatar_003.png", CentreColumn(52), kItemZ, false);
    m_doneButton = AddPicture("avatar_011.png", CentreColumn(216), kItemZ, false);
    AddTextLabel(Caption("avatarDeleteDone", "Done"), CentreColumn(216), kItemZ);
    m_cancelButton = AddPicture("avatar_011.png", CentreColumn(280), kItemZ, false);
    AddTextLabel(Caption("avatarDeleteCancel", "Cancel"), CentreColumn(280), kItemZ);
    m_pressHighlight = AddPicture("avatar_013.png", CentreColumn(216), kItemZ, false);
    if (m_pressHighlight) m_pressHighlight->SetVisible(false);
    m_questionLabel = AddLabel(MyAPI::SafeFormat(Text("avatarMessage3"), {m_nickname}), 16,
                               eng::Size(256, 30), false, CentreColumn(106), kItemZ);
    return true;
}

bool TitleNodeAvatarDeleteRanking::ToucheBegan(const eng::TouchSet& touches) {
    eng::Point gl;
    if (!TouchPoint(touches, nullptr, &gl)) return true;
    eng::Sprite* const buttons[] = {m_doneButton, m_cancelButton};
    for (int i = 0; i < 2; ++i) {
        if (!buttons[i] || !IsHitButton(buttons[i], gl)) continue;
        if (m_pressHighlight) {
            m_pressHighlight->SetPosition(buttons[i]->GetPosition());
            m_pressHighlight->SetVisible(true);
        }
        // Relies on buttons[] having the order of Item: index 0 gives kItemDone (1), index 1 gives
        // kItemCancel (2).
        m_pressedItem = kItemDone + i;
    }
    return true;
}

// Dragging leaves the press as it is, so the item chosen at the start of the touch is the one
// answered on release.
bool TitleNodeAvatarDeleteRanking::ToucheMoved(const eng::TouchSet& /*touches*/) {
    return true;
}

bool TitleNodeAvatarDeleteRanking::ToucheEnded(const eng::TouchSet& touches) {
    // The delegate removes this box at once.
    eng::RefPtr<TitleNodeAvatarDeleteRanking> keep(this);
    // Read before ClearPress resets it. With an empty touch set the press is cleared but no answer
    // is sent.
    const int pressed = touches.empty() ? kItemNone : m_pressedItem;
    ClearPress();
    if (pressed == kItemDone || pressed == kItemCancel) {
        MyAPI::PlayEffectAsync("se00", false);
        if (m_delegate) m_delegate->CloseScreen(pressed == kItemDone ? 1 : 0);
    }
    return true;
}

void TitleNodeAvatarDeleteRanking::ClearPress() {
    m_pressedItem = kItemNone;
    if (m_pressHighlight) m_pressHighlight->SetVisible(false);
}
