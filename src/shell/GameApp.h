// GameApp: the application object the host (or the desktop program) creates once. It answers
// the engine's launch and lifecycle calls through GameAppBase and loads the save, then runs the
// launch scene. Main thread.
#pragma once

#include "engine/core/Application.h"
#include "shell/GameAppBase.h"

class GameApp : public GameAppBase, public eng::Application {
public:
    GameApp();
    ~GameApp() override;

    bool OnAppLaunched() override;
    void OnAppBackground() override;
    void OnAppForeground() override;
    void FinishLaunching() override;

    bool ApplicationDidFinishLaunching() override { return OnAppLaunched(); }
    void ApplicationDidEnterBackground() override { OnAppBackground(); }
    void ApplicationWillEnterForeground() override { OnAppForeground(); }
};
