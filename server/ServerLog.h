// The server's log: one tagged line per call on standard error, with a UTC timestamp.
// Account IDs are secrets and never go through here. Callable from any thread.
#pragma once

namespace server {

enum class LogLevel { kError = 0, kInfo = 1, kDebug = 2 };

void SetLogLevel(LogLevel level);
LogLevel GetLogLevel();
void Log(LogLevel level, const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace server
