// PlaceholderApp: a stand-in application (one scene with a white layer and a label) that the
// runner tests start in place of the game, so a runner command is seen on a scene they know.
#pragma once

#include "engine/core/Application.h"
#include "engine/scene/ColorLayer.h"

class PlaceholderLayer : public eng::ColorLayer {
public:
    static PlaceholderLayer* create();
    bool Init() override;
    void KeyBackClicked() override;
};

class PlaceholderApp : public eng::Application {
public:
    bool ApplicationDidFinishLaunching() override;
    void ApplicationDidEnterBackground() override;
    void ApplicationWillEnterForeground() override;
};
