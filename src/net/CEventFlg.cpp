#include "net/CEventFlg.h"

#include <chrono>

#include "net/CAutoUnlock.h"

namespace {

// The standard lockable shape over CLockUtil, for the condition variable.
struct LockAdapter {
    CLockUtil& target;
    void lock() { target.Lock(); }
    void unlock() { target.UnLock(); }
};

}  // namespace

void CEventFlg::SetEvent() {
    m_lock.Lock();
    CAutoUnlock unlock(m_lock);
    m_flag.store(true, std::memory_order_release);
    m_changed.notify_all();
}

void CEventFlg::ResetEvent() {
    m_lock.Lock();
    CAutoUnlock unlock(m_lock);
    m_flag.store(false, std::memory_order_release);
}

bool CEventFlg::Wait() {
    LockAdapter adapter{m_lock};
    adapter.lock();
    // Set under the same lock as the notification, so no wake-up is missed; the 1 ms bound
    // keeps the poll's guarantee even so.
    while (!GetEvent()) m_changed.wait_for(adapter, std::chrono::milliseconds(1));
    adapter.unlock();
    return true;
}
