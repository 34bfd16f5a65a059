/*
 * Turns raw touch inputs into Touch objects that live in m_active from begin to end or cancel. The
 * four handlers share Dispatch, which first updates the touches and gathers the changed ones in
 * m_set, then hands that set to the registered layers. m_set holds plain pointers, so m_active or
 * m_ending must own a touch for as long as the set names it.
 */
#include "engine/core/TouchDispatcher.h"

#include <algorithm>

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/scene/Layer.h"

namespace eng {

void TouchDispatcher::AddLayer(Layer* layer) {
    // A layer listed twice would get each event twice.
    if (!layer || HasLayer(layer)) return;
    m_layers.push_back(layer);
}

void TouchDispatcher::RemoveLayer(Layer* layer) {
    m_layers.erase(std::remove(m_layers.begin(), m_layers.end(), layer), m_layers.end());
}

bool TouchDispatcher::HasLayer(const Layer* layer) const {
    return std::find(m_layers.begin(), m_layers.end(), layer) != m_layers.end();
}

Touch* TouchDispatcher::FindTouch(int id) const {
    for (const RefPtr<Touch>& t : m_active) {
        if (t->GetId() == id) return t;
    }
    return nullptr;
}

void TouchDispatcher::HandleTouchesBegin(const std::vector<TouchInput>& touches) {
    Dispatch(Phase::Began, touches);
}
void TouchDispatcher::HandleTouchesMove(const std::vector<TouchInput>& touches) {
    Dispatch(Phase::Moved, touches);
}
void TouchDispatcher::HandleTouchesEnd(const std::vector<TouchInput>& touches) {
    Dispatch(Phase::Ended, touches);
}
void TouchDispatcher::HandleTouchesCancel(const std::vector<TouchInput>& touches) {
    Dispatch(Phase::Cancelled, touches);
}

void TouchDispatcher::Dispatch(Phase phase, const std::vector<TouchInput>& touches) {
    // The set is emptied before m_ending, so it never names a touch that was just released.
    m_set.Clear();
    m_ending.clear();
    for (const TouchInput& in : touches) {
        Touch* touch = FindTouch(in.id);
        if (phase == Phase::Began) {
            if (touch) {
                Log("touch: id %d is already down; begin dropped", in.id);
                continue;
            }
            RefPtr<Touch> created = RefPtr<Touch>::Adopt(new Touch(in.id, in.view));
            m_active.push_back(created);
            m_set.Add(created);
            continue;
        }
        if (!touch) {
            Log("touch: id %d is not down; event dropped", in.id);
            continue;
        }
        // Only a move gets here: a repeated end or cancel no longer finds its touch in m_active.
        // The first point wins, and m_previousPoint stays that of the last event.
        if (m_set.Contains(touch)) continue;  // the same id twice in one event
        touch->MoveTo(in.view);
        m_set.Add(touch);
        if (phase == Phase::Ended || phase == Phase::Cancelled) {
            // Kept alive until every layer has seen the end, then forgotten.
            m_ending.push_back(touch);
            m_active.erase(std::find(m_active.begin(), m_active.end(), touch));
        }
    }
    // Every input was dropped, so layers are not called with an empty set.
    if (m_set.empty()) return;

    // Only delivery depends on this. The bookkeeping above has already run, so a touch that ends
    // while input is off still frees its id for a later begin.
    if (Director::Get().IsInputEnabled()) {
        // Layers may come and go while handling the event: deliver to those registered now,
        // skipping any that left meanwhile.
        m_deliverTo.assign(m_layers.begin(), m_layers.end());
        for (const RefPtr<Layer>& layer : m_deliverTo) {
            // The reference in m_deliverTo keeps the layer alive, so this pointer cannot match a
            // new layer at a reused address.
            if (!HasLayer(layer)) continue;
            switch (phase) {
                case Phase::Began:
                    layer->TouchesBegan(m_set);
                    break;
                case Phase::Moved:
                    layer->TouchesMoved(m_set);
                    break;
                case Phase::Ended:
                    layer->TouchesEnded(m_set);
                    break;
                case Phase::Cancelled:
                    layer->TouchesCancelled(m_set);
                    break;
            }
        }
        m_deliverTo.clear();
    }
    m_set.Clear();
    m_ending.clear();
}

void TouchDispatcher::Reset() {
    m_layers.clear();
    m_active.clear();
    m_deliverTo.clear();
    m_ending.clear();
    m_set.Clear();
}

}  // namespace eng
