// GameAppBase: the game's side of the application object. At launch it fixes the 320 x 480
// design resolution and the 1/60 s frame, seeds the 48-bit generator and runs the concrete
// FinishLaunching; going to the background and coming back it tells every LayerBase of the
// running scene, stops or restarts the frame loop and sound, and asks for the texture refresh.
// Main thread (the engine calls it there).
#pragma once

class GameAppBase {
public:
    GameAppBase();
    virtual ~GameAppBase();

    virtual bool OnAppLaunched();
    virtual void OnAppBackground();
    virtual void OnAppForeground();
    // Every LayerBase of the running scene drops its touch state. Offered to the host glue.
    virtual void TouchCancel();
    virtual void FinishLaunching() = 0;
    // Restarts the ad rotation of the ad mediation manager.
    virtual void ResetRollover();
};
