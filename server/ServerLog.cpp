/*
 * Drops messages above a shared atomic level and formats the rest in stack buffers; a limiter's
 * own mutex guards its time and held count.
 */
#include "server/ServerLog.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace server {

namespace {
std::atomic<int> g_level{int(LogLevel::kInfo)};
}

void SetLogLevel(LogLevel level) {
    g_level = int(level);
}
LogLevel GetLogLevel() {
    return LogLevel(g_level.load());
}

void Log(LogLevel level, const char* tag, const char* format, ...) {
    if (int(level) > g_level.load()) return;
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    // A longer message is cut to 511 characters plus the terminator.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // One fprintf per line, so lines of different threads do not interleave.
    std::fprintf(stderr, "%s [%s] %s\n", stamp, tag, text);
}

bool LogLimiter::Allow(uint64_t& held) {
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    std::lock_guard<std::mutex> lock(m_lock);
    // INT64_MIN means no line has gone out yet; testing it first keeps the subtraction from
    // overflowing. With an interval of 1000 and a last line at 5000, 5999 is held back and 6000
    // passes.
    if (m_lastMs != INT64_MIN && now - m_lastMs < m_intervalMs) {
        ++m_held;
        return false;
    }
    m_lastMs = now;
    held = m_held;
    m_held = 0;
    return true;
}

}  // namespace server
