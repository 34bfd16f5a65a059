// SdlOcclusionPass: before a frame is drawn on the software canvas, finds the last command that
// paints the whole design area opaquely (an opaque fill, or opaque art laid out axis-aligned over
// it); nothing under it can be seen, so drawing starts there: the rule of SdlCanvasOcclusion, which
// the web renderers share, with opacity memos kept by the texture cache. A short-lived pass over one
// frame's list: it owns nothing and reads the letterbox and texture cache it is given. Main thread.
#pragma once

#include <cstddef>

#include "engine/gfx/SdlCanvasLayout.h"

namespace eng {

struct DrawCommand;
struct DrawList;
struct SdlLetterbox;
class SdlTextureCache;

class SdlOcclusionPass {
public:
    SdlOcclusionPass(const SdlLetterbox& letterbox, SdlTextureCache& textures)
        : m_letterbox(letterbox), m_textures(textures) {}

    // The index of the first command worth drawing; covered tells whether one hides the rest
    // (the background need not be filled then).
    size_t FirstVisible(const DrawList& list, bool& covered);

private:
    // The command paints every pixel of the design area opaquely.
    bool Covers(const DrawCommand& cmd);

    const SdlLetterbox& m_letterbox;
    SdlTextureCache& m_textures;
    SdlCanvasLayout m_layout;
};

}  // namespace eng
