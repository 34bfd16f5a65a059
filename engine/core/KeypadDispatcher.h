// KeypadDispatcher: the device's back and menu keys, delivered to every keypad-enabled layer of
// the running scene in the order they entered (none while a transition runs). Main thread only.
#pragma once

#include <vector>

#include "engine/base/RefPtr.h"

namespace eng {

class Layer;

class KeypadDispatcher {
public:
    void AddLayer(Layer* layer);
    void RemoveLayer(Layer* layer);
    bool HasLayer(const Layer* layer) const;
    void DispatchBack();
    void DispatchMenu();
    void Reset();

private:
    void Snapshot();
    std::vector<Layer*> m_layers;
    std::vector<RefPtr<Layer>> m_deliverTo;
};

}  // namespace eng
