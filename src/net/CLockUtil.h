// CLockUtil: a plain (non-recursive) mutex with Lock and UnLock, for the socket client's shared
// state. Any thread.
#pragma once

#include <mutex>

class CLockUtil {
public:
    void Lock() { m_mutex.lock(); }
    void UnLock() { m_mutex.unlock(); }

private:
    std::mutex m_mutex;
};
