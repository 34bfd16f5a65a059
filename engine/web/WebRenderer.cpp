#include "engine/web/WebRenderer.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "SDL.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/SdlCanvas.h"
#include "engine/gfx/Texture.h"
#include "engine/scene/Label.h"

// Rasterises a text block in the browser: returns malloc'd straight-alpha ARGB words (the ink
// colour, coverage as alpha), width and height through the pointers; null when nothing is drawn.
EM_JS(uint32_t*, dh_web_raster_label,
      (const char* text, const char* font, int pixelSize, int wrap, int align, int r, int g, int b, int* outW,
       int* outH),
      {
          return Module.dhRasterLabel(UTF8ToString(text), UTF8ToString(font), pixelSize, wrap, align, r, g, b,
                                      outW, outH);
      });
// Copies ARGB words to the page's canvas.
EM_JS(void, dh_web_present, (const uint32_t* pixels, int width, int height),
      { Module.dhPresent(pixels, width, height); });
EM_JS(double, dh_web_now, (), { return performance.now(); });

namespace eng {

namespace {

constexpr int kMaxLabelPixelSize = 512;
constexpr uint64_t kLabelIdleFrames = 120;

struct TextureEntry {
    uint64_t version = ~uint64_t(0);
    std::vector<uint32_t> premultiplied;
    int width = 0, height = 0;
    struct Opacity {
        PixelRect rect;
        bool opaque;
    };
    std::vector<Opacity> opacity;
};

struct LabelEntry {
    std::vector<uint32_t> premultiplied;
    int width = 0, height = 0;
    uint64_t lastUsed = 0;
};

}  // namespace

struct WebRenderer::State {
    bool present = false;
    bool drawing = true;
    SdlCanvas canvas;
    std::unordered_map<const Texture*, TextureEntry> textures;
    std::unordered_map<std::string, LabelEntry> labels;
    std::string labelKey;
    uint64_t frame = 0;
    float originX = 0, originY = 0, scale = 1, designHeight = 480;
    PixelRect viewport;
    double drawMs = 0, presentMs = 0;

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

    const TextureEntry* Prepare(const Texture* texture) {
        TextureEntry& e = textures[texture];
        if (e.version == texture->GetVersion()) return e.premultiplied.empty() ? nullptr : &e;
        e.version = texture->GetVersion();
        e.opacity.clear();
        e.premultiplied.clear();
        const int w = texture->GetPixelsWide(), h = texture->GetPixelsHigh();
        const std::vector<uint8_t>& pixels = texture->GetPixels();
        if (w <= 0 || h <= 0 || w > 16384 || h > 16384 || pixels.size() != size_t(w) * size_t(h) * 4) {
            Log("WebRenderer: texture %s (%dx%d) cannot be drawn", texture->GetFileName().c_str(), w, h);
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
        return &e;
    }

    static PixelRect SourceRect(const DrawCommand& cmd) {
        const Rect& r = cmd.textureRect;
        return PixelRect{RoundToPixel(r.GetMinX()), RoundToPixel(r.GetMinY()), RoundToPixel(r.size.width),
                         RoundToPixel(r.size.height)};
    }

    void DrawQuad(const DrawCommand& cmd) {
        if (!cmd.texture || cmd.color.a == 0) return;
        const PixelRect src = SourceRect(cmd);
        if (src.w <= 0 || src.h <= 0) return;
        const TextureEntry* e = Prepare(cmd.texture);
        if (!e) return;
        const CanvasImage image{e->premultiplied.data(), e->width, e->height};
        canvas.DrawImage(image, src, ToPixels(cmd.transform), cmd.dest, cmd.color.r, cmd.color.g, cmd.color.b,
                         cmd.color.a, cmd.flipX, cmd.flipY, cmd.texture->IsAliased());
    }

    void DrawSolid(const DrawCommand& cmd) {
        if (cmd.color.a == 0) return;
        canvas.FillQuad(ToPixels(cmd.transform), cmd.dest, cmd.color.r, cmd.color.g, cmd.color.b,
                        cmd.color.a);
    }

    void DrawLabel(const DrawCommand& cmd) {
        if (!cmd.text || cmd.text->empty() || !cmd.fontName || cmd.color.a == 0) return;
        const PixelTransform m = ToPixels(cmd.transform);
        const float pixelScale = m.PixelScale();
        const int pixelSize = RoundToPixel(cmd.fontSize * pixelScale);
        if (pixelSize < 1 || pixelSize > kMaxLabelPixelSize) return;
        // Only a label given a box wraps its text; one sized to its text keeps its lines.
        int wrap = 0;
        if (const Label* label = dynamic_cast<const Label*>(cmd.node)) {
            if (label->GetBoxSize().width > 0)
                wrap = std::max(1, RoundToPixel(cmd.dest.size.width * pixelScale));
        }
        char look[64];
        std::snprintf(look, sizeof look, "\x1f%d,%d,%d,%d,%d,%d\x1f", pixelSize, wrap, int(cmd.hAlign),
                      cmd.color.r, cmd.color.g, cmd.color.b);
        labelKey = *cmd.fontName;
        labelKey += look;
        labelKey += *cmd.text;
        auto it = labels.find(labelKey);
        if (it == labels.end()) {
            LabelEntry entry;
            int w = 0, h = 0;
            uint32_t* argb =
                dh_web_raster_label(cmd.text->c_str(), cmd.fontName->c_str(), pixelSize, wrap,
                                    int(cmd.hAlign), cmd.color.r, cmd.color.g, cmd.color.b, &w, &h);
            if (argb && w > 0 && h > 0) {
                entry.width = w;
                entry.height = h;
                entry.premultiplied.resize(size_t(w) * size_t(h));
                for (size_t i = 0; i < entry.premultiplied.size(); ++i) {
                    const uint32_t v = argb[i];
                    entry.premultiplied[i] =
                        PremultiplyRgba(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(v >> 24));
                }
            }
            std::free(argb);
            it = labels.emplace(labelKey, std::move(entry)).first;
        }
        LabelEntry& entry = it->second;
        entry.lastUsed = frame;
        if (entry.premultiplied.empty()) return;
        // The text block, in node units, placed in the label's box by its alignment (y up).
        const float bw = float(entry.width) / pixelScale, bh = float(entry.height) / pixelScale;
        const Rect& box = cmd.dest;
        float bx = box.GetMinX(), by = box.GetMaxY() - bh;
        if (cmd.hAlign == TextHAlignment::Center) bx = box.GetMidX() - bw * 0.5f;
        if (cmd.hAlign == TextHAlignment::Right) bx = box.GetMaxX() - bw;
        if (cmd.vAlign == TextVAlignment::Center) by = box.GetMidY() - bh * 0.5f;
        if (cmd.vAlign == TextVAlignment::Bottom) by = box.GetMinY();
        const CanvasImage image{entry.premultiplied.data(), entry.width, entry.height};
        canvas.DrawImage(image, PixelRect{0, 0, entry.width, entry.height}, m, Rect(bx, by, bw, bh), 255, 255,
                         255, cmd.color.a, false, false, false);
    }

    // The command paints every pixel of the design area opaquely.
    bool Covers(const DrawCommand& cmd) {
        if (cmd.color.a != 255) return false;
        const PixelTransform m = ToPixels(cmd.transform);
        PixelRect dst;
        if (cmd.kind == DrawCommand::Kind::SolidRect) {
            if (!SdlCanvas::PlaceAligned(m, cmd.dest, dst)) return false;
        } else if (cmd.kind == DrawCommand::Kind::TexturedQuad && cmd.texture) {
            if (!m.IsAxisAligned()) return false;
            const TextureEntry* e = Prepare(cmd.texture);
            if (!e) return false;
            PixelRect src = SourceRect(cmd);
            const CanvasImage image{e->premultiplied.data(), e->width, e->height};
            if (src.w <= 0 || src.h <= 0 ||
                !SdlCanvas::PlaceAligned(image, src, m, cmd.dest, cmd.texture->IsAliased(), dst))
                return false;
            if (!Contains(dst)) return false;
            auto& cache = textures[cmd.texture].opacity;
            for (const auto& o : cache) {
                if (o.rect.x == src.x && o.rect.y == src.y && o.rect.w == src.w && o.rect.h == src.h)
                    return o.opaque;
            }
            if (cache.size() >= 32) cache.clear();
            const bool opaque = SdlCanvas::IsOpaque(image, src);
            cache.push_back(TextureEntry::Opacity{src, opaque});
            return opaque;
        } else {
            return false;
        }
        return Contains(dst);
    }

    bool Contains(const PixelRect& dst) const {
        return dst.x <= viewport.x && dst.y <= viewport.y && dst.x + dst.w >= viewport.x + viewport.w &&
               dst.y + dst.h >= viewport.y + viewport.h;
    }

    void Sweep() {
        for (auto it = labels.begin(); it != labels.end();) {
            if (frame - it->second.lastUsed > kLabelIdleFrames) {
                it = labels.erase(it);
            } else {
                ++it;
            }
        }
    }
};

WebRenderer::WebRenderer(bool present) : m_state(std::make_unique<State>()) {
    m_state->present = present;
}

WebRenderer::~WebRenderer() = default;

void WebRenderer::Render(const DrawList& list) {
    State& s = *m_state;
    if (!s.drawing) return;
    const double start = dh_web_now();
    ++s.frame;
    const FrameInfo& f = list.frame;
    const int outW = f.windowWidth, outH = f.windowHeight;
    if (outW <= 0 || outH <= 0) return;
    if ((s.canvas.GetWidth() != outW || s.canvas.GetHeight() != outH) && !s.canvas.Resize(outW, outH)) return;
    s.designHeight = f.designHeight;
    s.scale = f.scale;
    s.originX = f.viewport.origin.x;
    s.originY = f.viewport.origin.y;
    const int vx = RoundToPixel(s.originX), vy = RoundToPixel(s.originY);
    s.viewport = PixelRect{vx, vy, RoundToPixel(s.originX + f.designWidth * s.scale) - vx,
                           RoundToPixel(s.originY + f.designHeight * s.scale) - vy};
    s.canvas.ClearAround(s.viewport, 0);
    s.canvas.SetClip(s.viewport);
    size_t first = 0;
    bool covered = false;
    for (size_t i = list.commands.size(); i-- > 0;) {
        if (s.Covers(list.commands[i])) {
            covered = true;
            first = i;
            break;
        }
    }
    if (!covered) s.canvas.FillRect(s.viewport, f.clearColor.r, f.clearColor.g, f.clearColor.b, 255);
    for (size_t i = first; i < list.commands.size(); ++i) {
        const DrawCommand& cmd = list.commands[i];
        switch (cmd.kind) {
            case DrawCommand::Kind::TexturedQuad:
                s.DrawQuad(cmd);
                break;
            case DrawCommand::Kind::SolidRect:
                s.DrawSolid(cmd);
                break;
            case DrawCommand::Kind::Label:
                s.DrawLabel(cmd);
                break;
        }
    }
    s.canvas.ClearClip();
    if (s.frame % 60 == 0) s.Sweep();
    const double drawn = dh_web_now();
    s.drawMs = drawn - start;
    if (s.present && s.canvas.GetSurface()) {
        dh_web_present(static_cast<const uint32_t*>(s.canvas.GetSurface()->pixels), outW, outH);
        s.presentMs = dh_web_now() - drawn;
    }
}

bool WebRenderer::ReadPixels(Image& out) const {
    if (!m_state->canvas.GetSurface()) return false;
    std::vector<uint8_t> rgba;
    m_state->canvas.ReadRgba(rgba);
    return out.InitWithRgba(m_state->canvas.GetWidth(), m_state->canvas.GetHeight(), std::move(rgba));
}

bool WebRenderer::Capture(const std::string& pngPath) {
    // The state as it is now (a touch may have changed it since the last frame), like the runner's
    // offscreen renderer draws it.
    const bool drawing = m_state->drawing;
    m_state->drawing = true;
    Render(Director::Get().BuildDrawList());
    m_state->drawing = drawing;
    Image image;
    return ReadPixels(image) && image.SaveToPng(pngPath);
}

void WebRenderer::OnTextureDestroyed(Texture& texture) {
    m_state->textures.erase(&texture);
}

void WebRenderer::ForgetLabels() {
    m_state->labels.clear();
}

void WebRenderer::SetDrawing(bool on) {
    m_state->drawing = on;
}

double WebRenderer::GetLastDrawMs() const {
    return m_state->drawMs;
}

double WebRenderer::GetLastPresentMs() const {
    return m_state->presentMs;
}

}  // namespace eng
