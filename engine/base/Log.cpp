#include "engine/base/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "engine/base/Trace.h"

namespace eng {

namespace {
std::atomic<bool> g_toStderr{true};
}

void SetLogToStderr(bool enabled) {
    g_toStderr = enabled;
}

void Log(const char* format, ...) {
    char buf[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n < 0) return;
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (g_toStderr) std::fprintf(stderr, "%s\n", line.c_str());
    TraceEvent("log").Add("text", line);
}

}  // namespace eng
