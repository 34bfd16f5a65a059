/*
 * Drives a wrapped action along a bent clock. Each step maps the total real time to eased time and
 * advances the inner action by the difference from what it has already been given, so both clocks
 * meet at the duration. Starting resets both clocks before the inner action is started on the same
 * node.
 */
#include "engine/actions/ActionEase.h"

#include <cmath>

namespace eng {

EaseOut* EaseOut::create(FiniteTimeAction* action, float rate) {
    if (!action) return nullptr;
    EaseOut* e = new EaseOut();
    e->m_duration = action->GetDuration();
    e->m_inner = action;
    e->m_rate = rate > 0 ? rate : 1;
    e->Autorelease();
    return e;
}

void EaseOut::StartWithTarget(Node* target) {
    Action::StartWithTarget(target);
    m_elapsed = 0;
    m_innerElapsed = 0;
    m_done = false;
    m_inner->StartWithTarget(target);
}

void EaseOut::Stop() {
    if (m_inner->IsRunning()) m_inner->Stop();
    Action::Stop();
}

float EaseOut::Advance(float dt) {
    if (m_done) return dt;
    m_elapsed += double(dt);
    const double d = double(m_duration);
    double left = 0;
    double eased = d;
    if (m_elapsed < d) {
        // With rate 2 and a duration of 1 s, 0.25 s of real time gives 0.5 s of eased time. This
        // branch implies d > 0, so the division is defined.
        eased = d * std::pow(m_elapsed / d, 1.0 / double(m_rate));
    } else {
        left = m_elapsed - d;
    }
    // The last step hands the inner action a little more than it needs, so it surely ends.
    double step = eased - m_innerElapsed + (m_elapsed >= d ? 1e-5 : 0.0);
    m_innerElapsed = eased;
    m_inner->Advance(float(step > 0 ? step : 0));
    if (!m_target) return 0;  // stopped from inside
    if (m_inner->IsDone()) {
        m_done = true;
        return float(left);
    }
    return 0;
}

}  // namespace eng
