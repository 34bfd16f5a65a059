// Two channels of text lines, callable from any thread.
// - The game's own log (GameLog): the few lines the game itself writes ("Init Random = N"); each
//   goes to standard error and is a "log" event in the trace.
// - Diagnostics (Log): every other notice of the engine, the game and the hosts (a damaged save,
//   a refused download, a host call that failed); each is a "diag" event in the trace and goes to
//   standard error only when asked for (the desktop program's --verbose).
#pragma once

namespace eng {

void GameLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tests and the runner may silence the game log on standard error; the trace still receives it.
void SetLogToStderr(bool enabled);
// Diagnostics on standard error; off by default. The trace receives them either way.
void SetDiagnosticsToStderr(bool enabled);

}  // namespace eng
