/*
 * Keeps one function pointer per scene and calls it afresh on each request; while a pointer is
 * null, the request is logged and answered with null.
 */
#include "shell/SceneFactory.h"

#include "engine/base/Log.h"

namespace SceneFactory {

namespace {

Maker g_title = nullptr;
Maker g_play = nullptr;

eng::Scene* Make(Maker maker, const char* which) {
    if (maker) return maker();
    eng::Log("[shell] no %s scene maker is installed", which);
    return nullptr;
}

}  // namespace

void SetTitleScene(Maker maker) {
    g_title = maker;
}

void SetPlayScene(Maker maker) {
    g_play = maker;
}

eng::Scene* TitleScene() {
    return Make(g_title, "title");
}

eng::Scene* PlayScene() {
    return Make(g_play, "play");
}

}  // namespace SceneFactory
