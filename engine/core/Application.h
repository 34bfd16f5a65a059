// Application: the engine's application object. The program (window or headless runner) creates
// one, calls ApplicationDidFinishLaunching once the engine is ready, and reports the app going to
// the background and coming back. One instance per process. Main thread only.
#pragma once

namespace eng {

class Application {
public:
    Application();
    virtual ~Application();
    static Application* Get();

    virtual bool ApplicationDidFinishLaunching() = 0;
    virtual void ApplicationDidEnterBackground() = 0;
    virtual void ApplicationWillEnterForeground() = 0;

    // The seed the app should give the random generator at launch: the one the runner fixed
    // (`seed N`), else the game clock's time in seconds (GameClock).
    static long SeedForLaunch();
    static void SetLaunchSeed(long seed);
    static void ClearLaunchSeed();
};

}  // namespace eng
