/*
 * Starts a minimal application: launching sets up the Director and runs one scene with a single
 * white layer, and the back key ends it. Going to the background and returning stop and restart
 * the animation.
 */
#include "tests/app/PlaceholderApp.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"

PlaceholderLayer* PlaceholderLayer::create() {
    auto* layer = new PlaceholderLayer();
    layer->Init();
    // The caller gets no ownership and has to add the layer to a scene to keep it.
    layer->Autorelease();
    return layer;
}

bool PlaceholderLayer::Init() {
    InitWithColor(eng::Color4B(255, 255, 255, 255));
    SetKeypadEnabled(true);
    eng::Label* title = eng::Label::create("Double Header", "Arial", 24, eng::Size(300, 40));
    title->SetColor(eng::Color3B(0, 0, 0));
    // The centre of the 320 by 480 design area set at launch.
    title->SetPosition(160, 240);
    AddChild(title);
    return true;
}

void PlaceholderLayer::KeyBackClicked() {
    eng::Director::Get().End();
}

bool PlaceholderApp::ApplicationDidFinishLaunching() {
    eng::Director& d = eng::Director::Get();
    // Set before the scene is built, as the layer's label is placed in these units.
    d.SetDesignResolution(320, 480);
    d.SetAnimationInterval(1.0 / 60);
    eng::Log("Placeholder application: the game is not linked in");
    eng::Scene* scene = eng::Scene::create();
    scene->AddChild(PlaceholderLayer::create());
    d.RunWithScene(scene);
    return true;
}

void PlaceholderApp::ApplicationDidEnterBackground() {
    eng::Director::Get().StopAnimation();
}

void PlaceholderApp::ApplicationWillEnterForeground() {
    eng::Director::Get().StartAnimation();
}
