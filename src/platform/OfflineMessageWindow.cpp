/*
 * Builds a dimmed overlay with a notice picture and an OK highlight, and turns a press and release
 * on the OK area into a delegate call. create builds the sprites before it returns the window.
 * Both touch handlers then share the HitOK test, and m_pressed carries the press over to the
 * release.
 */
#include "platform/OfflineMessageWindow.h"

#include "engine/core/Director.h"
#include "engine/scene/Sprite.h"
#include "platform/MyAPI.h"

namespace {

eng::Point ToGL(const eng::Point& ui) {
    return eng::Director::Get().ConvertToGL(ui);
}

// The OK button printed on the notice answers 12 points below it as well (GL y is up).
const eng::Rect kOKMargin(0, -12, 0, 12);

}  // namespace

OfflineMessageWindow* OfflineMessageWindow::create(OfflineMessageWindowDelegate* delegate) {
    auto* window = new OfflineMessageWindow(delegate);
    window->Autorelease();
    window->Build();
    return window;
}

void OfflineMessageWindow::Build() {
    // One pixel of the sheet is stretched, so the scale values are the covered size itself, 320 by
    // 480.
    m_dimSprite = eng::Sprite::create("common_ui.png", eng::Rect(208, 8, 1, 1));
    if (m_dimSprite) {
        m_dimSprite->SetScaleX(320);
        m_dimSprite->SetScaleY(480);
        m_dimSprite->SetPosition(ToGL(eng::Point(160, 240)));
        m_dimSprite->SetOpacity(127);
        AddChild(m_dimSprite);
    }

    std::string noticeFile;
    MyAPI::GetString("OfflineMessageFileName", noticeFile, -1);
    // Without a host text there is no picture; the OK area still closes the window.
    if (!noticeFile.empty()) m_noticeSprite = eng::Sprite::create(noticeFile);
    if (m_noticeSprite) {
        m_noticeSprite->SetPosition(ToGL(eng::Point(160, 240)));
        AddChild(m_noticeSprite);
    }

    m_okSprite = eng::Sprite::create("common_ui.png", eng::Rect(208, 8, 1, 1));
    if (m_okSprite) {
        m_okSprite->SetScaleX(77);
        m_okSprite->SetScaleY(24);
        m_okSprite->SetPosition(ToGL(eng::Point(160, 267)));
        m_okSprite->SetOpacity(127);
        m_okSprite->SetVisible(false);
        AddChild(m_okSprite);
    }
}

bool OfflineMessageWindow::HitOK(const eng::TouchSet& touches) const {
    eng::Touch* touch = touches.AnyObject();
    if (!touch) return false;
    // IsHit looks at geometry only, so the highlight answers while hidden, and a missing sprite
    // gives false. The margin makes the 24 high area 36 high, with its top edge unmoved.
    return MyAPI::IsHit(m_okSprite, ToGL(touch->GetLocationInView()), kOKMargin);
}

void OfflineMessageWindow::TouchBegan(const eng::TouchSet& touches) {
    if (!HitOK(touches)) return;
    m_pressed = true;
    // No null check is needed: HitOK is true only when m_okSprite exists.
    m_okSprite->SetVisible(true);
}

void OfflineMessageWindow::TouchEnded(const eng::TouchSet& touches) {
    if (m_pressed && HitOK(touches)) {
        MyAPI::PlayEffectAsync("se00", false);
        // The delegate removes the window; nothing here may be touched afterwards.
        if (m_delegate) m_delegate->OfflineMessageWindowDelegateOnOK();
        return;
    }
    // A release outside the OK area cancels the press and hides the highlight; a release without a
    // press changes nothing.
    if (m_pressed) {
        m_pressed = false;
        m_okSprite->SetVisible(false);
    }
}
