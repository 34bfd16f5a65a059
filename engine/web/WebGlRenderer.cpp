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
#include "engine/web/WebLabelCache.h"

namespace eng {

namespace {

// A label picture's GPU copy is let go after this many frames unused.
constexpr uint64_t kLabelTextureIdleFrames = 150;
// Quads per draw call at most (16-bit indices).
constexpr size_t kMaxBatchQuads = 16384 / 4;
constexpr int kMaxTextureSide = 16384;

EMSCRIPTEN_WEBGL_CONTEXT_HANDLE g_context = 0;

struct Vertex {
    float x, y;  // output pixels, y down
    float u, v;  // texture pixels / size
    uint8_t r, g, b, a;
    // Where sampling stays: the source rectangle less half a texel, so filtering never reads the
    // pixels around a piece of a sheet (the software canvas samples inside the piece only).
    float u0, v0, u1, v1;
};

struct GpuTexture {
    GLuint id = 0;
    uint32_t version = ~uint32_t(0);
    int width = 0, height = 0;
};

struct LabelTexture {
    GLuint id = 0;
    uint64_t lastUsed = 0;
};

const char* kVertexShader = R"(#version 300 es
in vec2 aPos;
in vec2 aUv;
in vec4 aColor;
in vec4 aClamp;
uniform vec2 uSize;
out vec2 vUv;
out vec4 vColor;
out vec4 vClamp;
void main() {
    vUv = aUv;
    vColor = aColor;
    vClamp = aClamp;
    gl_Position = vec4(aPos.x / uSize.x * 2.0 - 1.0, 1.0 - aPos.y / uSize.y * 2.0, 0.0, 1.0);
}
)";

const char* kFragmentShader = R"(#version 300 es
precision mediump float;
in vec2 vUv;
in vec4 vColor;
in vec4 vClamp;
uniform sampler2D uTexture;
out vec4 outColor;
void main() {
    outColor = texture(uTexture, clamp(vUv, vClamp.xy, vClamp.zw)) * vColor;
}
)";

GLuint Compile(GLenum kind, const char* source) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[512] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        Log("WebGlRenderer: shader: %s", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Premultiplied RGBA bytes from straight RGBA, rounded as the software canvas rounds.
void PremultiplyInto(const uint8_t* rgba, size_t count, std::vector<uint8_t>& out) {
    out.resize(count * 4);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = PremultiplyRgba(rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], rgba[i * 4 + 3]);
        out[i * 4] = uint8_t(v >> 16);
        out[i * 4 + 1] = uint8_t(v >> 8);
        out[i * 4 + 2] = uint8_t(v);
        out[i * 4 + 3] = uint8_t(v >> 24);
    }
}

// Tint and opacity as the vertex colour that multiplies a premultiplied texel.
void Tint(Vertex& v, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    v.r = uint8_t((r * a + 127) / 255);
    v.g = uint8_t((g * a + 127) / 255);
    v.b = uint8_t((b * a + 127) / 255);
    v.a = a;
}

}  // namespace

struct WebGlRenderer::State {
    bool drawing = true;
    bool finishTiming = false;
    GLuint program = 0, vao = 0, vbo = 0, ibo = 0, white = 0;
    GLuint samplerNearest = 0, samplerLinear = 0;
    GLint uSize = -1;
    std::unordered_map<const Texture*, GpuTexture> textures;
    std::unordered_map<uint64_t, LabelTexture> labelTextures;
    WebLabelCache labels;
    SdlCanvasLayout letterbox;
    SdlOpacityCache opacity;
    std::vector<Vertex> vertices;
    std::vector<uint8_t> scratch;
    GLuint batchTexture = 0;
    bool batchNearest = false;
    uint64_t frame = 0;
    int width = 0, height = 0;
    double drawMs = 0, presentMs = 0;

    bool Init() {
        GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader),
               fs = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
        if (!vs || !fs) return false;
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glBindAttribLocation(program, 0, "aPos");
        glBindAttribLocation(program, 1, "aUv");
        glBindAttribLocation(program, 2, "aColor");
        glBindAttribLocation(program, 3, "aClamp");
        glLinkProgram(program);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            Log("WebGlRenderer: the shaders do not link");
            return false;
        }
        uSize = glGetUniformLocation(program, "uSize");
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(0));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(8));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(16));
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(20));
        std::vector<uint16_t> indices(kMaxBatchQuads * 6);
        for (size_t q = 0; q < kMaxBatchQuads; ++q) {
            const uint16_t base = uint16_t(q * 4);
            const uint16_t quad[6] = {base, uint16_t(base + 1), uint16_t(base + 2),
                                      base, uint16_t(base + 2), uint16_t(base + 3)};
            std::memcpy(&indices[q * 6], quad, sizeof quad);
        }
        glGenBuffers(1, &ibo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
        const uint8_t px[4] = {255, 255, 255, 255};
        white = MakeTexture(1, 1, px);
        glGenSamplers(1, &samplerNearest);
        glGenSamplers(1, &samplerLinear);
        for (GLuint s : {samplerNearest, samplerLinear}) {
            const GLint filter = s == samplerNearest ? GL_NEAREST : GL_LINEAR;
            glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, filter);
            glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, filter);
            glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        return true;
    }

    static GLuint MakeTexture(int w, int h, const uint8_t* rgba) {
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return id;
    }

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
        Flush();  // the batch may draw with the old pixels of this texture
        if (t.id && t.width == w && t.height == h) {
            glBindTexture(GL_TEXTURE_2D, t.id);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, scratch.data());
        } else {
            if (t.id) glDeleteTextures(1, &t.id);
            t.id = MakeTexture(w, h, scratch.data());
        }
        t.width = w;
        t.height = h;
        return &t;
    }

    void Flush() {
        if (vertices.empty()) return;
        glBindTexture(GL_TEXTURE_2D, batchTexture);
        glBindSampler(0, batchNearest ? samplerNearest : samplerLinear);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(),
                     GL_STREAM_DRAW);
        glDrawElements(GL_TRIANGLES, GLsizei(vertices.size() / 4 * 6), GL_UNSIGNED_SHORT, nullptr);
        vertices.clear();
    }

    // Four corners (top left, top right, bottom right, bottom left on the screen for an upright
    // quad) with their texture coordinates, into the batch of `texture`.
    void Quad(GLuint texture, bool nearest, const float (&x)[4], const float (&y)[4], const float (&u)[4],
              const float (&v)[4], const std::array<float, 4>& clampTo, uint8_t r, uint8_t g, uint8_t b,
              uint8_t a) {
        if (texture != batchTexture || nearest != batchNearest || vertices.size() >= kMaxBatchQuads * 4) {
            Flush();
            batchTexture = texture;
            batchNearest = nearest;
        }
        for (int i = 0; i < 4; ++i) {
            Vertex vert{x[i], y[i], u[i], v[i], 0, 0, 0, 0, clampTo[0], clampTo[1], clampTo[2], clampTo[3]};
            Tint(vert, r, g, b, a);
            vertices.push_back(vert);
        }
    }

    // Texture coordinates sampling may reach in `src`: its texel centres.
    static std::array<float, 4> Inside(const PixelRect& src, int texW, int texH) {
        return {(float(src.x) + 0.5f) / texW, (float(src.y) + 0.5f) / texH,
                (float(src.x + src.w) - 0.5f) / texW, (float(src.y + src.h) - 0.5f) / texH};
    }

    // A picture's source rectangle on a quad, as the software canvas places it.
    void Picture(GLuint texture, int texW, int texH, PixelRect src, const PixelTransform& m, const Rect& dest,
                 uint8_t r, uint8_t g, uint8_t b, uint8_t a, bool flipX, bool flipY, bool nearest) {
        if (a == 0) return;
        if (m.IsAxisAligned()) {
            PixelRect dst;
            const CanvasImage size{nullptr, texW, texH};
            if (!SdlCanvas::PlaceAligned(size, src, m, dest, nearest, dst)) return;
            if (dst.w == src.w && dst.h == src.h) nearest = true;  // 1:1: texel centres on pixel centres
            const bool mirrorX = m.a<0, mirrorY = m.d> 0;
            float u0 = float(src.x) / texW, u1 = float(src.x + src.w) / texW;
            float v0 = float(src.y) / texH, v1 = float(src.y + src.h) / texH;
            if (flipX != mirrorX) std::swap(u0, u1);
            if (flipY != mirrorY) std::swap(v0, v1);
            const float x0 = float(dst.x), x1 = float(dst.x + dst.w), y0 = float(dst.y),
                        y1 = float(dst.y + dst.h);
            Quad(texture, nearest, {x0, x1, x1, x0}, {y0, y0, y1, y1}, {u0, u1, u1, u0}, {v0, v0, v1, v1},
                 Inside(src, texW, texH), r, g, b, a);
            return;
        }
        const int sx0 = std::max(src.x, 0), sy0 = std::max(src.y, 0);
        const int sx1 = std::min(src.x + src.w, texW), sy1 = std::min(src.y + src.h, texH);
        if (sx1 <= sx0 || sy1 <= sy0) return;
        // Node corners: the picture's top row lies at the quad's top (node y up).
        float u0 = float(sx0) / texW, u1 = float(sx1) / texW, v0 = float(sy0) / texH, v1 = float(sy1) / texH;
        if (flipX) std::swap(u0, u1);
        if (flipY) std::swap(v0, v1);
        const float nx[4] = {dest.GetMinX(), dest.GetMaxX(), dest.GetMaxX(), dest.GetMinX()};
        const float ny[4] = {dest.GetMaxY(), dest.GetMaxY(), dest.GetMinY(), dest.GetMinY()};
        float px[4], py[4];
        for (int i = 0; i < 4; ++i) {
            px[i] = m.ApplyX(nx[i], ny[i]);
            py[i] = m.ApplyY(nx[i], ny[i]);
        }
        Quad(texture, nearest, px, py, {u0, u1, u1, u0}, {v0, v0, v1, v1},
             Inside(PixelRect{sx0, sy0, sx1 - sx0, sy1 - sy0}, texW, texH), r, g, b, a);
    }

    void DrawQuad(const DrawCommand& cmd) {
        if (!cmd.texture || cmd.color.a == 0) return;
        const PixelRect src = SdlCanvasLayout::SourcePixels(cmd);
        if (src.w <= 0 || src.h <= 0) return;
        const GpuTexture* t = Prepare(cmd.texture);
        if (!t) return;
        Picture(t->id, t->width, t->height, src, letterbox.ToPixels(cmd.transform), cmd.dest, cmd.color.r,
                cmd.color.g, cmd.color.b, cmd.color.a, cmd.flipX, cmd.flipY, cmd.texture->IsAliased());
    }

    void DrawSolid(const DrawCommand& cmd) {
        if (cmd.color.a == 0) return;
        const PixelTransform m = letterbox.ToPixels(cmd.transform);
        PixelRect dst;
        if (SdlCanvas::PlaceAligned(m, cmd.dest, dst)) {
            if (dst.w <= 0 || dst.h <= 0) return;
            const float x0 = float(dst.x), x1 = float(dst.x + dst.w), y0 = float(dst.y),
                        y1 = float(dst.y + dst.h);
            Quad(white, true, {x0, x1, x1, x0}, {y0, y0, y1, y1}, {0, 1, 1, 0}, {0, 0, 1, 1},
                 std::array<float, 4>{0, 0, 1, 1}, cmd.color.r, cmd.color.g, cmd.color.b, cmd.color.a);
            return;
        }
        const Rect& d = cmd.dest;
        const float nx[4] = {d.GetMinX(), d.GetMaxX(), d.GetMaxX(), d.GetMinX()};
        const float ny[4] = {d.GetMaxY(), d.GetMaxY(), d.GetMinY(), d.GetMinY()};
        float px[4], py[4];
        for (int i = 0; i < 4; ++i) {
            px[i] = m.ApplyX(nx[i], ny[i]);
            py[i] = m.ApplyY(nx[i], ny[i]);
        }
        Quad(white, true, px, py, {0, 1, 1, 0}, {0, 0, 1, 1}, std::array<float, 4>{0, 0, 1, 1}, cmd.color.r,
             cmd.color.g, cmd.color.b, cmd.color.a);
    }

    void DrawLabel(const DrawCommand& cmd) {
        const PixelTransform m = letterbox.ToPixels(cmd.transform);
        Rect box;
        const WebLabelCache::Entry* entry = labels.Get(cmd, m, frame, box);
        if (!entry) return;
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
            t.id = MakeTexture(entry->width, entry->height, scratch.data());
        }
        t.lastUsed = frame;
        Picture(t.id, entry->width, entry->height, PixelRect{0, 0, entry->width, entry->height}, m, box, 255,
                255, 255, cmd.color.a, false, false, false);
    }

    void SweepLabels() {
        labels.Sweep(frame);
        for (auto it = labelTextures.begin(); it != labelTextures.end();) {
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
    if (!renderer->m_state->Init()) return nullptr;
    return renderer;
}

WebGlRenderer::~WebGlRenderer() {
    State& s = *m_state;
    for (auto& t : s.textures)
        if (t.second.id) glDeleteTextures(1, &t.second.id);
    s.ForgetLabels();
    if (s.white) glDeleteTextures(1, &s.white);
    glDeleteSamplers(1, &s.samplerNearest);
    glDeleteSamplers(1, &s.samplerLinear);
    glDeleteBuffers(1, &s.vbo);
    glDeleteBuffers(1, &s.ibo);
    glDeleteVertexArrays(1, &s.vao);
    glDeleteProgram(s.program);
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
    glViewport(0, 0, outW, outH);
    // What lies under the last full-screen opaque command is not drawn, nor cleared: only the
    // black bars around the design area are, and the design area's background when it shows.
    bool covered = false;
    const size_t first = FirstVisibleCommand(list, s.letterbox, s.opacity, covered);
    glEnable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    // GL's scissor has its origin at the bottom left.
    const auto clearRect = [outH](int x, int y, int w, int h) {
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
    glUseProgram(s.program);
    glUniform2f(s.uSize, float(outW), float(outH));
    glBindVertexArray(s.vao);
    glBindBuffer(GL_ARRAY_BUFFER, s.vbo);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    s.batchTexture = 0;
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
    s.Flush();
    if (s.frame % 60 == 0) s.SweepLabels();
    const double drawn = emscripten_get_now();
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
    m_state->drawing = true;
    Render(Director::Get().BuildDrawList());
    m_state->drawing = drawing;
    Image image;
    return ReadPixels(image) && image.SaveToPng(pngPath);
}

void WebGlRenderer::OnTextureDestroyed(Texture& texture) {
    auto it = m_state->textures.find(&texture);
    if (it == m_state->textures.end()) {
        m_state->opacity.Forget(texture);
        return;
    }
    m_state->Flush();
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
