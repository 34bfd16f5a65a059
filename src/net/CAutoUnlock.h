// CAutoUnlock: scope guard that releases a CLockUtil the caller has already locked when the
// scope ends (it does not lock by itself).
#pragma once

#include "net/CLockUtil.h"

class CAutoUnlock {
public:
    explicit CAutoUnlock(CLockUtil& lock) : m_lock(lock) {}
    ~CAutoUnlock() { m_lock.UnLock(); }
    CAutoUnlock(const CAutoUnlock&) = delete;
    CAutoUnlock& operator=(const CAutoUnlock&) = delete;

private:
    CLockUtil& m_lock;
};
