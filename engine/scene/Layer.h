// Layer: a full-window node that can receive touches and the back and menu keys. While it is
// running (part of the running scene) and enabled, the director's dispatchers deliver to it:
// every touch event goes to each enabled layer of the running scene, in the order they entered.
#pragma once

#include "engine/scene/Node.h"

namespace eng {

class TouchSet;

class Layer : public Node {
public:
    static Layer* create();
    Layer();
    ~Layer() override;
    bool Init() override;

    void SetTouchEnabled(bool enabled);
    bool IsTouchEnabled() const { return m_touchEnabled; }
    void SetKeypadEnabled(bool enabled);
    bool IsKeypadEnabled() const { return m_keypadEnabled; }

    // The touches that changed in one event, in the event's order.
    virtual void TouchesBegan(const TouchSet& /*touches*/) {}
    virtual void TouchesMoved(const TouchSet& /*touches*/) {}
    virtual void TouchesEnded(const TouchSet& /*touches*/) {}
    virtual void TouchesCancelled(const TouchSet& /*touches*/) {}
    virtual void KeyBackClicked() {}
    virtual void KeyMenuClicked() {}

    void OnEnter() override;
    void OnExit() override;

private:
    bool m_touchEnabled = false;
    bool m_keypadEnabled = false;
};

}  // namespace eng
