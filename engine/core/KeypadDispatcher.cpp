/*
 * Sends back and menu keys to registered layers in order of registration. Registrations are plain
 * pointers, so a layer must be removed before it is destroyed. Each dispatch works on a referenced
 * copy, which lets handlers add or remove layers.
 */
#include "engine/core/KeypadDispatcher.h"

#include <algorithm>

#include "engine/core/Director.h"
#include "engine/scene/Layer.h"

namespace eng {

void KeypadDispatcher::AddLayer(Layer* layer) {
    // A second registration would deliver each key twice.
    if (!layer || HasLayer(layer)) return;
    m_layers.push_back(layer);
}

void KeypadDispatcher::RemoveLayer(Layer* layer) {
    m_layers.erase(std::remove(m_layers.begin(), m_layers.end(), layer), m_layers.end());
}

bool KeypadDispatcher::HasLayer(const Layer* layer) const {
    return std::find(m_layers.begin(), m_layers.end(), layer) != m_layers.end();
}

void KeypadDispatcher::Snapshot() {
    m_deliverTo.assign(m_layers.begin(), m_layers.end());
}

void KeypadDispatcher::DispatchBack() {
    if (!Director::Get().IsInputEnabled()) return;
    Snapshot();
    std::vector<RefPtr<Layer>> targets;
    // Moved to a local list, so a dispatch or Reset started by a handler cannot disturb this loop.
    targets.swap(m_deliverTo);
    for (const RefPtr<Layer>& layer : targets) {
        // An earlier handler may have removed this layer; it then gets no key.
        if (HasLayer(layer)) layer->KeyBackClicked();
    }
}

void KeypadDispatcher::DispatchMenu() {
    if (!Director::Get().IsInputEnabled()) return;
    Snapshot();
    std::vector<RefPtr<Layer>> targets;
    targets.swap(m_deliverTo);
    for (const RefPtr<Layer>& layer : targets) {
        if (HasLayer(layer)) layer->KeyMenuClicked();
    }
}

void KeypadDispatcher::Reset() {
    m_layers.clear();
    m_deliverTo.clear();
}

}  // namespace eng
