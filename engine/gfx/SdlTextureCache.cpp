/*
 * Keeps a texture's pixels in the forms the two drawing paths need, one map entry per texture
 * address. Prepare and PrepareCanvas both go through Entry, which stamps the entry with the
 * current frame, and then rebuild their own copy only if the texture's version has moved on. Piece
 * cuts rectangles out of a texture that Prepare has already brought up to date, so Prepare must
 * come first. Sweep judges age by the frame stamps, so SetFrame has to advance for idle entries to
 * go. Prepare and Piece share one scratch buffer for converted pixels.
 */
#include "engine/gfx/SdlTextureCache.h"

#include "engine/base/Log.h"
#include "engine/gfx/SdlBatcher.h"
#include "engine/gfx/Texture.h"

namespace eng {

namespace {

// Cached textures not drawn for this many frames are let go.
constexpr uint64_t kTextureIdleFrames = 1800;
// With both sides at this limit the RGBA data is 16384 * 16384 * 4 = 2^30 bytes, which still fits
// a 32-bit size_t.
constexpr int kMaxCanvasTextureSize = 16384;

// Serial numbers kept in a texture's backend handle: they tell a texture from a later one that
// happens to get the same address when the end of the first was not reported to this backend.
uintptr_t g_nextSerial = 0;

void DestroyPieces(SdlTextureEntry& e) {
    for (SdlTextureEntry::Piece& p : e.pieces) SDL_DestroyTexture(p.texture);
    e.pieces.clear();
}

// The entry has no destructor that frees SDL textures, so this must run before an entry is erased
// or overwritten. Clearing the pointer makes a second call harmless.
void DestroyEntry(SdlTextureEntry& e) {
    DestroyPieces(e);
    if (e.texture) SDL_DestroyTexture(e.texture);
    e.texture = nullptr;
}

// Packs by value, not by byte order in memory: the bytes 11 22 33 FF (hex) become 0xFF112233.
inline uint32_t ToArgb(const uint8_t* rgba) {
    return (uint32_t(rgba[3]) << 24) | (uint32_t(rgba[0]) << 16) | (uint32_t(rgba[1]) << 8) |
           uint32_t(rgba[2]);
}

}  // namespace

// Finds or makes the entry and marks it used in this frame. The counter is incremented before use,
// so no serial is 0 and a null handle means a texture not yet seen here.
SdlTextureEntry& SdlTextureCache::Entry(const Texture* texture) {
    uintptr_t serial = reinterpret_cast<uintptr_t>(texture->GetBackendHandle());
    if (serial == 0) {
        serial = ++g_nextSerial;
        // The handle is backend bookkeeping, not part of the picture.
        const_cast<Texture*>(texture)->SetBackendHandle(reinterpret_cast<void*>(serial));
    }
    SdlTextureEntry& e = m_textures[texture];
    // A new entry has serial 0 and is stamped here too. If an entry holds serial 5 and a new
    // texture at that address was just given 8, the old copies are dropped instead of being drawn
    // for it.
    if (e.serial != serial) {
        DestroyEntry(e);
        e = SdlTextureEntry();
        e.serial = serial;
    }
    e.lastUsed = m_frame;
    return e;
}

SdlTextureEntry* SdlTextureCache::PrepareCanvas(const Texture* texture) {
    SdlTextureEntry& e = Entry(texture);
    // A failed attempt also sets canvasReady, with an empty pixel vector, so a bad texture is
    // logged once per version and not on every draw.
    if (e.canvasReady && e.canvasVersion == texture->GetVersion())
        return e.premultiplied.empty() ? nullptr : &e;
    e.canvasReady = true;
    e.canvasVersion = texture->GetVersion();
    const int w = texture->GetPixelsWide(), h = texture->GetPixelsHigh();
    const std::vector<uint8_t>& pixels = texture->GetPixels();
    if (w <= 0 || h <= 0 || w > kMaxCanvasTextureSize || h > kMaxCanvasTextureSize ||
        pixels.size() != size_t(w) * size_t(h) * 4) {
        Log("SdlRenderer: texture %s (%dx%d) cannot be drawn", texture->GetFileName().c_str(), w, h);
        e.premultiplied.clear();
        return nullptr;
    }
    e.width = w;
    e.height = h;
    e.premultiplied.resize(size_t(w) * size_t(h));
    const uint8_t* p = pixels.data();
    for (uint32_t& v : e.premultiplied) {
        v = PremultiplyRgba(p[0], p[1], p[2], p[3]);
        p += 4;
    }
    e.canvasGeneration = NewPictureGeneration();
    ++m_stats.textureUploads;
    return &e;
}

SdlTextureEntry* SdlTextureCache::Prepare(const Texture* texture) {
    SdlTextureEntry& e = Entry(texture);
    // Remembers success and failure alike: a refused texture returns null at once until its
    // version changes.
    if ((e.texture || e.failed) && e.version == texture->GetVersion()) return e.texture ? &e : nullptr;

    // New, or its pixels or filtering changed.
    e.version = texture->GetVersion();
    e.failed = false;
    if (!e.pieces.empty()) {
        m_batcher.Flush();  // a pending batch may still name a piece
        DestroyPieces(e);
    }
    const int w = texture->GetPixelsWide(), h = texture->GetPixelsHigh();
    const std::vector<uint8_t>& pixels = texture->GetPixels();
    const int maxTextureSize = m_batcher.GetMaxTextureSize();
    if (w <= 0 || h <= 0 || pixels.size() != size_t(w) * size_t(h) * 4 ||
        (maxTextureSize > 0 && (w > maxTextureSize || h > maxTextureSize))) {
        Log("SdlRenderer: texture %s (%dx%d) cannot be drawn", texture->GetFileName().c_str(), w, h);
        e.failed = true;
        DestroyEntry(e);
        return nullptr;
    }
    if (e.texture) {
        int tw = 0, th = 0;
        SDL_QueryTexture(e.texture, nullptr, nullptr, &tw, &th);
        // SDL cannot resize a texture, so only one of the same size is reused and overwritten.
        if (tw != w || th != h) DestroyEntry(e);
    }
    if (!e.texture) {
        e.texture = SDL_CreateTexture(m_batcher.GetTarget(), SDL_PIXELFORMAT_ARGB8888,
                                      SDL_TEXTUREACCESS_STATIC, w, h);
        if (!e.texture) {
            Log("SdlRenderer: SDL_CreateTexture %dx%d failed: %s", w, h, SDL_GetError());
            e.failed = true;
            return nullptr;
        }
        SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
    }
    e.width = w;
    e.height = h;
    m_scratch.resize(size_t(w) * size_t(h));
    const uint8_t* p = pixels.data();
    for (size_t i = 0; i < m_scratch.size(); ++i, p += 4) m_scratch[i] = ToArgb(p);
    SDL_UpdateTexture(e.texture, nullptr, m_scratch.data(), w * 4);
    // Set on every refresh, reused textures included, because a change of filtering alone also
    // moves the version.
    SDL_SetTextureScaleMode(e.texture, texture->IsAliased() ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    ++m_stats.textureUploads;
    return &e;
}

// Looks for an exact match of the rectangle, then makes and stores a new piece. The rectangle must
// lie inside the texture, as the copy loop does not check it. Pieces need no version, because
// Prepare drops them all when the texture changes.
SDL_Texture* SdlTextureCache::Piece(SdlTextureEntry& e, const Texture* texture, const SDL_Rect& rect) {
    for (const SdlTextureEntry::Piece& p : e.pieces) {
        if (SDL_RectEquals(&p.rect, &rect)) return p.texture;
    }
    // Art sheets are drawn through a bounded set of rectangles; a picture drawn through ever new
    // ones (a scrolled strip) starts its set again rather than grow it.
    if (e.pieces.size() >= 256) {
        m_batcher.Flush();
        DestroyPieces(e);
    }
    SDL_Texture* t = SDL_CreateTexture(m_batcher.GetTarget(), SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_STATIC, rect.w, rect.h);
    if (!t) {
        Log("SdlRenderer: SDL_CreateTexture %dx%d failed: %s", rect.w, rect.h, SDL_GetError());
        return nullptr;
    }
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
    m_scratch.resize(size_t(rect.w) * size_t(rect.h));
    const uint8_t* pixels = texture->GetPixels().data();
    for (int y = 0; y < rect.h; ++y) {
        // Steps over whole source rows, then to the left edge. For a rectangle at (8, 2) in a
        // texture 32 wide, row y = 1 starts at byte (3 * 32 + 8) * 4 = 416.
        const uint8_t* p = pixels + (size_t(rect.y + y) * size_t(e.width) + size_t(rect.x)) * 4;
        uint32_t* out = m_scratch.data() + size_t(y) * size_t(rect.w);
        for (int x = 0; x < rect.w; ++x, p += 4) out[x] = ToArgb(p);
    }
    SDL_UpdateTexture(t, nullptr, m_scratch.data(), rect.w * 4);
    e.pieces.push_back(SdlTextureEntry::Piece{rect, t});
    return t;
}

void SdlTextureCache::Forget(const Texture* texture) {
    // Done before the lookup, so the opacity memo is dropped even for a texture with no entry
    // here.
    m_opacity.Forget(*texture);
    auto it = m_textures.find(texture);
    if (it == m_textures.end()) return;
    m_batcher.Flush();  // a pending batch may still name its SDL texture
    DestroyEntry(it->second);
    m_textures.erase(it);
}

void SdlTextureCache::Clear() {
    for (auto& t : m_textures) DestroyEntry(t.second);
    m_textures.clear();
    m_opacity = SdlOpacityCache();
}

void SdlTextureCache::Sweep() {
    for (auto it = m_textures.begin(); it != m_textures.end();) {
        // An entry last used in frame 100 stays through frame 1900 and goes in 1901. Adding on the
        // left avoids an unsigned wrap while m_frame is still below the limit.
        if (it->second.lastUsed + kTextureIdleFrames < m_frame) {
            DestroyEntry(it->second);
            it = m_textures.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace eng
