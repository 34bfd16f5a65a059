#include "engine/gfx/SdlRenderer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/base/Log.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/SdlBatcher.h"
#include "engine/gfx/SdlCanvas.h"
#include "engine/gfx/SdlCanvasPresenter.h"
#include "engine/gfx/SdlLabelCache.h"
#include "engine/gfx/SdlLetterbox.h"
#include "engine/gfx/SdlOcclusionPass.h"
#include "engine/gfx/SdlTextureCache.h"
#include "engine/gfx/Texture.h"
#include "engine/scene/Label.h"

namespace eng {

namespace {

// The caches let go of what was not drawn for a while, checked this often.
constexpr uint64_t kSweepEveryFrames = 60;
// A label whose size on screen exceeds this is not drawn at all: font size 300 at scale 2 gives
// 600 and is skipped.
constexpr int kMaxLabelPixelSize = 512;

// Each constructed renderer is listed here until its destructor runs, so that OnTextureDestroyed
// can reach them all.
std::vector<SdlRenderer*>& LiveRenderers() {
    static std::vector<SdlRenderer*> live;
    return live;
}

// The quad lands texel for pixel on whole pixels: the filter then reads each texel alone, and the
// rectangle needs no texture of its own.
bool MapsOneToOne(const PixelTransform& m, const Rect& dest, const SDL_Rect& src) {
    // Distances are compared without sign, so mirrored quads count too. A 32 x 32 source at scale
    // 1 on whole pixels passes; at scale 2 it spans 64 pixels and fails.
    if (!m.IsAxisAligned()) return false;
    const SDL_FPoint p0 = ApplyToPoint(m, dest.GetMinX(), dest.GetMinY()),
                     p1 = ApplyToPoint(m, dest.GetMaxX(), dest.GetMaxY());
    auto whole = [](float v) { return std::abs(v - std::round(v)) < 1e-3f; };
    return whole(p0.x) && whole(p0.y) && whole(p1.x) && whole(p1.y) &&
           std::abs(std::abs(p1.x - p0.x) - float(src.w)) < 1e-3f &&
           std::abs(std::abs(p1.y - p0.y) - float(src.h)) < 1e-3f;
}

}  // namespace

// The backend's parts: each draw command goes to the canvas (software) or the batcher (an SDL
// renderer), with its texture or label from the caches.
struct SdlRenderer::State {
    bool owned = false;  // offscreen: the SDL renderer draws into the canvas's surface
    // Members are constructed in declaration order: stats comes before the batcher and caches that
    // are handed a reference to it, and the batcher before the texture cache.
    Stats stats;
    uint64_t frame = 0;

    SdlBatcher batcher{stats};  // holds the SDL renderer drawn into
    SdlTextureCache textures{batcher, stats};
    SdlLabelCache labels{stats};

    // Software renderers draw on the canvas; a window's is then shown through the presenter.
    SdlCanvas canvas;
    SdlCanvasPresenter presenter;
    bool canvasFrame = false;  // the last frame was drawn on the canvas

    SdlLetterbox letterbox;  // this frame's

    SDL_Renderer* Target() const { return batcher.GetTarget(); }
    // Turning geometry batching on moves a software renderer from the canvas to the batcher.
    bool UseCanvas() const { return batcher.IsSoftware() && !batcher.BatchesGeometry(); }

    // Both sizes stay 0 when there is nothing to draw into, and callers rely on that to detect it.
    void OutputSize(int& w, int& h) const {
        w = h = 0;
        if (owned) {
            w = canvas.GetWidth();
            h = canvas.GetHeight();
        } else if (Target()) {
            SDL_GetRendererOutputSize(Target(), &w, &h);
        }
    }

    void DrawQuad(const DrawCommand& cmd);
    void DrawSolid(const DrawCommand& cmd);
    void DrawLabel(const DrawCommand& cmd);
    void ClearAll() {
        batcher.Flush();  // a pending batch may still name a cached texture
        textures.Clear();
        labels.Clear();
    }
};

void SdlRenderer::State::DrawQuad(const DrawCommand& cmd) {
    if (!cmd.texture || cmd.color.a == 0) return;
    const Rect& r = cmd.textureRect;
    const SDL_Rect src{RoundToPixel(r.GetMinX()), RoundToPixel(r.GetMinY()), RoundToPixel(r.size.width),
                       RoundToPixel(r.size.height)};
    if (src.w <= 0 || src.h <= 0) return;
    const PixelTransform m = letterbox.ToPixels(cmd.transform);
    if (canvasFrame) {
        const SdlTextureEntry* e = textures.PrepareCanvas(cmd.texture);
        if (!e) return;
        const CanvasImage image{e->premultiplied.data(), e->width, e->height, e->canvasGeneration};
        canvas.DrawImage(image, PixelRect{src.x, src.y, src.w, src.h}, m, cmd.dest, cmd.color.r, cmd.color.g,
                         cmd.color.b, cmd.color.a, cmd.flipX, cmd.flipY, cmd.texture->IsAliased());
        batcher.CountCall();
        return;
    }
    SdlTextureEntry* e = textures.Prepare(cmd.texture);
    if (!e) return;
    const SDL_Color color{cmd.color.r, cmd.color.g, cmd.color.b, cmd.color.a};
    const bool nearest = cmd.texture->IsAliased();
    if (!nearest) {
        // Filtered: sampled inside its own rectangle (a stretched 1 x 1 fill stays one flat colour).
        const SDL_Rect bounds{0, 0, e->width, e->height};
        SDL_Rect inside;
        if (!SDL_IntersectRect(&src, &bounds, &inside)) return;
        if (!SDL_RectEquals(&inside, &bounds) && !MapsOneToOne(m, cmd.dest, src)) {
            SDL_Texture* piece = textures.Piece(*e, cmd.texture, inside);
            if (!piece) return;
            batcher.DrawTextured(piece, inside.w, inside.h, SDL_Rect{0, 0, inside.w, inside.h}, m, cmd.dest,
                                 color, cmd.flipX, cmd.flipY, false);
            return;
        }
    }
    batcher.DrawTextured(e->texture, e->width, e->height, src, m, cmd.dest, color, cmd.flipX, cmd.flipY,
                         nearest);
}

void SdlRenderer::State::DrawSolid(const DrawCommand& cmd) {
    if (cmd.color.a == 0) return;
    const PixelTransform m = letterbox.ToPixels(cmd.transform);
    const Rect& d = cmd.dest;
    if (canvasFrame) {
        canvas.FillQuad(m, d, cmd.color.r, cmd.color.g, cmd.color.b, cmd.color.a);
        batcher.CountCall();
        return;
    }
    batcher.FillQuad(m, d, SDL_Color{cmd.color.r, cmd.color.g, cmd.color.b, cmd.color.a});
}

// Rasterises the text at its size on screen, places the block in the label's box in node units,
// then draws it through the node's transform like any image.
void SdlRenderer::State::DrawLabel(const DrawCommand& cmd) {
    if (!cmd.text || cmd.text->empty() || !cmd.fontName || cmd.color.a == 0) return;
    const PixelTransform m = letterbox.ToPixels(cmd.transform);
    const float pixelScale = m.PixelScale();
    // Font size 20 under a total scale of 2 is rasterised at 40 pixels, so the glyphs are not
    // stretched afterwards. The range check below also stops a zero pixelScale before it is used
    // as a divisor.
    const int pixelSize = RoundToPixel(cmd.fontSize * pixelScale);
    if (pixelSize < 1 || pixelSize > kMaxLabelPixelSize) return;
    // Only a label given a box wraps its text; one sized to its text keeps its lines.
    int wrap = 0;
    if (const Label* label = dynamic_cast<const Label*>(cmd.node)) {
        // At least 1, because a wrap of 0 would mean no wrapping at all.
        if (label->GetBoxSize().width > 0) wrap = std::max(1, RoundToPixel(cmd.dest.size.width * pixelScale));
    }
    SdlLabelEntry& entry = labels.Find(cmd, pixelSize, wrap);
    if (!entry.surface) return;
    const int width = entry.surface->w, height = entry.surface->h;

    // The text block, in node units, placed in the label's box by its alignment (y up).
    const float bw = float(width) / pixelScale, bh = float(height) / pixelScale;
    const Rect& box = cmd.dest;
    // The starting values are left and top; with y up, the block's lower edge is the box's top
    // minus the block's height.
    float bx = box.GetMinX(), by = box.GetMaxY() - bh;
    if (cmd.hAlign == TextHAlignment::Center) bx = box.GetMidX() - bw * 0.5f;
    if (cmd.hAlign == TextHAlignment::Right) bx = box.GetMaxX() - bw;
    if (cmd.vAlign == TextVAlignment::Center) by = box.GetMidY() - bh * 0.5f;
    if (cmd.vAlign == TextVAlignment::Bottom) by = box.GetMinY();
    const Rect block(bx, by, bw, bh);

    if (canvasFrame) {
        const CanvasImage image{labels.Premultiplied(entry), width, height};
        // The ink colour is already in the pixels, so the tint is white and only the command's
        // alpha is applied.
        canvas.DrawImage(image, PixelRect{0, 0, width, height}, m, block, 255, 255, 255, cmd.color.a, false,
                         false, false);
        batcher.CountCall();
        return;
    }
    SDL_Texture* texture = labels.Texture(entry, Target());
    if (!texture) return;
    const SDL_Color color{255, 255, 255, cmd.color.a};
    batcher.DrawTextured(texture, width, height, SDL_Rect{0, 0, width, height}, m, block, color, false, false,
                         false);
}

// ---- SdlRenderer ----

SdlRenderer::SdlRenderer() : m_state(std::make_unique<State>()) {
    LiveRenderers().push_back(this);
}

// The caller keeps ownership of the target: owned stays false, so the destructor does not destroy
// it and SetOutputSize refuses to act.
SdlRenderer::SdlRenderer(SDL_Renderer* target) : SdlRenderer() {
    m_state->batcher.SetTarget(target);
    if (target) m_state->batcher.Describe();
}

std::unique_ptr<SdlRenderer> SdlRenderer::CreateOffscreen(int width, int height) {
    std::unique_ptr<SdlRenderer> r(new SdlRenderer());
    // Set before SetOutputSize, which returns false for a renderer that is not owned.
    r->m_state->owned = true;
    if (!r->SetOutputSize(width, height)) return nullptr;
    return r;
}

// Leaves the live list first, then releases cached textures and the presenter while the SDL
// renderer still exists, and destroys that renderer last, only if it was created here.
SdlRenderer::~SdlRenderer() {
    auto& live = LiveRenderers();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    m_state->ClearAll();
    m_state->presenter.Destroy();
    if (m_state->owned && m_state->Target()) SDL_DestroyRenderer(m_state->Target());
}

bool SdlRenderer::SetOutputSize(int width, int height) {
    State& s = *m_state;
    if (!s.owned) return false;
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        Log("SdlRenderer: output size %dx%d refused", width, height);
        return false;
    }
    // An unchanged size keeps the renderer and the caches. The target is tested as well, so a call
    // after a failed one tries again even at the same size.
    if (s.Target() && s.canvas.GetWidth() == width && s.canvas.GetHeight() == height) return true;
    // SDL textures belong to their renderer, and the renderer to its surface: all start again.
    s.ClearAll();
    if (s.Target()) SDL_DestroyRenderer(s.Target());
    s.batcher.SetTarget(nullptr);
    s.canvasFrame = false;
    SDL_Renderer* renderer =
        s.canvas.Resize(width, height) ? SDL_CreateSoftwareRenderer(s.canvas.GetSurface()) : nullptr;
    // On failure the target stays null, which makes Render return at once and ReadPixels report
    // false.
    if (!renderer) {
        Log("SdlRenderer: software renderer %dx%d failed: %s", width, height, SDL_GetError());
        return false;
    }
    s.batcher.SetTarget(renderer);
    // The batching choice is read before Describe and put back after it, but only if the batcher
    // already counted as software; otherwise Describe's result stands.
    const bool batch = s.batcher.BatchesGeometry();
    const bool described = s.batcher.IsSoftware();
    s.batcher.Describe();
    if (described) s.batcher.SetBatchGeometry(batch);  // a size change keeps the chosen way of drawing
    return true;
}

void SdlRenderer::Render(const DrawList& list) {
    State& s = *m_state;
    if (!s.Target()) return;
    ++s.frame;
    s.textures.SetFrame(s.frame);
    s.labels.SetFrame(s.frame);
    ++s.stats.frames;
    s.stats.drawCalls = 0;

    int outW = 0, outH = 0;
    s.OutputSize(outW, outH);
    const FrameInfo& f = list.frame;
    s.letterbox.Fit(f, outW, outH);

    s.canvasFrame = s.UseCanvas() && outW > 0 && outH > 0 &&
                    (s.owned || s.presenter.Begin(s.Target(), s.canvas, outW, outH));
    size_t first = 0;
    if (s.canvasFrame) {
        const PixelRect viewport = s.letterbox.ViewportRect();
        s.canvas.ClearAround(viewport, 0);
        s.canvas.SetClip(viewport);
        bool covered = false;
        first = SdlOcclusionPass(s.letterbox, s.textures).FirstVisible(list, covered);
        if (!covered) s.canvas.FillRect(viewport, f.clearColor.r, f.clearColor.g, f.clearColor.b, 255);
    } else {
        SDL_RenderSetClipRect(s.Target(), nullptr);
        SDL_SetRenderDrawBlendMode(s.Target(), SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(s.Target(), 0, 0, 0, 255);
        SDL_RenderClear(s.Target());
        SDL_SetRenderDrawColor(s.Target(), f.clearColor.r, f.clearColor.g, f.clearColor.b, 255);
        SDL_RenderFillRect(s.Target(), &s.letterbox.viewport);
        SDL_RenderSetClipRect(s.Target(), &s.letterbox.viewport);
    }

    DrawCommandsFrom(list, first, s);
    if (s.canvasFrame) {
        s.canvas.ClearClip();
        if (!s.owned) s.presenter.Present(s.Target(), s.canvas);
    } else {
        s.batcher.Flush();
        SDL_RenderSetClipRect(s.Target(), nullptr);
        SDL_RenderFlush(s.Target());
    }

    if (s.frame % kSweepEveryFrames == 0) {
        s.labels.Sweep();
        s.textures.Sweep();
    }
    s.stats.cachedTextures = s.textures.Size();
    s.stats.cachedLabels = s.labels.Size();
}

// Fills the image with the current output as RGBA, or returns false when there is no target, the
// output is empty or SDL cannot read it.
bool SdlRenderer::ReadPixels(Image& out) const {
    const State& s = *m_state;
    int w = 0, h = 0;
    s.OutputSize(w, h);
    if (!s.Target() || w <= 0 || h <= 0) return false;
    std::vector<uint8_t> pixels;
    if (s.owned) {
        // Offscreen, both ways of drawing end on the canvas's surface. A window is read back
        // from its renderer: what it shows, the canvas's copy included.
        s.canvas.ReadRgba(pixels);
        return out.InitWithRgba(s.canvas.GetWidth(), s.canvas.GetHeight(), std::move(pixels));
    }
    // Four bytes per pixel with no gap between rows, matching the pitch of w * 4 passed below: 640
    // x 480 takes 1,228,800 bytes.
    pixels.resize(size_t(w) * size_t(h) * 4);
    if (SDL_RenderReadPixels(s.Target(), nullptr, SDL_PIXELFORMAT_RGBA32, pixels.data(), w * 4) != 0) {
        Log("SdlRenderer: reading pixels failed: %s", SDL_GetError());
        return false;
    }
    // Screenshots are opaque whatever the target keeps in its alpha channel.
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    return out.InitWithRgba(w, h, std::move(pixels));
}

// Reads the output back and writes it as a PNG; a failure of either step returns false.
bool SdlRenderer::Capture(const std::string& pngPath) {
    Image image;
    if (!ReadPixels(image)) return false;
    if (!image.SaveToPng(pngPath)) {
        Log("SdlRenderer: cannot write %s", pngPath.c_str());
        return false;
    }
    return true;
}

// The copies go now rather than at a later sweep: the texture is identified by its address, which
// a new texture could be given.
void SdlRenderer::OnTextureDestroyed(Texture& texture) {
    // Only the director's renderer is told; every SDL backend keeps its own copies.
    for (SdlRenderer* r : LiveRenderers()) r->m_state->textures.Forget(&texture);
}

// OutputSize sets both values to 0 before anything else, so the locals need no initial value and a
// renderer without a target reports 0.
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
    return m_state->batcher.IsSoftware();
}

// Takes effect with the next Render, which decides anew between canvas and batcher at the start of
// each frame.
void SdlRenderer::SetBatchGeometry(bool enabled) {
    m_state->batcher.SetBatchGeometry(enabled);
}

// The reference is to the live counters, so its values change with later frames; copy them to
// compare two frames. It is valid as long as the renderer.
const SdlRenderer::Stats& SdlRenderer::GetStats() const {
    return m_state->stats;
}

// Only cached copies are dropped; the target and canvas stay, and the next frame rebuilds what it
// draws.
void SdlRenderer::ClearCaches() {
    m_state->ClearAll();
}

}  // namespace eng
