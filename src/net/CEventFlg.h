// CEventFlg: a boolean flag set and cleared by one thread and polled by another. The flag is an
// atomic so the poll needs no lock; SetEvent and ResetEvent still serialise under the flag's own
// lock. Wait returns as soon as the flag is set (SetEvent wakes it), and looks again at least
// every 1 ms in any case.
#pragma once

#include <atomic>
#include <condition_variable>

#include "net/CLockUtil.h"

class CEventFlg {
public:
    void SetEvent();
    void ResetEvent();
    bool GetEvent() const { return m_flag.load(std::memory_order_acquire); }
    bool Wait();

private:
    CLockUtil m_lock;
    std::atomic<bool> m_flag{false};
    std::condition_variable_any m_changed;
};
