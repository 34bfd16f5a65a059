// ActionManager: steps the actions of every node that has some, once per frame (Director::MainLoop).
// Nodes keep their own action lists; the manager knows which nodes have actions and skips nodes
// that are not running. Actions started during a frame are first stepped in the next frame.
// Main thread only; no allocation per frame in steady state.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/actions/Action.h"
#include "engine/base/RefPtr.h"

namespace eng {

class Action;
class Node;

class ActionManager {
public:
    void AddTarget(Node* node);
    void RemoveTarget(Node* node);
    void Update(float dt);
    size_t GetTargetCount() const { return m_targets.size(); }
    void Reset();

    // A node lets go of an action (stopped or all stopped). While Update runs, the manager
    // holds it until the step ends, so the actions it is stepping stay valid; otherwise the
    // reference is simply dropped.
    void Discard(RefPtr<Action> action);
    // A node is being destroyed: while Update runs, it is not stepped (nor looked at) again.
    void NodeDestroyed(Node* node) {
        if (m_updating) Forget(node);
    }

private:
    void Forget(Node* node);

    std::vector<Node*> m_targets;
    std::vector<Node*> m_frameTargets;  // targets of the frame being stepped; null once destroyed
    std::vector<Action*> m_frameActions;
    std::vector<RefPtr<Action>> m_discarded;  // let go of during Update, released after it
    bool m_updating = false;
};

}  // namespace eng
