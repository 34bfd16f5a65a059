// The one place where the desktop program learns which application it runs and which runner
// hooks the game provides.
#pragma once

#include "app/RunnerHooks.h"
#include "engine/core/Application.h"

// A new application object (the caller owns it).
eng::Application* CreateGameApplication();
// Fills in the hooks the game provides.
void WireRunnerHooks(RunnerHooks& hooks);
