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

void ActionManager::Update(float dt) {
    // Snapshot the targets and retain them: an action may remove or destroy any node.
    m_frameTargets.assign(m_targets.begin(), m_targets.end());
    for (Node* node : m_frameTargets) node->Retain();
    for (Node* node : m_frameTargets) {
        if (!node->IsRunning() || node->GetNumberOfRunningActions() == 0) continue;
        std::vector<RefPtr<Action>>& list = node->MutableActions();
        m_frameActions.clear();
        for (RefPtr<Action>& a : list) {
            a->Retain();
            m_frameActions.push_back(a);
        }
        for (Action* action : m_frameActions) {
            // Stopped meanwhile (by an earlier action's callback, or the node went away)?
            if (action->GetTarget() != node || !node->IsRunning()) continue;
            action->Advance(dt);
            if (action->GetTarget() == node && action->IsDone()) node->StopAction(action);
        }
        for (Action* action : m_frameActions) action->Release();
        m_frameActions.clear();
    }
    // Releasing may destroy nodes (which take themselves out of m_targets); the snapshot is ours.
    for (Node* node : m_frameTargets) node->Release();
    m_frameTargets.clear();
}

void ActionManager::Reset() {
    m_targets.clear();
    m_frameTargets.clear();
    m_frameActions.clear();
}

}  // namespace eng
