/*
 * Counts frames and notes the size of the last command list, without keeping the list.
 */
#include "engine/gfx/NullRenderer.h"

namespace eng {

void NullRenderer::Render(const DrawList& list) {
    ++m_frames;
    m_lastCommands = list.commands.size();
}

bool NullRenderer::Capture(const std::string& /*pngPath*/) {
    return false;
}

}  // namespace eng
