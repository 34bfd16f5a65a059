/*
 * Turns pictures and plain fills into quads in output pixels and draws them in batches through one
 * shader program. Picture and Solid work out four corners and hand them to Quad, which appends
 * four vertices and calls Flush when the texture or filter changes or the batch is full. Init must
 * succeed first; Begin then sets the GL state Flush relies on. The caller must Flush after the
 * last quad, or what is still gathered stays undrawn.
 */
#include "engine/web/WebGlBatcher.h"

#include <algorithm>
#include <cstring>

#include "engine/base/Log.h"

namespace eng {

namespace {

// Quads per draw call at most (16-bit indices).
constexpr size_t kMaxBatchQuads = 16384 / 4;

// Maps output pixels with y down to clip space with y up. With uSize 800 x 600, (0, 0) becomes
// (-1, 1) and (800, 600) becomes (1, -1).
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

// The clamp runs for each fragment, after interpolation. Texel and vertex colour are both
// premultiplied, so their product is too, as the blend set in Begin expects.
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

// Tint and opacity as the vertex colour that multiplies a premultiplied texel.
void Tint(WebGlBatcher::Vertex& v, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // Adding 127 rounds to nearest: 200 at alpha 130 gives 26127 / 255 = 102, where plain division
    // gives 101. Alpha stays unscaled, since the shader multiplies the texel's alpha by it.
    v.r = uint8_t((r * a + 127) / 255);
    v.g = uint8_t((g * a + 127) / 255);
    v.b = uint8_t((b * a + 127) / 255);
    v.a = a;
}

}  // namespace

bool WebGlBatcher::Init() {
    GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader), fs = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
    if (!vs || !fs) return false;
    m_program = glCreateProgram();
    glAttachShader(m_program, vs);
    glAttachShader(m_program, fs);
    // Bound locations take effect at link time, so this comes first. They must match the attribute
    // indices used below.
    glBindAttribLocation(m_program, 0, "aPos");
    glBindAttribLocation(m_program, 1, "aUv");
    glBindAttribLocation(m_program, 2, "aColor");
    glBindAttribLocation(m_program, 3, "aClamp");
    glLinkProgram(m_program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(m_program, GL_LINK_STATUS, &ok);
    if (!ok) {
        Log("WebGlBatcher: the shaders do not link");
        return false;
    }
    m_uSize = glGetUniformLocation(m_program, "uSize");
    // The vertex array records the attribute layout and the index buffer bound below, so Begin
    // restores both by binding it.
    glGenVertexArrays(1, &m_vao);
    glBindVertexArray(m_vao);
    glGenBuffers(1, &m_vbo);
    glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
    glEnableVertexAttribArray(0);
    // Offsets and stride follow Vertex: position at 0, texture coordinates at 8, colour at 16,
    // clamp at 20, 36 bytes in all. Change them together.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(WebGlBatcher::Vertex), reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(WebGlBatcher::Vertex), reinterpret_cast<void*>(8));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(WebGlBatcher::Vertex),
                          reinterpret_cast<void*>(16));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, sizeof(WebGlBatcher::Vertex),
                          reinterpret_cast<void*>(20));
    // The index pattern is the same for any batch, so it is built once at full size: quad 0 uses
    // 0,1,2 and 0,2,3, quad 1 uses 4,5,6 and 4,6,7. The last quad ends at index 16383, which fits
    // 16 bits.
    std::vector<uint16_t> indices(kMaxBatchQuads * 6);
    for (size_t q = 0; q < kMaxBatchQuads; ++q) {
        const uint16_t base = uint16_t(q * 4);
        const uint16_t quad[6] = {base, uint16_t(base + 1), uint16_t(base + 2),
                                  base, uint16_t(base + 2), uint16_t(base + 3)};
        std::memcpy(&indices[q * 6], quad, sizeof quad);
    }
    glGenBuffers(1, &m_ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
    const uint8_t px[4] = {255, 255, 255, 255};
    m_white = MakeTexture(1, 1, px);
    // Samplers override a texture's own filter, so one texture can be drawn either way.
    // MakeTexture sets no filter, and GL's default expects mipmaps these textures lack, so drawing
    // needs a sampler bound.
    glGenSamplers(1, &m_samplerNearest);
    glGenSamplers(1, &m_samplerLinear);
    for (GLuint s : {m_samplerNearest, m_samplerLinear}) {
        const GLint filter = s == m_samplerNearest ? GL_NEAREST : GL_LINEAR;
        glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, filter);
        glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, filter);
        glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    return true;
}

// GL ignores the name 0 in these calls, so this also works after an Init that stopped early.
WebGlBatcher::~WebGlBatcher() {
    if (m_white) glDeleteTextures(1, &m_white);
    glDeleteSamplers(1, &m_samplerNearest);
    glDeleteSamplers(1, &m_samplerLinear);
    glDeleteBuffers(1, &m_vbo);
    glDeleteBuffers(1, &m_ibo);
    glDeleteVertexArrays(1, &m_vao);
    glDeleteProgram(m_program);
}

GLuint WebGlBatcher::MakeTexture(int w, int h, const uint8_t* rgba) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return id;
}

void WebGlBatcher::Begin(int outW, int outH) {
    glUseProgram(m_program);
    glUniform2f(m_uSize, float(outW), float(outH));
    glBindVertexArray(m_vao);
    glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // No real texture is 0, so the frame's first quad sets its own texture and filter. Earlier
    // quads must be flushed by now.
    m_batchTexture = 0;
}

void WebGlBatcher::Flush() {
    if (m_vertices.empty()) return;
    glBindTexture(GL_TEXTURE_2D, m_batchTexture);
    glBindSampler(0, m_batchNearest ? m_samplerNearest : m_samplerLinear);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_vertices.size() * sizeof(WebGlBatcher::Vertex)),
                 m_vertices.data(), GL_STREAM_DRAW);
    glDrawElements(GL_TRIANGLES, GLsizei(m_vertices.size() / 4 * 6), GL_UNSIGNED_SHORT, nullptr);
    m_vertices.clear();
}

void WebGlBatcher::Quad(GLuint texture, bool nearest, const float (&x)[4], const float (&y)[4],
                        const float (&u)[4], const float (&v)[4], const std::array<float, 4>& clampTo,
                        uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // Quads are not reordered, so a change of texture ends the batch and later quads still cover
    // earlier ones. The size test keeps a batch within the 16384 vertices the index buffer covers.
    if (texture != m_batchTexture || nearest != m_batchNearest || m_vertices.size() >= kMaxBatchQuads * 4) {
        Flush();
        m_batchTexture = texture;
        m_batchNearest = nearest;
    }
    for (int i = 0; i < 4; ++i) {
        Vertex vert{x[i], y[i], u[i], v[i], 0, 0, 0, 0, clampTo[0], clampTo[1], clampTo[2], clampTo[3]};
        Tint(vert, r, g, b, a);
        m_vertices.push_back(vert);
    }
}

std::array<float, 4> WebGlBatcher::Inside(const PixelRect& src, int texW, int texH) {
    // For x = 10 and w = 20 in a texture 100 wide the range is 0.105 to 0.295. A piece one pixel
    // wide gets the same value at both ends.
    return {(float(src.x) + 0.5f) / texW, (float(src.y) + 0.5f) / texH, (float(src.x + src.w) - 0.5f) / texW,
            (float(src.y + src.h) - 0.5f) / texH};
}

void WebGlBatcher::Picture(GLuint texture, int texW, int texH, PixelRect src, const PixelTransform& m,
                           const Rect& dest, uint8_t r, uint8_t g, uint8_t b, uint8_t a, bool flipX,
                           bool flipY, bool nearest) {
    if (a == 0) return;
    if (m.IsAxisAligned()) {
        PixelRect dst;
        const CanvasImage size{nullptr, texW, texH};
        if (!SdlCanvas::PlaceAligned(size, src, m, dest, nearest, dst)) return;
        if (dst.w == src.w && dst.h == src.h) nearest = true;  // 1:1: texel centres on pixel centres
        // Node y points up and output y down, so an upright picture has a negative d. The placed
        // rectangle carries no direction, so mirroring swaps texture coordinates instead; a flip
        // and a mirror on one axis cancel out.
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
    // Not axis-aligned: the source is trimmed to the texture, so x = -2 with w = 10 becomes 0 to
    // 8.
    const int sx0 = std::max(src.x, 0), sy0 = std::max(src.y, 0);
    const int sx1 = std::min(src.x + src.w, texW), sy1 = std::min(src.y + src.h, texH);
    if (sx1 <= sx0 || sy1 <= sy0) return;
    // Node corners: the picture's top row lies at the quad's top (node y up).
    float u0 = float(sx0) / texW, u1 = float(sx1) / texW, v0 = float(sy0) / texH, v1 = float(sy1) / texH;
    // The flags alone decide here, as a mirroring transform already moves the corners themselves.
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

void WebGlBatcher::Solid(const PixelTransform& m, const Rect& d, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    if (a == 0) return;
    PixelRect dst;
    // An axis-aligned fill uses the whole-pixel rectangle; otherwise each corner is transformed on
    // its own and stays unsnapped.
    if (SdlCanvas::PlaceAligned(m, d, dst)) {
        if (dst.w <= 0 || dst.h <= 0) return;
        const float x0 = float(dst.x), x1 = float(dst.x + dst.w), y0 = float(dst.y),
                    y1 = float(dst.y + dst.h);
        Quad(m_white, true, {x0, x1, x1, x0}, {y0, y0, y1, y1}, {0, 1, 1, 0}, {0, 0, 1, 1},
             std::array<float, 4>{0, 0, 1, 1}, r, g, b, a);
        return;
    }
    const float nx[4] = {d.GetMinX(), d.GetMaxX(), d.GetMaxX(), d.GetMinX()};
    const float ny[4] = {d.GetMaxY(), d.GetMaxY(), d.GetMinY(), d.GetMinY()};
    float px[4], py[4];
    for (int i = 0; i < 4; ++i) {
        px[i] = m.ApplyX(nx[i], ny[i]);
        py[i] = m.ApplyY(nx[i], ny[i]);
    }
    Quad(m_white, true, px, py, {0, 1, 1, 0}, {0, 0, 1, 1}, std::array<float, 4>{0, 0, 1, 1}, r, g, b, a);
}

}  // namespace eng
