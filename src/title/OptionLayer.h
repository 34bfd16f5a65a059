// OptionLayer: the game's options screen; OptionLayer::scene() is what the title page pushes.
// Main thread.
#pragma once

#include "title/OptionLayerBase.h"

namespace eng {
class Scene;
}

class OptionLayer : public OptionLayerBase {
public:
    // A new scene holding one new OptionLayer.
    static eng::Scene* scene();
    static OptionLayer* create();
};
