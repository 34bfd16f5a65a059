// The software canvas against a plain per-pixel model of what it must draw: nearest sampling of
// axis-aligned quads (enlarged, shrunk, mirrored, clipped, tinted, faded) and blended rectangles,
// over a random background. The canvas takes shortcuts (runs of equal texels, copied rows, two
// pixels per blend step); every pixel must still come out exactly as the model says.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/gfx/SdlCanvas.h"

namespace {

// Divides a product of two bytes by 255, rounded to nearest, without a division: 20000 gives 78
// (78.43) and 20100 gives 79 (78.82).
uint32_t Div255(uint32_t x) {
    return (x + 128 + ((x + 128) >> 8)) >> 8;
}

uint32_t Channel(uint32_t p, int shift) {
    return (p >> shift) & 255;
}

// Premultiplied s over opaque d.
uint32_t Over(uint32_t d, uint32_t s) {
    const uint32_t a = s >> 24;
    if (a == 255) return s;
    if (a == 0) return d;
    uint32_t out = 0;
    // The bytes can be joined with | because no sum passes 255: a premultiplied channel is at most
    // a, and the background's share at most 255 - a. The alpha byte comes out as 255, so the
    // result is opaque again.
    for (int shift = 0; shift < 32; shift += 8)
        out |= (Channel(s, shift) + Div255(Channel(d, shift) * (255 - a))) << shift;
    return out;
}

// A texel times a straight RGBA colour (the colour premultiplied first).
uint32_t Tinted(uint32_t t, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // Ordered like the pixel's bytes from the lowest up: blue, green, red, alpha. Red 200 at alpha
    // 128 becomes 100, and a texel red of 255 then gives 100.
    const uint32_t k[4] = {Div255(uint32_t(b) * a), Div255(uint32_t(g) * a), Div255(uint32_t(r) * a), a};
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c) out |= Div255(Channel(t, 8 * c) * k[c]) << (8 * c);
    return out;
}

struct Model {
    int w, h;
    std::vector<uint32_t> px;
    uint32_t& At(int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

class SdlCanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(canvas.Resize(kW, kH));
        model = Model{kW, kH, std::vector<uint32_t>(size_t(kW) * kH)};
        SDL_Surface* s = canvas.GetSurface();
        for (int y = 0; y < kH; ++y) {
            // Rows are found through the pitch, since an SDL surface may pad them; the model's
            // rows have no gaps.
            auto* row =
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + size_t(y) * size_t(s->pitch));
            // Alpha is forced to 255 because Over expects an opaque background.
            for (int x = 0; x < kW; ++x) row[x] = model.At(x, y) = 0xFF000000u | (rng() & 0xFFFFFFu);
        }
    }

    void ExpectSame(const char* what) {
        SDL_Surface* s = canvas.GetSurface();
        int differing = 0;
        for (int y = 0; y < kH; ++y) {
            auto* row =
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + size_t(y) * size_t(s->pitch));
            for (int x = 0; x < kW; ++x) {
                if (row[x] != model.At(x, y) && differing++ < 3)
                    ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << std::hex << row[x]
                                  << " instead of " << model.At(x, y);
            }
        }
        EXPECT_EQ(differing, 0) << what;
    }

    // A picture of opaque, clear and part-covered texels (premultiplied).
    std::vector<uint32_t> MakePicture(int w, int h) {
        std::vector<uint32_t> px(size_t(w) * h);
        for (uint32_t& p : px) {
            const int kind = int(rng() % 4);
            // About a quarter clear, a quarter part-covered (1 to 254) and half opaque. Colours
            // are scaled by a below, which keeps them within the bound Over needs.
            const uint32_t a = kind == 0 ? 0 : kind == 1 ? uint32_t(1 + rng() % 254) : 255;
            p = a << 24;
            for (int shift = 0; shift < 24; shift += 8) p |= Div255(uint32_t(rng() % 256) * a) << shift;
        }
        return px;
    }

    // Draws the nearest-sampled, axis-aligned quad `src` at (tx, ty) scaled by (sx, sy), on the
    // canvas and, pixel by pixel, on the model (no flips; a negative sx or sy mirrors).
    void DrawNearestBoth(const std::vector<uint32_t>& picture, int pw, int ph, const eng::PixelRect& src,
                         float sx, float sy, float tx, float ty, uint8_t r, uint8_t g, uint8_t b, uint8_t a,
                         uint64_t generation = 0) {
        const eng::CanvasImage image{picture.data(), pw, ph, generation};
        eng::PixelTransform m;
        m.a = sx;
        m.d = -sy;
        m.tx = tx;
        m.ty = ty;
        const eng::Rect dest(0, 0, float(src.w), float(src.h));
        const eng::PixelRect cut = canvas.GetClip();
        eng::PixelRect placedSrc = src, dst;
        ASSERT_TRUE(eng::SdlCanvas::PlaceAligned(image, placedSrc, m, dest, true, dst));
        const bool mirror = sx < 0;
        for (int y = std::max(dst.y, cut.y); y < std::min(dst.y + dst.h, cut.y + cut.h); ++y) {
            const int j = sy < 0 ? dst.h - 1 - (y - dst.y) : y - dst.y;
            const long v = src.y + ((2L * j + 1) * src.h) / (2L * dst.h);
            for (int x = std::max(dst.x, cut.x); x < std::min(dst.x + dst.w, cut.x + cut.w); ++x) {
                int i = x - dst.x;
                if (mirror) i = dst.w - 1 - i;
                const long u = src.x + ((2L * i + 1) * src.w) / (2L * dst.w);
                model.At(x, y) =
                    Over(model.At(x, y), Tinted(picture[size_t(v) * size_t(pw) + size_t(u)], r, g, b, a));
            }
        }
        canvas.DrawImage(image, src, m, dest, r, g, b, a, false, false, true);
    }

    static constexpr int kW = 97, kH = 83;
    eng::SdlCanvas canvas;
    Model model;
    // A fixed seed gives each test the same sequence on every run, so a failure can be repeated.
    std::mt19937 rng{20240611};
};

TEST_F(SdlCanvasTest, NearestAxisAlignedQuadsMatchThePerPixelModel) {
    const int pw = 29, ph = 23;
    std::vector<uint32_t> picture = MakePicture(pw, ph);
    const eng::CanvasImage image{picture.data(), pw, ph};
    for (int n = 0; n < 400; ++n) {
        eng::PixelRect src{int(rng() % pw), int(rng() % ph), 0, 0};
        src.w = 1 + int(rng() % unsigned(pw - src.x));
        src.h = 1 + int(rng() % unsigned(ph - src.y));
        // From a quarter to five times the source size, anywhere around the surface.
        const float sx = 0.25f + float(rng() % 20) * 0.25f, sy = 0.25f + float(rng() % 20) * 0.25f;
        eng::PixelTransform m;
        m.a = (rng() % 5 == 0) ? -sx : sx;  // a mirroring transform now and then
        m.d = -sy;                          // node y up, pixels y down
        m.tx = float(int(rng() % 140) - 20);
        m.ty = float(int(rng() % 130) - 10);
        const eng::Rect dest(0, 0, float(src.w), float(src.h));
        const bool flipX = rng() % 3 == 0, flipY = rng() % 3 == 0;
        const int tintKind = int(rng() % 3);
        const uint8_t a = tintKind == 0 ? 255 : uint8_t(1 + rng() % 255);
        const uint8_t r = tintKind == 2 ? uint8_t(rng()) : 255, g = tintKind == 2 ? uint8_t(rng()) : 255,
                      b = tintKind == 2 ? uint8_t(rng()) : 255;
        eng::PixelRect clip{int(rng() % 30), int(rng() % 30), 40 + int(rng() % 60), 40 + int(rng() % 60)};
        canvas.SetClip(clip);
        // The model uses the clip as the canvas reports it. The requested one can reach x 128 on a
        // surface 97 wide, and Model::At has no bounds check.
        const eng::PixelRect cut = canvas.GetClip();

        eng::PixelRect placedSrc = src, dst;
        // A quad shrunk to no pixel draws nothing.
        const bool placed = eng::SdlCanvas::PlaceAligned(image, placedSrc, m, dest, true, dst);
        if (!placed) dst = eng::PixelRect{};
        // A flip and a mirroring transform cancel out. m.d is always negative here, so mirrorY is
        // simply flipY.
        const bool mirrorX = flipX != (m.a < 0), mirrorY = flipY != (m.d > 0);
        for (int y = std::max(dst.y, cut.y); y < std::min(dst.y + dst.h, cut.y + cut.h); ++y) {
            int j = y - dst.y;
            if (mirrorY) j = dst.h - 1 - j;
            // Takes the texel under the pixel's centre, floor((j + 0.5) * src.h / dst.h), in whole
            // numbers. 3 rows over 6 pixels give 0, 0, 1, 1, 2, 2; the offset stays below src.h.
            const long v = src.y + ((2L * j + 1) * src.h) / (2L * dst.h);
            for (int x = std::max(dst.x, cut.x); x < std::min(dst.x + dst.w, cut.x + cut.w); ++x) {
                int i = x - dst.x;
                if (mirrorX) i = dst.w - 1 - i;
                const long u = src.x + ((2L * i + 1) * src.w) / (2L * dst.w);
                const uint32_t t = Tinted(picture[size_t(v) * pw + size_t(u)], r, g, b, a);
                model.At(x, y) = Over(model.At(x, y), t);
            }
        }
        canvas.DrawImage(image, src, m, dest, r, g, b, a, flipX, flipY, true);
    }
    ExpectSame("nearest quads");
}

TEST_F(SdlCanvasTest, BlendedRectanglesMatchThePerPixelModel) {
    for (int n = 0; n < 300; ++n) {
        // The cast comes before the subtraction because rng() is unsigned. Rectangles may start
        // off the surface, down to -20, or have no width or height.
        const eng::PixelRect rect{int(rng() % 120) - 20, int(rng() % 110) - 20, int(rng() % 60),
                                  int(rng() % 60)};
        const uint8_t r = uint8_t(rng()), g = uint8_t(rng()), b = uint8_t(rng());
        const uint8_t a = n % 5 == 0 ? 255 : uint8_t(rng());
        canvas.SetClip(
            eng::PixelRect{int(rng() % 20), int(rng() % 20), 60 + int(rng() % 40), 50 + int(rng() % 40)});
        const eng::PixelRect cut = canvas.GetClip();
        const uint32_t s = eng::PremultiplyRgba(r, g, b, a);
        for (int y = std::max(rect.y, cut.y); y < std::min(rect.y + rect.h, cut.y + cut.h); ++y) {
            for (int x = std::max(rect.x, cut.x); x < std::min(rect.x + rect.w, cut.x + cut.w); ++x) {
                if (a != 0) model.At(x, y) = Over(model.At(x, y), s);
            }
        }
        canvas.FillRect(rect, r, g, b, a);
    }
    ExpectSame("rectangles");
}

// Enlarged rows are kept from one draw to the next: the same quad drawn again after its picture
// changed in place (same memory), at another tint, size or mirroring (either way), or clipped
// differently, must still show the picture as it is now, whether the picture's texels are
// compared or it comes with a generation taken anew when they change.
TEST_F(SdlCanvasTest, QuadsDrawnAgainShowThePictureAsItIsNow) {
    const int pw = 12, ph = 9;
    std::vector<uint32_t> picture = MakePicture(pw, ph);
    struct Draw {
        const char* what;
        float scaleX, scaleY;
        bool mirror;
        uint8_t r, g, b, a;
        eng::PixelRect clip;
        bool changeTexels;  // change some texels of the picture before this draw
    };
    const Draw kDraws[] = {
        {"first", 3, 2, false, 255, 255, 255, 255, {0, 0, kW, kH}, false},
        {"again, unchanged", 3, 2, false, 255, 255, 255, 255, {0, 0, kW, kH}, false},
        {"texels changed in place", 3, 2, false, 255, 255, 255, 255, {0, 0, kW, kH}, true},
        {"faded", 3, 2, false, 255, 255, 255, 140, {0, 0, kW, kH}, false},
        {"tinted", 3, 2, false, 40, 200, 90, 255, {0, 0, kW, kH}, false},
        {"tinted, texels changed", 3, 2, false, 40, 200, 90, 255, {0, 0, kW, kH}, true},
        {"mirrored", 3, 2, true, 255, 255, 255, 255, {0, 0, kW, kH}, false},
        {"taller", 3, 3, false, 255, 255, 255, 255, {0, 0, kW, kH}, false},
        {"upside down", 3, -3, false, 255, 255, 255, 255, {0, 0, kW, kH}, false},
        {"upright again", 3, 3, false, 255, 255, 255, 255, {0, 0, kW, kH}, false},
        {"wider", 4, 2, false, 255, 255, 255, 255, {0, 0, kW, kH}, false},
        {"clipped", 3, 2, false, 255, 255, 255, 255, {7, 5, 20, 11}, false},
        {"shrunk", 0.5f, 0.75f, false, 255, 255, 255, 255, {0, 0, kW, kH}, true},
    };
    const eng::PixelRect src{1, 1, 10, 7};
    for (const bool withGeneration : {false, true}) {
        SCOPED_TRACE(withGeneration ? "with generations" : "texels compared");
        uint64_t generation = withGeneration ? eng::NewPictureGeneration() : 0;
        for (const Draw& d : kDraws) {
            SCOPED_TRACE(d.what);
            if (d.changeTexels) {
                for (size_t i = 0; i < picture.size(); i += 3) picture[i] = MakePicture(1, 1)[0];
                if (withGeneration) generation = eng::NewPictureGeneration();
            }
            canvas.SetClip(d.clip);
            DrawNearestBoth(picture, pw, ph, src, d.mirror ? -d.scaleX : d.scaleX, d.scaleY,
                            d.mirror ? 60.f : 5.f, 40, d.r, d.g, d.b, d.a, generation);
            ExpectSame(d.what);
        }
    }
}

// Rows too large to keep are drawn without being kept, and past the budget for kept rows all of
// them are dropped and made again: every draw still shows the picture as it is.
TEST_F(SdlCanvasTest, QuadsTooLargeToKeepOrPastTheBudgetStillDrawRight) {
    const int pw = 64, ph = 64;
    std::vector<uint32_t> picture = MakePicture(pw, ph);
    const eng::PixelRect src{0, 0, pw, ph};
    struct Draw {
        const char* what;
        float scaleX;  // times 64 texels: the width of the enlarged rows
        bool changeTexels;
    };
    // About 3.9 MB of rows each for 240 and below; 260 is past what one quad may keep.
    const Draw kDraws[] = {
        {"kept", 240, false},
        {"too large to keep", 260, false},
        {"too large, again", 260, true},
        {"kept, changed", 240, false},
        {"another", 236, false},
        {"another", 232, false},
        {"past the budget", 228, false},
        {"past the budget", 224, false},
        {"made again", 240, false},
        {"made again, changed", 236, true},
    };
    for (const Draw& d : kDraws) {
        SCOPED_TRACE(d.what);
        if (d.changeTexels) {
            for (size_t i = 0; i < picture.size(); i += 5) picture[i] = MakePicture(1, 1)[0];
        }
        canvas.ClearClip();
        // The middle of the enlarged quad over the canvas.
        DrawNearestBoth(picture, pw, ph, src, d.scaleX, 1.5f, -d.scaleX * pw / 2 + 40, 80, 255, 255, 255,
                        255);
        ExpectSame(d.what);
    }
}

// Turned quads of a picture with a generation are kept from their second draw on: every draw
// must show what drawing afresh shows (a picture without a generation is never kept), as the
// picture changes (a new generation), the clip moves, the tint changes, or the quad turns on.
TEST_F(SdlCanvasTest, TurnedQuadsDrawnAgainShowWhatDrawingAfreshShows) {
    const int pw = 24, ph = 20;
    std::vector<uint32_t> picture = MakePicture(pw, ph);
    uint64_t generation = eng::NewPictureGeneration();
    eng::SdlCanvas fresh;
    ASSERT_TRUE(fresh.Resize(kW, kH));
    struct Draw {
        const char* what;
        float degrees, scale, x;
        uint8_t r, g, b, a;
        bool flipX;
        eng::PixelRect clip;
        bool changeTexels;
    };
    const eng::PixelRect all{0, 0, kW, kH}, part{10, 8, 40, 30};
    const Draw kDraws[] = {
        {"first", 30, 2, 48, 255, 255, 255, 255, false, all, false},
        {"second, kept", 30, 2, 48, 255, 255, 255, 255, false, all, false},
        {"third, from what was kept", 30, 2, 48, 255, 255, 255, 255, false, all, false},
        {"texels changed", 30, 2, 48, 255, 255, 255, 255, false, all, true},
        {"again after the change", 30, 2, 48, 255, 255, 255, 255, false, all, false},
        {"faded", 30, 2, 48, 255, 255, 255, 120, false, all, false},
        {"faded again", 30, 2, 48, 255, 255, 255, 120, false, all, false},
        {"tinted", 30, 2, 48, 200, 90, 40, 230, false, all, false},
        {"tinted again", 30, 2, 48, 200, 90, 40, 230, false, all, false},
        {"flipped", 30, 2, 48, 255, 255, 255, 255, true, all, false},
        {"flipped again", 30, 2, 48, 255, 255, 255, 255, true, all, false},
        {"clipped", 30, 2, 48, 255, 255, 255, 255, false, part, false},
        {"clipped again", 30, 2, 48, 255, 255, 255, 255, false, part, false},
        {"turned on", 31, 2, 48, 255, 255, 255, 255, false, all, false},
        {"turned on, again", 31, 2, 48, 255, 255, 255, 255, false, all, false},
        {"over the edge", 200, 1.5f, 4, 255, 255, 255, 255, false, all, false},
        {"over the edge again", 200, 1.5f, 4, 255, 255, 255, 255, false, all, false},
        {"over the edge, changed", 200, 1.5f, 4, 255, 255, 255, 255, false, all, true},
    };
    const eng::PixelRect src{2, 1, 20, 17};
    const eng::Rect dest(-10, -8.5f, 20, 17);
    auto pixelsOf = [](eng::SdlCanvas& c, int y) {
        SDL_Surface* s = c.GetSurface();
        return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + size_t(y) * size_t(s->pitch));
    };
    for (const Draw& d : kDraws) {
        SCOPED_TRACE(d.what);
        if (d.changeTexels) {
            for (size_t i = 0; i < picture.size(); i += 3) picture[i] = MakePicture(1, 1)[0];
            generation = eng::NewPictureGeneration();
        }
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) pixelsOf(canvas, y)[x] = pixelsOf(fresh, y)[x] = 0xFF000000u | rng();
        }
        const float t = d.degrees * 3.14159265f / 180;
        eng::PixelTransform m;
        m.a = d.scale * std::cos(t);
        m.b = -d.scale * std::sin(t);
        m.c = -d.scale * std::sin(t);
        m.d = -d.scale * std::cos(t);
        m.tx = d.x;
        m.ty = 40.3f;
        canvas.SetClip(d.clip);
        fresh.SetClip(d.clip);
        canvas.DrawImage(eng::CanvasImage{picture.data(), pw, ph, generation}, src, m, dest, d.r, d.g, d.b,
                         d.a, d.flipX, false, true);
        fresh.DrawImage(eng::CanvasImage{picture.data(), pw, ph, 0}, src, m, dest, d.r, d.g, d.b, d.a,
                        d.flipX, false, true);
        int differing = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                if (pixelsOf(canvas, y)[x] != pixelsOf(fresh, y)[x] && differing++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << pixelsOf(canvas, y)[x]
                                  << " instead of " << pixelsOf(fresh, y)[x];
            }
        }
        EXPECT_EQ(differing, 0);
    }
}

}  // namespace
