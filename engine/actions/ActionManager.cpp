#include "engine/actions/ActionManager.h"

#include <algorithm>

#include "engine/actions/Action.h"
#include "engine/scene/Node.h"

namespace eng {

void ActionManager::AddTarget(Node* node) {
    if (!node) return;
    if (std::find(m_targets.begin(), m_targets.end(), node) != m_targets.end()) return;
    if (m_targets.capacity() == 0) m_targets.reserve(256);
    m_targets.push_back(node);
}

void ActionManager::RemoveTarget(Node* node) {
    auto it = std::find(m_targets.begin(), m_targets.end(), node);
    if (it != m_targets.end()) m_targets.erase(it);
}

void ActionManager::Discard(RefPtr<Action> action) {
    if (m_updating && action) m_discarded.push_back(std::move(action));
}

void ActionManager::Forget(Node* node) {
    for (Node*& n : m_frameTargets) {
        if (n == node) n = nullptr;
    }
}

void ActionManager::Update(float dt) {
    // Snapshot the targets: an action may remove or destroy any node. Nothing is retained per
    // frame: a node destroyed meanwhile leaves a null in the snapshot (Forget, from its
    // destructor) and hands its actions to Discard, which holds them until the step ends, so
    // neither a dead node nor a freed action is touched. An action stopped from inside its own
    // step sees its target cleared and returns at once.
    m_updating = true;
    m_frameTargets.assign(m_targets.begin(), m_targets.end());
    for (size_t t = 0; t < m_frameTargets.size(); ++t) {
        Node* node = m_frameTargets[t];
        if (!node || !node->IsRunning() || node->GetNumberOfRunningActions() == 0) continue;
        std::vector<RefPtr<Action>>& list = node->MutableActions();
        m_frameActions.clear();
        for (RefPtr<Action>& a : list) m_frameActions.push_back(a);
        for (Action* action : m_frameActions) {
            // Stopped meanwhile (by an earlier action's callback, or the node went away)? A
            // stopped action's target is null, so a destroyed node is never looked at here.
            if (action->GetTarget() != node || !node->IsRunning()) continue;
            action->Advance(dt);
            if (action->GetTarget() == node && action->IsDone()) node->StopAction(action);
        }
        m_frameActions.clear();
    }
    m_updating = false;
    // Releasing may destroy actions and nodes (which take themselves out of m_targets). Cleared
    // by swap-free steps so the vectors keep their capacity.
    for (RefPtr<Action>& action : m_discarded) action = nullptr;
    m_discarded.clear();
    m_frameTargets.clear();
}

void ActionManager::Reset() {
    m_targets.clear();
    m_frameTargets.clear();
    m_frameActions.clear();
    m_discarded.clear();
    m_updating = false;
}

}  // namespace eng
