// Scheduler: per-frame steps (Node::tick) and keyed interval callbacks of nodes, run once per
// frame by Director::MainLoop in the order they were scheduled. Entries of nodes that are not
// running wait. Steps scheduled during a frame first run in the next frame. An interval callback
// fires when at least `interval` seconds have gathered, with the gathered time, then starts
// gathering again from 0. Main thread only; no allocation per frame in steady state.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace eng {

class Node;

class Scheduler {
public:
    void ScheduleTick(Node* node);
    void UnscheduleTick(Node* node);
    bool IsTickScheduled(const Node* node) const;

    void Schedule(Node* node, std::function<void(float)> fn, float interval, const std::string& key);
    void Unschedule(Node* node, const std::string& key);
    bool IsScheduled(const Node* node, const std::string& key) const;
    // Every tick and callback of the node.
    void UnscheduleAll(Node* node);

    void Update(float dt);
    size_t GetEntryCount() const;
    void Reset();

private:
    struct Entry {
        Node* node = nullptr;
        bool tick = false;  // Node::tick, else the callback
        std::function<void(float)> fn;
        std::string key;
        float interval = 0;
        // Summed in double: float sums of frame times drift a frame late on longer intervals
        // (120 x float(1/60) falls more than the tolerance short of 2 s).
        double gathered = 0;
        bool removed = false;
    };
    void Compact();

    std::vector<std::unique_ptr<Entry>> m_entries;
    bool m_updating = false;
    bool m_dirty = false;
};

}  // namespace eng
