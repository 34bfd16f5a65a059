#include "engine/gfx/SdlCanvas.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#define DH_CANVAS_SSE2 1
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#define DH_CANVAS_WASM 1
#endif

#include "engine/base/Log.h"

namespace eng {

namespace {

enum TintKind { kTintNone, kTintAlpha, kTintFull };

// x / 255 rounded to nearest, exact for every x up to 255 * 255.
inline uint32_t Div255(uint32_t x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// Every channel of a packed word times k / 255 (two channels per multiply).
inline uint32_t ScaleLanes(uint32_t p, uint32_t k) {
    uint32_t rb = (p & 0x00FF00FFu) * k + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t ag = ((p >> 8) & 0x00FF00FFu) * k + 0x00800080u;
    ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    return rb | ag;
}

// a + (b - a) * f / 256 per channel.
inline uint32_t Lerp(uint32_t a, uint32_t b, uint32_t f) {
    const uint32_t g = 256 - f;
    const uint32_t rb = (((a & 0x00FF00FFu) * g + (b & 0x00FF00FFu) * f) >> 8) & 0x00FF00FFu;
    const uint32_t ag = (((a >> 8) & 0x00FF00FFu) * g + ((b >> 8) & 0x00FF00FFu) * f) & 0xFF00FF00u;
    return rb | ag;
}

// A premultiplied source word over the opaque target pixel.
inline void Put(uint32_t* d, uint32_t s) {
    const uint32_t a = s >> 24;
    if (a == 255)
        *d = s;
    else if (a != 0)
        *d = s + ScaleLanes(*d, 255 - a);
}

// Four pixels at a time, as 16-bit lanes: every sum is the scalar one (Div255 of the product per
// channel, then a 32-bit add per pixel), so the words come out the same as Put and Tint::Apply
// give, pixel for pixel.
#if defined(DH_CANVAS_SSE2)
using Quad = __m128i;
inline Quad Load4(const uint32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store4(uint32_t* p, Quad v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
// Div255(x * k) in each 16-bit lane (x, k <= 255): with t = x k + 128 (below 2^16),
// (t + (t >> 8)) >> 8 is (257 t) >> 16, the high half of one unsigned multiply.
inline Quad MulDiv255(Quad x, Quad k) {
    const Quad t = _mm_add_epi16(_mm_mullo_epi16(x, k), _mm_set1_epi16(128));
    return _mm_mulhi_epu16(t, _mm_set1_epi16(257));
}
// Every channel of the four words times its lane of k (8 lanes: two pixels' channels).
inline Quad Scale4(Quad p, Quad kLo, Quad kHi) {
    const Quad zero = _mm_setzero_si128();
    return _mm_packus_epi16(MulDiv255(_mm_unpacklo_epi8(p, zero), kLo),
                            MulDiv255(_mm_unpackhi_epi8(p, zero), kHi));
}
// Four premultiplied source words over four target pixels.
inline Quad Over4(Quad d, Quad s) {
    const Quad a = _mm_srli_epi32(s, 24);
    const Quad k = _mm_sub_epi32(_mm_set1_epi32(255), a);
    const Quad k2 = _mm_or_si128(k, _mm_slli_epi32(k, 16));
    const Quad blended = _mm_add_epi32(s, Scale4(d, _mm_unpacklo_epi32(k2, k2), _mm_unpackhi_epi32(k2, k2)));
    // A clear texel leaves the pixel as it is.
    const Quad clear = _mm_cmpeq_epi32(a, _mm_setzero_si128());
    return _mm_or_si128(_mm_and_si128(clear, d), _mm_andnot_si128(clear, blended));
}
inline Quad Lanes16(uint32_t b, uint32_t g, uint32_t r, uint32_t a) {
    return _mm_set_epi16(short(a), short(r), short(g), short(b), short(a), short(r), short(g), short(b));
}
#elif defined(DH_CANVAS_WASM)
using Quad = v128_t;
inline Quad Load4(const uint32_t* p) {
    return wasm_v128_load(p);
}
inline void Store4(uint32_t* p, Quad v) {
    wasm_v128_store(p, v);
}
inline Quad MulDiv255(Quad x, Quad k) {
    const Quad t = wasm_i16x8_add(wasm_i16x8_mul(x, k), wasm_i16x8_splat(128));
    return wasm_u16x8_shr(wasm_i16x8_add(t, wasm_u16x8_shr(t, 8)), 8);
}
inline Quad Scale4(Quad p, Quad kLo, Quad kHi) {
    return wasm_u8x16_narrow_i16x8(MulDiv255(wasm_u16x8_extend_low_u8x16(p), kLo),
                                   MulDiv255(wasm_u16x8_extend_high_u8x16(p), kHi));
}
inline Quad Over4(Quad d, Quad s) {
    const Quad a = wasm_u32x4_shr(s, 24);
    const Quad k = wasm_i32x4_sub(wasm_i32x4_splat(255), a);
    const Quad k2 = wasm_v128_or(k, wasm_i32x4_shl(k, 16));
    const Quad blended = wasm_i32x4_add(
        s, Scale4(d, wasm_i32x4_shuffle(k2, k2, 0, 0, 1, 1), wasm_i32x4_shuffle(k2, k2, 2, 2, 3, 3)));
    const Quad clear = wasm_i32x4_eq(a, wasm_i32x4_splat(0));
    return wasm_v128_bitselect(d, blended, clear);
}
inline Quad Lanes16(uint32_t b, uint32_t g, uint32_t r, uint32_t a) {
    return wasm_i16x8_make(short(b), short(g), short(r), short(a), short(b), short(g), short(r), short(a));
}
#endif

#if defined(DH_CANVAS_SSE2)
inline Quad Set4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return _mm_set_epi32(int(d), int(c), int(b), int(a));
}
inline Quad Splat4(uint32_t v) {
    return _mm_set1_epi32(int(v));
}
inline Quad Add4(Quad a, Quad b) {
    return _mm_add_epi32(a, b);
}
// Per 32-bit lane: its low 16-bit half times the low half of k plus the high halves' product.
inline Quad MulAddHalves(Quad x, Quad k) {
    return _mm_madd_epi16(x, k);
}
// Lane by lane, x >> 16 in the low half and y's high half kept.
inline Quad JoinHalves(Quad x, Quad y) {
    return _mm_or_si128(_mm_srli_epi32(x, 16), _mm_and_si128(y, _mm_set1_epi32(int(0xFFFF0000u))));
}
inline int Lane(Quad v, int i) {
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    return lanes[i];
}
// Every alpha of the four words is 0 / 255.
inline bool AllClear(Quad t) {
    const Quad a = _mm_srli_epi32(t, 24);
    return _mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128())) == 0xFFFF;
}
inline bool AllOpaque(Quad t) {
    const Quad a = _mm_srli_epi32(t, 24);
    return _mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_set1_epi32(255))) == 0xFFFF;
}
#elif defined(DH_CANVAS_WASM)
inline Quad Set4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return wasm_u32x4_make(a, b, c, d);
}
inline Quad Splat4(uint32_t v) {
    return wasm_i32x4_splat(int(v));
}
inline Quad Add4(Quad a, Quad b) {
    return wasm_i32x4_add(a, b);
}
inline Quad MulAddHalves(Quad x, Quad k) {
    return wasm_i32x4_dot_i16x8(x, k);
}
inline Quad JoinHalves(Quad x, Quad y) {
    return wasm_v128_or(wasm_u32x4_shr(x, 16), wasm_v128_and(y, wasm_i32x4_splat(int(0xFFFF0000u))));
}
inline int Lane(Quad v, int i) {
    switch (i) {
        case 0:
            return wasm_i32x4_extract_lane(v, 0);
        case 1:
            return wasm_i32x4_extract_lane(v, 1);
        case 2:
            return wasm_i32x4_extract_lane(v, 2);
        default:
            return wasm_i32x4_extract_lane(v, 3);
    }
}
inline bool AllClear(Quad t) {
    return !wasm_v128_any_true(wasm_u32x4_shr(t, 24));
}
inline bool AllOpaque(Quad t) {
    return wasm_i32x4_all_true(wasm_i32x4_eq(wasm_u32x4_shr(t, 24), wasm_i32x4_splat(255)));
}
#endif

// The texels at the n points (u, v) + i (du, dv), 16.16 fixed point, all inside `src` of the
// picture, tinted and blended over the n target pixels from d on.
template <int Kind, class Tint>
inline void BlendTexelsAlong(uint32_t* d, int n, const uint32_t* pixels, size_t stride, const PixelRect& src,
                             int64_t u, int64_t v, int64_t du, int64_t dv, const Tint& tint) {
    int i = 0;
#if defined(DH_CANVAS_SSE2) || defined(DH_CANVAS_WASM)
    // Four at a time, the indices as row * stride + column in one multiply-add of 16-bit halves:
    // coordinates counted from the rectangle's corner, held in 32 bits while they fit.
    const int64_t ur = u - (int64_t(src.x) << 16), vr = v - (int64_t(src.y) << 16);
    constexpr int64_t kFits = int64_t(1) << 29;
    if (n >= 4 && stride < 32768 && src.w < 32768 && src.h < 32768 && du > -kFits / 4 && du < kFits / 4 &&
        dv > -kFits / 4 && dv < kFits / 4) {
        const uint32_t* base = pixels + size_t(src.y) * stride + size_t(src.x);
        Quad U = Add4(Splat4(uint32_t(ur)), Set4(0, uint32_t(du), uint32_t(2 * du), uint32_t(3 * du)));
        Quad V = Add4(Splat4(uint32_t(vr)), Set4(0, uint32_t(dv), uint32_t(2 * dv), uint32_t(3 * dv)));
        const Quad stepU = Splat4(uint32_t(4 * du)), stepV = Splat4(uint32_t(4 * dv));
        const Quad scale = Splat4(1 | (uint32_t(stride) << 16));
        const Quad k = tint.Lanes();
        // Opaque texels come out of any tint with its alpha: they cover with one factor.
        const Quad fade = Lanes16(255 - tint.a, 255 - tint.a, 255 - tint.a, 255 - tint.a);
        for (; i + 4 <= n; i += 4) {
            const Quad index = MulAddHalves(JoinHalves(U, V), scale);
            U = Add4(U, stepU);
            V = Add4(V, stepV);
            Quad t =
                Set4(base[Lane(index, 0)], base[Lane(index, 1)], base[Lane(index, 2)], base[Lane(index, 3)]);
            // Clear texels leave the pixels as they are; opaque ones untinted replace them.
            if (AllClear(t)) continue;
            if (AllOpaque(t)) {
                if (Kind == kTintNone)
                    Store4(d + i, t);
                else
                    Store4(d + i, Add4(Scale4(t, k, k), Scale4(Load4(d + i), fade, fade)));
                continue;
            }
            if (Kind != kTintNone) t = Scale4(t, k, k);
            Store4(d + i, Over4(Load4(d + i), t));
        }
        u += du * i;
        v += dv * i;
    }
#else
    (void)src;  // the scalar steps need no corner
#endif
    for (; i < n; ++i, u += du, v += dv)
        Put(d + i, tint.template Apply<Kind>(pixels[size_t(v >> 16) * stride + size_t(u >> 16)]));
}

// n premultiplied source words over n target pixels (clear ones leave the pixel alone).
inline void BlendPixels(uint32_t* d, const uint32_t* s, int n) {
    int i = 0;
#if defined(DH_CANVAS_SSE2) || defined(DH_CANVAS_WASM)
    for (; i + 4 <= n; i += 4) Store4(d + i, Over4(Load4(d + i), Load4(s + i)));
#endif
    for (; i < n; ++i) Put(d + i, s[i]);
}

// Blends one premultiplied source word (alpha neither 0 nor 255) over n opaque target pixels,
// two pixels per 64-bit step; the same sums as Put, lane by lane (no lane carries into the next).
inline void BlendSpan(uint32_t* d, int n, uint32_t s) {
    const uint64_t k = 255 - (s >> 24);
    int i = 0;
#if defined(DH_CANVAS_SSE2) || defined(DH_CANVAS_WASM)
    const uint32_t k32 = uint32_t(k);
    const Quad kLanes = Lanes16(k32, k32, k32, k32);
#if defined(DH_CANVAS_SSE2)
    const Quad s4 = _mm_set1_epi32(int(s));
    for (; i + 4 <= n; i += 4) Store4(d + i, _mm_add_epi32(s4, Scale4(Load4(d + i), kLanes, kLanes)));
#else
    const Quad s4 = wasm_i32x4_splat(int(s));
    for (; i + 4 <= n; i += 4) Store4(d + i, wasm_i32x4_add(s4, Scale4(Load4(d + i), kLanes, kLanes)));
#endif
#endif
    const uint64_t s2 = uint64_t(s) << 32 | s;
    constexpr uint64_t kLanes64 = 0x00FF00FF00FF00FFull, kHalf = 0x0080008000800080ull;
    for (; i + 2 <= n; i += 2) {
        uint64_t p;
        std::memcpy(&p, d + i, 8);
        uint64_t rb = (p & kLanes64) * k + kHalf;
        rb = ((rb + ((rb >> 8) & kLanes64)) >> 8) & kLanes64;
        uint64_t ag = ((p >> 8) & kLanes64) * k + kHalf;
        ag = (ag + ((ag >> 8) & kLanes64)) & (kLanes64 << 8);
        p = s2 + (rb | ag);
        std::memcpy(d + i, &p, 8);
    }
    if (i < n) d[i] = s + ScaleLanes(d[i], uint32_t(k));
}

// n pixels set to one word, two per store: runs are short (a texel enlarged a few times).
inline void FillRun(uint32_t* d, int n, uint32_t t) {
    const uint64_t t2 = uint64_t(t) << 32 | t;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        std::memcpy(d + i, &t2, 8);
        std::memcpy(d + i + 2, &t2, 8);
    }
    if (i + 2 <= n) {
        std::memcpy(d + i, &t2, 8);
        i += 2;
    }
    if (i < n) d[i] = t;
}

inline uint32_t* Row(SDL_Surface* s, int y) {
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + size_t(y) * size_t(s->pitch));
}

// floor(n / d) for d > 0.
inline long FloorDiv(long n, long d) {
    return n >= 0 ? n / d : -((-n + d - 1) / d);
}

// std::llround without the library call: halves away from zero. Exact below 2^52, where the
// difference from the truncation is exact; past it (or NaN) the library decides.
inline int64_t RoundHalfAway(double x) {
    if (!(std::fabs(x) < 4503599627370496.0)) return int64_t(std::llround(x));
    const int64_t t = int64_t(x);
    const double f = x - double(t);
    // Without branches: the fraction is as likely either side of a half.
    return t + int64_t(f >= 0.5) - int64_t(f <= -0.5);
}

inline int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

}  // namespace

// The colour a quad multiplies its texels by, in the form the loops use.
struct SdlCanvas::Tint {
    TintKind kind = kTintNone;
    uint32_t r = 255, g = 255, b = 255, a = 255;  // colour channels already times alpha / 255

    Tint(uint8_t cr, uint8_t cg, uint8_t cb, uint8_t ca) {
        a = ca;
        r = Div255(uint32_t(cr) * ca);
        g = Div255(uint32_t(cg) * ca);
        b = Div255(uint32_t(cb) * ca);
        if (cr == 255 && cg == 255 && cb == 255)
            kind = ca == 255 ? kTintNone : kTintAlpha;
        else
            kind = kTintFull;
    }

#if defined(DH_CANVAS_SSE2) || defined(DH_CANVAS_WASM)
    // The multipliers per channel (blue, green, red, alpha) of two pixels, for Scale4.
    Quad Lanes() const {
        return kind == kTintAlpha ? Lanes16(a, a, a, a) : Lanes16(b, g, r, a);
    }
#endif

    template <int Kind>
    uint32_t Apply(uint32_t t) const {
        if (Kind == kTintNone) return t;
        if (Kind == kTintAlpha) return ScaleLanes(t, a);
        return (Div255((t >> 24) * a) << 24) | (Div255(((t >> 16) & 255) * r) << 16) |
               (Div255(((t >> 8) & 255) * g) << 8) | Div255((t & 255) * b);
    }
};

bool PixelTransform::IsAxisAligned() const {
    const float eps = 1e-5f * (std::fabs(a) + std::fabs(d));
    return std::fabs(b) <= eps && std::fabs(c) <= eps;
}

bool PixelTransform::IsQuarterTurn() const {
    const float eps = 1e-5f * (std::fabs(b) + std::fabs(c));
    return std::fabs(a) <= eps && std::fabs(d) <= eps;
}

float PixelTransform::PixelScale() const {
    return std::sqrt(std::fabs(a * d - b * c));
}

uint64_t NewPictureGeneration() {
    // Atomic, though pictures are written on the main thread: a number is never handed out twice.
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t PremultiplyRgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return (uint32_t(a) << 24) | (Div255(uint32_t(r) * a) << 16) | (Div255(uint32_t(g) * a) << 8) |
           Div255(uint32_t(b) * a);
}

SdlCanvas::~SdlCanvas() {
    if (m_surface) SDL_FreeSurface(m_surface);
}

bool SdlCanvas::Resize(int width, int height) {
    if (m_surface && m_surface->w == width && m_surface->h == height) return true;
    if (m_surface) SDL_FreeSurface(m_surface);
    m_surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!m_surface) {
        Log("SdlCanvas: surface %dx%d failed: %s", width, height, SDL_GetError());
        return false;
    }
    ClearClip();
    return true;
}

int SdlCanvas::GetWidth() const {
    return m_surface ? m_surface->w : 0;
}

int SdlCanvas::GetHeight() const {
    return m_surface ? m_surface->h : 0;
}

void SdlCanvas::SetClip(const PixelRect& clip) {
    const int x0 = std::max(clip.x, 0), y0 = std::max(clip.y, 0);
    const int x1 = std::min(clip.x + clip.w, GetWidth()), y1 = std::min(clip.y + clip.h, GetHeight());
    m_clip = PixelRect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

void SdlCanvas::ClearClip() {
    m_clip = PixelRect{0, 0, GetWidth(), GetHeight()};
}

void SdlCanvas::Clear(uint32_t rgb) {
    if (!m_surface) return;
    const uint32_t v = rgb | 0xFF000000u;
    for (int y = 0; y < m_surface->h; ++y) std::fill_n(Row(m_surface, y), m_surface->w, v);
}

void SdlCanvas::ClearAround(const PixelRect& keep, uint32_t rgb) {
    if (!m_surface) return;
    const uint32_t v = rgb | 0xFF000000u;
    const int w = m_surface->w, h = m_surface->h;
    const int x0 = Clamp(keep.x, 0, w), x1 = Clamp(keep.x + keep.w, x0, w);
    const int y0 = Clamp(keep.y, 0, h), y1 = Clamp(keep.y + keep.h, y0, h);
    for (int y = 0; y < h; ++y) {
        uint32_t* row = Row(m_surface, y);
        if (y < y0 || y >= y1) {
            std::fill_n(row, w, v);
        } else {
            std::fill(row, row + x0, v);
            std::fill(row + x1, row + w, v);
        }
    }
}

void SdlCanvas::FillRect(const PixelRect& rect, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    if (!m_surface || a == 0) return;
    const int x0 = std::max(rect.x, m_clip.x), x1 = std::min(rect.x + rect.w, m_clip.x + m_clip.w);
    const int y0 = std::max(rect.y, m_clip.y), y1 = std::min(rect.y + rect.h, m_clip.y + m_clip.h);
    if (x1 <= x0 || y1 <= y0) return;
    const uint32_t s = PremultiplyRgba(r, g, b, a);
    for (int y = y0; y < y1; ++y) {
        uint32_t* row = Row(m_surface, y);
        if (a == 255) {
            std::fill(row + x0, row + x1, s);
        } else {
            BlendSpan(row + x0, x1 - x0, s);
        }
    }
}

namespace {

// The texel coordinates (u, v) of an output point (x, y), both affine: u = ux x + uy y + u0.
struct TexelMap {
    double ux = 0, uy = 0, u0 = 0;
    double vx = 0, vy = 0, v0 = 0;
};

// Maps output pixels back onto the rectangle `src` spread over node rectangle `dest` through `m`.
bool MakeTexelMap(const PixelTransform& m, const Rect& dest, double sx, double sy, double sw, double sh,
                  bool flipX, bool flipY, TexelMap& out) {
    const double det = double(m.a) * m.d - double(m.b) * m.c;
    const double x0 = dest.GetMinX(), y1 = dest.GetMaxY();
    const double w = dest.size.width, h = dest.size.height;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12 || !(w > 0) || !(h > 0)) return false;
    auto at = [&](double X, double Y, double& u, double& v) {
        const double px = X - m.tx, py = Y - m.ty;
        const double nx = (m.d * px - m.c * py) / det, ny = (-m.b * px + m.a * py) / det;
        double s = (nx - x0) / w, t = (y1 - ny) / h;
        if (flipX) s = 1 - s;
        if (flipY) t = 1 - t;
        u = sx + s * sw;
        v = sy + t * sh;
    };
    double u00, v00, u10, v10, u01, v01;
    at(0, 0, u00, v00);
    at(1, 0, u10, v10);
    at(0, 1, u01, v01);
    out = TexelMap{u10 - u00, u01 - u00, u00, v10 - v00, v01 - v00, v00};
    return true;
}

// Narrows [xmin, xmax) to the x where lo <= k + slope x < hi.
void NarrowSpan(double k, double slope, double lo, double hi, double& xmin, double& xmax) {
    if (std::fabs(slope) < 1e-12) {
        if (k < lo || k >= hi) xmax = xmin;
        return;
    }
    double a = (lo - k) / slope, b = (hi - k) / slope;
    if (a > b) std::swap(a, b);
    xmin = std::max(xmin, a);
    xmax = std::min(xmax, b);
}

// Calls span(y, xFirst, xEnd, u, v) for each row of the clip whose pixel centres fall inside the
// mapped rectangle [sx, sx + sw) x [sy, sy + sh); u, v are the texel coordinates at xFirst's centre.
template <class Span>
void ForEachSpan(const TexelMap& t, const PixelTransform& m, const Rect& dest, double sx, double sy,
                 double sw, double sh, const PixelRect& clip, Span span) {
    float top = 1e30f, bottom = -1e30f;
    for (const float nx : {dest.GetMinX(), dest.GetMaxX()}) {
        for (const float ny : {dest.GetMinY(), dest.GetMaxY()}) {
            top = std::min(top, m.ApplyY(nx, ny));
            bottom = std::max(bottom, m.ApplyY(nx, ny));
        }
    }
    if (!(top <= bottom)) return;  // not a number
    const int yFirst = int(std::floor(std::max(top, float(clip.y))));
    const int yEnd = int(std::ceil(std::min(bottom, float(clip.y + clip.h - 1)))) + 1;
    for (int y = yFirst; y < yEnd; ++y) {
        const double Y = y + 0.5;
        double xmin = clip.x + 0.5, xmax = clip.x + clip.w + 0.5;
        const double ku = t.uy * Y + t.u0, kv = t.vy * Y + t.v0;
        NarrowSpan(ku, t.ux, sx, sx + sw, xmin, xmax);
        NarrowSpan(kv, t.vx, sy, sy + sh, xmin, xmax);
        if (xmax <= xmin) continue;
        // Pixel centres x + 0.5 in [xmin, xmax).
        const int xFirst = std::max(clip.x, int(std::ceil(xmin - 0.5)));
        const int xEnd = std::min(clip.x + clip.w, int(std::ceil(xmax - 0.5)));
        if (xEnd <= xFirst) continue;
        const double X = xFirst + 0.5;
        span(y, xFirst, xEnd, ku + t.ux * X, kv + t.vx * X);
    }
}

}  // namespace

bool SdlCanvas::PlaceAligned(const PixelTransform& m, const Rect& dest, PixelRect& dst) {
    if (!m.IsAxisAligned()) return false;
    const float ax = m.ApplyX(dest.GetMinX(), dest.GetMinY()), bx = m.ApplyX(dest.GetMaxX(), dest.GetMaxY());
    const float ay = m.ApplyY(dest.GetMinX(), dest.GetMinY()), by = m.ApplyY(dest.GetMaxX(), dest.GetMaxY());
    const int left = RoundToPixel(std::min(ax, bx)), right = RoundToPixel(std::max(ax, bx));
    const int top = RoundToPixel(std::min(ay, by)), bottom = RoundToPixel(std::max(ay, by));
    dst = PixelRect{left, top, std::max(0, right - left), std::max(0, bottom - top)};
    return true;
}

bool SdlCanvas::PlaceAligned(const CanvasImage& image, PixelRect& src, const PixelTransform& m,
                             const Rect& dest, bool nearest, PixelRect& dst) {
    // Source rectangles from data may stray outside the picture: what lies inside is drawn.
    const int sx0 = std::max(src.x, 0), sy0 = std::max(src.y, 0);
    const int sx1 = std::min(src.x + src.w, image.width), sy1 = std::min(src.y + src.h, image.height);
    if (sx1 <= sx0 || sy1 <= sy0) return false;
    src = PixelRect{sx0, sy0, sx1 - sx0, sy1 - sy0};
    if (!PlaceAligned(m, dest, dst) || dst.w <= 0 || dst.h <= 0) return false;
    if (!nearest && std::abs(dst.w - src.w) <= 1 && std::abs(dst.h - src.h) <= 1) {
        // Within a pixel of its own size: drawn 1:1 rather than resampled.
        dst.w = src.w;
        dst.h = src.h;
    }
    return true;
}

bool SdlCanvas::IsOpaque(const CanvasImage& image, const PixelRect& src) {
    for (int y = src.y; y < src.y + src.h; ++y) {
        const uint32_t* row = image.pixels + size_t(y) * size_t(image.width);
        for (int x = src.x; x < src.x + src.w; ++x) {
            if ((row[x] >> 24) != 255) return false;
        }
    }
    return true;
}

void SdlCanvas::FillQuad(const PixelTransform& m, const Rect& dest, uint8_t r, uint8_t g, uint8_t b,
                         uint8_t a) {
    if (!m_surface || a == 0) return;
    PixelRect dst;
    if (PlaceAligned(m, dest, dst)) {
        FillRect(dst, r, g, b, a);
        return;
    }
    TexelMap t;
    if (!MakeTexelMap(m, dest, 0, 0, 1, 1, false, false, t)) return;
    const uint32_t s = PremultiplyRgba(r, g, b, a);
    ForEachSpan(t, m, dest, 0, 0, 1, 1, m_clip, [&](int y, int x0, int x1, double, double) {
        uint32_t* row = Row(m_surface, y);
        if (a == 255)
            std::fill(row + x0, row + x1, s);
        else
            BlendSpan(row + x0, x1 - x0, s);
    });
}

void SdlCanvas::DrawImage(const CanvasImage& image, const PixelRect& srcIn, const PixelTransform& m,
                          const Rect& dest, uint8_t r, uint8_t g, uint8_t b, uint8_t a, bool flipX,
                          bool flipY, bool nearest) {
    if (!m_surface || !image.pixels || a == 0) return;
    const Tint tint(r, g, b, a);
    PixelRect src = srcIn;
    if (m.IsAxisAligned()) {
        PixelRect dst;
        if (!PlaceAligned(image, src, m, dest, nearest, dst)) return;
        // Texel centres land on pixel centres at 1:1, where filtering changes nothing.
        if (dst.w == src.w && dst.h == src.h) nearest = true;
        // Mirroring transforms (negative scale) are flips too.
        const bool mirrorX = m.a<0, mirrorY = m.d> 0;
        DrawAligned(image, src, dst, flipX != mirrorX, flipY != mirrorY, tint, nearest);
        return;
    }
    const int sx0 = std::max(src.x, 0), sy0 = std::max(src.y, 0);
    const int sx1 = std::min(src.x + src.w, image.width), sy1 = std::min(src.y + src.h, image.height);
    if (sx1 <= sx0 || sy1 <= sy0) return;
    src = PixelRect{sx0, sy0, sx1 - sx0, sy1 - sy0};
    DrawTurned(image, src, m, dest, tint, flipX, flipY, nearest);
}

namespace {

// One texture row enlarged (and tinted) into `scaled` by the column runs, its pixels sorted into
// spans appended to `spans` as start, kind (0 clear, 1 translucent, 2 opaque), ..., end.
// Columns come as runs of pixels that show the same texel: each texel is read and tinted once.
template <int Kind, class Tint>
void ScaleRow(const uint32_t* texels, const int* runColumns, const int* runLengths, size_t runs,
              const Tint& tint, uint32_t* scaled, std::vector<int>& spans) {
    int x = 0, kindOpen = -1;
    for (size_t r = 0; r < runs; ++r) {
        const int n = runLengths[r];
        const uint32_t t = tint.template Apply<Kind>(texels[runColumns[r]]);
        const uint32_t a = t >> 24;
        const int kind = a == 255 ? 2 : a != 0 ? 1 : 0;
        if (kind != 0) FillRun(scaled + x, n, t);
        if (kind != kindOpen) {
            spans.push_back(x);
            spans.push_back(kind);
            kindOpen = kind;
        }
        x += n;
    }
    spans.push_back(x);
}

// Copies the opaque spans of a scaled row and blends its translucent ones into `row`, over the
// pixels [from, to) of the row (both counted from the row's start).
inline void PutScaledRow(uint32_t* row, const uint32_t* scaled, const int* spans, size_t count, int from,
                         int to) {
    for (size_t k = 0; k + 2 < count; k += 2) {
        if (spans[k + 1] == 0) continue;
        const int a = std::max(spans[k], from), b = std::min(spans[k + 2], to);
        if (a >= b) continue;
        if (spans[k + 1] == 2)
            std::memcpy(row + a, scaled + a, size_t(b - a) * sizeof(uint32_t));
        else
            BlendPixels(row + a, scaled + a, b - a);
    }
}

// Pixels copied by vector moves rather than a library call up to this many: a sprite's rows are short.
constexpr int kInlineCopyPixels = 48;

inline void CopyPixels(uint32_t* d, const uint32_t* s, int n) {
#if defined(DH_CANVAS_SSE2) || defined(DH_CANVAS_WASM)
    if (n >= 4 && n <= kInlineCopyPixels) {
        int i = 0;
        for (; i + 4 <= n; i += 4) Store4(d + i, Load4(s + i));
        if (i < n) Store4(d + n - 4, Load4(s + n - 4));  // the last four again, overlapping
        return;
    }
#endif
    std::memcpy(d, s, size_t(n) * sizeof(uint32_t));
}

// n premultiplied source words, all of one alpha neither 0 nor 255, over n target pixels: the sums
// of BlendPixels with the alpha's complement k = 255 - alpha worked out once.
inline void BlendPixelsOfOneAlpha(uint32_t* d, const uint32_t* s, int n, uint32_t k) {
    int i = 0;
#if defined(DH_CANVAS_SSE2) || defined(DH_CANVAS_WASM)
    const Quad kLanes = Lanes16(k, k, k, k);
#if defined(DH_CANVAS_SSE2)
    for (; i + 4 <= n; i += 4)
        Store4(d + i, _mm_add_epi32(Load4(s + i), Scale4(Load4(d + i), kLanes, kLanes)));
#else
    for (; i + 4 <= n; i += 4)
        Store4(d + i, wasm_i32x4_add(Load4(s + i), Scale4(Load4(d + i), kLanes, kLanes)));
#endif
#endif
    for (; i < n; ++i) d[i] = s[i] + ScaleLanes(d[i], k);
}

// Steps the texture row shown by each target row of an enlarged or shrunk quad: row y shows
// texture row src.y + floor((2j + 1) sh / 2dh), j its place in the quad (from the bottom when
// mirrored). The quotient is stepped by one j per row, not divided.
class RowStepper {
public:
    RowStepper(const PixelRect& src, const PixelRect& dst, bool mirrorY, int y0)
        : m_mirror(mirrorY), m_den(2L * dst.h), m_stepQ(2L * src.h / m_den), m_stepR(2L * src.h % m_den) {
        const int jFirst = mirrorY ? dst.h - 1 - (y0 - dst.y) : y0 - dst.y;
        m_q = ((2L * jFirst + 1) * src.h) / m_den;
        m_rem = ((2L * jFirst + 1) * src.h) % m_den;
    }
    // The row's place in the source rectangle; then moves on to the next target row.
    long Next() {
        const long v = m_q;
        if (m_mirror) {  // j falls by one
            m_q -= m_stepQ;
            m_rem -= m_stepR;
            if (m_rem < 0) {
                m_rem += m_den;
                --m_q;
            }
        } else {
            m_q += m_stepQ;
            m_rem += m_stepR;
            if (m_rem >= m_den) {
                m_rem -= m_den;
                ++m_q;
            }
        }
        return v;
    }

private:
    bool m_mirror;
    long m_den, m_stepQ, m_stepR, m_q = 0, m_rem = 0;
};

template <int Kind, class Tint>
void AlignedNearestRows(SDL_Surface* surface, const CanvasImage& image, const int* runColumns,
                        const int* runLengths, size_t runs, int x0, int y0, int y1, const PixelRect& src,
                        const PixelRect& dst, bool mirrorY, const Tint& tint, uint32_t* scaled,
                        std::vector<int>& spans) {
    // Each texture row is enlarged (and tinted) once into `scaled`, at the quad's size: opaque
    // spans are then copied into every target row showing that texture row, translucent ones
    // blended, clear ones skipped.
    long previousV = -1;
    RowStepper rows(src, dst, mirrorY, y0);
    for (int y = y0; y < y1; ++y) {
        const long v = src.y + rows.Next();
        if (v != previousV) {
            previousV = v;
            spans.clear();
            ScaleRow<Kind>(image.pixels + size_t(v) * size_t(image.width), runColumns, runLengths, runs, tint,
                           scaled, spans);
        }
        PutScaledRow(Row(surface, y) + x0, scaled, spans.data(), spans.size(), 0, 1 << 30);
    }
}

template <int Kind, class Tint>
void AlignedLinearRows(SDL_Surface* surface, const CanvasImage& image, const int* c0, const int* c1,
                       const uint16_t* fx, int x0, int x1, int y0, int y1, const PixelRect& src,
                       const PixelRect& dst, bool mirrorY, const Tint& tint) {
    c0 -= x0, c1 -= x0, fx -= x0;
    for (int y = y0; y < y1; ++y) {
        int j = y - dst.y;
        if (mirrorY) j = dst.h - 1 - j;
        // Sample point (j + 0.5) * sh / dh - 0.5 in 1/256 texels.
        const long v256 = ((2L * j + 1) * src.h * 256) / (2L * dst.h) - 128;
        const long v = FloorDiv(v256, 256);
        const uint32_t fy = uint32_t(v256 - v * 256);
        const int r0 = src.y + Clamp(int(v), 0, src.h - 1), r1 = src.y + Clamp(int(v) + 1, 0, src.h - 1);
        const uint32_t* top = image.pixels + size_t(r0) * size_t(image.width);
        const uint32_t* bottom = image.pixels + size_t(r1) * size_t(image.width);
        uint32_t* row = Row(surface, y);
        for (int x = x0; x < x1; ++x) {
            const uint32_t t =
                Lerp(Lerp(top[c0[x]], top[c1[x]], fx[x]), Lerp(bottom[c0[x]], bottom[c1[x]], fx[x]), fy);
            Put(row + x, tint.template Apply<Kind>(t));
        }
    }
}

}  // namespace

// Scaled rows of nearest-sampled quads kept from frame to frame, so that a sprite drawn again at
// the same size and tint is copied row by row instead of enlarged again. An entry is known by the
// picture's generation; a picture without one (0) has its source texels copied into the entry,
// which is used only while they are unchanged (a picture's memory may be reused by another).
// Bounded: past the budget everything is dropped and remade.
struct ScaledRowsEntry {
    // A span of a row worth drawing: opaque (copied), or translucent (blended), its pixels all of
    // one alpha (fade = 255 - alpha, blended with that factor throughout) or not (fade 0).
    struct Piece {
        int start, end;
        bool opaque;
        uint8_t fade;
    };
    std::vector<uint32_t> source;   // without a generation: the source rectangle's texels, row by row
    std::vector<uint32_t> pixels;   // every source row enlarged to the quad's width
    std::vector<Piece> pieces;      // each row's pieces, left to right, one row after another
    std::vector<uint32_t> pieceAt;  // where each row's pieces start in `pieces`, and the end
    // The pieces of every target row of the whole quad at one height and mirroring, in order, so
    // that a quad the clip does not cut is put without stepping rows: made when first needed.
    struct Step {
        uint32_t row;  // counted from the quad's top
        int x, n;
        uint32_t at;  // its first pixel in `pixels`
        bool opaque;
        uint8_t fade;
    };
    std::vector<Step> steps;
    int stepsHeight = 0;
    bool stepsMirrored = false;
    size_t Bytes() const {
        return (source.size() + pixels.size() + pieceAt.size()) * sizeof(uint32_t) +
               pieces.size() * sizeof(Piece) + steps.size() * sizeof(Step);
    }
};

namespace {

// Calls piece(a, b, opaque, fade) for each run [a, b) of the n pixels that are all opaque or all
// translucent (clear ones are left out), fade as in ScaledRowsEntry::Piece.
template <class PieceFn>
void SplitIntoPieces(const uint32_t* px, int n, PieceFn piece) {
    int a = 0;
    while (a < n) {
        const uint32_t alpha = px[a] >> 24;
        const int kind = alpha == 255 ? 2 : alpha != 0 ? 1 : 0;
        int b = a + 1;
        bool oneAlpha = true;
        for (; b < n; ++b) {
            const uint32_t ab = px[b] >> 24;
            if ((ab == 255 ? 2 : ab != 0 ? 1 : 0) != kind) break;
            oneAlpha = oneAlpha && ab == alpha;
        }
        if (kind != 0) piece(a, b, kind == 2, uint8_t(kind == 1 && oneAlpha ? 255 - alpha : 0));
        a = b;
    }
}

inline void PutPiece(uint32_t* d, const uint32_t* s, int n, bool opaque, uint8_t fade) {
    if (opaque)
        CopyPixels(d, s, n);
    else if (fade != 0)
        BlendPixelsOfOneAlpha(d, s, n, fade);
    else
        BlendPixels(d, s, n);
}

// The pieces of a kept row over `count` target rows from `row` on (a pitch of `pitch` words), the
// pixels [from, to) of each (counted from the quad's left edge).
inline void PutKeptRows(uint32_t* row, size_t pitch, int count, const uint32_t* scaled,
                        const ScaledRowsEntry::Piece* piece, const ScaledRowsEntry::Piece* end, int from,
                        int to) {
    for (; piece != end; ++piece) {
        const int a = std::max(piece->start, from), b = std::min(piece->end, to);
        if (a >= b) continue;
        const uint32_t* s = scaled + a;
        uint32_t* d = row + a;
        if (piece->opaque) {
            for (int r = 0; r < count; ++r, d += pitch) CopyPixels(d, s, b - a);
        } else if (piece->fade != 0) {
            for (int r = 0; r < count; ++r, d += pitch) BlendPixelsOfOneAlpha(d, s, b - a, piece->fade);
        } else {
            for (int r = 0; r < count; ++r, d += pitch) BlendPixels(d, s, b - a);
        }
    }
}

}  // namespace

struct SdlCanvas::RowCache {
    static constexpr size_t kBudgetBytes = size_t(16) << 20;
    static constexpr size_t kMaxEntryBytes = size_t(4) << 20;
    static constexpr size_t kMaxEntries = 4096;

    struct Key {
        const uint32_t* pixels;
        uint64_t generation;
        int stride, sx, sy, sw, sh, dw;
        bool mirror;
        uint32_t tint;
        bool operator==(const Key& o) const {
            return pixels == o.pixels && generation == o.generation && stride == o.stride && sx == o.sx &&
                   sy == o.sy && sw == o.sw && sh == o.sh && dw == o.dw && mirror == o.mirror &&
                   tint == o.tint;
        }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(k.pixels)) * 0x9E3779B97F4A7C15ull;
            for (const int64_t v :
                 {int64_t(k.generation), int64_t(k.stride), int64_t(k.sx), int64_t(k.sy), int64_t(k.sw),
                  int64_t(k.sh), int64_t(k.dw), int64_t(k.mirror), int64_t(k.tint)})
                h = (h ^ uint64_t(v)) * 0x100000001B3ull;
            return size_t(h ^ (h >> 29));
        }
    };

    std::unordered_map<Key, ScaledRowsEntry, KeyHash> entries;
    size_t bytes = 0;
    // Frames draw the same quads in the same order: the entries in the order they were last
    // asked for, so the next ask is usually the next one here and needs no hash lookup. The
    // first entry asked for again starts over. Dropped whenever an entry is.
    std::vector<std::pair<Key, ScaledRowsEntry*>> order;
    size_t next = 0;

    void Drop(std::unordered_map<Key, ScaledRowsEntry, KeyHash>::iterator it) {
        bytes -= it->second.Bytes();
        entries.erase(it);
        order.clear();
        next = 0;
    }
    void Remember(const Key& key, ScaledRowsEntry* e) {
        if (next >= kMaxEntries) next = 0;
        if (next < order.size())
            order[next] = {key, e};
        else
            order.emplace_back(key, e);
        ++next;
    }
};

struct TurnedQuadEntry {
    // A run of one row's pixels worth drawing, as the kept rows' pieces.
    struct Piece {
        int y, x, n;
        uint32_t at;  // its first pixel in `pixels`
        bool opaque;
        uint8_t fade;
    };
    bool built = false;
    std::vector<uint32_t> pixels;
    std::vector<Piece> pieces;
    size_t Bytes() const { return pixels.size() * sizeof(uint32_t) + pieces.size() * sizeof(Piece); }
};

// Turned nearest-sampled quads kept from frame to frame: the pixels a quad covered (span by span,
// tinted) sorted into pieces, so that the same quad drawn again (same picture generation,
// rectangle, transform, flips, tint and clip) is copied and blended piece by piece instead of
// gathered again. A quad is kept from its second draw on; one that moves or turns every frame
// costs a lookup and no allocation. Bounded like the kept rows.
struct SdlCanvas::TurnedCache {
    static constexpr size_t kBudgetBytes = size_t(8) << 20;
    static constexpr size_t kMaxEntryBytes = size_t(2) << 20;
    static constexpr size_t kMaxEntries = 1024;

    struct Key {
        const uint32_t* pixels;
        uint64_t generation;
        int32_t ints[12];     // the picture's width, src, clip, tint and flips
        uint32_t floats[10];  // the transform and dest by their bits: the same bits, the same pixels
        bool operator==(const Key& o) const {
            return pixels == o.pixels && generation == o.generation &&
                   std::memcmp(ints, o.ints, sizeof ints) == 0 &&
                   std::memcmp(floats, o.floats, sizeof floats) == 0;
        }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(k.pixels)) * 0x9E3779B97F4A7C15ull;
            h = (h ^ k.generation) * 0x100000001B3ull;
            for (const int32_t v : k.ints) h = (h ^ uint32_t(v)) * 0x100000001B3ull;
            for (const uint32_t v : k.floats) h = (h ^ v) * 0x100000001B3ull;
            return size_t(h ^ (h >> 29));
        }
    };

    std::unordered_map<Key, TurnedQuadEntry, KeyHash> entries;
    size_t bytes = 0;
    // The hashes of quads lately asked for and not kept, two to a slot (the later first), so two
    // quads whose hashes share a slot are both kept.
    static constexpr size_t kSeen = 1024;
    std::vector<size_t> seen = std::vector<size_t>(kSeen, 0);
};

SdlCanvas::SdlCanvas() = default;

size_t SdlCanvas::ColumnRuns(const PixelRect& src, const PixelRect& dst, bool mirrorX, int x0, int x1) {
    // Pixel x shows column src.x + floor((2i + 1) sw / 2dw) of the picture, i its place in the
    // quad (counted from the right when mirrored); consecutive pixels that show the same column
    // are one run. The quotient is stepped, not divided, pixel by pixel.
    const size_t n = size_t(x1 - x0);
    m_columns.resize(n);
    m_columns2.resize(n);
    m_runLengths.resize(n);
    const long den = 2L * dst.w, step = 2L * src.w;
    const long stepQ = step / den, stepR = step % den;
    const int iFirst = mirrorX ? dst.w - 1 - (x0 - dst.x) : x0 - dst.x;
    const int iLast = mirrorX ? dst.w - 1 - (x1 - 1 - dst.x) : x1 - 1 - dst.x;
    const int iLow = std::min(iFirst, iLast);
    long q = ((2L * iLow + 1) * src.w) / den, rem = ((2L * iLow + 1) * src.w) % den;
    // m_columns[k] is the column of the k-th pixel from the lower i end.
    for (size_t k = 0; k < n; ++k) {
        m_columns[k] = src.x + int(q);
        q += stepQ;
        rem += stepR;
        if (rem >= den) {
            rem -= den;
            ++q;
        }
    }
    size_t runs = 0;
    for (size_t k = 0; k < n; ++k) {
        const int column = m_columns[mirrorX ? n - 1 - k : k];
        if (runs > 0 && m_columns2[runs - 1] == column) {
            ++m_runLengths[runs - 1];
            continue;
        }
        m_columns2[runs] = column;
        m_runLengths[runs] = 1;
        ++runs;
    }
    return runs;
}

namespace {

template <class Tint>
void ScaleRowOfKind(const Tint& tint, const uint32_t* texels, const int* columns, const int* lengths,
                    size_t runs, uint32_t* scaled, std::vector<int>& spans) {
    switch (tint.kind) {
        case kTintNone:
            return ScaleRow<kTintNone>(texels, columns, lengths, runs, tint, scaled, spans);
        case kTintAlpha:
            return ScaleRow<kTintAlpha>(texels, columns, lengths, runs, tint, scaled, spans);
        default:
            return ScaleRow<kTintFull>(texels, columns, lengths, runs, tint, scaled, spans);
    }
}

// The entry was made from these texels: known by the picture's generation, or compared.
bool SameTexels(const std::vector<uint32_t>& copy, const CanvasImage& image, const PixelRect& src) {
    if (image.generation != 0) return true;
    const size_t w = size_t(src.w);
    for (int j = 0; j < src.h; ++j) {
        const uint32_t* row = image.pixels + size_t(src.y + j) * size_t(image.width) + size_t(src.x);
        if (std::memcmp(copy.data() + size_t(j) * w, row, w * sizeof(uint32_t)) != 0) return false;
    }
    return true;
}

}  // namespace

ScaledRowsEntry* SdlCanvas::ScaledRows(const CanvasImage& image, const PixelRect& src, const PixelRect& dst,
                                       bool mirrorX, const Tint& tint) {
    const size_t sourceTexels = image.generation != 0 ? 0 : size_t(src.w) * size_t(src.h);
    const size_t bytes = (sourceTexels + size_t(dst.w) * size_t(src.h)) * sizeof(uint32_t);
    if (bytes > RowCache::kMaxEntryBytes) return nullptr;
    if (!m_rowCache) m_rowCache = std::make_unique<RowCache>();
    RowCache& cache = *m_rowCache;
    const uint32_t tintWord =
        tint.kind == kTintNone ? 0xFFFFFFFFu : (tint.a << 24 | tint.r << 16 | tint.g << 8 | tint.b);
    const RowCache::Key key{image.pixels, image.generation, image.width, src.x, src.y, src.w, src.h,
                            dst.w,        mirrorX,          tintWord};
    ScaledRowsEntry* known = nullptr;
    if (cache.next < cache.order.size() && cache.order[cache.next].first == key) {
        known = cache.order[cache.next].second;
    } else if (!cache.order.empty() && cache.order[0].first == key) {
        cache.next = 0;
        known = cache.order[0].second;
    }
    if (known && SameTexels(known->source, image, src)) {
        ++cache.next;
        return known;
    }
    auto it = cache.entries.find(key);
    if (it != cache.entries.end()) {
        if (SameTexels(it->second.source, image, src)) {
            cache.Remember(key, &it->second);
            return &it->second;
        }
        cache.Drop(it);
    }
    if (cache.bytes + bytes > RowCache::kBudgetBytes || cache.entries.size() >= RowCache::kMaxEntries) {
        cache.entries.clear();
        cache.bytes = 0;
        cache.order.clear();
        cache.next = 0;
    }
    ScaledRowsEntry& e = cache.entries[key];
    cache.Remember(key, &e);
    const size_t w = size_t(src.w);
    e.source.resize(sourceTexels);
    for (int j = 0; sourceTexels != 0 && j < src.h; ++j)
        std::memcpy(e.source.data() + size_t(j) * w,
                    image.pixels + size_t(src.y + j) * size_t(image.width) + size_t(src.x),
                    w * sizeof(uint32_t));
    const size_t runs = ColumnRuns(src, dst, mirrorX, dst.x, dst.x + dst.w);
    e.pixels.assign(size_t(dst.w) * size_t(src.h), 0);
    e.pieceAt.resize(size_t(src.h) + 1);
    for (int j = 0; j < src.h; ++j) {
        e.pieceAt[size_t(j)] = uint32_t(e.pieces.size());
        uint32_t* scaled = e.pixels.data() + size_t(j) * size_t(dst.w);
        m_spans.clear();
        ScaleRowOfKind(tint, image.pixels + size_t(src.y + j) * size_t(image.width), m_columns2.data(),
                       m_runLengths.data(), runs, scaled, m_spans);
        for (size_t k = 0; k + 2 < m_spans.size(); k += 2) {
            const int kind = m_spans[k + 1], start = m_spans[k], end = m_spans[k + 2];
            if (kind == 0) continue;
            const uint32_t alpha = scaled[start] >> 24;
            bool oneAlpha = kind == 1;
            for (int x = start + 1; oneAlpha && x < end; ++x) oneAlpha = (scaled[x] >> 24) == alpha;
            e.pieces.push_back(
                ScaledRowsEntry::Piece{start, end, kind == 2, uint8_t(oneAlpha ? 255 - alpha : 0)});
        }
    }
    e.pieceAt[size_t(src.h)] = uint32_t(e.pieces.size());
    cache.bytes += e.Bytes();
    return &e;
}

void SdlCanvas::DrawAligned(const CanvasImage& image, const PixelRect& src, const PixelRect& dst,
                            bool mirrorX, bool mirrorY, const Tint& tint, bool nearest) {
    const int x0 = std::max(dst.x, m_clip.x), x1 = std::min(dst.x + dst.w, m_clip.x + m_clip.w);
    const int y0 = std::max(dst.y, m_clip.y), y1 = std::min(dst.y + dst.h, m_clip.y + m_clip.h);
    if (x1 <= x0 || y1 <= y0) return;
    const size_t n = size_t(x1 - x0);
    if (nearest) {
        if (ScaledRowsEntry* e = ScaledRows(image, src, dst, mirrorX, tint)) {
            const size_t pitch = size_t(m_surface->pitch) / sizeof(uint32_t);
            if (x0 == dst.x && x1 == dst.x + dst.w && y0 == dst.y && y1 == dst.y + dst.h) {
                if (e->stepsHeight != dst.h || e->stepsMirrored != mirrorY) {
                    m_rowCache->bytes -= e->steps.size() * sizeof(ScaledRowsEntry::Step);
                    e->steps.clear();
                    RowStepper rows(src, dst, mirrorY, dst.y);
                    for (int r = 0; r < dst.h; ++r) {
                        const size_t j = size_t(rows.Next());
                        for (uint32_t k = e->pieceAt[j]; k < e->pieceAt[j + 1]; ++k) {
                            const ScaledRowsEntry::Piece& p = e->pieces[k];
                            e->steps.push_back(ScaledRowsEntry::Step{
                                uint32_t(r), p.start, p.end - p.start,
                                uint32_t(j * size_t(dst.w)) + uint32_t(p.start), p.opaque, p.fade});
                        }
                    }
                    e->stepsHeight = dst.h;
                    e->stepsMirrored = mirrorY;
                    m_rowCache->bytes += e->steps.size() * sizeof(ScaledRowsEntry::Step);
                }
                uint32_t* const corner = Row(m_surface, dst.y) + dst.x;
                const uint32_t* const pixels = e->pixels.data();
                for (const ScaledRowsEntry::Step& st : e->steps)
                    PutPiece(corner + st.row * pitch + size_t(st.x), pixels + st.at, st.n, st.opaque,
                             st.fade);
                return;
            }
            // Whole rows at the quad's width: the clip takes [from, to) of each. Target rows
            // showing the same texture row follow one another and are put together.
            const int from = x0 - dst.x, to = x1 - dst.x;
            RowStepper rows(src, dst, mirrorY, y0);
            long j = rows.Next();
            for (int y = y0; y < y1;) {
                int count = 1;
                long next = j;
                while (y + count < y1 && (next = rows.Next()) == j) ++count;
                const size_t at = size_t(j);
                PutKeptRows(Row(m_surface, y) + dst.x, pitch, count, e->pixels.data() + at * size_t(dst.w),
                            e->pieces.data() + e->pieceAt[at], e->pieces.data() + e->pieceAt[at + 1], from,
                            to);
                y += count;
                j = next;
            }
            return;
        }
        const size_t runs = ColumnRuns(src, dst, mirrorX, x0, x1);
        const int* columns = m_columns2.data();
        const int* lengths = m_runLengths.data();
        m_scaled.resize(n);
        uint32_t* scaled = m_scaled.data();
        switch (tint.kind) {
            case kTintNone:
                AlignedNearestRows<kTintNone>(m_surface, image, columns, lengths, runs, x0, y0, y1, src, dst,
                                              mirrorY, tint, scaled, m_spans);
                break;
            case kTintAlpha:
                AlignedNearestRows<kTintAlpha>(m_surface, image, columns, lengths, runs, x0, y0, y1, src, dst,
                                               mirrorY, tint, scaled, m_spans);
                break;
            case kTintFull:
                AlignedNearestRows<kTintFull>(m_surface, image, columns, lengths, runs, x0, y0, y1, src, dst,
                                              mirrorY, tint, scaled, m_spans);
                break;
        }
        return;
    }
    m_columns.resize(n);
    m_columns2.resize(n);
    m_weights.resize(n);
    for (int x = x0; x < x1; ++x) {
        int i = x - dst.x;
        if (mirrorX) i = dst.w - 1 - i;
        const long u256 = ((2L * i + 1) * src.w * 256) / (2L * dst.w) - 128;
        const long u = FloorDiv(u256, 256);
        const size_t k = size_t(x - x0);
        m_columns[k] = src.x + Clamp(int(u), 0, src.w - 1);
        m_columns2[k] = src.x + Clamp(int(u) + 1, 0, src.w - 1);
        m_weights[k] = uint16_t(u256 - u * 256);
    }
    const int* c0 = m_columns.data();
    const int* c1 = m_columns2.data();
    const uint16_t* fx = m_weights.data();
    switch (tint.kind) {
        case kTintNone:
            AlignedLinearRows<kTintNone>(m_surface, image, c0, c1, fx, x0, x1, y0, y1, src, dst, mirrorY,
                                         tint);
            break;
        case kTintAlpha:
            AlignedLinearRows<kTintAlpha>(m_surface, image, c0, c1, fx, x0, x1, y0, y1, src, dst, mirrorY,
                                          tint);
            break;
        case kTintFull:
            AlignedLinearRows<kTintFull>(m_surface, image, c0, c1, fx, x0, x1, y0, y1, src, dst, mirrorY,
                                         tint);
            break;
    }
}

void SdlCanvas::DrawTurned(const CanvasImage& image, const PixelRect& src, const PixelTransform& m,
                           const Rect& dest, const Tint& tint, bool flipX, bool flipY, bool nearest) {
    switch (tint.kind + (nearest ? 0 : 3)) {
        case kTintNone:
            return TurnedSpans<true, kTintNone>(image, src, m, dest, tint, flipX, flipY);
        case kTintAlpha:
            return TurnedSpans<true, kTintAlpha>(image, src, m, dest, tint, flipX, flipY);
        case kTintFull:
            return TurnedSpans<true, kTintFull>(image, src, m, dest, tint, flipX, flipY);
        case 3 + kTintNone:
            return TurnedSpans<false, kTintNone>(image, src, m, dest, tint, flipX, flipY);
        case 3 + kTintAlpha:
            return TurnedSpans<false, kTintAlpha>(image, src, m, dest, tint, flipX, flipY);
        default:
            return TurnedSpans<false, kTintFull>(image, src, m, dest, tint, flipX, flipY);
    }
}

TurnedQuadEntry* SdlCanvas::KeptTurned(const CanvasImage& image, const PixelRect& src,
                                       const PixelTransform& m, const Rect& dest, const Tint& tint,
                                       bool flipX, bool flipY) {
    // Without a generation the texels would have to be compared each time: not kept.
    if (image.generation == 0) return nullptr;
    // At most the pixels of the quad's bounding box inside the clip are kept.
    float left = 1e30f, right = -1e30f, top = 1e30f, bottom = -1e30f;
    for (const float nx : {dest.GetMinX(), dest.GetMaxX()}) {
        for (const float ny : {dest.GetMinY(), dest.GetMaxY()}) {
            left = std::min(left, m.ApplyX(nx, ny));
            right = std::max(right, m.ApplyX(nx, ny));
            top = std::min(top, m.ApplyY(nx, ny));
            bottom = std::max(bottom, m.ApplyY(nx, ny));
        }
    }
    const double w =
        std::min(double(right), double(m_clip.x + m_clip.w)) - std::max(double(left), double(m_clip.x));
    const double h =
        std::min(double(bottom), double(m_clip.y + m_clip.h)) - std::max(double(top), double(m_clip.y));
    if (!(w > 0 && h > 0)) return nullptr;  // nothing to draw, or not a number
    if ((w + 2) * (h + 2) * double(sizeof(uint32_t) + sizeof(TurnedQuadEntry::Piece)) >
        double(TurnedCache::kMaxEntryBytes))
        return nullptr;
    if (!m_turnedCache) m_turnedCache = std::make_unique<TurnedCache>();
    TurnedCache& cache = *m_turnedCache;
    TurnedCache::Key key{image.pixels, image.generation, {}, {}};
    const PixelRect rects[2] = {src, m_clip};
    static_assert(sizeof rects == 8 * sizeof(int32_t), "two rectangles of four ints");
    std::memcpy(key.ints, rects, sizeof rects);
    key.ints[8] = image.width;
    key.ints[9] = int32_t(tint.kind);
    key.ints[10] = int32_t(tint.a << 24 | tint.r << 16 | tint.g << 8 | tint.b);
    key.ints[11] = int32_t(flipX) | int32_t(flipY) << 1;
    const float floats[10] = {
        m.a, m.b, m.c, m.d, m.tx, m.ty, dest.origin.x, dest.origin.y, dest.size.width, dest.size.height};
    std::memcpy(key.floats, floats, sizeof floats);
    const size_t hash = TurnedCache::KeyHash()(key);
    auto it = cache.entries.find(key);
    if (it != cache.entries.end()) return &it->second;
    // Seen for the first time (as far as the hashes of the quads seen lately tell): drawn as it
    // is, without keeping anything for a quad that may never come again unchanged.
    size_t* seen = cache.seen.data() + 2 * (hash % (TurnedCache::kSeen / 2));
    if (seen[0] != hash && seen[1] != hash) {
        seen[1] = seen[0];
        seen[0] = hash;
        return nullptr;
    }
    if (cache.bytes > TurnedCache::kBudgetBytes || cache.entries.size() >= TurnedCache::kMaxEntries) {
        cache.entries.clear();
        cache.bytes = 0;
    }
    return &cache.entries[key];
}

template <bool Nearest, int Kind>
void SdlCanvas::TurnedSpans(const CanvasImage& image, const PixelRect& src, const PixelTransform& m,
                            const Rect& dest, const Tint& tint, bool flipX, bool flipY) {
    TexelMap t;
    if (!MakeTexelMap(m, dest, src.x, src.y, src.w, src.h, flipX, flipY, t)) return;
    const int uLast = src.x + src.w - 1, vLast = src.y + src.h - 1;
    const size_t stride = size_t(image.width);
    // Texel coordinates step along a row in 16.16 fixed point; the span is found in doubles, so
    // the steps only need to hold over one row.
    constexpr double kOne = 65536.0;
    // A step longer than any picture leaves one pixel per span: held to that, it stays a number.
    constexpr double kFarStep = 1 << 20;
    const int64_t du = RoundHalfAway(std::max(-kFarStep, std::min(kFarStep, t.ux)) * kOne);
    const int64_t dv = RoundHalfAway(std::max(-kFarStep, std::min(kFarStep, t.vx)) * kOne);
    if (Nearest) {
        if (TurnedQuadEntry* e = KeptTurned(image, src, m, dest, tint, flipX, flipY)) {
            if (!e->built) {
                // The texels each pixel shows, clamped to the rectangle as drawing them does.
                ForEachSpan(
                    t, m, dest, src.x, src.y, src.w, src.h, m_clip,
                    [&](int y, int x0, int x1, double uf, double vf) {
                        int64_t u = RoundHalfAway(uf * kOne), v = RoundHalfAway(vf * kOne);
                        const size_t first = e->pixels.size();
                        for (int x = x0; x < x1; ++x, u += du, v += dv) {
                            const int iu = Clamp(int(u >> 16), src.x, uLast);
                            const int iv = Clamp(int(v >> 16), src.y, vLast);
                            e->pixels.push_back(
                                tint.template Apply<Kind>(image.pixels[size_t(iv) * stride + size_t(iu)]));
                        }
                        SplitIntoPieces(
                            e->pixels.data() + first, x1 - x0, [&](int a, int b, bool opaque, uint8_t fade) {
                                e->pieces.push_back(TurnedQuadEntry::Piece{
                                    y, x0 + a, b - a, uint32_t(first) + uint32_t(a), opaque, fade});
                            });
                    });
                e->built = true;
                m_turnedCache->bytes += e->Bytes();
            }
            const size_t pitch = size_t(m_surface->pitch) / sizeof(uint32_t);
            uint32_t* const origin = static_cast<uint32_t*>(m_surface->pixels);
            for (const TurnedQuadEntry::Piece& p : e->pieces)
                PutPiece(origin + size_t(p.y) * pitch + size_t(p.x), e->pixels.data() + p.at, p.n, p.opaque,
                         p.fade);
            return;
        }
    }
    ForEachSpan(
        t, m, dest, src.x, src.y, src.w, src.h, m_clip, [&](int y, int x0, int x1, double uf, double vf) {
            uint32_t* row = Row(m_surface, y);
            int64_t u = RoundHalfAway(uf * kOne), v = RoundHalfAway(vf * kOne);
            if (!Nearest) {
                u -= 0x8000;
                v -= 0x8000;
            }
            const int n = x1 - x0;
            if (Nearest) {
                // The texel coordinates move in a straight line: when both ends of the
                // span fall inside the picture, every pixel between does, and the span
                // is gathered unclamped, tinted and blended four pixels at a time.
                const int64_t uEnd = u + du * (n - 1), vEnd = v + dv * (n - 1);
                auto inside = [](int64_t c, int lo, int hi) {
                    const int64_t i = c >> 16;
                    return i >= lo && i <= hi;
                };
                if (inside(u, src.x, uLast) && inside(uEnd, src.x, uLast) && inside(v, src.y, vLast) &&
                    inside(vEnd, src.y, vLast)) {
                    BlendTexelsAlong<Kind>(row + x0, n, image.pixels, stride, src, u, v, du, dv, tint);
                    return;
                }
            }
            for (int x = x0; x < x1; ++x, u += du, v += dv) {
                uint32_t texel;
                const int iu = int(u >> 16), iv = int(v >> 16);
                if (Nearest) {
                    texel = image.pixels[size_t(Clamp(iv, src.y, vLast)) * stride +
                                         size_t(Clamp(iu, src.x, uLast))];
                } else {
                    const uint32_t wu = uint32_t(u >> 8) & 255, wv = uint32_t(v >> 8) & 255;
                    const int u0 = Clamp(iu, src.x, uLast), u1 = Clamp(iu + 1, src.x, uLast);
                    const uint32_t* r0 = image.pixels + size_t(Clamp(iv, src.y, vLast)) * stride;
                    const uint32_t* r1 = image.pixels + size_t(Clamp(iv + 1, src.y, vLast)) * stride;
                    texel = Lerp(Lerp(r0[u0], r0[u1], wu), Lerp(r1[u0], r1[u1], wu), wv);
                }
                Put(row + x, tint.template Apply<Kind>(texel));
            }
        });
}

void SdlCanvas::ReadRgba(std::vector<uint8_t>& out) const {
    out.clear();
    if (!m_surface) return;
    const int w = m_surface->w, h = m_surface->h;
    out.resize(size_t(w) * size_t(h) * 4);
    uint8_t* p = out.data();
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = Row(m_surface, y);
        for (int x = 0; x < w; ++x, p += 4) {
            const uint32_t v = row[x];
            p[0] = uint8_t(v >> 16);
            p[1] = uint8_t(v >> 8);
            p[2] = uint8_t(v);
            p[3] = 255;
        }
    }
}

}  // namespace eng
