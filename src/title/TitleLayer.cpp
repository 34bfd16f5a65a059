#include "title/TitleLayer.h"

#include "engine/scene/Scene.h"

eng::Scene* TitleLayer::scene() {
    eng::Scene* scene = eng::Scene::create();
    scene->AddChild(TitleLayer::create());
    return scene;
}

TitleLayer* TitleLayer::create() {
    TitleLayer* layer = new TitleLayer();
    if (!layer->Init()) {
        layer->Release();
        return nullptr;
    }
    layer->Autorelease();
    return layer;
}

bool TitleLayer::Init() {
    if (!InitWithColor(eng::Color4B(255, 255, 255, 255))) return false;
    SetTouchEnabled(true);
    ScheduleTick();
    return true;
}

void TitleLayer::tick(float dt) {
    LayerBase::tick(dt);
}
