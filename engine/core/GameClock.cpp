#include "engine/core/GameClock.h"

#include <atomic>
#include <ctime>

namespace eng {

namespace {
std::atomic<bool> g_virtual{false};
std::atomic<int64_t> g_start{0};
// Whole frames since the start: integer, so the time never drifts by float rounding.
std::atomic<uint64_t> g_frames{0};
constexpr uint64_t kFramesPerSecond = 60;
}  // namespace

int64_t GameClockSeconds() {
    if (!g_virtual.load()) return int64_t(std::time(nullptr));
    return g_start.load() + int64_t(g_frames.load() / kFramesPerSecond);
}

void UseVirtualClock(int64_t epochSeconds) {
    g_start = epochSeconds;
    g_frames = 0;
    g_virtual = true;
}

void UseSystemClock() {
    g_virtual = false;
}

bool IsVirtualClock() {
    return g_virtual.load();
}

void AdvanceVirtualClockFrame() {
    if (g_virtual.load()) ++g_frames;
}

}  // namespace eng
