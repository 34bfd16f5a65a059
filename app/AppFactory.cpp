#include "app/AppFactory.h"

#include "shell/GameApp.h"

// The game's application object: launch scene, then the title scene.
eng::Application* CreateGameApplication() {
    return new GameApp();
}

void WireRunnerHooks(RunnerHooks& /*hooks*/) {}
