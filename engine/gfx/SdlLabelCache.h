// SdlLabelCache: label texts rasterised with SDL2_ttf (through SdlFontLibrary), kept until their
// text, font, size, wrap width, alignment or colour change or they go undrawn for a while. Each
// entry keeps the rasterised surface and, made from it when first needed, an SDL texture (for an
// SDL renderer) or a premultiplied copy (for the software canvas). The cache owns all three; the
// fonts stay the font library's. Main thread only.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/gfx/SdlRenderer.h"

namespace eng {

struct DrawCommand;

struct SdlLabelEntry {
    SDL_Surface* surface = nullptr;       // the rasterised text (ARGB8888); null: nothing to draw
    SDL_Texture* texture = nullptr;       // made from the surface when an SDL renderer draws it
    std::vector<uint32_t> premultiplied;  // made from the surface when the canvas draws it
    uint64_t lastUsed = 0;
};

class SdlLabelCache {
public:
    explicit SdlLabelCache(SdlRenderer::Stats& stats) : m_stats(stats) {}
    ~SdlLabelCache() { Clear(); }
    SdlLabelCache(const SdlLabelCache&) = delete;
    SdlLabelCache& operator=(const SdlLabelCache&) = delete;

    // The frame number entries used from now on are stamped with.
    void SetFrame(uint64_t frame) { m_frame = frame; }
    // The label command's text at that pixel size, wrapped at wrap pixels (0: its own lines),
    // rasterised now unless cached.
    SdlLabelEntry& Find(const DrawCommand& cmd, int pixelSize, int wrap);
    // The entry's surface as premultiplied pixels for the canvas (entry must have a surface).
    const uint32_t* Premultiplied(SdlLabelEntry& entry);
    // The entry's surface as an SDL texture of that renderer; null when SDL refuses it.
    SDL_Texture* Texture(SdlLabelEntry& entry, SDL_Renderer* renderer);
    // Drops every entry.
    void Clear();
    // Drops the entries not drawn for a while.
    void Sweep();
    size_t Size() const { return m_labels.size(); }

private:
    SdlRenderer::Stats& m_stats;
    uint64_t m_frame = 0;
    std::unordered_map<std::string, SdlLabelEntry> m_labels;
    std::string m_key;
};

}  // namespace eng
