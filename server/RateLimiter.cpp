/*
 * Allow finds or creates the address's bucket, refills it for the time passed and takes one token,
 * all under one lock, while Prune drops buckets that have refilled completely and so equal a new
 * one.
 */
#include "server/RateLimiter.h"

#include <algorithm>

namespace server {

double RateLimiter::Refill(Bucket& b, int64_t nowMs) const {
    if (nowMs > b.atMs) {
        // At 30 per minute, 4000 ms add 4000 * 30 / 60000 = 2 tokens, capped at 30.
        b.tokens = std::min(double(m_perMinute), b.tokens + double(nowMs - b.atMs) * m_perMinute / 60000.0);
        b.atMs = nowMs;
    }
    return b.tokens;
}

void RateLimiter::Prune(int64_t nowMs) {
    for (auto it = m_buckets.begin(); it != m_buckets.end();) {
        if (Refill(it->second, nowMs) >= m_perMinute)
            it = m_buckets.erase(it);
        else
            ++it;
    }
    m_lastPruneMs = nowMs;
}

bool RateLimiter::Allow(const std::string& address, int64_t nowMs) {
    if (m_perMinute <= 0) return true;
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_buckets.find(address);
    if (it == m_buckets.end()) {
        // A sweep a minute, or a second when full (a sweep walks the whole table).
        const int64_t since = nowMs - m_lastPruneMs;
        if (since > 60000 || (m_buckets.size() >= m_maxAddresses && since > 1000)) Prune(nowMs);
        // Still full after the sweep, or swept within the last second: the new address is refused
        // and gets no bucket.
        if (m_buckets.size() >= m_maxAddresses) return false;
        it = m_buckets.emplace(address, Bucket{double(m_perMinute), nowMs}).first;
    }
    Bucket& b = it->second;
    if (Refill(b, nowMs) < 1.0) return false;
    b.tokens -= 1.0;
    return true;
}

}  // namespace server
