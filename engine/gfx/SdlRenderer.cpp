#include "engine/gfx/SdlRenderer.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "engine/base/Log.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/SdlCanvas.h"
#include "engine/gfx/SdlFontLibrary.h"
#include "engine/gfx/Texture.h"
#include "engine/scene/Label.h"

namespace eng {

namespace {

// Cached textures not drawn for this many frames are let go (labels sooner: their texts change
// often, and a label made again costs one rasterisation).
constexpr uint64_t kTextureIdleFrames = 1800;
constexpr uint64_t kLabelIdleFrames = 120;
constexpr uint64_t kSweepEveryFrames = 60;
constexpr int kMaxLabelPixelSize = 512;
constexpr int kMaxCanvasTextureSize = 16384;

// Serial numbers kept in a texture's backend handle: they tell a texture from a later one that
// happens to get the same address when the end of the first was not reported to this backend.
uintptr_t g_nextSerial = 0;

std::vector<SdlRenderer*>& LiveRenderers() {
    static std::vector<SdlRenderer*> live;
    return live;
}

SDL_FPoint Apply(const PixelTransform& m, float x, float y) {
    return SDL_FPoint{m.ApplyX(x, y), m.ApplyY(x, y)};
}

struct TextureEntry {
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
    bool canvasReady = false;
    // Source rectangles already checked for full alpha (whether a quad hides what is under it).
    struct Opacity {
        PixelRect rect;
        bool opaque;
    };
    std::vector<Opacity> opacity;
    // Filtered art drawn through an SDL renderer: each source rectangle as a texture of its own,
    // so the filter (which clamps at a texture's edge) never blends in the pixels around it, as
    // the canvas's filter clamps to the rectangle.
    struct Piece {
        SDL_Rect rect;
        SDL_Texture* texture;
    };
    std::vector<Piece> pieces;
};

struct LabelEntry {
    SDL_Surface* surface = nullptr;       // the rasterised text (ARGB8888); null: nothing to draw
    SDL_Texture* texture = nullptr;       // made from the surface when an SDL renderer draws it
    std::vector<uint32_t> premultiplied;  // made from the surface when the canvas draws it
    uint64_t lastUsed = 0;
};

void DestroyPieces(TextureEntry& e) {
    for (TextureEntry::Piece& p : e.pieces) SDL_DestroyTexture(p.texture);
    e.pieces.clear();
}

void DestroyEntry(TextureEntry& e) {
    DestroyPieces(e);
    if (e.texture) SDL_DestroyTexture(e.texture);
    e.texture = nullptr;
}

void DestroyLabel(LabelEntry& e) {
    if (e.texture) SDL_DestroyTexture(e.texture);
    if (e.surface) SDL_FreeSurface(e.surface);
    e.texture = nullptr;
    e.surface = nullptr;
}

// The quad lands texel for pixel on whole pixels: the filter then reads each texel alone, and the
// rectangle needs no texture of its own.
bool MapsOneToOne(const PixelTransform& m, const Rect& dest, const SDL_Rect& src) {
    if (!m.IsAxisAligned()) return false;
    const SDL_FPoint p0 = Apply(m, dest.GetMinX(), dest.GetMinY()),
                     p1 = Apply(m, dest.GetMaxX(), dest.GetMaxY());
    auto whole = [](float v) { return std::abs(v - std::round(v)) < 1e-3f; };
    return whole(p0.x) && whole(p0.y) && whole(p1.x) && whole(p1.y) &&
           std::abs(std::abs(p1.x - p0.x) - float(src.w)) < 1e-3f &&
           std::abs(std::abs(p1.y - p0.y) - float(src.h)) < 1e-3f;
}

inline uint32_t ToArgb(const uint8_t* rgba) {
    return (uint32_t(rgba[3]) << 24) | (uint32_t(rgba[0]) << 16) | (uint32_t(rgba[1]) << 8) |
           uint32_t(rgba[2]);
}

}  // namespace

struct SdlRenderer::State {
    SDL_Renderer* renderer = nullptr;
    bool owned = false;  // offscreen: the SDL renderer draws into the canvas's surface
    bool software = false;
    bool batchGeometry = false;
    int maxTextureSize = 0;  // 0: no limit reported

    // Software renderers draw on the canvas; a window's is then shown through `stream`.
    SdlCanvas canvas;
    SDL_Texture* stream = nullptr;
    bool canvasFrame = false;  // the last frame was drawn on the canvas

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

    bool UseCanvas() const { return software && !batchGeometry; }

    void OutputSize(int& w, int& h) const {
        w = h = 0;
        if (owned) {
            w = canvas.GetWidth();
            h = canvas.GetHeight();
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
        } else {
            // Untextured geometry blends by the renderer's draw mode, which the frame's clear
            // leaves at "none": a translucent fill would cover what is under it.
            SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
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

    TextureEntry& Entry(const Texture* texture);
    TextureEntry* Prepare(const Texture* texture);
    SDL_Texture* Piece(TextureEntry& e, const Texture* texture, const SDL_Rect& rect);
    TextureEntry* PrepareCanvas(const Texture* texture);
    void DrawTextured(SDL_Texture* sdlTexture, int texW, int texH, SDL_Rect src, const PixelTransform& m,
                      const Rect& dest, SDL_Color color, bool flipX, bool flipY, bool nearest);
    void DrawQuadCommand(const DrawCommand& cmd);
    void DrawSolid(const DrawCommand& cmd);
    void DrawLabel(const DrawCommand& cmd);
    LabelEntry* FindLabel(const DrawCommand& cmd, int pixelSize, int wrap);
    void Sweep();
    bool BeginCanvasFrame(int outW, int outH);
    bool Covers(const DrawCommand& cmd);
    size_t FirstVisible(const DrawList& list, bool& covered);
    void EndCanvasFrame();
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
        for (auto& l : labels) DestroyLabel(l.second);
        labels.clear();
    }
    void DestroyStream() {
        if (stream) SDL_DestroyTexture(stream);
        stream = nullptr;
    }
};

TextureEntry& SdlRenderer::State::Entry(const Texture* texture) {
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
    return e;
}

TextureEntry* SdlRenderer::State::PrepareCanvas(const Texture* texture) {
    TextureEntry& e = Entry(texture);
    if (e.canvasReady && e.canvasVersion == texture->GetVersion())
        return e.premultiplied.empty() ? nullptr : &e;
    e.canvasReady = true;
    e.canvasVersion = texture->GetVersion();
    e.opacity.clear();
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
    ++stats.textureUploads;
    return &e;
}

TextureEntry* SdlRenderer::State::Prepare(const Texture* texture) {
    TextureEntry& e = Entry(texture);
    if ((e.texture || e.failed) && e.version == texture->GetVersion()) return e.texture ? &e : nullptr;

    // New, or its pixels or filtering changed.
    e.version = texture->GetVersion();
    e.failed = false;
    if (!e.pieces.empty()) {
        Flush();  // a pending batch may still name a piece
        DestroyPieces(e);
    }
    const int w = texture->GetPixelsWide(), h = texture->GetPixelsHigh();
    const std::vector<uint8_t>& pixels = texture->GetPixels();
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
        if (tw != w || th != h) DestroyEntry(e);
    }
    if (!e.texture) {
        e.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
        if (!e.texture) {
            Log("SdlRenderer: SDL_CreateTexture %dx%d failed: %s", w, h, SDL_GetError());
            e.failed = true;
            return nullptr;
        }
        SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
    }
    e.width = w;
    e.height = h;
    scratch.resize(size_t(w) * size_t(h));
    const uint8_t* p = pixels.data();
    for (size_t i = 0; i < scratch.size(); ++i, p += 4) scratch[i] = ToArgb(p);
    SDL_UpdateTexture(e.texture, nullptr, scratch.data(), w * 4);
    SDL_SetTextureScaleMode(e.texture, texture->IsAliased() ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    ++stats.textureUploads;
    return &e;
}

SDL_Texture* SdlRenderer::State::Piece(TextureEntry& e, const Texture* texture, const SDL_Rect& rect) {
    for (const TextureEntry::Piece& p : e.pieces) {
        if (SDL_RectEquals(&p.rect, &rect)) return p.texture;
    }
    // Art sheets are drawn through a bounded set of rectangles; a picture drawn through ever new
    // ones (a scrolled strip) starts its set again rather than grow it.
    if (e.pieces.size() >= 256) {
        Flush();
        DestroyPieces(e);
    }
    SDL_Texture* t =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, rect.w, rect.h);
    if (!t) {
        Log("SdlRenderer: SDL_CreateTexture %dx%d failed: %s", rect.w, rect.h, SDL_GetError());
        return nullptr;
    }
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
    scratch.resize(size_t(rect.w) * size_t(rect.h));
    const uint8_t* pixels = texture->GetPixels().data();
    for (int y = 0; y < rect.h; ++y) {
        const uint8_t* p = pixels + (size_t(rect.y + y) * size_t(e.width) + size_t(rect.x)) * 4;
        uint32_t* out = scratch.data() + size_t(y) * size_t(rect.w);
        for (int x = 0; x < rect.w; ++x, p += 4) out[x] = ToArgb(p);
    }
    SDL_UpdateTexture(t, nullptr, scratch.data(), rect.w * 4);
    e.pieces.push_back(TextureEntry::Piece{rect, t});
    return t;
}

void SdlRenderer::State::DrawTextured(SDL_Texture* sdlTexture, int texW, int texH, SDL_Rect src,
                                      const PixelTransform& m, const Rect& dest, SDL_Color color, bool flipX,
                                      bool flipY, bool nearest) {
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
        const SDL_FPoint p0 = Apply(m, x0, y0), p1 = Apply(m, x1, y1);
        const int left = RoundToPixel(std::min(p0.x, p1.x)), right = RoundToPixel(std::max(p0.x, p1.x));
        const int top = RoundToPixel(std::min(p0.y, p1.y)), bottom = RoundToPixel(std::max(p0.y, p1.y));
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
        if (!nearest && std::abs(dst.w - src.w) <= 1 && std::abs(dst.h - src.h) <= 1) {
            // Within a pixel of its own size: draw it 1:1 rather than resample it.
            dst.w = src.w;
            dst.h = src.h;
        }
        SDL_SetTextureColorMod(sdlTexture, color.r, color.g, color.b);
        SDL_SetTextureAlphaMod(sdlTexture, color.a);
        const int flip =
            ((flipX != mirrorX) ? SDL_FLIP_HORIZONTAL : 0) | ((flipY != mirrorY) ? SDL_FLIP_VERTICAL : 0);
        if (flip)
            SDL_RenderCopyEx(renderer, sdlTexture, &src, &dst, 0, nullptr, SDL_RendererFlip(flip));
        else
            SDL_RenderCopy(renderer, sdlTexture, &src, &dst);
        CountCall();
        return;
    }
    if (software && m.IsQuarterTurn()) {
        // SDL's software renderer takes a quad that lands on a pixel-aligned rectangle for a
        // plain blit and loses the turn of its texture coordinates; a rotated copy keeps it.
        Flush();
        const SDL_FPoint p0 = Apply(m, x0, y0), p1 = Apply(m, x1, y1);
        const int left = RoundToPixel(std::min(p0.x, p1.x)), right = RoundToPixel(std::max(p0.x, p1.x));
        const int top = RoundToPixel(std::min(p0.y, p1.y)), bottom = RoundToPixel(std::max(p0.y, p1.y));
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
    const SDL_FPoint corners[4] = {Apply(m, x0, y0), Apply(m, x1, y0), Apply(m, x1, y1), Apply(m, x0, y1)};
    const SDL_FPoint uv[4] = {{ul, vb}, {ur, vb}, {ur, vt}, {ul, vt}};
    AddQuad(sdlTexture, corners, uv, color);
}

void SdlRenderer::State::DrawQuadCommand(const DrawCommand& cmd) {
    if (!cmd.texture || cmd.color.a == 0) return;
    const Rect& r = cmd.textureRect;
    const SDL_Rect src{RoundToPixel(r.GetMinX()), RoundToPixel(r.GetMinY()), RoundToPixel(r.size.width),
                       RoundToPixel(r.size.height)};
    if (src.w <= 0 || src.h <= 0) return;
    const PixelTransform m = ToPixels(cmd.transform);
    if (canvasFrame) {
        const TextureEntry* e = PrepareCanvas(cmd.texture);
        if (!e) return;
        const CanvasImage image{e->premultiplied.data(), e->width, e->height};
        canvas.DrawImage(image, PixelRect{src.x, src.y, src.w, src.h}, m, cmd.dest, cmd.color.r, cmd.color.g,
                         cmd.color.b, cmd.color.a, cmd.flipX, cmd.flipY, cmd.texture->IsAliased());
        CountCall();
        return;
    }
    TextureEntry* e = Prepare(cmd.texture);
    if (!e) return;
    const SDL_Color color{cmd.color.r, cmd.color.g, cmd.color.b, cmd.color.a};
    const bool nearest = cmd.texture->IsAliased();
    if (!nearest) {
        // Filtered: sampled inside its own rectangle (a stretched 1 x 1 fill stays one flat colour).
        const SDL_Rect bounds{0, 0, e->width, e->height};
        SDL_Rect inside;
        if (!SDL_IntersectRect(&src, &bounds, &inside)) return;
        if (!SDL_RectEquals(&inside, &bounds) && !MapsOneToOne(m, cmd.dest, src)) {
            SDL_Texture* piece = Piece(*e, cmd.texture, inside);
            if (!piece) return;
            DrawTextured(piece, inside.w, inside.h, SDL_Rect{0, 0, inside.w, inside.h}, m, cmd.dest, color,
                         cmd.flipX, cmd.flipY, false);
            return;
        }
    }
    DrawTextured(e->texture, e->width, e->height, src, m, cmd.dest, color, cmd.flipX, cmd.flipY, nearest);
}

void SdlRenderer::State::DrawSolid(const DrawCommand& cmd) {
    if (cmd.color.a == 0) return;
    const PixelTransform m = ToPixels(cmd.transform);
    const Rect& d = cmd.dest;
    if (canvasFrame) {
        canvas.FillQuad(m, d, cmd.color.r, cmd.color.g, cmd.color.b, cmd.color.a);
        CountCall();
        return;
    }
    const SDL_Color color{cmd.color.r, cmd.color.g, cmd.color.b, cmd.color.a};
    if (m.IsAxisAligned() && !batchGeometry) {
        const SDL_FPoint p0 = Apply(m, d.GetMinX(), d.GetMinY()), p1 = Apply(m, d.GetMaxX(), d.GetMaxY());
        const int left = RoundToPixel(std::min(p0.x, p1.x)), right = RoundToPixel(std::max(p0.x, p1.x));
        const int top = RoundToPixel(std::min(p0.y, p1.y)), bottom = RoundToPixel(std::max(p0.y, p1.y));
        if (right <= left || bottom <= top) return;
        Flush();
        const SDL_Rect rect{left, top, right - left, bottom - top};
        SDL_SetRenderDrawBlendMode(renderer, color.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer, color.r, color.g, color.b, color.a);
        SDL_RenderFillRect(renderer, &rect);
        CountCall();
        return;
    }
    SDL_FPoint corners[4] = {Apply(m, d.GetMinX(), d.GetMinY()), Apply(m, d.GetMaxX(), d.GetMinY()),
                             Apply(m, d.GetMaxX(), d.GetMaxY()), Apply(m, d.GetMinX(), d.GetMaxY())};
    if (m.IsAxisAligned()) {
        // Same pixel coverage as the blit path.
        for (SDL_FPoint& p : corners) p = SDL_FPoint{float(RoundToPixel(p.x)), float(RoundToPixel(p.y))};
    }
    AddQuad(nullptr, corners, nullptr, color);
}

LabelEntry* SdlRenderer::State::FindLabel(const DrawCommand& cmd, int pixelSize, int wrap) {
    // Keyed by the font's name, not its file: which file draws a text depends on nothing else,
    // and a label drawn again costs no lookup and no allocation.
    char look[64];
    std::snprintf(look, sizeof look, "\x1f%d,%d,%d,%d,%d,%d\x1f", pixelSize, wrap, int(cmd.hAlign),
                  cmd.color.r, cmd.color.g, cmd.color.b);
    labelKey.clear();
    labelKey += *cmd.fontName;
    labelKey += look;
    labelKey += *cmd.text;
    auto it = labels.find(labelKey);
    if (it != labels.end()) return &it->second;

    SdlFontLibrary& fonts = SdlFontLibrary::Get();
    const std::string file = fonts.FileForText(*cmd.fontName, *cmd.text);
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
        if (surface && surface->format->format != SDL_PIXELFORMAT_ARGB8888) {
            SDL_Surface* converted = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
            SDL_FreeSurface(surface);
            surface = converted;
        }
        entry.surface = surface;
        ++stats.labelRenders;
    }
    return &labels.emplace(labelKey, std::move(entry)).first->second;
}

void SdlRenderer::State::DrawLabel(const DrawCommand& cmd) {
    if (!cmd.text || cmd.text->empty() || !cmd.fontName || cmd.color.a == 0) return;
    const PixelTransform m = ToPixels(cmd.transform);
    const float pixelScale = m.PixelScale();
    const int pixelSize = RoundToPixel(cmd.fontSize * pixelScale);
    if (pixelSize < 1 || pixelSize > kMaxLabelPixelSize) return;
    // Only a label given a box wraps its text; one sized to its text keeps its lines.
    int wrap = 0;
    if (const Label* label = dynamic_cast<const Label*>(cmd.node)) {
        if (label->GetBoxSize().width > 0) wrap = std::max(1, RoundToPixel(cmd.dest.size.width * pixelScale));
    }
    LabelEntry& entry = *FindLabel(cmd, pixelSize, wrap);
    entry.lastUsed = frame;
    if (!entry.surface) return;
    const int width = entry.surface->w, height = entry.surface->h;

    // The text block, in node units, placed in the label's box by its alignment (y up).
    const float bw = float(width) / pixelScale, bh = float(height) / pixelScale;
    const Rect& box = cmd.dest;
    float bx = box.GetMinX(), by = box.GetMaxY() - bh;
    if (cmd.hAlign == TextHAlignment::Center) bx = box.GetMidX() - bw * 0.5f;
    if (cmd.hAlign == TextHAlignment::Right) bx = box.GetMaxX() - bw;
    if (cmd.vAlign == TextVAlignment::Center) by = box.GetMidY() - bh * 0.5f;
    if (cmd.vAlign == TextVAlignment::Bottom) by = box.GetMinY();
    const Rect block(bx, by, bw, bh);

    if (canvasFrame) {
        if (entry.premultiplied.empty()) {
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
        const CanvasImage image{entry.premultiplied.data(), width, height};
        canvas.DrawImage(image, PixelRect{0, 0, width, height}, m, block, 255, 255, 255, cmd.color.a, false,
                         false, false);
        CountCall();
        return;
    }
    if (!entry.texture) {
        entry.texture = SDL_CreateTextureFromSurface(renderer, entry.surface);
        if (!entry.texture) return;
        SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(entry.texture, SDL_ScaleModeLinear);
    }
    const SDL_Color color{255, 255, 255, cmd.color.a};
    DrawTextured(entry.texture, width, height, SDL_Rect{0, 0, width, height}, m, block, color, false, false,
                 false);
}

void SdlRenderer::State::Sweep() {
    for (auto it = labels.begin(); it != labels.end();) {
        if (it->second.lastUsed + kLabelIdleFrames < frame) {
            DestroyLabel(it->second);
            it = labels.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = textures.begin(); it != textures.end();) {
        if (it->second.lastUsed + kTextureIdleFrames < frame) {
            DestroyEntry(it->second);
            it = textures.erase(it);
        } else {
            ++it;
        }
    }
}

bool SdlRenderer::State::BeginCanvasFrame(int outW, int outH) {
    if (!owned) {
        // A software window: the frame is drawn on the canvas, then copied to the window.
        if (!canvas.Resize(outW, outH)) return false;
        int tw = 0, th = 0;
        if (stream) SDL_QueryTexture(stream, nullptr, nullptr, &tw, &th);
        if (!stream || tw != outW || th != outH) {
            DestroyStream();
            stream = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, outW,
                                       outH);
            if (!stream) {
                Log("SdlRenderer: streaming texture %dx%d failed: %s", outW, outH, SDL_GetError());
                return false;
            }
            SDL_SetTextureBlendMode(stream, SDL_BLENDMODE_NONE);
        }
    }
    return true;
}

// The command paints every pixel of the design area opaquely.
bool SdlRenderer::State::Covers(const DrawCommand& cmd) {
    if (cmd.color.a != 255) return false;
    const PixelTransform m = ToPixels(cmd.transform);
    PixelRect dst;
    if (cmd.kind == DrawCommand::Kind::SolidRect) {
        if (!SdlCanvas::PlaceAligned(m, cmd.dest, dst)) return false;
    } else if (cmd.kind == DrawCommand::Kind::TexturedQuad && cmd.texture) {
        if (!m.IsAxisAligned()) return false;
        TextureEntry* e = PrepareCanvas(cmd.texture);
        if (!e) return false;
        const Rect& r = cmd.textureRect;
        PixelRect src{RoundToPixel(r.GetMinX()), RoundToPixel(r.GetMinY()), RoundToPixel(r.size.width),
                      RoundToPixel(r.size.height)};
        const CanvasImage image{e->premultiplied.data(), e->width, e->height};
        if (src.w <= 0 || src.h <= 0 ||
            !SdlCanvas::PlaceAligned(image, src, m, cmd.dest, cmd.texture->IsAliased(), dst))
            return false;
        if (dst.x > viewport.x || dst.y > viewport.y || dst.x + dst.w < viewport.x + viewport.w ||
            dst.y + dst.h < viewport.y + viewport.h)
            return false;
        for (const TextureEntry::Opacity& o : e->opacity) {
            if (o.rect.x == src.x && o.rect.y == src.y && o.rect.w == src.w && o.rect.h == src.h)
                return o.opaque;
        }
        if (e->opacity.size() >= 32) e->opacity.clear();
        const bool opaque = SdlCanvas::IsOpaque(image, src);
        e->opacity.push_back(TextureEntry::Opacity{src, opaque});
        return opaque;
    } else {
        return false;
    }
    return dst.x <= viewport.x && dst.y <= viewport.y && dst.x + dst.w >= viewport.x + viewport.w &&
           dst.y + dst.h >= viewport.y + viewport.h;
}

// What lies under the last command that covers the design area is never seen: drawing starts there.
size_t SdlRenderer::State::FirstVisible(const DrawList& list, bool& covered) {
    for (size_t i = list.commands.size(); i-- > 0;) {
        if (Covers(list.commands[i])) {
            covered = true;
            return i;
        }
    }
    covered = false;
    return 0;
}

void SdlRenderer::State::EndCanvasFrame() {
    if (owned || !stream) return;
    SDL_Surface* s = canvas.GetSurface();
    SDL_UpdateTexture(stream, nullptr, s->pixels, s->pitch);
    SDL_RenderSetClipRect(renderer, nullptr);
    SDL_RenderCopy(renderer, stream, nullptr, nullptr);
    SDL_RenderFlush(renderer);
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
    m_state->DestroyStream();
    if (m_state->owned && m_state->renderer) SDL_DestroyRenderer(m_state->renderer);
}

bool SdlRenderer::SetOutputSize(int width, int height) {
    State& s = *m_state;
    if (!s.owned) return false;
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        Log("SdlRenderer: output size %dx%d refused", width, height);
        return false;
    }
    if (s.renderer && s.canvas.GetWidth() == width && s.canvas.GetHeight() == height) return true;
    // SDL textures belong to their renderer, and the renderer to its surface: all start again.
    s.ClearAll();
    if (s.renderer) SDL_DestroyRenderer(s.renderer);
    s.renderer = nullptr;
    s.canvasFrame = false;
    SDL_Renderer* renderer =
        s.canvas.Resize(width, height) ? SDL_CreateSoftwareRenderer(s.canvas.GetSurface()) : nullptr;
    if (!renderer) {
        Log("SdlRenderer: software renderer %dx%d failed: %s", width, height, SDL_GetError());
        return false;
    }
    s.renderer = renderer;
    const bool batch = s.batchGeometry;
    const bool described = s.software;
    s.Describe();
    if (described) s.batchGeometry = batch;  // a size change keeps the chosen way of drawing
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
    const int vx = RoundToPixel(s.originX), vy = RoundToPixel(s.originY);
    s.viewport = SDL_Rect{vx, vy, RoundToPixel(s.originX + f.designWidth * s.scale) - vx,
                          RoundToPixel(s.originY + f.designHeight * s.scale) - vy};

    s.canvasFrame = s.UseCanvas() && outW > 0 && outH > 0 && s.BeginCanvasFrame(outW, outH);
    size_t first = 0;
    if (s.canvasFrame) {
        const PixelRect viewport{s.viewport.x, s.viewport.y, s.viewport.w, s.viewport.h};
        s.canvas.ClearAround(viewport, 0);
        s.canvas.SetClip(viewport);
        bool covered = false;
        first = s.FirstVisible(list, covered);
        if (!covered) s.canvas.FillRect(viewport, f.clearColor.r, f.clearColor.g, f.clearColor.b, 255);
    } else {
        SDL_RenderSetClipRect(s.renderer, nullptr);
        SDL_SetRenderDrawBlendMode(s.renderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
        SDL_RenderClear(s.renderer);
        SDL_SetRenderDrawColor(s.renderer, f.clearColor.r, f.clearColor.g, f.clearColor.b, 255);
        SDL_RenderFillRect(s.renderer, &s.viewport);
        SDL_RenderSetClipRect(s.renderer, &s.viewport);
    }

    for (size_t i = first; i < list.commands.size(); ++i) {
        const DrawCommand& cmd = list.commands[i];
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
    if (s.canvasFrame) {
        s.canvas.ClearClip();
        s.EndCanvasFrame();
    } else {
        s.Flush();
        SDL_RenderSetClipRect(s.renderer, nullptr);
        SDL_RenderFlush(s.renderer);
    }

    if (s.frame % kSweepEveryFrames == 0) s.Sweep();
    s.stats.cachedTextures = s.textures.size();
    s.stats.cachedLabels = s.labels.size();
}

bool SdlRenderer::ReadPixels(Image& out) const {
    const State& s = *m_state;
    int w = 0, h = 0;
    s.OutputSize(w, h);
    if (!s.renderer || w <= 0 || h <= 0) return false;
    std::vector<uint8_t> pixels;
    if (s.owned) {
        // Offscreen, both ways of drawing end on the canvas's surface. A window is read back
        // from its renderer: what it shows, the canvas's copy included.
        s.canvas.ReadRgba(pixels);
        return out.InitWithRgba(s.canvas.GetWidth(), s.canvas.GetHeight(), std::move(pixels));
    }
    pixels.resize(size_t(w) * size_t(h) * 4);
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
