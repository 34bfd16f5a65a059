// Scene: the root of what the director runs; covers the window (design size), positioned by its
// bottom-left corner.
#pragma once

#include "engine/scene/Node.h"

namespace eng {

class Scene : public Node {
public:
    static Scene* create();
    Scene();
    bool Init() override;
    // Transitions are scenes that lead from one scene to another.
    virtual bool IsTransition() const { return false; }
};

}  // namespace eng
