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

void ActionManager::Update(float dt) {
    // Snapshot the targets and retain them: an action may remove or destroy any node. The
    // actions need no retain of their own: a node lets go of an action only through Discard,
    // which holds it until the step ends, and a retained node is not destroyed meanwhile.
    m_updating = true;
    m_frameTargets.assign(m_targets.begin(), m_targets.end());
    for (Node* node : m_frameTargets) node->Retain();
    for (Node* node : m_frameTargets) {
        if (!node->IsRunning() || node->GetNumberOfRunningActions() == 0) continue;
        std::vector<RefPtr<Action>>& list = node->MutableActions();
        m_frameActions.clear();
        for (RefPtr<Action>& a : list) m_frameActions.push_back(a);
        for (Action* action : m_frameActions) {
            // Stopped meanwhile (by an earlier action's callback, or the node went away)?
            if (action->GetTarget() != node || !node->IsRunning()) continue;
            action->Advance(dt);
            if (action->GetTarget() == node && action->IsDone()) node->StopAction(action);
        }
        m_frameActions.clear();
    }
    m_updating = false;
    // Releasing may destroy actions and nodes (which take themselves out of m_targets); the
    // snapshots are ours. Cleared by swap-free steps so the vectors keep their capacity.
    for (RefPtr<Action>& action : m_discarded) action = nullptr;
    m_discarded.clear();
    for (Node* node : m_frameTargets) node->Release();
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
