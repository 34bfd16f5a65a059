/*
 * Holds the one active renderer pointer, null until set and not owned.
 */
#include "engine/gfx/Renderer.h"

namespace eng {

namespace {
Renderer* g_active = nullptr;
}

Renderer* GetActiveRenderer() {
    return g_active;
}
void SetActiveRenderer(Renderer* renderer) {
    g_active = renderer;
}

}  // namespace eng
