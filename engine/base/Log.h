// The engine's log: one line per call on standard error, and a "log" event in the trace.
// Callable from any thread.
#pragma once

namespace eng {

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tests and the runner may silence standard error; the trace still receives every line.
void SetLogToStderr(bool enabled);

}  // namespace eng
