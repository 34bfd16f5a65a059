#include "engine/actions/Action.h"

#include <algorithm>

namespace eng {

namespace {
// Frame steps are floats (1/60 s does not add up exactly); an interval that is this close to its
// end counts as ended, so "0.5 s" at 60 frames per second ends in frame 30, not 31.
constexpr double kTimeEpsilon = 1e-6;
}  // namespace

void Action::StartWithTarget(Node* target) {
    m_target = target;
}

void Action::Stop() {
    m_target = nullptr;
}

void ActionInterval::InitWithDuration(float duration) {
    m_duration = duration > 0 ? duration : 0;
}

void ActionInterval::StartWithTarget(Node* target) {
    Action::StartWithTarget(target);
    m_elapsed = 0;
    m_done = false;
}

float ActionInterval::Advance(float dt) {
    if (m_done) return dt;
    m_elapsed += double(dt);
    if (m_elapsed + kTimeEpsilon >= double(m_duration)) {
        m_done = true;
        Update(1.0f);
        double left = m_elapsed - double(m_duration);
        return left > 0 ? float(left) : 0.0f;
    }
    Update(float(m_elapsed / double(m_duration)));
    return 0;
}

void ActionInstant::StartWithTarget(Node* target) {
    Action::StartWithTarget(target);
    m_done = false;
}

float ActionInstant::Advance(float dt) {
    if (!m_done) {
        m_done = true;
        Execute();
    }
    return dt;
}

}  // namespace eng
