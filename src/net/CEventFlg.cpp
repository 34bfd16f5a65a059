#include "net/CEventFlg.h"

#include <unistd.h>

#include "net/CAutoUnlock.h"

void CEventFlg::SetEvent() {
    m_lock.Lock();
    CAutoUnlock unlock(m_lock);
    m_flag.store(true, std::memory_order_release);
}

void CEventFlg::ResetEvent() {
    m_lock.Lock();
    CAutoUnlock unlock(m_lock);
    m_flag.store(false, std::memory_order_release);
}

bool CEventFlg::Wait() {
    while (!GetEvent()) usleep(1000);
    return true;
}
