/*
 * A window-sized node that can listen for touches and keys. The enabled flags hold the wish, while
 * registration with the director's dispatchers lasts only while the layer is running: OnEnter
 * registers by the flags, OnExit removes, and the setters register or remove at once on a running
 * layer.
 */
#include "engine/scene/Layer.h"

#include "engine/core/Director.h"

namespace eng {

Layer* Layer::create() {
    return eng::InitAutoreleased(new Layer());
}

Layer::Layer() {
    m_anchorPoint = Point(0.5f, 0.5f);
    m_ignoreAnchorPointForPosition = true;
}

Layer::~Layer() {
    // Normally gone already (OnExit); a layer destroyed while registered must not stay listed.
    Director& director = Director::Get();
    director.GetTouchDispatcher().RemoveLayer(this);
    director.GetKeypadDispatcher().RemoveLayer(this);
}

bool Layer::Init() {
    SetContentSize(Director::Get().GetWinSize());
    return true;
}

void Layer::SetTouchEnabled(bool enabled) {
    // Returning on an unchanged value keeps a running layer from being added twice.
    if (m_touchEnabled == enabled) return;
    m_touchEnabled = enabled;
    // Off stage only the flag changes; OnEnter acts on it later.
    if (!m_running) return;
    if (enabled) {
        Director::Get().GetTouchDispatcher().AddLayer(this);
    } else {
        Director::Get().GetTouchDispatcher().RemoveLayer(this);
    }
}

void Layer::SetKeypadEnabled(bool enabled) {
    if (m_keypadEnabled == enabled) return;
    m_keypadEnabled = enabled;
    if (!m_running) return;
    if (enabled) {
        Director::Get().GetKeypadDispatcher().AddLayer(this);
    } else {
        Director::Get().GetKeypadDispatcher().RemoveLayer(this);
    }
}

void Layer::OnEnter() {
    // Registered before the children enter: outer layers hear an event before inner ones.
    Director& director = Director::Get();
    if (m_touchEnabled) director.GetTouchDispatcher().AddLayer(this);
    if (m_keypadEnabled) director.GetKeypadDispatcher().AddLayer(this);
    Node::OnEnter();
}

// Leaves the flags alone, so a layer that enters again is registered again.
void Layer::OnExit() {
    Director& director = Director::Get();
    director.GetTouchDispatcher().RemoveLayer(this);
    director.GetKeypadDispatcher().RemoveLayer(this);
    Node::OnExit();
}

}  // namespace eng
