/*
 * Registers the one live application object for Get and chooses the launch seed.
 */
#include "engine/core/Application.h"

#include "engine/base/Assert.h"
#include "engine/core/GameClock.h"

namespace eng {

namespace {
Application* g_app = nullptr;
bool g_seedFixed = false;
long g_seed = 0;
}  // namespace

Application::Application() {
    DH_ASSERT(!g_app, "one application object per process");
    g_app = this;
}

Application::~Application() {
    // Only the registered object clears the pointer; Get returns null from then on.
    if (g_app == this) g_app = nullptr;
}

Application* Application::Get() {
    return g_app;
}

long Application::SeedForLaunch() {
    // A separate flag marks a fixed seed, so 0 works as one too.
    return g_seedFixed ? g_seed : long(GameClockSeconds());
}

void Application::SetLaunchSeed(long seed) {
    g_seedFixed = true;
    g_seed = seed;
}

void Application::ClearLaunchSeed() {
    g_seedFixed = false;
}

}  // namespace eng
