// SdlCanvas: the SDL backend's own software drawing. It draws quads of premultiplied ARGB images
// (nearest or bilinear, flipped, tinted, faded, turned) and coloured rectangles straight into an
// ARGB8888 SDL_Surface it owns, row by row over the covered pixels only, clipped to one rectangle.
// It stands in for SDL's generic software blits, which resample, modulate and rotate per call.
// The enlarged, tinted rows of nearest-sampled quads are kept from frame to frame (known by the
// picture's generation, or checked against a copy of its source texels), so a sprite drawn again
// is copied row by row; a turned nearest quad of a picture with a generation drawn again unmoved
// has its tinted pixels kept the same way. Blends go four pixels at a time (SSE2 on the desktop,
// SIMD128 in the web build). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/Rect.h"

struct SDL_Surface;

namespace eng {

// Node space to output pixels (origin top left, y down): x' = a x + c y + tx, y' = b x + d y + ty.
struct PixelTransform {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    float ApplyX(float x, float y) const { return a * x + c * y + tx; }
    float ApplyY(float x, float y) const { return b * x + d * y + ty; }
    bool IsAxisAligned() const;
    // A quarter turn: node x runs along the pixel y axis and node y along pixel x.
    bool IsQuarterTurn() const;
    // Output pixels per node unit (geometric mean of the two axes).
    float PixelScale() const;
};

// Pixels of one picture as premultiplied ARGB words (alpha in the top byte), top row first.
struct CanvasImage {
    const uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    // A number the picture's owner takes from NewPictureGeneration each time it writes the pixels,
    // so kept rows made from them are known by it; 0 (unknown): they are compared texel by texel.
    uint64_t generation = 0;
};

// A generation no picture has had before (never 0).
uint64_t NewPictureGeneration();

// A straight RGBA colour as one premultiplied ARGB word.
uint32_t PremultiplyRgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// Integer pixel rectangle.
struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
};

struct ScaledRowsEntry;
struct TurnedQuadEntry;

// floor(v + 0.5): how quad corners land on pixel edges everywhere in the backend.
inline int RoundToPixel(float v) {
    // Far outside any surface either way (and NaN) stays a number every size sum can hold.
    constexpr float kFar = float(1 << 29);
    if (!(v > -kFar)) return -(1 << 29);
    if (v > kFar) return 1 << 29;
    // floor of the sum, without a library call: truncation, one lower for negative fractions.
    const float t = v + 0.5f;
    const int i = int(t);
    return float(i) > t ? i - 1 : i;
}

class SdlCanvas {
public:
    SdlCanvas();
    ~SdlCanvas();
    SdlCanvas(const SdlCanvas&) = delete;
    SdlCanvas& operator=(const SdlCanvas&) = delete;

    // (Re)makes the surface; false (and no surface) when SDL cannot.
    bool Resize(int width, int height);
    SDL_Surface* GetSurface() const { return m_surface; }
    int GetWidth() const;
    int GetHeight() const;

    // Drawing is limited to this rectangle (cut to the surface).
    void SetClip(const PixelRect& clip);
    void ClearClip();

    // Fills with an opaque colour (0xAARRGGBB, alpha ignored), ignoring the clip.
    void Clear(uint32_t rgb);
    // The same outside `keep` only.
    void ClearAround(const PixelRect& keep, uint32_t rgb);
    // A rectangle of a straight RGBA colour, blended by its alpha.
    void FillRect(const PixelRect& rect, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    // The rectangle `dest` of node space through `m`, filled with a straight RGBA colour.
    void FillQuad(const PixelTransform& m, const Rect& dest, uint8_t r, uint8_t g, uint8_t b, uint8_t a);

    // The part `src` of the image drawn onto the rectangle `dest` of node space through `m`: the
    // top row of `src` at dest's maxY, its left column at minX (the other ends when flipped).
    // `color` (straight RGBA) multiplies every texel. Axis-aligned quads cover the pixels
    // between their rounded corners; others every pixel whose centre lies inside.
    void DrawImage(const CanvasImage& image, const PixelRect& src, const PixelTransform& m, const Rect& dest,
                   uint8_t r, uint8_t g, uint8_t b, uint8_t a, bool flipX, bool flipY, bool nearest);

    // Where DrawImage puts an axis-aligned quad: false when `m` turns it or it covers nothing.
    // `src` comes back cut to the picture.
    static bool PlaceAligned(const CanvasImage& image, PixelRect& src, const PixelTransform& m,
                             const Rect& dest, bool nearest, PixelRect& dst);
    // Where FillQuad puts an axis-aligned rectangle: false when `m` turns it.
    static bool PlaceAligned(const PixelTransform& m, const Rect& dest, PixelRect& dst);
    // Every pixel of `src` has full alpha.
    static bool IsOpaque(const CanvasImage& image, const PixelRect& src);
    const PixelRect& GetClip() const { return m_clip; }

    // The surface's pixels as straight RGBA bytes with opaque alpha, top row first.
    void ReadRgba(std::vector<uint8_t>& out) const;

private:
    struct Tint;
    struct RowCache;
    struct TurnedCache;
    // Fills m_columns2 / m_runLengths with the column runs of target pixels [x0, x1).
    size_t ColumnRuns(const PixelRect& src, const PixelRect& dst, bool mirrorX, int x0, int x1);
    // The quad's source rows enlarged to dst's width and tinted, kept; null when too large.
    ScaledRowsEntry* ScaledRows(const CanvasImage& image, const PixelRect& src, const PixelRect& dst,
                                bool mirrorX, const Tint& tint);
    void DrawAligned(const CanvasImage& image, const PixelRect& src, const PixelRect& dst, bool mirrorX,
                     bool mirrorY, const Tint& tint, bool nearest);
    void DrawTurned(const CanvasImage& image, const PixelRect& src, const PixelTransform& m, const Rect& dest,
                    const Tint& tint, bool flipX, bool flipY, bool nearest);
    // The turned quad's kept pixels; null when it is not kept (yet).
    TurnedQuadEntry* KeptTurned(const CanvasImage& image, const PixelRect& src, const PixelTransform& m,
                                const Rect& dest, const Tint& tint, bool flipX, bool flipY);
    template <bool Nearest, int Kind>
    void TurnedSpans(const CanvasImage& image, const PixelRect& src, const PixelTransform& m,
                     const Rect& dest, const Tint& tint, bool flipX, bool flipY);

    SDL_Surface* m_surface = nullptr;
    PixelRect m_clip;
    // Per-quad lookup tables, kept to avoid allocating each call.
    std::vector<int> m_columns;
    std::vector<int> m_columns2;
    std::vector<uint16_t> m_weights;
    std::vector<int> m_runLengths;
    std::vector<uint32_t> m_scaled;  // one texture row enlarged to the quad's width
    std::vector<int> m_spans;        // its opaque, translucent and clear spans
    std::unique_ptr<RowCache> m_rowCache;
    std::unique_ptr<TurnedCache> m_turnedCache;
};

}  // namespace eng
