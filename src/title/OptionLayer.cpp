/*
 * Puts a new options layer into a new scene; the screen's behaviour comes from the base class.
 */
#include "title/OptionLayer.h"

#include "engine/scene/Scene.h"

eng::Scene* OptionLayer::scene() {
    eng::Scene* scene = eng::Scene::create();
    scene->AddChild(OptionLayer::create());
    return scene;
}

OptionLayer* OptionLayer::create() {
    return eng::InitAutoreleased(new OptionLayer());
}
