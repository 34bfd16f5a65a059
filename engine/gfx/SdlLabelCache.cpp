/*
 * Turns a label command into a rasterised surface once and hands the same entry back while the
 * label keeps being drawn. Find builds a key from the command, and on a miss lays out and renders
 * the text; Texture and Premultiplied then derive from the surface what the drawing path needs.
 * Entries are stamped with the current frame, so SetFrame has to run before the frame's lookups
 * for Sweep to judge their age.
 */
#include "engine/gfx/SdlLabelCache.h"

#include <SDL_ttf.h>

#include <cstdio>

#include "engine/gfx/DrawCommand.h"
#include "engine/gfx/SdlCanvas.h"
#include "engine/gfx/SdlFontLibrary.h"

namespace eng {

namespace {

// Labels not drawn for this many frames are let go (sooner than textures: their texts change
// often, and a label made again costs one rasterisation).
constexpr uint64_t kLabelIdleFrames = 120;

void DestroyLabel(SdlLabelEntry& e) {
    if (e.texture) SDL_DestroyTexture(e.texture);
    if (e.surface) SDL_FreeSurface(e.surface);
    e.texture = nullptr;
    e.surface = nullptr;
}

}  // namespace

SdlLabelEntry& SdlLabelCache::Find(const DrawCommand& cmd, int pixelSize, int wrap) {
    // Keyed by the font's name, not its file: which file draws a text depends on nothing else,
    // and a label drawn again costs no lookup and no allocation.
    char look[64];
    // Alpha is left out of the key because the ink is rendered at 255 and the command's alpha is
    // applied when drawing, so a fading label keeps one entry. Vertical alignment only moves the
    // finished block, so it is left out too.
    std::snprintf(look, sizeof look, "\x1f%d,%d,%d,%d,%d,%d\x1f", pixelSize, wrap, int(cmd.hAlign),
                  cmd.color.r, cmd.color.g, cmd.color.b);
    m_key.clear();
    m_key += *cmd.fontName;
    m_key += look;
    m_key += *cmd.text;
    auto it = m_labels.find(m_key);
    if (it != m_labels.end()) {
        it->second.lastUsed = m_frame;
        return it->second;
    }

    SdlFontLibrary& fonts = SdlFontLibrary::Get();
    const std::string file = fonts.FileForText(*cmd.fontName, *cmd.text);
    SdlLabelEntry entry;
    TTF_Font* font = fonts.GetFont(file, pixelSize);
    // Without a font the entry is still stored, with no surface, so the font search is not
    // repeated on each draw.
    if (font) {
        const std::vector<std::string> lines = fonts.LayoutLines(font, *cmd.text, wrap);
        std::string joined;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) joined += '\n';
            joined += lines[i];
        }
        // The alignment is state of the font object, which labels of the same file and size share,
        // so it is set before each render.
        TTF_SetFontWrappedAlign(font, cmd.hAlign == TextHAlignment::Left    ? TTF_WRAPPED_ALIGN_LEFT
                                      : cmd.hAlign == TextHAlignment::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                                            : TTF_WRAPPED_ALIGN_CENTER);
        const SDL_Color ink{cmd.color.r, cmd.color.g, cmd.color.b, 255};
        // A text of nothing but line breaks gets no surface. The wrap length 0 makes SDL2_ttf
        // break only at the newlines joined above, keeping LayoutLines' choice of breaks.
        SDL_Surface* surface = joined.find_first_not_of('\n') == std::string::npos
                                   ? nullptr
                                   : TTF_RenderUTF8_Blended_Wrapped(font, joined.c_str(), ink, 0);
        // Premultiplied reads each pixel as a 32-bit word with alpha in the top byte, so another
        // format is converted first. If that fails the surface is null and the label draws
        // nothing.
        if (surface && surface->format->format != SDL_PIXELFORMAT_ARGB8888) {
            SDL_Surface* converted = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
            SDL_FreeSurface(surface);
            surface = converted;
        }
        entry.surface = surface;
        ++m_stats.labelRenders;
    }
    // References into an unordered_map survive rehashing, so the returned entry stays valid until
    // it is erased.
    SdlLabelEntry& added = m_labels.emplace(m_key, std::move(entry)).first->second;
    added.lastUsed = m_frame;
    return added;
}

// Filled on the first call only. Surface rows are stepped by pitch, which may exceed the width,
// while the copy is packed tightly: at width 10, pixel (3, 2) lands at index 23.
const uint32_t* SdlLabelCache::Premultiplied(SdlLabelEntry& entry) {
    if (entry.premultiplied.empty()) {
        const int width = entry.surface->w, height = entry.surface->h;
        entry.premultiplied.resize(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y) {
            const uint32_t* row =
                reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(entry.surface->pixels) +
                                                  size_t(y) * size_t(entry.surface->pitch));
            for (int x = 0; x < width; ++x) {
                const uint32_t v = row[x];
                entry.premultiplied[size_t(y) * size_t(width) + size_t(x)] =
                    PremultiplyRgba(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(v >> 24));
            }
        }
    }
    return entry.premultiplied.data();
}

// Once made, the texture is returned whatever renderer is passed, so the cache must be cleared
// before the renderer changes. A failed creation leaves null and is tried again at the next call.
SDL_Texture* SdlLabelCache::Texture(SdlLabelEntry& entry, SDL_Renderer* renderer) {
    if (!entry.texture) {
        entry.texture = SDL_CreateTextureFromSurface(renderer, entry.surface);
        if (!entry.texture) return nullptr;
        SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(entry.texture, SDL_ScaleModeLinear);
    }
    return entry.texture;
}

void SdlLabelCache::Clear() {
    for (auto& l : m_labels) DestroyLabel(l.second);
    m_labels.clear();
}

void SdlLabelCache::Sweep() {
    for (auto it = m_labels.begin(); it != m_labels.end();) {
        // A label last used in frame 100 is kept up to frame 220 and dropped by the first sweep
        // after it.
        if (it->second.lastUsed + kLabelIdleFrames < m_frame) {
            DestroyLabel(it->second);
            it = m_labels.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace eng
