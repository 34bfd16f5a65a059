// OfflineMessageWindow: the full-screen notice shown when the game needs the network and the
// device is offline. The notice picture (named by the host's localized text) carries an OK button;
// a highlight over it is the touch area. The owner adds the window, feeds it its touches and
// removes it when the delegate hears OK. Main thread.
#pragma once

#include "engine/core/Touch.h"
#include "engine/scene/Node.h"

namespace eng {
class Sprite;
}  // namespace eng

class OfflineMessageWindowDelegate {
public:
    virtual ~OfflineMessageWindowDelegate() = default;
    virtual void OfflineMessageWindowDelegateOnOK() {}
};

class OfflineMessageWindow : public eng::Node {
public:
    static OfflineMessageWindow* create(OfflineMessageWindowDelegate* delegate);

    // Any one touch of the set is used; locations in view coordinates.
    void TouchBegan(const eng::TouchSet& touches);
    void TouchEnded(const eng::TouchSet& touches);

    OfflineMessageWindowDelegate* m_delegate = nullptr;
    eng::Sprite* m_dimSprite = nullptr;
    eng::Sprite* m_noticeSprite = nullptr;
    eng::Sprite* m_okSprite = nullptr;
    bool m_pressed = false;

private:
    explicit OfflineMessageWindow(OfflineMessageWindowDelegate* delegate) : m_delegate(delegate) {}
    void Build();
    bool HitOK(const eng::TouchSet& touches) const;
};
