/*
 * Wraps a newly created how-to layer in a scene of its own.
 */
#include "title/HowtoLayer.h"

#include "engine/scene/Scene.h"

eng::Scene* HowtoLayer::scene() {
    eng::Scene* scene = eng::Scene::create();
    scene->AddChild(HowtoLayer::create());
    return scene;
}

HowtoLayer* HowtoLayer::create() {
    return eng::InitAutoreleased(new HowtoLayer());
}
