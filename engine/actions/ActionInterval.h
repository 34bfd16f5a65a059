// The timed actions: move, scale, rotate, fade, tint, delay, and the combinators sequence, spawn
// and repeat forever. All create() functions return autoreleased actions.
#pragma once

#include <initializer_list>
#include <vector>

#include "engine/actions/Action.h"
#include "engine/base/Color.h"
#include "engine/base/Point.h"
#include "engine/base/RefPtr.h"

namespace eng {

// Moves by a delta over the duration. Moves of other actions running at the same time add up.
class MoveBy : public ActionInterval {
public:
    static MoveBy* create(float duration, const Point& delta);
    void StartWithTarget(Node* target) override;
    void Update(float t) override;

protected:
    Point m_delta;
    Point m_start;
    Point m_previous;
};

// Moves to a position; ends exactly there.
class MoveTo : public MoveBy {
public:
    static MoveTo* create(float duration, const Point& position);
    void StartWithTarget(Node* target) override;
    void Update(float t) override;

private:
    Point m_end;
};

class ScaleTo : public ActionInterval {
public:
    static ScaleTo* create(float duration, float scale);
    static ScaleTo* create(float duration, float scaleX, float scaleY);
    void StartWithTarget(Node* target) override;
    void Update(float t) override;

private:
    float m_startX = 1, m_startY = 1, m_endX = 1, m_endY = 1;
};

// Rotates to an angle (degrees, clockwise) the short way round; ends exactly on the angle.
class RotateTo : public ActionInterval {
public:
    static RotateTo* create(float duration, float degrees);
    void StartWithTarget(Node* target) override;
    void Update(float t) override;

private:
    float m_start = 0, m_delta = 0, m_end = 0;
};

// Fades from the current opacity to the given one.
class FadeTo : public ActionInterval {
public:
    static FadeTo* create(float duration, uint8_t opacity);
    void StartWithTarget(Node* target) override;
    void Update(float t) override;

protected:
    uint8_t m_from = 0, m_to = 0;
};

// Fades from the current opacity to 255.
class FadeIn : public FadeTo {
public:
    static FadeIn* create(float duration);
};

// Fades from the current opacity to 0.
class FadeOut : public FadeTo {
public:
    static FadeOut* create(float duration);
};

// Tints from the current colour to the given one.
class TintTo : public ActionInterval {
public:
    static TintTo* create(float duration, uint8_t r, uint8_t g, uint8_t b);
    static TintTo* create(float duration, const Color3B& color);
    void StartWithTarget(Node* target) override;
    void Update(float t) override;

private:
    Color3B m_from, m_to;
};

class DelayTime : public ActionInterval {
public:
    static DelayTime* create(float duration);
    void Update(float) override {}
};

// Runs the actions one after the other; leftover time of one goes to the next in the same frame,
// so instant actions after a timed one happen in the frame it ends.
class Sequence : public FiniteTimeAction {
public:
    static Sequence* create(std::initializer_list<FiniteTimeAction*> actions);
    static Sequence* create(const std::vector<FiniteTimeAction*>& actions);
    void StartWithTarget(Node* target) override;
    void Stop() override;
    bool IsDone() const override { return m_current >= m_actions.size(); }
    float Advance(float dt) override;

private:
    std::vector<RefPtr<FiniteTimeAction>> m_actions;
    size_t m_current = 0;
};

// Runs the actions together; done when the longest is done.
class Spawn : public FiniteTimeAction {
public:
    static Spawn* create(std::initializer_list<FiniteTimeAction*> actions);
    static Spawn* create(const std::vector<FiniteTimeAction*>& actions);
    void StartWithTarget(Node* target) override;
    void Stop() override;
    bool IsDone() const override { return m_done; }
    float Advance(float dt) override;

private:
    std::vector<RefPtr<FiniteTimeAction>> m_actions;
    double m_elapsed = 0;
    bool m_done = false;
};

// Restarts the action each time it ends, carrying leftover time into the next round. Never done.
class RepeatForever : public Action {
public:
    static RepeatForever* create(FiniteTimeAction* action);
    void StartWithTarget(Node* target) override;
    void Stop() override;
    bool IsDone() const override { return false; }
    float Advance(float dt) override;
    FiniteTimeAction* GetInnerAction() const { return m_inner; }

private:
    RefPtr<FiniteTimeAction> m_inner;
};

}  // namespace eng
