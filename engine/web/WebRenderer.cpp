/*
 * Draws a frame's command list into a software canvas in memory and, if asked to, copies the
 * result to the page. Render fits the letterbox, skips commands hidden behind later ones and
 * passes the State to DrawCommandsFrom, which paints through it. The State keeps premultiplied
 * copies of textures and rasterised labels between frames. Capture runs the same Render and then
 * reads the canvas back, so both share the frame counter, the caches and the timings.
 */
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
#include "engine/gfx/SdlCanvasLayout.h"
#include "engine/gfx/SdlCanvasOcclusion.h"
#include "engine/gfx/Texture.h"
#include "engine/web/WebLabelCache.h"

// Copies ARGB words to the page's canvas.
EM_JS(void, dh_web_present, (const uint32_t* pixels, int width, int height),
      { Module.dhPresent(pixels, width, height); });
EM_JS(double, dh_web_now, (), { return performance.now(); });

namespace eng {

namespace {

struct TextureEntry {
    // The highest value, so that a new entry does not match a texture's version and gets filled on
    // first use.
    uint64_t version = ~uint64_t(0);
    std::vector<uint32_t> premultiplied;
    int width = 0, height = 0;
    uint64_t generation = 0;  // taken anew each time `premultiplied` is written
};

}  // namespace

struct WebRenderer::State {
    bool present = false;
    bool drawing = true;
    SdlCanvas canvas;
    std::unordered_map<const Texture*, TextureEntry> textures;
    WebLabelCache labels;
    // Frames drawn, not frames elapsed: it stands still while drawing is off, so labels do not age
    // during catch-up.
    uint64_t frame = 0;
    SdlCanvasLayout letterbox;
    SdlOpacityCache opacity;
    double drawMs = 0, presentMs = 0;

    PixelTransform ToPixels(const AffineTransform& t) const { return letterbox.ToPixels(t); }

    // Returns the premultiplied copy of a texture, converting it again only when the texture's
    // version has changed. Null means it cannot be drawn.
    const TextureEntry* Prepare(const Texture* texture) {
        TextureEntry& e = textures[texture];
        if (e.version == texture->GetVersion()) return e.premultiplied.empty() ? nullptr : &e;
        // Recorded before the checks, so a texture that fails them is logged once per version and
        // then skipped quietly through the empty vector.
        e.version = texture->GetVersion();
        e.premultiplied.clear();
        const int w = texture->GetPixelsWide(), h = texture->GetPixelsHigh();
        const std::vector<uint8_t>& pixels = texture->GetPixels();
        // The loop below reads four bytes for each pixel, so the buffer must match the size
        // exactly: a 2x2 texture needs 16 bytes.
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
        // The vector may reuse its memory when refilled, so the address alone cannot show that the
        // pixels are new.
        e.generation = NewPictureGeneration();
        return &e;
    }

    void DrawQuad(const DrawCommand& cmd) {
        if (!cmd.texture || cmd.color.a == 0) return;
        const PixelRect src = SdlCanvasLayout::SourcePixels(cmd);
        if (src.w <= 0 || src.h <= 0) return;
        const TextureEntry* e = Prepare(cmd.texture);
        if (!e) return;
        const CanvasImage image{e->premultiplied.data(), e->width, e->height, e->generation};
        canvas.DrawImage(image, src, ToPixels(cmd.transform), cmd.dest, cmd.color.r, cmd.color.g, cmd.color.b,
                         cmd.color.a, cmd.flipX, cmd.flipY, cmd.texture->IsAliased());
    }

    void DrawSolid(const DrawCommand& cmd) {
        if (cmd.color.a == 0) return;
        canvas.FillQuad(ToPixels(cmd.transform), cmd.dest, cmd.color.r, cmd.color.g, cmd.color.b,
                        cmd.color.a);
    }

    // The ink colour is already in the picture, so it is blended with white; only the command's
    // alpha is applied here, which lets a fading label keep one picture.
    void DrawLabel(const DrawCommand& cmd) {
        const PixelTransform m = ToPixels(cmd.transform);
        Rect box;
        const WebLabelCache::Entry* entry = labels.Get(cmd, m, frame, box);
        if (!entry) return;
        const CanvasImage image{entry->premultiplied.data(), entry->width, entry->height};
        canvas.DrawImage(image, PixelRect{0, 0, entry->width, entry->height}, m, box, 255, 255, 255,
                         cmd.color.a, false, false, false);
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
    // The canvas is resized only when the window size changes; if that fails, the frame is given
    // up before anything is drawn.
    if ((s.canvas.GetWidth() != outW || s.canvas.GetHeight() != outH) && !s.canvas.Resize(outW, outH)) return;
    s.letterbox.Fit(f, outW, outH);
    const PixelRect& viewport = s.letterbox.viewport;
    // The bars around the picture are cleared before the clip is set, as they lie outside the
    // viewport.
    s.canvas.ClearAround(viewport, 0);
    s.canvas.SetClip(viewport);
    bool covered = false;
    const size_t first = FirstVisibleCommand(list, s.letterbox, s.opacity, covered);
    // The background fill is skipped when the visibility search reports the viewport as covered.
    if (!covered) s.canvas.FillRect(viewport, f.clearColor.r, f.clearColor.g, f.clearColor.b, 255);
    DrawCommandsFrom(list, first, s);
    s.canvas.ClearClip();
    // With the label cache's limit of 120 idle frames, a picture last used at frame 130 outlives
    // the sweep at 240 and is dropped at 300.
    if (s.frame % 60 == 0) s.labels.Sweep(s.frame);
    const double drawn = dh_web_now();
    s.drawMs = drawn - start;
    if (s.present && s.canvas.GetSurface()) {
        dh_web_present(static_cast<const uint32_t*>(s.canvas.GetSurface()->pixels), outW, outH);
        s.presentMs = dh_web_now() - drawn;
    }
}

// Returns false until a frame has given the canvas a surface.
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
    // Forced on because Render returns at once when drawing is off; the earlier setting is put
    // back afterwards.
    m_state->drawing = true;
    Render(Director::Get().BuildDrawList());
    m_state->drawing = drawing;
    Image image;
    return ReadPixels(image) && image.SaveToPng(pngPath);
}

// Both caches go by the texture's identity. A stale entry could be taken for a new texture created
// at the same address, so it has to go now.
void WebRenderer::OnTextureDestroyed(Texture& texture) {
    m_state->textures.erase(&texture);
    m_state->opacity.Forget(texture);
}

void WebRenderer::ForgetLabels() {
    m_state->labels.Clear();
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
