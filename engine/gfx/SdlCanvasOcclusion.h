// SdlCanvasOcclusion: the rule by which a renderer skips what cannot be seen: the last command
// that paints the whole design area opaquely (an opaque fill, or opaque art laid out axis-aligned
// over it) hides everything drawn before it, and the background need not be cleared under it.
// Whether a texture's source rectangle is opaque is read from its pixels once and kept
// (SdlOpacityCache) until the texture changes. Used by the web renderers; main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/gfx/SdlCanvas.h"

namespace eng {

struct DrawCommand;
struct DrawList;
struct SdlCanvasLayout;
class Texture;

class SdlOpacityCache {
public:
    // Every pixel of `src` (inside the texture) has full alpha.
    bool IsOpaque(const Texture& texture, const PixelRect& src);
    void Forget(const Texture& texture) { m_entries.erase(&texture); }

private:
    struct Entry {
        uint32_t version = ~uint32_t(0);
        struct Piece {
            PixelRect rect;
            bool opaque;
        };
        std::vector<Piece> pieces;
    };
    std::unordered_map<const Texture*, Entry> m_entries;
};

// The command paints every pixel of the letterbox's design area opaquely.
bool CoversDesignArea(const DrawCommand& cmd, const SdlCanvasLayout& letterbox, SdlOpacityCache& opacity);
// The index of the first command worth drawing; covered tells whether one hides the rest.
size_t FirstVisibleCommand(const DrawList& list, const SdlCanvasLayout& letterbox, SdlOpacityCache& opacity,
                           bool& covered);

}  // namespace eng
