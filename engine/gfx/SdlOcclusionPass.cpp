#include "engine/gfx/SdlOcclusionPass.h"

#include "engine/gfx/DrawCommand.h"
#include "engine/gfx/SdlCanvasLayout.h"
#include "engine/gfx/SdlCanvasOcclusion.h"
#include "engine/gfx/SdlLetterbox.h"
#include "engine/gfx/SdlTextureCache.h"

namespace eng {

// The rule is the one the web renderers share (CoversDesignArea); a textured quad also needs the
// canvas's own copy, since a picture the canvas cannot draw hides nothing. The copy is asked for
// last: most commands cover far less and are drawn (and their copies made) anyway.
bool SdlOcclusionPass::Covers(const DrawCommand& cmd) {
    if (!CoversDesignArea(cmd, m_layout, m_textures.Opacity())) return false;
    return cmd.kind != DrawCommand::Kind::TexturedQuad || !cmd.texture ||
           m_textures.PrepareCanvas(cmd.texture);
}

// What lies under the last command that covers the design area is never seen: drawing starts there.
size_t SdlOcclusionPass::FirstVisible(const DrawList& list, bool& covered) {
    m_layout = m_letterbox.Layout();
    for (size_t i = list.commands.size(); i-- > 0;) {
        if (Covers(list.commands[i])) {
            covered = true;
            return i;
        }
    }
    covered = false;
    return 0;
}

}  // namespace eng
