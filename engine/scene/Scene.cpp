/*
 * Gives a scene the director's window size, and a central pivot for rotation and scaling despite
 * its corner placement.
 */
#include "engine/scene/Scene.h"

#include "engine/core/Director.h"

namespace eng {

Scene* Scene::create() {
    return eng::InitAutoreleased(new Scene());
}

Scene::Scene() {
    m_anchorPoint = Point(0.5f, 0.5f);
    m_ignoreAnchorPointForPosition = true;
}

bool Scene::Init() {
    SetContentSize(Director::Get().GetWinSize());
    return true;
}

}  // namespace eng
