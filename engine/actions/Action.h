// Action: something a node does over time, stepped once per frame by the action manager while
// the node runs. Interval actions last a duration and end exactly on their target values; when
// one ends inside a frame, the time left over goes to what follows it (sequences, repeats).
// Instant actions take no time. Actions are Ref objects: create() is autoreleased, the node that
// runs an action retains it. One action instance runs on one node at a time.
#pragma once

#include "engine/base/Ref.h"

namespace eng {

class Node;

constexpr int kActionTagInvalid = -1;

class Action : public Ref {
public:
    // Binds the action to the node and captures its start values.
    virtual void StartWithTarget(Node* target);
    virtual void Stop();
    virtual bool IsDone() const = 0;
    // Advances by dt seconds; returns the part of dt left over after the action finished
    // (0 while it is still running).
    virtual float Advance(float dt) = 0;

    Node* GetTarget() const { return m_target; }
    bool IsRunning() const { return m_target != nullptr; }
    void SetTag(int tag) { m_tag = tag; }
    int GetTag() const { return m_tag; }

protected:
    Node* m_target = nullptr;  // not retained: the node owns its actions
    int m_tag = kActionTagInvalid;
};

// An action with a known duration (0 for instant actions).
class FiniteTimeAction : public Action {
public:
    float GetDuration() const { return m_duration; }

protected:
    float m_duration = 0;
};

// Base of the timed actions: elapsed time drives Update(t) with t from 0 to 1; t = 1 is applied
// exactly once, at the end.
class ActionInterval : public FiniteTimeAction {
public:
    void StartWithTarget(Node* target) override;
    bool IsDone() const override { return m_done; }
    float Advance(float dt) override;
    // Sets the target's values for progress t in [0, 1].
    virtual void Update(float t) = 0;
    double GetElapsed() const { return m_elapsed; }

protected:
    void InitWithDuration(float duration);

    double m_elapsed = 0;
    bool m_done = false;
};

// Base of the actions that happen at once, in the frame they are reached.
class ActionInstant : public FiniteTimeAction {
public:
    void StartWithTarget(Node* target) override;
    bool IsDone() const override { return m_done; }
    float Advance(float dt) override;
    virtual void Execute() = 0;

private:
    bool m_done = false;
};

}  // namespace eng
