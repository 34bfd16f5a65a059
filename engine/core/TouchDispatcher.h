// TouchDispatcher: turns touch events (ids and view points from the window or the runner) into
// Touch objects and delivers each event as one TouchSet to every touch-enabled layer of the
// running scene, in the order the layers entered. Nothing is delivered while a transition runs.
// Layers register themselves (Layer::OnEnter/OnExit, SetTouchEnabled). Main thread only.
#pragma once

#include <vector>

#include "engine/base/Point.h"
#include "engine/base/RefPtr.h"
#include "engine/core/Touch.h"

namespace eng {

class Layer;

struct TouchInput {
    int id = 0;
    Point view;  // UI design points
};

class TouchDispatcher {
public:
    void AddLayer(Layer* layer);
    void RemoveLayer(Layer* layer);
    bool HasLayer(const Layer* layer) const;

    // A begin for an id that is already down, or a move/end/cancel for an id that is not, is
    // logged and dropped.
    void HandleTouchesBegin(const std::vector<TouchInput>& touches);
    void HandleTouchesMove(const std::vector<TouchInput>& touches);
    void HandleTouchesEnd(const std::vector<TouchInput>& touches);
    void HandleTouchesCancel(const std::vector<TouchInput>& touches);

    size_t GetActiveTouchCount() const { return m_active.size(); }
    Touch* FindTouch(int id) const;
    // Forgets all touches and layers.
    void Reset();

private:
    enum class Phase { Began, Moved, Ended, Cancelled };
    void Dispatch(Phase phase, const std::vector<TouchInput>& touches);

    std::vector<Layer*> m_layers;  // not retained: layers unregister when they leave
    std::vector<RefPtr<Touch>> m_active;
    std::vector<RefPtr<Layer>> m_deliverTo;
    std::vector<RefPtr<Touch>> m_ending;
    TouchSet m_set;
};

}  // namespace eng
