#include "engine/gfx/SdlCanvasOcclusion.h"

#include "engine/gfx/DrawCommand.h"
#include "engine/gfx/SdlCanvasLayout.h"
#include "engine/gfx/Texture.h"

namespace eng {

namespace {
// Pieces of one texture remembered at most; a sheet has few full-screen pieces.
constexpr size_t kMaxPieces = 32;
}  // namespace

bool SdlOpacityCache::IsOpaque(const Texture& texture, const PixelRect& src) {
    Entry& e = m_entries[&texture];
    if (e.version != texture.GetVersion()) {
        e.version = texture.GetVersion();
        e.pieces.clear();
    }
    for (const Entry::Piece& p : e.pieces) {
        if (p.rect.x == src.x && p.rect.y == src.y && p.rect.w == src.w && p.rect.h == src.h) return p.opaque;
    }
    const int w = texture.GetPixelsWide(), h = texture.GetPixelsHigh();
    const std::vector<uint8_t>& pixels = texture.GetPixels();
    bool opaque = pixels.size() == size_t(w) * size_t(h) * 4 && src.x >= 0 && src.y >= 0 && src.w > 0 &&
                  src.h > 0 && src.x + src.w <= w && src.y + src.h <= h;
    for (int y = src.y; opaque && y < src.y + src.h; ++y) {
        const uint8_t* row = pixels.data() + (size_t(y) * size_t(w) + size_t(src.x)) * 4;
        for (int x = 0; x < src.w; ++x) {
            if (row[size_t(x) * 4 + 3] != 255) {
                opaque = false;
                break;
            }
        }
    }
    if (e.pieces.size() >= kMaxPieces) e.pieces.clear();
    e.pieces.push_back(Entry::Piece{src, opaque});
    return opaque;
}

bool CoversDesignArea(const DrawCommand& cmd, const SdlCanvasLayout& letterbox, SdlOpacityCache& opacity) {
    if (cmd.color.a != 255) return false;
    const PixelTransform m = letterbox.ToPixels(cmd.transform);
    PixelRect dst;
    if (cmd.kind == DrawCommand::Kind::SolidRect)
        return SdlCanvas::PlaceAligned(m, cmd.dest, dst) && letterbox.CoversViewport(dst);
    if (cmd.kind != DrawCommand::Kind::TexturedQuad || !cmd.texture || !m.IsAxisAligned()) return false;
    PixelRect src = SdlCanvasLayout::SourcePixels(cmd);
    const CanvasImage size{nullptr, cmd.texture->GetPixelsWide(), cmd.texture->GetPixelsHigh()};
    if (src.w <= 0 || src.h <= 0 ||
        !SdlCanvas::PlaceAligned(size, src, m, cmd.dest, cmd.texture->IsAliased(), dst))
        return false;
    return letterbox.CoversViewport(dst) && opacity.IsOpaque(*cmd.texture, src);
}

size_t FirstVisibleCommand(const DrawList& list, const SdlCanvasLayout& letterbox, SdlOpacityCache& opacity,
                           bool& covered) {
    covered = false;
    for (size_t i = list.commands.size(); i-- > 0;) {
        if (CoversDesignArea(list.commands[i], letterbox, opacity)) {
            covered = true;
            return i;
        }
    }
    return 0;
}

}  // namespace eng
