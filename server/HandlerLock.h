// HandlerLock: the lock a request handler is used under. Every event loop that shares a handler
// takes it in turn, for a few tens of microseconds at a time, and the committer takes it for the
// commit itself: spinning briefly before sleeping saves most of the wake-ups a plain mutex costs.
// Owned by the HandlerSlot it guards; any thread.
#pragma once

#include <mutex>

namespace server {

class HandlerLock {
public:
    void lock() {
        for (int i = 0; i < 2000; ++i) {
            if (m_mutex.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        m_mutex.lock();
    }
    void unlock() {
        m_mutex.unlock();
    }

private:
    std::mutex m_mutex;
};

}  // namespace server
