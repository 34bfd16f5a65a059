// The server's log: one tagged line per call on standard error, with a UTC timestamp.
// Account IDs are secrets and never go through here. Callable from any thread.
#pragma once

#include <cstdint>
#include <mutex>

namespace server {

enum class LogLevel { kError = 0, kInfo = 1, kDebug = 2 };

void SetLogLevel(LogLevel level);
LogLevel GetLogLevel();
void Log(LogLevel level, const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Lets a line that may repeat at the rate of requests (a refused write, a lost database) through
// once per interval; the calls held back in between are counted for the next line to report.
class LogLimiter {
public:
    explicit LogLimiter(int intervalMs = 1000) : m_intervalMs(intervalMs) {}
    // True when the line may go out now; held is then the number of calls held back since the
    // last line that went out.
    bool Allow(uint64_t& held);

private:
    std::mutex m_lock;
    const int m_intervalMs;
    int64_t m_lastMs = INT64_MIN;
    uint64_t m_held = 0;
};

}  // namespace server
