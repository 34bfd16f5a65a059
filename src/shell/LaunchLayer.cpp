/*
 * Adds the game's own work to the last two steps of the launch sequence, while the base class
 * keeps the timing and the state. Each override calls its base version first, which moves the
 * state on, and then does its work.
 */
#include "shell/LaunchLayer.h"

#include "engine/core/Director.h"
#include "engine/gfx/TextureCache.h"
#include "engine/scene/Scene.h"
#include "engine/scene/TransitionFade.h"
#include "platform/MyAPI.h"
#include "title/TitleLayer.h"

eng::Scene* LaunchLayer::scene() {
    eng::Scene* scene = eng::Scene::create();
    scene->AddChild(LaunchLayer::create());
    return scene;
}

LaunchLayer* LaunchLayer::create() {
    return eng::InitAutoreleased(new LaunchLayer());
}

void LaunchLayer::tickStateCacheFile(float dt) {
    LaunchLayerBase::tickStateCacheFile(dt);
    eng::TextureCache& cache = eng::TextureCache::Get();
    for (const char* sheet : {"common_ui.png", "main.png", "main_dot.png", "vs_mode.png"})
        cache.AddImage(sheet);
    for (const char* effect : {"se00", "se02", "se03", "se50", "se80"}) MyAPI::PreloadEffect(effect);
    MyAPI::PreloadBackgroundMusic("bgm1");
}

void LaunchLayer::tickStateReplaceScene(float dt) {
    // The base call sets the state to idle, so a tick during the 0.5 s fade cannot ask for a
    // second scene change.
    LaunchLayerBase::tickStateReplaceScene(dt);
    eng::Director::Get().ReplaceScene(
        eng::TransitionFade::create(kFadeDuration, TitleLayer::scene(), eng::Color3B(255, 255, 255)));
}
