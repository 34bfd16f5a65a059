// RunnerWiring: the runner hooks that reach the game itself (server and web addresses, the edit
// box, the share screen's result, the server client's idleness, the game's scenes), the same for
// every program that runs the runner. Each program adds the hooks of its own host (connection,
// language, links, capturing renderer) after this. Main thread only.
#pragma once

#include "app/RunnerHooks.h"

// Fills in the hooks that do not depend on the host side or the renderer.
void WireGameRunnerHooks(RunnerHooks& hooks);
