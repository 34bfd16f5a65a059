// LaunchLayerBase: the first screen. White, the splash picture for 0.5 s, then the loading mark
// drawn for one frame, the preload in the next frame and the scene change in the one after.
// The concrete LaunchLayer does the preload and chooses the next scene. Main thread.
#pragma once

#include "shell/LayerBase.h"

class LaunchLayerBase : public LayerBase {
public:
    enum State {
        kStateIdle = 0,         // splash shown, or the scene change started
        kStateFadeOutEnd = 1,   // splash delay over: show the loading mark
        kStateCacheFile = 2,    // loading mark drawn: preload
        kStateReplaceScene = 3  // preload done: change the scene
    };
    static constexpr float kSplashDelay = 0.5f;

    LaunchLayerBase();
    bool Init() override;
    void tick(float dt) override;

    void tickStateFadeOutEnd(float dt);
    // The base versions only advance the state (to 3, then to 0).
    virtual void tickStateCacheFile(float dt);
    virtual void tickStateReplaceScene(float dt);
    // The splash delay's end.
    void FadeOutEnd();

    int GetState() const { return m_state; }
    void DumpExtra(eng::DumpWriter& w) const override;

protected:
    int m_state;
};
