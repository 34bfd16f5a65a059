#include "engine/core/MainThreadQueue.h"

namespace eng {

MainThreadQueue& MainThreadQueue::Get() {
    // Never destroyed: worker threads of process-long singletons (the request manager's socket
    // client) may still post while the process exits, after static destructors have run.
    static MainThreadQueue* queue = new MainThreadQueue;
    return *queue;
}

void MainThreadQueue::Post(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_queue.push_back(std::move(work));
}

void MainThreadQueue::Drain() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_queue.empty()) return;
        m_running.swap(m_queue);
    }
    for (auto& work : m_running) {
        if (work) work();
    }
    m_running.clear();  // keeps its capacity: no allocation per frame in steady state
}

size_t MainThreadQueue::Pending() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_queue.size();
}

}  // namespace eng
