// WebGlBatcher: the WebGL renderer's drawing part: one shader program, one vertex buffer and the
// quads of a frame gathered into batches that share a texture and a filter, each drawn with one
// call. Pictures and fills land on the pixels the software canvas gives them (axis-aligned quads
// snapped to whole pixels, 1:1 copies sampled nearest, sampling kept inside a sheet's piece).
// Owned by WebGlRenderer; its GL context must be current. Main thread only.
#pragma once

#include <GLES3/gl3.h>

#include <array>
#include <cstdint>
#include <vector>

#include "engine/base/Rect.h"
#include "engine/gfx/SdlCanvas.h"

namespace eng {

class WebGlBatcher {
public:
    struct Vertex {
        float x, y;  // output pixels, y down
        float u, v;  // texture pixels / size
        uint8_t r, g, b, a;
        // Where sampling stays: the source rectangle less half a texel, so filtering never reads
        // the pixels around a piece of a sheet (the software canvas samples inside the piece only).
        float u0, v0, u1, v1;
    };

    WebGlBatcher() = default;
    ~WebGlBatcher();
    WebGlBatcher(const WebGlBatcher&) = delete;
    WebGlBatcher& operator=(const WebGlBatcher&) = delete;

    // Compiles the shaders and makes the buffers; false when the context cannot.
    bool Init();
    // A texture of premultiplied RGBA bytes, w x h.
    static GLuint MakeTexture(int w, int h, const uint8_t* rgba);
    // Starts a frame's drawing into an output of outW x outH pixels.
    void Begin(int outW, int outH);
    // `src` of a texW x texH texture on `dest` (node units) placed by `m`, tinted and faded.
    void Picture(GLuint texture, int texW, int texH, PixelRect src, const PixelTransform& m, const Rect& dest,
                 uint8_t r, uint8_t g, uint8_t b, uint8_t a, bool flipX, bool flipY, bool nearest);
    // A coloured rectangle `dest` placed by `m`.
    void Solid(const PixelTransform& m, const Rect& dest, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    // Draws what is gathered (before a texture changes, and at the end of the frame).
    void Flush();

private:
    // Four corners (top left, top right, bottom right, bottom left on the screen for an upright
    // quad) with their texture coordinates, into the batch of `texture`.
    void Quad(GLuint texture, bool nearest, const float (&x)[4], const float (&y)[4], const float (&u)[4],
              const float (&v)[4], const std::array<float, 4>& clampTo, uint8_t r, uint8_t g, uint8_t b,
              uint8_t a);
    // Texture coordinates sampling may reach in `src`: its texel centres.
    static std::array<float, 4> Inside(const PixelRect& src, int texW, int texH);

    GLuint m_program = 0, m_vao = 0, m_vbo = 0, m_ibo = 0, m_white = 0;
    GLuint m_samplerNearest = 0, m_samplerLinear = 0;
    GLint m_uSize = -1;
    std::vector<Vertex> m_vertices;
    GLuint m_batchTexture = 0;
    bool m_batchNearest = false;
};

}  // namespace eng
