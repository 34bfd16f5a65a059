// LaunchLayer: the game's launch screen: preloads the shared sheets and sounds, then fades
// through white to the title scene. Main thread.
#pragma once

#include "shell/LaunchLayerBase.h"

namespace eng {
class Scene;
}

class LaunchLayer : public LaunchLayerBase {
public:
    static constexpr float kFadeDuration = 0.5f;

    // A new scene holding one new LaunchLayer.
    static eng::Scene* scene();
    static LaunchLayer* create();

    void tickStateCacheFile(float dt) override;
    void tickStateReplaceScene(float dt) override;
};
