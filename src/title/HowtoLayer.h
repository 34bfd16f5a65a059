// HowtoLayer: the game's how-to screen; HowtoLayer::scene() is what the title page pushes.
// Main thread.
#pragma once

#include "title/HowtoLayerBase.h"

namespace eng {
class Scene;
}

class HowtoLayer : public HowtoLayerBase {
public:
    // A new scene holding one new HowtoLayer.
    static eng::Scene* scene();
    static HowtoLayer* create();
};
