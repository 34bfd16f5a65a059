// Easing wrappers around a timed action (any: a move, a spawn, a sequence).
#pragma once

#include "engine/actions/Action.h"
#include "engine/base/RefPtr.h"

namespace eng {

// Ease-out: progress t becomes t^(1/rate): fast start, gentle landing (rate 2: square root).
// The inner action is driven along the eased clock, so it still ends exactly on its values.
class EaseOut : public FiniteTimeAction {
public:
    static EaseOut* create(FiniteTimeAction* action, float rate);
    void StartWithTarget(Node* target) override;
    void Stop() override;
    bool IsDone() const override { return m_done; }
    float Advance(float dt) override;
    FiniteTimeAction* GetInnerAction() const { return m_inner; }
    float GetRate() const { return m_rate; }

private:
    RefPtr<FiniteTimeAction> m_inner;
    float m_rate = 1;
    double m_elapsed = 0;       // real time
    double m_innerElapsed = 0;  // eased time given to the inner action so far
    bool m_done = false;
};

}  // namespace eng
