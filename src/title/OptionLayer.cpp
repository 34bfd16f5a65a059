#include "title/OptionLayer.h"

#include "engine/scene/Scene.h"

eng::Scene* OptionLayer::scene() {
    eng::Scene* scene = eng::Scene::create();
    scene->AddChild(OptionLayer::create());
    return scene;
}

OptionLayer* OptionLayer::create() {
    OptionLayer* layer = new OptionLayer();
    if (!layer->Init()) {
        layer->Release();
        return nullptr;
    }
    layer->Autorelease();
    return layer;
}
