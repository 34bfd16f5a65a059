// Easing wrappers around a timed action.
#pragma once

#include "engine/actions/Action.h"
#include "engine/base/RefPtr.h"

namespace eng {

// Ease-out: progress t becomes t^(1/rate): fast start, gentle landing (rate 2: square root).
class EaseOut : public ActionInterval {
public:
    static EaseOut* create(ActionInterval* action, float rate);
    void StartWithTarget(Node* target) override;
    void Stop() override;
    void Update(float t) override;
    ActionInterval* GetInnerAction() const { return m_inner; }

private:
    RefPtr<ActionInterval> m_inner;
    float m_rate = 1;
};

}  // namespace eng
