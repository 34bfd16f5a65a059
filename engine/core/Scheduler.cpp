/*
 * Keeps one ordered list of entries, each either a node's tick or a keyed callback. Update walks
 * the list by index, so removal during a frame only marks entries, and Compact erases them once
 * the loop is over. Outside Update, unscheduling compacts at once.
 */
#include "engine/core/Scheduler.h"

#include <algorithm>

#include "engine/scene/Node.h"

namespace eng {

void Scheduler::ScheduleTick(Node* node) {
    // Removed entries do not count here, so a node unscheduled and rescheduled within one frame
    // gets a fresh entry at the end.
    if (!node || IsTickScheduled(node)) return;
    if (m_entries.capacity() == 0) m_entries.reserve(64);
    auto e = std::make_unique<Entry>();
    e->node = node;
    e->tick = true;
    m_entries.push_back(std::move(e));
}

void Scheduler::UnscheduleTick(Node* node) {
    for (auto& p : m_entries) {
        Entry& e = *p;
        if (e.node == node && e.tick && !e.removed) {
            e.removed = true;
            m_dirty = true;
        }
    }
    // Erasing during Update would shift the entries under its index; Update compacts when it
    // finishes.
    if (!m_updating) Compact();
}

bool Scheduler::IsTickScheduled(const Node* node) const {
    for (const auto& p : m_entries) {
        const Entry& e = *p;
        if (e.node == node && e.tick && !e.removed) return true;
    }
    return false;
}

void Scheduler::Schedule(Node* node, std::function<void(float)> fn, float interval, const std::string& key) {
    if (!node || !fn) return;
    // The same node and key hold one callback at most: scheduling again replaces it, restarts its
    // time from 0 and moves it to the end of the order.
    Unschedule(node, key);
    auto e = std::make_unique<Entry>();
    e->node = node;
    e->fn = std::move(fn);
    e->key = key;
    // An interval of 0 or below becomes 0, which fires every frame.
    e->interval = interval > 0 ? interval : 0;
    m_entries.push_back(std::move(e));
}

void Scheduler::Unschedule(Node* node, const std::string& key) {
    for (auto& p : m_entries) {
        Entry& e = *p;
        if (e.node == node && !e.tick && !e.removed && e.key == key) {
            e.removed = true;
            m_dirty = true;
        }
    }
    if (!m_updating) Compact();
}

bool Scheduler::IsScheduled(const Node* node, const std::string& key) const {
    for (const auto& p : m_entries) {
        const Entry& e = *p;
        if (e.node == node && !e.tick && !e.removed && e.key == key) return true;
    }
    return false;
}

// Must be called before a scheduled node is destroyed, since entries hold plain pointers that
// Update dereferences.
void Scheduler::UnscheduleAll(Node* node) {
    for (auto& p : m_entries) {
        Entry& e = *p;
        if (e.node == node && !e.removed) {
            e.removed = true;
            m_dirty = true;
        }
    }
    if (!m_updating) Compact();
}

void Scheduler::Compact() {
    if (!m_dirty) return;
    // remove_if keeps the remaining entries in scheduling order.
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [](const std::unique_ptr<Entry>& e) { return e->removed; }),
                    m_entries.end());
    m_dirty = false;
}

void Scheduler::Update(float dt) {
    m_updating = true;
    // Entries added while running (appended, and the vector may move) wait for the next frame.
    const size_t count = m_entries.size();
    for (size_t i = 0; i < count; ++i) {
        // Entries live on the heap: scheduling during the loop may grow the vector, and a removed
        // entry is only marked, so the one being called stays where it is until Compact().
        Entry* e = m_entries[i].get();
        if (e->removed) continue;
        Node* node = e->node;
        // Skipped before any time is added, so time spent not running does not count towards an
        // interval.
        if (!node->IsRunning()) continue;
        // The step may remove the node; keep it alive until the step returns.
        RefPtr<Node> keep(node);
        if (e->tick) {
            node->tick(dt);
            continue;
        }
        e->gathered += dt;
        // The tolerance lets a sum that rounding left a hair short still fire on this frame.
        if (e->gathered + 1e-6 < e->interval) continue;
        const float gathered = float(e->gathered);
        // The excess is dropped, not carried over: an interval of 0.5 with frames of 0.2 fires on
        // the third frame with 0.6, then starts from 0 instead of 0.1.
        e->gathered = 0;
        e->fn(gathered);
    }
    m_updating = false;
    Compact();
}

size_t Scheduler::GetEntryCount() const {
    size_t n = 0;
    // Marked entries may still be in the list during Update, so they are left out of the count.
    for (const auto& p : m_entries) n += p->removed ? 0 : 1;
    return n;
}

void Scheduler::Reset() {
    m_entries.clear();
    m_dirty = false;
}

}  // namespace eng
