// GameClock: the time of day the game reads (seconds since 1970), for the timestamps it stores
// (the catalogue's last pass) and the launch seed. By default the system clock; the headless
// runner (and a recording window) switches it to a virtual clock that starts at a fixed second
// and advances 1/60 s per frame, so the same script stores the same times on any machine.
// Main thread (reads from other threads see a consistent value).
#pragma once

#include <cstdint>

namespace eng {

// Seconds since 1970: the system clock's, or the virtual clock's.
int64_t GameClockSeconds();

// Starts the virtual clock at `epochSeconds` (frame 0).
void UseVirtualClock(int64_t epochSeconds);
// Back to the system clock.
void UseSystemClock();
bool IsVirtualClock();
// One frame of 1/60 s on the virtual clock (nothing on the system clock).
void AdvanceVirtualClockFrame();

}  // namespace eng
