/*
 * Draws a frame's command list through WebGL2 and can read the result back. Render fits the design
 * area into the canvas, clears what will show, then passes the visible commands to State, which
 * uploads textures and labels as they are needed and hands quads to the batcher. GPU copies are
 * kept between frames, keyed by the Texture's address or the label entry's id, so
 * OnTextureDestroyed must be called before a Texture's address can be reused. The GL context is
 * shared and outlives each renderer.
 */
#include "engine/web/WebGlRenderer.h"

#include <GLES3/gl3.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/SdlCanvas.h"
#include "engine/gfx/SdlCanvasLayout.h"
#include "engine/gfx/SdlCanvasOcclusion.h"
#include "engine/gfx/Texture.h"
#include "engine/web/WebGlBatcher.h"
#include "engine/web/WebLabelCache.h"

namespace eng {

namespace {

// A label picture's GPU copy is let go after this many frames unused.
constexpr uint64_t kLabelTextureIdleFrames = 150;
// Prepare tests this before multiplying, which keeps w * h * 4 at 2^30 or less, within a 32-bit
// size_t.
constexpr int kMaxTextureSide = 16384;

// Made by the first successful Create and reused by later ones, whose selector is then not looked
// at.
EMSCRIPTEN_WEBGL_CONTEXT_HANDLE g_context = 0;

// The version is the Texture's at the last upload attempt; the starting value makes the first
// Prepare upload. An id of 0 with a matching version marks pixels that could not be drawn, so the
// failure is logged once per version and not on each frame.
struct GpuTexture {
    GLuint id = 0;
    uint32_t version = ~uint32_t(0);
    int width = 0, height = 0;
};

struct LabelTexture {
    GLuint id = 0;
    uint64_t lastUsed = 0;
};

// Premultiplied RGBA bytes from straight RGBA, rounded as the software canvas rounds.
void PremultiplyInto(const uint8_t* rgba, size_t count, std::vector<uint8_t>& out) {
    out.resize(count * 4);
    for (size_t i = 0; i < count; ++i) {
        // The word holds alpha in its top byte, then red, green and blue: 0x80402010 is stored as
        // the bytes 40 20 10 80.
        const uint32_t v = PremultiplyRgba(rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], rgba[i * 4 + 3]);
        out[i * 4] = uint8_t(v >> 16);
        out[i * 4 + 1] = uint8_t(v >> 8);
        out[i * 4 + 2] = uint8_t(v);
        out[i * 4 + 3] = uint8_t(v >> 24);
    }
}

}  // namespace

struct WebGlRenderer::State {
    bool drawing = true;
    bool finishTiming = false;
    WebGlBatcher batcher;
    std::unordered_map<const Texture*, GpuTexture> textures;
    std::unordered_map<uint64_t, LabelTexture> labelTextures;
    WebLabelCache labels;
    SdlCanvasLayout letterbox;
    SdlOpacityCache opacity;
    // Upload buffer shared by textures and labels; its contents last until the next upload.
    std::vector<uint8_t> scratch;
    uint64_t frame = 0;
    int width = 0, height = 0;
    double drawMs = 0, presentMs = 0;

    // Gives the up-to-date GPU copy, or null when the pixels cannot be drawn. The pointer stays
    // valid when other textures are added, until this entry is erased.
    const GpuTexture* Prepare(const Texture* texture) {
        GpuTexture& t = textures[texture];
        if (t.version == texture->GetVersion()) return t.id ? &t : nullptr;
        t.version = texture->GetVersion();
        const int w = texture->GetPixelsWide(), h = texture->GetPixelsHigh();
        const std::vector<uint8_t>& pixels = texture->GetPixels();
        if (w <= 0 || h <= 0 || w > kMaxTextureSide || h > kMaxTextureSide ||
            pixels.size() != size_t(w) * size_t(h) * 4) {
            Log("WebGlRenderer: texture %s (%dx%d) cannot be drawn", texture->GetFileName().c_str(), w, h);
            if (t.id) glDeleteTextures(1, &t.id);
            t.id = 0;
            return nullptr;
        }
        PremultiplyInto(pixels.data(), size_t(w) * size_t(h), scratch);
        batcher.Flush();  // the batch may draw with the old pixels of this texture
        // The same size keeps the id and its storage and replaces the pixels; another size needs a
        // new texture.
        if (t.id && t.width == w && t.height == h) {
            glBindTexture(GL_TEXTURE_2D, t.id);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, scratch.data());
        } else {
            if (t.id) glDeleteTextures(1, &t.id);
            t.id = WebGlBatcher::MakeTexture(w, h, scratch.data());
        }
        t.width = w;
        t.height = h;
        return &t;
    }

    void DrawQuad(const DrawCommand& cmd) {
        // Tested before Prepare, so an invisible quad costs no upload.
        if (!cmd.texture || cmd.color.a == 0) return;
        const PixelRect src = SdlCanvasLayout::SourcePixels(cmd);
        if (src.w <= 0 || src.h <= 0) return;
        const GpuTexture* t = Prepare(cmd.texture);
        if (!t) return;
        batcher.Picture(t->id, t->width, t->height, src, letterbox.ToPixels(cmd.transform), cmd.dest,
                        cmd.color.r, cmd.color.g, cmd.color.b, cmd.color.a, cmd.flipX, cmd.flipY,
                        cmd.texture->IsAliased());
    }

    void DrawSolid(const DrawCommand& cmd) {
        batcher.Solid(letterbox.ToPixels(cmd.transform), cmd.dest, cmd.color.r, cmd.color.g, cmd.color.b,
                      cmd.color.a);
    }

    void DrawLabel(const DrawCommand& cmd) {
        const PixelTransform m = letterbox.ToPixels(cmd.transform);
        Rect box;
        const WebLabelCache::Entry* entry = labels.Get(cmd, m, frame, box);
        if (!entry) return;
        // The entry's id is the key, so a picture already uploaded is drawn again as it is. A new
        // texture cannot be in the pending batch, so no flush is needed here.
        LabelTexture& t = labelTextures[entry->id];
        if (!t.id) {
            // The picture's words (premultiplied ARGB) as RGBA bytes, uploaded once.
            const size_t n = entry->premultiplied.size();
            scratch.resize(n * 4);
            for (size_t i = 0; i < n; ++i) {
                const uint32_t v = entry->premultiplied[i];
                scratch[i * 4] = uint8_t(v >> 16);
                scratch[i * 4 + 1] = uint8_t(v >> 8);
                scratch[i * 4 + 2] = uint8_t(v);
                scratch[i * 4 + 3] = uint8_t(v >> 24);
            }
            t.id = WebGlBatcher::MakeTexture(entry->width, entry->height, scratch.data());
        }
        t.lastUsed = frame;
        // White keeps the picture's own colours, and the command's alpha alone fades it.
        batcher.Picture(t.id, entry->width, entry->height, PixelRect{0, 0, entry->width, entry->height}, m,
                        box, 255, 255, 255, cmd.color.a, false, false, false);
    }

    void SweepLabels() {
        labels.Sweep(frame);
        for (auto it = labelTextures.begin(); it != labelTextures.end();) {
            // Render calls this on every 60th frame, so a label last used in frame 100 is kept at
            // 240 (140 frames idle) and freed at 300 (200 idle).
            if (frame - it->second.lastUsed > kLabelTextureIdleFrames) {
                glDeleteTextures(1, &it->second.id);
                it = labelTextures.erase(it);
            } else {
                ++it;
            }
        }
    }

    void ForgetLabels() {
        labels.Clear();
        for (auto& entry : labelTextures) glDeleteTextures(1, &entry.second.id);
        labelTextures.clear();
    }
};

WebGlRenderer::WebGlRenderer() : m_state(std::make_unique<State>()) {}

std::unique_ptr<WebGlRenderer> WebGlRenderer::Create(const char* canvasSelector) {
    if (!g_context) {
        EmscriptenWebGLContextAttributes attrs;
        emscripten_webgl_init_context_attributes(&attrs);
        // The batcher's shaders are written for GLSL ES 3.00, which needs WebGL 2.
        attrs.majorVersion = 2;
        attrs.minorVersion = 0;
        attrs.alpha = EM_FALSE;
        attrs.depth = EM_FALSE;
        attrs.stencil = EM_FALSE;
        attrs.antialias = EM_FALSE;
        attrs.premultipliedAlpha = EM_TRUE;
        attrs.preserveDrawingBuffer = EM_FALSE;
        const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context =
            emscripten_webgl_create_context(canvasSelector, &attrs);
        if (context <= 0) return nullptr;
        g_context = context;
    }
    if (emscripten_webgl_make_context_current(g_context) != EMSCRIPTEN_RESULT_SUCCESS) return nullptr;
    std::unique_ptr<WebGlRenderer> renderer(new WebGlRenderer());
    // On failure the renderer is destroyed but the context stays, ready for another Create.
    if (!renderer->m_state->batcher.Init()) return nullptr;
    return renderer;
}

WebGlRenderer::~WebGlRenderer() {
    State& s = *m_state;
    // Runs while State is still whole; the batcher frees its own GL objects afterwards, when State
    // is destroyed.
    for (auto& t : s.textures)
        if (t.second.id) glDeleteTextures(1, &t.second.id);
    s.ForgetLabels();
}

void WebGlRenderer::Render(const DrawList& list) {
    State& s = *m_state;
    if (!s.drawing) return;
    const double start = emscripten_get_now();
    ++s.frame;
    const FrameInfo& f = list.frame;
    int outW = 0, outH = 0;
    emscripten_webgl_get_drawing_buffer_size(g_context, &outW, &outH);
    if (outW <= 0 || outH <= 0) return;
    s.width = outW;
    s.height = outH;
    s.letterbox.Fit(f, outW, outH);
    const PixelRect& vp = s.letterbox.viewport;
    // The viewport is the whole canvas, not the design area, because the vertex shader divides
    // positions by the full output size.
    glViewport(0, 0, outW, outH);
    // What lies under the last full-screen opaque command is not drawn, nor cleared: only the
    // black bars around the design area are, and the design area's background when it shows.
    bool covered = false;
    const size_t first = FirstVisibleCommand(list, s.letterbox, s.opacity, covered);
    glEnable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    // GL's scissor has its origin at the bottom left.
    const auto clearRect = [outH](int x, int y, int w, int h) {
        // Empty bars are skipped, and a negative size would be a GL error. In an output 600 high,
        // a bar at y = 0 with h = 50 gets scissor y 550.
        if (w <= 0 || h <= 0) return;
        glScissor(x, outH - (y + h), w, h);
        glClear(GL_COLOR_BUFFER_BIT);
    };
    clearRect(0, 0, outW, vp.y);                               // above
    clearRect(0, vp.y + vp.h, outW, outH - (vp.y + vp.h));     // below
    clearRect(0, vp.y, vp.x, vp.h);                            // left
    clearRect(vp.x + vp.w, vp.y, outW - (vp.x + vp.w), vp.h);  // right
    if (!covered) {
        glClearColor(f.clearColor.r / 255.f, f.clearColor.g / 255.f, f.clearColor.b / 255.f, 1);
        clearRect(vp.x, vp.y, vp.w, vp.h);
    }
    // Drawing stays inside the design area.
    glScissor(vp.x, outH - (vp.y + vp.h), vp.w, vp.h);
    s.batcher.Begin(outW, outH);
    DrawCommandsFrom(list, first, s);
    s.batcher.Flush();
    if (s.frame % 60 == 0) s.SweepLabels();
    const double drawn = emscripten_get_now();
    // Time spent issuing the frame, uploads and label work included; the GPU may still be drawing.
    s.drawMs = drawn - start;
    s.presentMs = 0;
    if (s.finishTiming) {
        // A browser's glFinish returns at once; reading a pixel back waits for the frame's work.
        uint8_t pixel[4];
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        s.presentMs = emscripten_get_now() - drawn;
    }
}

bool WebGlRenderer::ReadPixels(Image& out) const {
    const State& s = *m_state;
    if (s.width <= 0 || s.height <= 0) return false;
    std::vector<uint8_t> rgba(size_t(s.width) * size_t(s.height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, s.width, s.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // GL's rows run bottom up.
    const size_t stride = size_t(s.width) * 4;
    std::vector<uint8_t> row(stride);
    // Swaps rows from the outside in. With 5 rows, 0 and 4 then 1 and 3 change places, and row 2
    // stays.
    for (int y = 0; y < s.height / 2; ++y) {
        uint8_t* a = rgba.data() + size_t(y) * stride;
        uint8_t* b = rgba.data() + size_t(s.height - 1 - y) * stride;
        std::memcpy(row.data(), a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, row.data(), stride);
    }
    return out.InitWithRgba(s.width, s.height, std::move(rgba));
}

bool WebGlRenderer::Capture(const std::string& pngPath) {
    // Drawn and read back in one go: the browser may discard the buffer once the task ends.
    const bool drawing = m_state->drawing;
    // Render does nothing while drawing is off, so it is switched on for this one frame and then
    // restored.
    m_state->drawing = true;
    Render(Director::Get().BuildDrawList());
    m_state->drawing = drawing;
    Image image;
    return ReadPixels(image) && image.SaveToPng(pngPath);
}

void WebGlRenderer::OnTextureDestroyed(Texture& texture) {
    auto it = m_state->textures.find(&texture);
    if (it == m_state->textures.end()) {
        // A texture that was never uploaded may still have an opacity entry, which is also keyed
        // to it and must go.
        m_state->opacity.Forget(texture);
        return;
    }
    // Gathered quads may still use this texture, so they are drawn before its id is deleted.
    m_state->batcher.Flush();
    if (it->second.id) glDeleteTextures(1, &it->second.id);
    m_state->textures.erase(it);
    m_state->opacity.Forget(texture);
}

void WebGlRenderer::SetDrawing(bool on) {
    m_state->drawing = on;
}

void WebGlRenderer::ForgetLabels() {
    m_state->ForgetLabels();
}

void WebGlRenderer::SetFinishTiming(bool on) {
    m_state->finishTiming = on;
}

double WebGlRenderer::GetLastDrawMs() const {
    return m_state->drawMs;
}

double WebGlRenderer::GetLastPresentMs() const {
    return m_state->presentMs;
}

}  // namespace eng
