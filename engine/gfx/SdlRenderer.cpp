#include "engine/gfx/SdlRenderer.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "engine/base/Log.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/SdlFontLibrary.h"
#include "engine/gfx/Texture.h"
#include "engine/scene/Label.h"

namespace eng {

namespace {

// Cached SDL textures not drawn for this many frames are let go (labels sooner: their texts
// change often, and a label made again costs one rasterisation).
constexpr uint64_t kTextureIdleFrames = 1800;
constexpr uint64_t kPieceIdleFrames = 300;
constexpr uint64_t kLabelIdleFrames = 120;
constexpr uint64_t kSweepEveryFrames = 60;
// Pre-scaled pieces are for pixel art drawn at small whole multiples.
constexpr int kMaxPieceScale = 16;
constexpr long kMaxPiecePixels = 2048L * 2048L;
constexpr int kMaxLabelPixelSize = 512;

// Serial numbers kept in a texture's backend handle: they tell a texture from a later one that
// happens to get the same address when the end of the first was not reported to this backend.
uintptr_t g_nextSerial = 0;

std::vector<SdlRenderer*>& LiveRenderers() {
    static std::vector<SdlRenderer*> live;
    return live;
}

int RoundToInt(float v) {
    return int(std::floor(v + 0.5f));
}

// Node space to output pixels: the command's node->GL transform followed by the letterbox.
struct PixelTransform {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    SDL_FPoint Apply(float x, float y) const { return SDL_FPoint{a * x + c * y + tx, b * x + d * y + ty}; }
    bool IsAxisAligned() const {
        const float eps = 1e-5f * (std::fabs(a) + std::fabs(d));
        return std::fabs(b) <= eps && std::fabs(c) <= eps;
    }
    // A quarter turn: node x runs along the pixel y axis and node y along pixel x.
    bool IsQuarterTurn() const {
        const float eps = 1e-5f * (std::fabs(b) + std::fabs(c));
        return std::fabs(a) <= eps && std::fabs(d) <= eps;
    }
    // Output pixels per node unit (geometric mean of the two axes).
    float PixelScale() const { return std::sqrt(std::fabs(a * d - b * c)); }
};

struct PieceKey {
    int x, y, w, h, kx, ky;
    uint32_t tint;  // colour and opacity multiplied in (RGBA), 0xFFFFFFFF for none
    bool operator==(const PieceKey& o) const {
        return x == o.x && y == o.y && w == o.w && h == o.h && kx == o.kx && ky == o.ky && tint == o.tint;
    }
};

struct PieceKeyHash {
    size_t operator()(const PieceKey& k) const {
        size_t h = 1469598103934665603ull;
        for (unsigned v : {unsigned(k.x), unsigned(k.y), unsigned(k.w), unsigned(k.h), unsigned(k.kx),
                           unsigned(k.ky), k.tint})
            h = (h ^ size_t(v)) * 1099511628211ull;
        return h;
    }
};

struct Piece {
    SDL_Texture* texture = nullptr;
    uint64_t lastUsed = 0;
    bool built = false;  // false: a tinted piece seen once, made when the same tint comes again
};

struct TextureEntry {
    uintptr_t serial = 0;
    uint32_t version = 0;
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
    bool failed = false;  // SDL refused it at this version; not tried again until it changes
    uint64_t lastUsed = 0;
    std::unordered_map<PieceKey, Piece, PieceKeyHash> pieces;
};

struct LabelEntry {
    SDL_Texture* texture = nullptr;  // null: nothing to draw (blank text or no font)
    int width = 0;
    int height = 0;
    uint64_t lastUsed = 0;
};

void DestroyPieces(TextureEntry& e) {
    for (auto& p : e.pieces) {
        if (p.second.texture) SDL_DestroyTexture(p.second.texture);
    }
    e.pieces.clear();
}

void DestroyEntry(TextureEntry& e) {
    DestroyPieces(e);
    if (e.texture) SDL_DestroyTexture(e.texture);
    e.texture = nullptr;
}

inline uint32_t ToArgb(const uint8_t* rgba) {
    return (uint32_t(rgba[3]) << 24) | (uint32_t(rgba[0]) << 16) | (uint32_t(rgba[1]) << 8) |
           uint32_t(rgba[2]);
}

}  // namespace

struct SdlRenderer::State {
    SDL_Renderer* renderer = nullptr;
    SDL_Surface* surface = nullptr;  // offscreen target (owned with the renderer)
    bool owned = false;
    bool software = false;
    bool batchGeometry = false;
    int maxTextureSize = 0;  // 0: no limit reported

    Stats stats;
    uint64_t frame = 0;
    std::unordered_map<const Texture*, TextureEntry> textures;
    std::unordered_map<std::string, LabelEntry> labels;
    std::vector<uint32_t> scratch;
    std::string labelKey;

    // The pending geometry batch.
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    SDL_Texture* batchTexture = nullptr;

    // This frame's letterbox.
    float originX = 0, originY = 0, scale = 1, designHeight = 480;
    SDL_Rect viewport{0, 0, 0, 0};

    void Describe() {
        SDL_RendererInfo info;
        if (SDL_GetRendererInfo(renderer, &info) == 0) {
            software = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
            maxTextureSize = std::min(info.max_texture_width, info.max_texture_height);
        }
        batchGeometry = !software;
    }

    void OutputSize(int& w, int& h) const {
        w = h = 0;
        if (surface) {
            w = surface->w;
            h = surface->h;
        } else if (renderer) {
            SDL_GetRendererOutputSize(renderer, &w, &h);
        }
    }

    PixelTransform ToPixels(const AffineTransform& t) const {
        PixelTransform p;
        p.a = scale * t.a;
        p.c = scale * t.c;
        p.tx = originX + scale * t.tx;
        p.b = -scale * t.b;
        p.d = -scale * t.d;
        p.ty = originY + scale * (designHeight - t.ty);
        return p;
    }

    void CountCall() { ++stats.drawCalls; }

    void Flush() {
        if (vertices.empty()) return;
        if (batchTexture) {
            SDL_SetTextureColorMod(batchTexture, 255, 255, 255);
            SDL_SetTextureAlphaMod(batchTexture, 255);
        }
        SDL_RenderGeometry(renderer, batchTexture, vertices.data(), int(vertices.size()), indices.data(),
                           int(indices.size()));
        CountCall();
        vertices.clear();
        indices.clear();
        batchTexture = nullptr;
    }

    // Appends one quad (corners in order: node (minX,minY), (maxX,minY), (maxX,maxY), (minX,maxY)).
    void AddQuad(SDL_Texture* texture, const SDL_FPoint* corners, const SDL_FPoint* uv, SDL_Color color) {
        if (!vertices.empty() && texture != batchTexture) Flush();
        batchTexture = texture;
        const int base = int(vertices.size());
        for (int i = 0; i < 4; ++i)
            vertices.push_back(SDL_Vertex{corners[i], color, uv ? uv[i] : SDL_FPoint{0, 0}});
        for (int i : {0, 1, 2, 0, 2, 3}) indices.push_back(base + i);
    }

    TextureEntry* Prepare(const Texture* texture);
    SDL_Texture* GetPiece(TextureEntry& e, const Texture& texture, const SDL_Rect& src, int kx, int ky,
                          SDL_Color tint);
    void DrawTextured(SDL_Texture* sdlTexture, int texW, int texH, SDL_Rect src, const PixelTransform& m,
                      const Rect& dest, SDL_Color color, bool flipX, bool flipY, bool nearest,
                      TextureEntry* entry, const Texture* texture);
    void DrawQuadCommand(const DrawCommand& cmd);
    void DrawSolid(const DrawCommand& cmd);
    void DrawLabel(const DrawCommand& cmd);
    void Sweep();
    void Forget(const Texture* texture) {
        auto it = textures.find(texture);
        if (it == textures.end()) return;
        Flush();  // a pending batch may still name its SDL texture
        DestroyEntry(it->second);
        textures.erase(it);
    }
    void ClearAll() {
        Flush();
        for (auto& t : textures) DestroyEntry(t.second);
        textures.clear();
        for (auto& l : labels) {
            if (l.second.texture) SDL_DestroyTexture(l.second.texture);
        }
        labels.clear();
    }
};

TextureEntry* SdlRenderer::State::Prepare(const Texture* texture) {
    uintptr_t serial = reinterpret_cast<uintptr_t>(texture->GetBackendHandle());
    if (serial == 0) {
        serial = ++g_nextSerial;
        // The handle is backend bookkeeping, not part of the picture.
        const_cast<Texture*>(texture)->SetBackendHandle(reinterpret_cast<void*>(serial));
    }
    TextureEntry& e = textures[texture];
    if (e.serial != serial) {
        DestroyEntry(e);
        e = TextureEntry();
        e.serial = serial;
    }
    e.lastUsed = frame;
    if ((e.texture || e.failed) && e.version == texture->GetVersion()) return e.texture ? &e : nullptr;

    // New, or its pixels or filtering changed.
    DestroyPieces(e);
    e.version = texture->GetVersion();
    e.failed = false;
    const int w = texture->GetPixelsWide(), h = texture->GetPixelsHigh();
    const std::vector<uint8_t>& pixels = texture->GetPixels();
    if (w <= 0 || h <= 0 || pixels.size() != size_t(w) * size_t(h) * 4 ||
        (maxTextureSize > 0 && (w > maxTextureSize || h > maxTextureSize))) {
        Log("SdlRenderer: texture %s (%dx%d) cannot be drawn", texture->GetFileName().c_str(), w, h);
        e.failed = true;
        if (e.texture) SDL_DestroyTexture(e.texture);
        e.texture = nullptr;
        return nullptr;
    }
    if (e.texture && (e.width != w || e.height != h)) {
        SDL_DestroyTexture(e.texture);
        e.texture = nullptr;
    }
    if (!e.texture) {
        e.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
        if (!e.texture) {
            Log("SdlRenderer: SDL_CreateTexture %dx%d failed: %s", w, h, SDL_GetError());
            e.failed = true;
            return nullptr;
        }
        SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
        e.width = w;
        e.height = h;
    }
    scratch.resize(size_t(w) * size_t(h));
    const uint8_t* p = pixels.data();
    for (size_t i = 0; i < scratch.size(); ++i, p += 4) scratch[i] = ToArgb(p);
    SDL_UpdateTexture(e.texture, nullptr, scratch.data(), w * 4);
    SDL_SetTextureScaleMode(e.texture, texture->IsAliased() ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    ++stats.textureUploads;
    return &e;
}

SDL_Texture* SdlRenderer::State::GetPiece(TextureEntry& e, const Texture& texture, const SDL_Rect& src,
                                          int kx, int ky, SDL_Color tint) {
    const uint32_t packed =
        (uint32_t(tint.r) << 24) | (uint32_t(tint.g) << 16) | (uint32_t(tint.b) << 8) | uint32_t(tint.a);
    const bool tinted = packed != 0xFFFFFFFFu;
    const PieceKey key{src.x, src.y, src.w, src.h, kx, ky, packed};
    auto it = e.pieces.find(key);
    if (it != e.pieces.end()) {
        Piece& found = it->second;
        const uint64_t previous = found.lastUsed;
        found.lastUsed = frame;
        // A tint that changes every frame (a fade) is never made into pieces; one that stays is.
        if (found.built || previous + 1 != frame) return found.texture;
        e.pieces.erase(it);
    } else if (tinted) {
        Piece pending;
        pending.lastUsed = frame;
        e.pieces.emplace(key, pending);
        return nullptr;
    }
    const int w = src.w * kx, h = src.h * ky;
    Piece piece;
    piece.lastUsed = frame;
    piece.built = true;
    if (long(w) * long(h) <= kMaxPiecePixels && (maxTextureSize <= 0 || std::max(w, h) <= maxTextureSize)) {
        scratch.resize(size_t(w) * size_t(h));
        const uint8_t* pixels = texture.GetPixels().data();
        const int texW = texture.GetPixelsWide();
        uint8_t in[4];
        for (int y = 0; y < src.h; ++y) {
            uint32_t* row = scratch.data() + size_t(y) * size_t(ky) * size_t(w);
            const uint8_t* p = pixels + (size_t(src.y + y) * size_t(texW) + size_t(src.x)) * 4;
            for (int x = 0; x < src.w; ++x, p += 4) {
                // The same products SDL's colour and alpha modulation make.
                in[0] = uint8_t(p[0] * tint.r / 255);
                in[1] = uint8_t(p[1] * tint.g / 255);
                in[2] = uint8_t(p[2] * tint.b / 255);
                in[3] = uint8_t(p[3] * tint.a / 255);
                std::fill_n(row + x * kx, kx, ToArgb(in));
            }
            for (int r = 1; r < ky; ++r) std::copy_n(row, w, row + size_t(r) * size_t(w));
        }
        piece.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
        if (piece.texture) {
            SDL_UpdateTexture(piece.texture, nullptr, scratch.data(), w * 4);
            SDL_SetTextureBlendMode(piece.texture, SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(piece.texture, SDL_ScaleModeNearest);
            ++stats.pieceBuilds;
        }
    }
    // A null piece is remembered: that quad keeps the scaled blit.
    e.pieces.emplace(key, piece);
    return piece.texture;
}

void SdlRenderer::State::DrawTextured(SDL_Texture* sdlTexture, int texW, int texH, SDL_Rect src,
                                      const PixelTransform& m, const Rect& dest, SDL_Color color, bool flipX,
                                      bool flipY, bool nearest, TextureEntry* entry, const Texture* texture) {
    // Source rectangles from data may stray outside the picture: draw what lies inside.
    SDL_Rect bounds{0, 0, texW, texH};
    SDL_Rect clipped;
    if (!SDL_IntersectRect(&src, &bounds, &clipped)) return;
    src = clipped;
    if (color.a == 0) return;
    const float x0 = dest.GetMinX(), x1 = dest.GetMaxX(), y0 = dest.GetMinY(), y1 = dest.GetMaxY();
    const float u0 = float(src.x) / float(texW), u1 = float(src.x + src.w) / float(texW);
    // The rectangle's top row (smallest y in the picture) is at the node's maxY.
    const float vTop = float(src.y) / float(texH), vBottom = float(src.y + src.h) / float(texH);
    const float ul = flipX ? u1 : u0, ur = flipX ? u0 : u1;
    const float vb = flipY ? vTop : vBottom, vt = flipY ? vBottom : vTop;

    if (m.IsAxisAligned()) {
        const SDL_FPoint p0 = m.Apply(x0, y0), p1 = m.Apply(x1, y1);
        const int left = RoundToInt(std::min(p0.x, p1.x)), right = RoundToInt(std::max(p0.x, p1.x));
        const int top = RoundToInt(std::min(p0.y, p1.y)), bottom = RoundToInt(std::max(p0.y, p1.y));
        if (right <= left || bottom <= top) return;
        // Mirroring transforms (negative scale) are flips too.
        const bool mirrorX = (p1.x < p0.x), mirrorY = (p1.y > p0.y);
        SDL_Rect dst{left, top, right - left, bottom - top};
        if (batchGeometry) {
            const float l = float(left), r = float(right), t = float(top), b = float(bottom);
            const float xl = mirrorX ? r : l, xr = mirrorX ? l : r;
            const float yb = mirrorY ? t : b, yt = mirrorY ? b : t;
            const SDL_FPoint corners[4] = {{xl, yb}, {xr, yb}, {xr, yt}, {xl, yt}};
            const SDL_FPoint uv[4] = {{ul, vb}, {ur, vb}, {ur, vt}, {ul, vt}};
            AddQuad(sdlTexture, corners, uv, color);
            return;
        }
        Flush();
        SDL_Texture* use = sdlTexture;
        SDL_Rect from = src;
        if (!nearest && std::abs(dst.w - src.w) <= 1 && std::abs(dst.h - src.h) <= 1) {
            // Within a pixel of its own size: draw it 1:1 rather than resample it.
            dst.w = src.w;
            dst.h = src.h;
        }
        const bool tinted = color.r != 255 || color.g != 255 || color.b != 255 || color.a != 255;
        const bool whole = dst.w % src.w == 0 && dst.h % src.h == 0 && dst.w / src.w <= kMaxPieceScale &&
                           dst.h / src.h <= kMaxPieceScale;
        const bool sameSize = dst.w == src.w && dst.h == src.h;
        if (software && entry && texture &&
            ((nearest && whole && (tinted || !sameSize)) || (sameSize && tinted))) {
            // SDL's software renderer blends plain unscaled copies many times faster than scaled
            // or tinted ones: pixel art at a whole multiple, and a tint that stays, are drawn
            // from a piece made once and kept.
            if (SDL_Texture* piece = GetPiece(*entry, *texture, src, dst.w / src.w, dst.h / src.h, color)) {
                use = piece;
                from = SDL_Rect{0, 0, dst.w, dst.h};
                color = SDL_Color{255, 255, 255, 255};
            }
        }
        SDL_SetTextureColorMod(use, color.r, color.g, color.b);
        SDL_SetTextureAlphaMod(use, color.a);
        const int flip =
            ((flipX != mirrorX) ? SDL_FLIP_HORIZONTAL : 0) | ((flipY != mirrorY) ? SDL_FLIP_VERTICAL : 0);
        if (flip)
            SDL_RenderCopyEx(renderer, use, &from, &dst, 0, nullptr, SDL_RendererFlip(flip));
        else
            SDL_RenderCopy(renderer, use, &from, &dst);
        CountCall();
        return;
    }
    if (software && m.IsQuarterTurn()) {
        // SDL's software renderer takes a quad that lands on a pixel-aligned rectangle for a
        // plain blit and loses the turn of its texture coordinates; a rotated copy keeps it.
        Flush();
        const SDL_FPoint p0 = m.Apply(x0, y0), p1 = m.Apply(x1, y1);
        const int left = RoundToInt(std::min(p0.x, p1.x)), right = RoundToInt(std::max(p0.x, p1.x));
        const int top = RoundToInt(std::min(p0.y, p1.y)), bottom = RoundToInt(std::max(p0.y, p1.y));
        if (right <= left || bottom <= top) return;
        // SDL flips in texture space, then turns clockwise on screen about the centre.
        const double angle = m.c > 0 ? 90 : 270;
        const bool mirror = angle == 90 ? m.b < 0 : m.b > 0;
        const int flip = ((flipX != mirror) ? SDL_FLIP_HORIZONTAL : 0) | (flipY ? SDL_FLIP_VERTICAL : 0);
        const float w = float(bottom - top), h = float(right - left);
        const SDL_FRect dst{(float(left + right) - w) * 0.5f, (float(top + bottom) - h) * 0.5f, w, h};
        SDL_SetTextureColorMod(sdlTexture, color.r, color.g, color.b);
        SDL_SetTextureAlphaMod(sdlTexture, color.a);
        SDL_RenderCopyExF(renderer, sdlTexture, &src, &dst, angle, nullptr, SDL_RendererFlip(flip));
        CountCall();
        return;
    }
    const SDL_FPoint corners[4] = {m.Apply(x0, y0), m.Apply(x1, y0), m.Apply(x1, y1), m.Apply(x0, y1)};
    const SDL_FPoint uv[4] = {{ul, vb}, {ur, vb}, {ur, vt}, {ul, vt}};
    AddQuad(sdlTexture, corners, uv, color);
}

void SdlRenderer::State::DrawQuadCommand(const DrawCommand& cmd) {
    if (!cmd.texture) return;
    TextureEntry* e = Prepare(cmd.texture);
    if (!e) return;
    const Rect& r = cmd.textureRect;
    SDL_Rect src{RoundToInt(r.GetMinX()), RoundToInt(r.GetMinY()), RoundToInt(r.size.width),
                 RoundToInt(r.size.height)};
    if (src.w <= 0 || src.h <= 0) return;
    const SDL_Color color{cmd.color.r, cmd.color.g, cmd.color.b, cmd.color.a};
    DrawTextured(e->texture, e->width, e->height, src, ToPixels(cmd.transform), cmd.dest, color, cmd.flipX,
                 cmd.flipY, cmd.texture->IsAliased(), e, cmd.texture);
}

void SdlRenderer::State::DrawSolid(const DrawCommand& cmd) {
    if (cmd.color.a == 0) return;
    const PixelTransform m = ToPixels(cmd.transform);
    const Rect& d = cmd.dest;
    const SDL_Color color{cmd.color.r, cmd.color.g, cmd.color.b, cmd.color.a};
    if (m.IsAxisAligned() && !batchGeometry) {
        const SDL_FPoint p0 = m.Apply(d.GetMinX(), d.GetMinY()), p1 = m.Apply(d.GetMaxX(), d.GetMaxY());
        const int left = RoundToInt(std::min(p0.x, p1.x)), right = RoundToInt(std::max(p0.x, p1.x));
        const int top = RoundToInt(std::min(p0.y, p1.y)), bottom = RoundToInt(std::max(p0.y, p1.y));
        if (right <= left || bottom <= top) return;
        Flush();
        const SDL_Rect rect{left, top, right - left, bottom - top};
        SDL_SetRenderDrawBlendMode(renderer, color.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer, color.r, color.g, color.b, color.a);
        SDL_RenderFillRect(renderer, &rect);
        CountCall();
        return;
    }
    SDL_FPoint corners[4] = {m.Apply(d.GetMinX(), d.GetMinY()), m.Apply(d.GetMaxX(), d.GetMinY()),
                             m.Apply(d.GetMaxX(), d.GetMaxY()), m.Apply(d.GetMinX(), d.GetMaxY())};
    if (m.IsAxisAligned()) {
        // Same pixel coverage as the blit path.
        for (SDL_FPoint& p : corners) p = SDL_FPoint{float(RoundToInt(p.x)), float(RoundToInt(p.y))};
    }
    AddQuad(nullptr, corners, nullptr, color);
}

void SdlRenderer::State::DrawLabel(const DrawCommand& cmd) {
    if (!cmd.text || cmd.text->empty() || !cmd.fontName || cmd.color.a == 0) return;
    const PixelTransform m = ToPixels(cmd.transform);
    const float pixelScale = m.PixelScale();
    const int pixelSize = RoundToInt(cmd.fontSize * pixelScale);
    if (pixelSize < 1 || pixelSize > kMaxLabelPixelSize) return;
    // Only a label given a box wraps its text; one sized to its text keeps its lines.
    int wrap = 0;
    if (const Label* label = dynamic_cast<const Label*>(cmd.node)) {
        if (label->GetBoxSize().width > 0) wrap = std::max(1, RoundToInt(cmd.dest.size.width * pixelScale));
    }
    SdlFontLibrary& fonts = SdlFontLibrary::Get();
    const std::string file = fonts.FileForText(*cmd.fontName, *cmd.text);

    labelKey.clear();
    labelKey += file;
    labelKey += '\x1f';
    labelKey += std::to_string(pixelSize) + ',' + std::to_string(wrap) + ',' +
                std::to_string(int(cmd.hAlign)) + ',' + std::to_string(cmd.color.r) + ',' +
                std::to_string(cmd.color.g) + ',' + std::to_string(cmd.color.b);
    labelKey += '\x1f';
    labelKey += *cmd.text;
    auto it = labels.find(labelKey);
    if (it == labels.end()) {
        LabelEntry entry;
        TTF_Font* font = fonts.GetFont(file, pixelSize);
        if (font) {
            const std::vector<std::string> lines = fonts.LayoutLines(font, *cmd.text, wrap);
            std::string joined;
            for (size_t i = 0; i < lines.size(); ++i) {
                if (i > 0) joined += '\n';
                joined += lines[i];
            }
            TTF_SetFontWrappedAlign(font, cmd.hAlign == TextHAlignment::Left    ? TTF_WRAPPED_ALIGN_LEFT
                                          : cmd.hAlign == TextHAlignment::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                                                : TTF_WRAPPED_ALIGN_CENTER);
            const SDL_Color ink{cmd.color.r, cmd.color.g, cmd.color.b, 255};
            SDL_Surface* surface = joined.find_first_not_of('\n') == std::string::npos
                                       ? nullptr
                                       : TTF_RenderUTF8_Blended_Wrapped(font, joined.c_str(), ink, 0);
            if (surface) {
                entry.texture = SDL_CreateTextureFromSurface(renderer, surface);
                entry.width = surface->w;
                entry.height = surface->h;
                SDL_FreeSurface(surface);
                if (entry.texture) {
                    SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
                    SDL_SetTextureScaleMode(entry.texture, SDL_ScaleModeLinear);
                }
            }
            ++stats.labelRenders;
        }
        it = labels.emplace(labelKey, entry).first;
    }
    LabelEntry& entry = it->second;
    entry.lastUsed = frame;
    if (!entry.texture) return;

    // The text block, in node units, placed in the label's box by its alignment (y up).
    const float bw = float(entry.width) / pixelScale, bh = float(entry.height) / pixelScale;
    const Rect& box = cmd.dest;
    float bx = box.GetMinX(), by = box.GetMaxY() - bh;
    if (cmd.hAlign == TextHAlignment::Center) bx = box.GetMidX() - bw * 0.5f;
    if (cmd.hAlign == TextHAlignment::Right) bx = box.GetMaxX() - bw;
    if (cmd.vAlign == TextVAlignment::Center) by = box.GetMidY() - bh * 0.5f;
    if (cmd.vAlign == TextVAlignment::Bottom) by = box.GetMinY();
    const SDL_Color color{255, 255, 255, cmd.color.a};
    DrawTextured(entry.texture, entry.width, entry.height, SDL_Rect{0, 0, entry.width, entry.height}, m,
                 Rect(bx, by, bw, bh), color, false, false, false, nullptr, nullptr);
}

void SdlRenderer::State::Sweep() {
    for (auto it = labels.begin(); it != labels.end();) {
        if (it->second.lastUsed + kLabelIdleFrames < frame) {
            if (it->second.texture) SDL_DestroyTexture(it->second.texture);
            it = labels.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = textures.begin(); it != textures.end();) {
        TextureEntry& e = it->second;
        if (e.lastUsed + kTextureIdleFrames < frame) {
            DestroyEntry(e);
            it = textures.erase(it);
            continue;
        }
        for (auto p = e.pieces.begin(); p != e.pieces.end();) {
            if (p->second.lastUsed + kPieceIdleFrames < frame) {
                if (p->second.texture) SDL_DestroyTexture(p->second.texture);
                p = e.pieces.erase(p);
            } else {
                ++p;
            }
        }
        ++it;
    }
}

// ---- SdlRenderer ----

SdlRenderer::SdlRenderer() : m_state(std::make_unique<State>()) {
    LiveRenderers().push_back(this);
}

SdlRenderer::SdlRenderer(SDL_Renderer* target) : SdlRenderer() {
    m_state->renderer = target;
    if (target) m_state->Describe();
}

std::unique_ptr<SdlRenderer> SdlRenderer::CreateOffscreen(int width, int height) {
    std::unique_ptr<SdlRenderer> r(new SdlRenderer());
    r->m_state->owned = true;
    if (!r->SetOutputSize(width, height)) return nullptr;
    return r;
}

SdlRenderer::~SdlRenderer() {
    auto& live = LiveRenderers();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    m_state->ClearAll();
    if (m_state->owned) {
        if (m_state->renderer) SDL_DestroyRenderer(m_state->renderer);
        if (m_state->surface) SDL_FreeSurface(m_state->surface);
    }
}

bool SdlRenderer::SetOutputSize(int width, int height) {
    State& s = *m_state;
    if (!s.owned) return false;
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        Log("SdlRenderer: output size %dx%d refused", width, height);
        return false;
    }
    if (s.surface && s.surface->w == width && s.surface->h == height) return true;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (!renderer) {
        Log("SdlRenderer: software renderer %dx%d failed: %s", width, height, SDL_GetError());
        if (surface) SDL_FreeSurface(surface);
        return false;
    }
    // SDL textures belong to their renderer: the cache starts again with the new one.
    s.ClearAll();
    if (s.renderer) SDL_DestroyRenderer(s.renderer);
    if (s.surface) SDL_FreeSurface(s.surface);
    s.surface = surface;
    s.renderer = renderer;
    s.Describe();
    return true;
}

void SdlRenderer::Render(const DrawList& list) {
    State& s = *m_state;
    if (!s.renderer) return;
    ++s.frame;
    ++s.stats.frames;
    s.stats.drawCalls = 0;

    int outW = 0, outH = 0;
    s.OutputSize(outW, outH);
    const FrameInfo& f = list.frame;
    s.designHeight = f.designHeight;
    if (f.windowWidth == outW && f.windowHeight == outH && f.scale > 0) {
        s.scale = f.scale;
        s.originX = f.viewport.origin.x;
        s.originY = f.viewport.origin.y;
    } else if (f.designWidth > 0 && f.designHeight > 0) {
        // Drawn into another size than the director's window: letterbox it here the same way.
        s.scale = std::min(float(outW) / f.designWidth, float(outH) / f.designHeight);
        s.originX = (float(outW) - f.designWidth * s.scale) * 0.5f;
        s.originY = (float(outH) - f.designHeight * s.scale) * 0.5f;
    }
    const int vx = RoundToInt(s.originX), vy = RoundToInt(s.originY);
    s.viewport = SDL_Rect{vx, vy, RoundToInt(s.originX + f.designWidth * s.scale) - vx,
                          RoundToInt(s.originY + f.designHeight * s.scale) - vy};

    SDL_RenderSetClipRect(s.renderer, nullptr);
    SDL_SetRenderDrawBlendMode(s.renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s.renderer);
    SDL_SetRenderDrawColor(s.renderer, f.clearColor.r, f.clearColor.g, f.clearColor.b, 255);
    SDL_RenderFillRect(s.renderer, &s.viewport);
    SDL_RenderSetClipRect(s.renderer, &s.viewport);

    for (const DrawCommand& cmd : list.commands) {
        switch (cmd.kind) {
            case DrawCommand::Kind::TexturedQuad:
                s.DrawQuadCommand(cmd);
                break;
            case DrawCommand::Kind::SolidRect:
                s.DrawSolid(cmd);
                break;
            case DrawCommand::Kind::Label:
                s.DrawLabel(cmd);
                break;
        }
    }
    s.Flush();
    SDL_RenderSetClipRect(s.renderer, nullptr);
    SDL_RenderFlush(s.renderer);

    if (s.frame % kSweepEveryFrames == 0) s.Sweep();
    s.stats.cachedTextures = s.textures.size();
    s.stats.cachedLabels = s.labels.size();
}

bool SdlRenderer::ReadPixels(Image& out) const {
    const State& s = *m_state;
    int w = 0, h = 0;
    s.OutputSize(w, h);
    if (!s.renderer || w <= 0 || h <= 0) return false;
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
    if (SDL_RenderReadPixels(s.renderer, nullptr, SDL_PIXELFORMAT_RGBA32, pixels.data(), w * 4) != 0) {
        Log("SdlRenderer: reading pixels failed: %s", SDL_GetError());
        return false;
    }
    // Screenshots are opaque whatever the target keeps in its alpha channel.
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    return out.InitWithRgba(w, h, std::move(pixels));
}

bool SdlRenderer::Capture(const std::string& pngPath) {
    Image image;
    if (!ReadPixels(image)) return false;
    if (!image.SaveToPng(pngPath)) {
        Log("SdlRenderer: cannot write %s", pngPath.c_str());
        return false;
    }
    return true;
}

void SdlRenderer::OnTextureDestroyed(Texture& texture) {
    // Only the director's renderer is told; every SDL backend keeps its own copies.
    for (SdlRenderer* r : LiveRenderers()) r->m_state->Forget(&texture);
}

int SdlRenderer::GetOutputWidth() const {
    int w, h;
    m_state->OutputSize(w, h);
    return w;
}

int SdlRenderer::GetOutputHeight() const {
    int w, h;
    m_state->OutputSize(w, h);
    return h;
}

bool SdlRenderer::IsSoftware() const {
    return m_state->software;
}

void SdlRenderer::SetBatchGeometry(bool enabled) {
    m_state->batchGeometry = enabled;
}

const SdlRenderer::Stats& SdlRenderer::GetStats() const {
    return m_state->stats;
}

void SdlRenderer::ClearCaches() {
    m_state->ClearAll();
}

}  // namespace eng
