#include "app/AppFactory.h"

#include "app/PlaceholderApp.h"

// Until the game's application object is linked in, the runner starts the placeholder.
eng::Application* CreateGameApplication() {
    return new PlaceholderApp();
}

void WireRunnerHooks(RunnerHooks& /*hooks*/) {}
