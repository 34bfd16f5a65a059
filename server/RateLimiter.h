// RateLimiter: a token bucket per client address (burst = the per-minute allowance, refilled
// evenly over a minute). Forgets addresses whose bucket is full again, so its table stays
// bounded by the addresses active in the last minute; beyond maxAddresses new addresses are
// refused until old ones refill. Thread-safe (services of several loops may share one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace server {

class RateLimiter {
public:
    // perMinute 0 allows everything.
    explicit RateLimiter(int perMinute = 0, size_t maxAddresses = 65536)
        : m_perMinute(perMinute), m_maxAddresses(maxAddresses) {}

    // True (and one token taken) when the address may go ahead at nowMs (any monotonic clock).
    bool Allow(const std::string& address, int64_t nowMs);
    size_t GetTrackedCount() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_buckets.size();
    }

private:
    struct Bucket {
        double tokens;
        int64_t atMs;
    };
    double Refill(Bucket& b, int64_t nowMs) const;
    void Prune(int64_t nowMs);

    mutable std::mutex m_lock;
    int m_perMinute;
    size_t m_maxAddresses;
    std::unordered_map<std::string, Bucket> m_buckets;
    int64_t m_lastPruneMs = 0;
};

}  // namespace server
