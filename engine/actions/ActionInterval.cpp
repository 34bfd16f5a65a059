/*
 * Computes node values from progress and chains actions in time. The value actions read where the
 * node stands when they start and write interpolated values in Update(); those with an absolute
 * goal set it outright at t = 1, so rounding leaves no error. The combinators hold their children
 * through RefPtr, start them on their own node and use the time left over when a round or child
 * ends. A child may stop its parent from inside Advance(), so they check m_target again before
 * going on.
 */
#include "engine/actions/ActionInterval.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/Node.h"

namespace eng {

namespace {

template <class T>
T* Autoreleased(T* action) {
    action->Autorelease();
    return action;
}

uint8_t LerpByte(uint8_t from, uint8_t to, float t) {
    float v = float(from) + (float(to) - float(from)) * t;
    // Clamping comes before the cast because a value outside 0 to 255 does not fit a byte. Halves
    // round up here: from 0 to 255 at t = 0.5 gives 127.5, stored as 128.
    return uint8_t(std::lround(std::clamp(v, 0.0f, 255.0f)));
}

}  // namespace

// ---- MoveBy / MoveTo ----

MoveBy* MoveBy::create(float duration, const Point& delta) {
    MoveBy* a = new MoveBy();
    a->InitWithDuration(duration);
    a->m_delta = delta;
    return Autoreleased(a);
}

void MoveBy::StartWithTarget(Node* target) {
    ActionInterval::StartWithTarget(target);
    // Both begin equal, so the first step sees no foreign movement. Under a repeat, each round
    // starts from where the node then stands, so the deltas accumulate.
    m_start = m_previous = target->GetPosition();
}

void MoveBy::Update(float t) {
    // Whatever else moved the node since our last step is kept: moves add up.
    Point current = m_target->GetPosition();
    // The gap between where the node is and where we last put it is the work of others, and it
    // shifts our start. With start 0 and delta 10, t = 0.5 puts the node at 5; if something else
    // adds 3, the step at t = 0.6 sees 8, moves the start to 3 and sets 9.
    m_start += current - m_previous;
    Point next = m_start + m_delta * t;
    m_target->SetPosition(next);
    m_previous = next;
}

MoveTo* MoveTo::create(float duration, const Point& position) {
    MoveTo* a = new MoveTo();
    a->InitWithDuration(duration);
    a->m_end = position;
    return Autoreleased(a);
}

void MoveTo::StartWithTarget(Node* target) {
    MoveBy::StartWithTarget(target);
    // Derived anew at each start, so the same action can run again from a different place.
    m_delta = m_end - target->GetPosition();
}

void MoveTo::Update(float t) {
    if (t >= 1.0f) {
        // Shifts by other movers, kept by the steps before, are overridden here: the end position
        // wins.
        m_target->SetPosition(m_end);
        m_previous = m_end;
        return;
    }
    MoveBy::Update(t);
}

// ---- ScaleTo ----

ScaleTo* ScaleTo::create(float duration, float scale) {
    return create(duration, scale, scale);
}

ScaleTo* ScaleTo::create(float duration, float scaleX, float scaleY) {
    ScaleTo* a = new ScaleTo();
    a->InitWithDuration(duration);
    a->m_endX = scaleX;
    a->m_endY = scaleY;
    return Autoreleased(a);
}

void ScaleTo::StartWithTarget(Node* target) {
    ActionInterval::StartWithTarget(target);
    m_startX = target->GetScaleX();
    m_startY = target->GetScaleY();
}

void ScaleTo::Update(float t) {
    if (t >= 1.0f) {
        m_target->SetScaleX(m_endX);
        m_target->SetScaleY(m_endY);
        return;
    }
    m_target->SetScaleX(m_startX + (m_endX - m_startX) * t);
    m_target->SetScaleY(m_startY + (m_endY - m_startY) * t);
}

// ---- RotateTo ----

RotateTo* RotateTo::create(float duration, float degrees) {
    RotateTo* a = new RotateTo();
    a->InitWithDuration(duration);
    a->m_end = degrees;
    return Autoreleased(a);
}

void RotateTo::StartWithTarget(Node* target) {
    ActionInterval::StartWithTarget(target);
    m_start = std::fmod(target->GetRotation(), 360.0f);
    m_delta = std::fmod(m_end, 360.0f) - m_start;
    // A delta beyond half a turn is shifted by one full turn: from 350 to 10 degrees gives -340,
    // which becomes 20, so the node turns forward through 0.
    if (m_delta > 180) m_delta -= 360;
    if (m_delta < -180) m_delta += 360;
}

void RotateTo::Update(float t) {
    // The last step sets the angle as it was given, not its remainder. A goal of 370 is approached
    // as 10 and then stored as 370, the same orientation.
    m_target->SetRotation(t >= 1.0f ? m_end : m_start + m_delta * t);
}

// ---- FadeTo / FadeIn / FadeOut ----

FadeTo* FadeTo::create(float duration, uint8_t opacity) {
    FadeTo* a = new FadeTo();
    a->InitWithDuration(duration);
    a->m_to = opacity;
    return Autoreleased(a);
}

void FadeTo::StartWithTarget(Node* target) {
    ActionInterval::StartWithTarget(target);
    m_from = target->GetOpacity();
}

void FadeTo::Update(float t) {
    m_target->SetOpacity(t >= 1.0f ? m_to : LerpByte(m_from, m_to, t));
}

FadeIn* FadeIn::create(float duration) {
    FadeIn* a = new FadeIn();
    a->InitWithDuration(duration);
    a->m_to = 255;
    return Autoreleased(a);
}

FadeOut* FadeOut::create(float duration) {
    FadeOut* a = new FadeOut();
    a->InitWithDuration(duration);
    a->m_to = 0;
    return Autoreleased(a);
}

// ---- TintTo ----

TintTo* TintTo::create(float duration, uint8_t r, uint8_t g, uint8_t b) {
    return create(duration, Color3B(r, g, b));
}

TintTo* TintTo::create(float duration, const Color3B& color) {
    TintTo* a = new TintTo();
    a->InitWithDuration(duration);
    a->m_to = color;
    return Autoreleased(a);
}

void TintTo::StartWithTarget(Node* target) {
    ActionInterval::StartWithTarget(target);
    m_from = target->GetColor();
}

void TintTo::Update(float t) {
    if (t >= 1.0f) {
        m_target->SetColor(m_to);
        return;
    }
    m_target->SetColor(
        Color3B(LerpByte(m_from.r, m_to.r, t), LerpByte(m_from.g, m_to.g, t), LerpByte(m_from.b, m_to.b, t)));
}

// ---- DelayTime ----

DelayTime* DelayTime::create(float duration) {
    DelayTime* a = new DelayTime();
    a->InitWithDuration(duration);
    return Autoreleased(a);
}

// ---- Sequence ----

Sequence* Sequence::create(std::initializer_list<FiniteTimeAction*> actions) {
    return create(std::vector<FiniteTimeAction*>(actions));
}

Sequence* Sequence::create(const std::vector<FiniteTimeAction*>& actions) {
    Sequence* s = new Sequence();
    for (FiniteTimeAction* a : actions) {
        // Null entries are dropped. If nothing remains, the sequence counts as done from the start
        // and Advance() returns the whole step.
        if (!a) continue;
        s->m_actions.emplace_back(a);
        s->m_duration += a->GetDuration();
    }
    return Autoreleased(s);
}

void Sequence::StartWithTarget(Node* target) {
    Action::StartWithTarget(target);
    m_current = 0;
    if (!m_actions.empty()) m_actions[0]->StartWithTarget(target);
}

void Sequence::Stop() {
    // Only the current child can need stopping: earlier ones were stopped as they finished, later
    // ones have not been started.
    if (m_current < m_actions.size() && m_actions[m_current]->IsRunning()) m_actions[m_current]->Stop();
    Action::Stop();
}

float Sequence::Advance(float dt) {
    // An instant action inside may stop this sequence (remove-self): the action manager keeps
    // every action it steps alive until its frame's step ends, and a parent holds its children.
    Node* target = m_target;
    while (m_current < m_actions.size()) {
        FiniteTimeAction* a = m_actions[m_current];
        // With 0.1 s left in this child and a step of 0.25 s, the child returns 0.15 s and the
        // next one is advanced by that in the same call. An instant child returns its whole step,
        // so several can run in a row.
        float left = a->Advance(dt);
        if (!a->IsDone()) return 0;
        if (!m_target) return 0;  // stopped from inside
        // Stopped before the next child starts, so the next one reads its start values from the
        // node as this one left it.
        a->Stop();
        ++m_current;
        if (m_current < m_actions.size()) m_actions[m_current]->StartWithTarget(target);
        dt = left;
    }
    return dt;
}

// ---- Spawn ----

Spawn* Spawn::create(std::initializer_list<FiniteTimeAction*> actions) {
    return create(std::vector<FiniteTimeAction*>(actions));
}

Spawn* Spawn::create(const std::vector<FiniteTimeAction*>& actions) {
    Spawn* s = new Spawn();
    for (FiniteTimeAction* a : actions) {
        if (!a) continue;
        s->m_actions.emplace_back(a);
        // The longest child sets the duration, which is later used to work out the leftover time.
        s->m_duration = std::max(s->m_duration, a->GetDuration());
    }
    return Autoreleased(s);
}

void Spawn::StartWithTarget(Node* target) {
    Action::StartWithTarget(target);
    m_elapsed = 0;
    m_done = false;
    for (auto& a : m_actions) a->StartWithTarget(target);
}

void Spawn::Stop() {
    for (auto& a : m_actions) {
        if (a->IsRunning()) a->Stop();
    }
    Action::Stop();
}

float Spawn::Advance(float dt) {
    if (m_done) return dt;
    m_elapsed += double(dt);
    bool all = true;
    for (auto& a : m_actions) {
        // Children that finished in an earlier step were stopped then, so this skips them while
        // the longer ones go on.
        if (!a->IsRunning()) continue;
        a->Advance(dt);
        // Must come before the child's state is looked at: Stop() has already stopped the running
        // children, and the remaining ones must not be advanced.
        if (!m_target) return 0;  // stopped from inside
        if (a->IsDone()) {
            a->Stop();
        } else {
            all = false;
        }
    }
    if (!all) return 0;
    m_done = true;
    // Taken from the spawn's own clock, since each child's leftover is ignored. With children of
    // 0.3 s and 0.5 s and 0.6 s elapsed, 0.1 s is passed on. Without children, the first step is
    // returned whole.
    double left = m_elapsed - double(m_duration);
    return left > 0 ? float(left) : 0.0f;
}

// ---- RepeatForever ----

RepeatForever* RepeatForever::create(FiniteTimeAction* action) {
    RepeatForever* r = new RepeatForever();
    r->m_inner = action;
    return Autoreleased(r);
}

void RepeatForever::StartWithTarget(Node* target) {
    Action::StartWithTarget(target);
    if (m_inner) m_inner->StartWithTarget(target);
}

void RepeatForever::Stop() {
    if (m_inner && m_inner->IsRunning()) m_inner->Stop();
    Action::Stop();
}

float RepeatForever::Advance(float dt) {
    // Without an inner action this does nothing, and since IsDone() stays false it remains on the
    // node until stopped.
    if (!m_inner) return 0;
    Node* target = m_target;
    // A round that ends inside the frame starts the next with the time left; an inner action of
    // no duration runs once per frame at most.
    for (int rounds = 0; rounds < 1000; ++rounds) {
        // An inner action of 0.1 s and a step of 0.25 s gives two full rounds, with 0.15 s and
        // then 0.05 s left, and a third round that stops halfway.
        float left = m_inner->Advance(dt);
        if (!m_inner->IsDone() || !m_target) return 0;
        m_inner->Stop();
        // The restart happens even when no time is left, so the next round's start values are read
        // now, at the end of this one.
        m_inner->StartWithTarget(target);
        if (left <= 0 || m_inner->GetDuration() <= 0) return 0;
        dt = left;
    }
    // Reached only when 1000 rounds ended within one step. The time still left is dropped, which
    // bounds the work per frame for very short inner actions.
    return 0;
}

}  // namespace eng
