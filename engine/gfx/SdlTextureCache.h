// SdlTextureCache: the backend's copies of engine textures, made on first draw and again when a
// texture's pixels or filtering change. Each texture may have an SDL texture (straight ARGB, for an
// SDL renderer), pieces of it (one SDL texture per source rectangle of filtered art, so the filter
// never reads past the rectangle), a premultiplied copy for the software canvas, and a memo of
// which source rectangles are fully opaque (for the occlusion pass). The cache owns every SDL
// texture it makes; the engine owns the Texture objects and reports their end through Forget.
// Copies idle for a while are let go by Sweep. Main thread only.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/gfx/SdlCanvas.h"
#include "engine/gfx/SdlCanvasOcclusion.h"
#include "engine/gfx/SdlRenderer.h"

namespace eng {

class SdlBatcher;
class Texture;

struct SdlTextureEntry {
    uintptr_t serial = 0;
    uint64_t lastUsed = 0;
    // SDL's copy (straight ARGB), for drawing through an SDL renderer.
    SDL_Texture* texture = nullptr;
    uint32_t version = 0;
    int width = 0;
    int height = 0;
    bool failed = false;  // SDL refused it at this version; not tried again until it changes
    // The canvas's copy (premultiplied ARGB), for drawing in software.
    std::vector<uint32_t> premultiplied;
    uint32_t canvasVersion = 0;
    uint64_t canvasGeneration = 0;  // taken anew each time `premultiplied` is written
    bool canvasReady = false;
    // Filtered art drawn through an SDL renderer: each source rectangle as a texture of its own,
    // so the filter (which clamps at a texture's edge) never blends in the pixels around it, as
    // the canvas's filter clamps to the rectangle.
    struct Piece {
        SDL_Rect rect;
        SDL_Texture* texture;
    };
    std::vector<Piece> pieces;
};

class SdlTextureCache {
public:
    // The batcher names the SDL renderer textures are made for, and is flushed before a texture
    // a pending batch may name is destroyed.
    SdlTextureCache(SdlBatcher& batcher, SdlRenderer::Stats& stats) : m_batcher(batcher), m_stats(stats) {}
    ~SdlTextureCache() { Clear(); }
    SdlTextureCache(const SdlTextureCache&) = delete;
    SdlTextureCache& operator=(const SdlTextureCache&) = delete;

    // The frame number entries used from now on are stamped with.
    void SetFrame(uint64_t frame) { m_frame = frame; }
    // The texture's SDL copy, made or brought up to date; null when it cannot be drawn.
    SdlTextureEntry* Prepare(const Texture* texture);
    // The texture's premultiplied copy for the canvas; null when it cannot be drawn.
    SdlTextureEntry* PrepareCanvas(const Texture* texture);
    // The rectangle of a prepared texture as an SDL texture of its own; null on failure.
    SDL_Texture* Piece(SdlTextureEntry& e, const Texture* texture, const SDL_Rect& rect);
    // Drops the copies of a texture the engine has let go.
    void Forget(const Texture* texture);
    // Drops every copy.
    void Clear();
    // Drops the copies not drawn for a while.
    void Sweep();
    size_t Size() const { return m_textures.size(); }
    // Which source rectangles of the textures are fully opaque (for the occlusion pass).
    SdlOpacityCache& Opacity() { return m_opacity; }

private:
    SdlTextureEntry& Entry(const Texture* texture);

    SdlBatcher& m_batcher;
    SdlRenderer::Stats& m_stats;
    uint64_t m_frame = 0;
    std::unordered_map<const Texture*, SdlTextureEntry> m_textures;
    SdlOpacityCache m_opacity;
    std::vector<uint32_t> m_scratch;
};

}  // namespace eng
