// TitleLayer: the title scene's only layer, the hub every other scene returns to. Main thread.
#pragma once

#include "shell/LayerBase.h"

namespace eng {
class Scene;
}

class TitleLayer : public LayerBase {
public:
    // A new scene holding one new TitleLayer.
    static eng::Scene* scene();
    static TitleLayer* create();
    bool Init() override;
    void tick(float dt) override;
};
