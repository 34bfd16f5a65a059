// MainThreadQueue: work posted from any thread, run on the main thread at the start of the
// next frame (Director::MainLoop drains it first). Posting is thread-safe; Drain is main-thread only.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace eng {

class MainThreadQueue {
public:
    static MainThreadQueue& Get();

    void Post(std::function<void()> work);
    // Runs everything posted before the call, in posting order. Work posted while draining
    // waits for the next drain, so one frame never loops on a producer.
    void Drain();
    size_t Pending() const;

private:
    mutable std::mutex m_lock;
    std::vector<std::function<void()>> m_queue;
    std::vector<std::function<void()>> m_running;
};

}  // namespace eng
