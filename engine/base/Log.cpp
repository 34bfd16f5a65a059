/*
 * Formats printf-style messages into single lines and passes each to the trace and, if its
 * channel's switch is on, to standard error. The switches are atomic because logging may happen on
 * any thread.
 */
#include "engine/base/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "engine/base/Trace.h"

namespace eng {

namespace {
std::atomic<bool> g_logToStderr{true};
std::atomic<bool> g_diagToStderr{false};

void Write(const char* event, bool toStderr, const char* format, va_list args) {
    char buf[1024];
    // Longer messages are cut to 1023 bytes plus the terminator.
    int n = std::vsnprintf(buf, sizeof buf, format, args);
    if (n < 0) return;
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (toStderr) std::fprintf(stderr, "%s\n", line.c_str());
    // The temporary event emits itself when this statement ends.
    TraceEvent(event).Add("text", line);
}
}  // namespace

void SetLogToStderr(bool enabled) {
    g_logToStderr = enabled;
}

void SetDiagnosticsToStderr(bool enabled) {
    g_diagToStderr = enabled;
}

void GameLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write("log", g_logToStderr, format, args);
    va_end(args);
}

void Log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write("diag", g_diagToStderr, format, args);
    va_end(args);
}

}  // namespace eng
