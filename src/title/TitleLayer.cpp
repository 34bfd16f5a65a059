/*
 * Builds the title scene and passes its frames and touches on to the page scroller. The forwarding
 * methods use m_scrollLayer without a check and so depend on Init having succeeded, which it does
 * not when the scroller cannot be created.
 */
#include "title/TitleLayer.h"

#include "engine/scene/Scene.h"
#include "title/TitleScrollLayer.h"

eng::Scene* TitleLayer::scene() {
    eng::Scene* scene = eng::Scene::create();
    TitleLayer* layer = TitleLayer::create();
    // Without a layer the caller still gets a scene, only an empty one.
    if (layer) scene->AddChild(layer);
    return scene;
}

TitleLayer* TitleLayer::create() {
    return eng::InitAutoreleased(new TitleLayer());
}

TitleLayer::TitleLayer() : m_scrollLayer(nullptr) {}

TitleLayer::~TitleLayer() = default;

bool TitleLayer::Init() {
    if (!InitWithColor(eng::Color4B(0, 0, 0, 255))) return false;
    SetTouchEnabled(true);
    m_scrollLayer = TitleScrollLayer::create();
    if (!m_scrollLayer) return false;
    AddChild(m_scrollLayer);
    // Comes after the scroller is in place, because tick uses it straight away.
    ScheduleTick();
    return true;
}

void TitleLayer::tick(float dt) {
    LayerBase::tick(dt);
    m_scrollLayer->tick(dt);
}

void TitleLayer::TouchesBegan(const eng::TouchSet& touches) {
    m_scrollLayer->ToucheBegan(touches);
}

void TitleLayer::TouchesMoved(const eng::TouchSet& touches) {
    m_scrollLayer->ToucheMoved(touches);
}

void TitleLayer::TouchesEnded(const eng::TouchSet& touches) {
    m_scrollLayer->ToucheEnded(touches);
}

void TitleLayer::TouchesCancelled(const eng::TouchSet& touches) {
    m_scrollLayer->ToucheCancelled(&touches);
}

void TitleLayer::SendTweetEnd(int result) {
    m_scrollLayer->SendTweetEnd(result);
}
