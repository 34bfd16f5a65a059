/*
 * Searches a frame's commands from the last to the first for one that hides all before it. Covers
 * places each candidate with the frame's letterbox, compares the result with the viewport, and for
 * textures asks whether the source rectangle is opaque. The letterbox must already be fitted to
 * this frame, and looking at a texture prepares its canvas copy in the shared cache.
 */
#include "engine/gfx/SdlOcclusionPass.h"

#include "engine/gfx/DrawCommand.h"
#include "engine/gfx/SdlCanvas.h"
#include "engine/gfx/SdlLetterbox.h"
#include "engine/gfx/SdlTextureCache.h"
#include "engine/gfx/Texture.h"

namespace eng {

bool SdlOcclusionPass::Covers(const DrawCommand& cmd) {
    if (cmd.color.a != 255) return false;
    const PixelTransform m = m_letterbox.ToPixels(cmd.transform);
    const SDL_Rect& vp = m_letterbox.viewport;
    PixelRect dst;
    if (cmd.kind == DrawCommand::Kind::SolidRect) {
        if (!SdlCanvas::PlaceAligned(m, cmd.dest, dst)) return false;
    } else if (cmd.kind == DrawCommand::Kind::TexturedQuad && cmd.texture) {
        if (!m.IsAxisAligned()) return false;
        SdlTextureEntry* e = m_textures.PrepareCanvas(cmd.texture);
        if (!e) return false;
        const Rect& r = cmd.textureRect;
        PixelRect src{RoundToPixel(r.GetMinX()), RoundToPixel(r.GetMinY()), RoundToPixel(r.size.width),
                      RoundToPixel(r.size.height)};
        const CanvasImage image{e->premultiplied.data(), e->width, e->height};
        if (src.w <= 0 || src.h <= 0 ||
            !SdlCanvas::PlaceAligned(image, src, m, cmd.dest, cmd.texture->IsAliased(), dst))
            return false;
        // Placement is tested before opacity, so a small sprite costs no opacity lookup or pixel
        // check.
        if (dst.x > vp.x || dst.y > vp.y || dst.x + dst.w < vp.x + vp.w || dst.y + dst.h < vp.y + vp.h)
            return false;
        for (const SdlTextureEntry::Opacity& o : e->opacity) {
            if (o.rect.x == src.x && o.rect.y == src.y && o.rect.w == src.w && o.rect.h == src.h)
                return o.opaque;
        }
        // The remembered answers are capped at 32 rectangles per texture; a full list is dropped
        // whole and refilled as rectangles are met again.
        if (e->opacity.size() >= 32) e->opacity.clear();
        const bool opaque = SdlCanvas::IsOpaque(image, src);
        e->opacity.push_back(SdlTextureEntry::Opacity{src, opaque});
        return opaque;
    } else {
        return false;
    }
    // Touching edges count as covered: a fill at 0, 0 of 960 x 640 covers a viewport of exactly
    // that size.
    return dst.x <= vp.x && dst.y <= vp.y && dst.x + dst.w >= vp.x + vp.w && dst.y + dst.h >= vp.y + vp.h;
}

// What lies under the last command that covers the design area is never seen: drawing starts there.
size_t SdlOcclusionPass::FirstVisible(const DrawList& list, bool& covered) {
    // The index is unsigned, so it is tested before the decrement: the body sees size - 1 down to
    // 0, and an empty list skips the loop.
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
