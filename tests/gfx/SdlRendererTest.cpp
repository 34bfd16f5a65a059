// Pixels of known scenes drawn headless by the SDL backend in software.
#include <cmath>
#include <vector>

#include "engine/gfx/TextureCache.h"
#include "engine/scene/Label.h"
#include "engine/scene/NineSliceSprite.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatch.h"
#include "engine/scene/TransitionFade.h"
#include "gfx/RenderFixture.h"

using namespace eng;
using gfx_test::Near;
using gfx_test::Rgb;

namespace {

// Adds nothing to the fixture but gives the tests their suite name. The tests work on the
// inherited m_renderer; looping tests reset the director and clear that pointer before building a
// scene, so that no cached texture or setting carries over from the case before.
class SdlRendererTest : public gfx_test::RenderFixture {};

// The colour is captured by value, so the texel function does not depend on the caller's argument.
// The result is a raw pointer that is handed to a sprite; a test that needs a texture beyond a
// director reset holds it in a RefPtr instead.
Texture* Solid(const Color4B& c, int size = 16, bool aliased = false) {
    return gfx_test::MakeTexture(
        size, size, [c](int, int) { return c; }, aliased);
}

// Texel colour is multiplied by the tint channel by channel, then blended over the background with
// texel alpha times opacity. The tolerance of 3 leaves room for rounding in the different drawing
// paths.
TEST_F(SdlRendererTest, SpriteCentreTakesTextureColourTintAndOpacity) {
    struct Case {
        const char* name;
        // Straight alpha, not premultiplied: {255, 0, 0, 128} over blue has to give red 128, not
        // 64.
        Color4B texel;
        Color3B tint;
        uint8_t opacity;
        Color3B background;
        Rgb expected;
    };
    // Worked values: 200 * 128 / 255 is about 100 for the multiplied tint. Alpha 128 with opacity
    // 128 gives 128 * 128 / 255, about 64, which is the green left over black. Half opacity over
    // blue keeps 255 * 127 / 255 = 127 of the blue.
    const Case cases[] = {
        {"plain", {200, 100, 50, 255}, kColorWhite, 255, kColorBlack, {200, 100, 50}},
        {"tinted", {255, 255, 255, 255}, {255, 128, 0}, 255, kColorBlack, {255, 128, 0}},
        {"tint multiplies", {200, 100, 50, 255}, {128, 255, 0}, 255, kColorBlack, {100, 100, 0}},
        {"half opacity over blue", {255, 0, 0, 255}, kColorWhite, 128, {0, 0, 255}, {128, 0, 127}},
        {"half-transparent texel", {255, 0, 0, 128}, kColorWhite, 255, {0, 0, 255}, {128, 0, 127}},
        {"texel alpha times opacity", {255, 255, 255, 128}, {0, 255, 0}, 128, kColorBlack, {0, 64, 0}},
        {"invisible", {255, 255, 255, 255}, kColorWhite, 0, {10, 20, 30}, {10, 20, 30}},
    };
    // Both ways a software target draws: the backend's own blitters, and SDL's geometry; the
    // second frame of a tint that stays must look like its first.
    for (int scale : {1, 2}) {
        for (bool geometry : {false, true}) {
            for (int frames : {1, 2}) {
                for (const Case& c : cases) {
                    SCOPED_TRACE(std::string(c.name) + " at x" + std::to_string(scale) +
                                 (geometry ? ", SDL geometry, " : ", own blitters, ") +
                                 std::to_string(frames) + " frames");
                    // The old scene goes before the renderer pointer is cleared, and the new scene
                    // is built after both, so that the case starts from nothing.
                    Director::Get().Reset();
                    m_renderer = nullptr;
                    Scene* scene = NewScene(c.background);
                    Sprite* sprite = Sprite::createWithTexture(Solid(c.texel));
                    sprite->SetPosition(100, 300);  // GL; UI (100, 180)
                    sprite->SetColor(c.tint);
                    sprite->SetOpacity(c.opacity);
                    scene->AddChild(sprite);
                    // Zero frames: the renderer has to exist before the drawing path can be
                    // chosen, but nothing may be drawn yet on the default path, or the frame count
                    // of the case would be wrong.
                    Render(scene, 320 * scale, 480 * scale, 0);  // makes the renderer
                    m_renderer->SetBatchGeometry(geometry);
                    Image img = Render(scene, 320 * scale, 480 * scale, frames);
                    // At takes UI points, y down, and the output scale, so one set of coordinates
                    // serves both sizes. PixelAt, used in other tests, takes output pixels.
                    const Rgb got = At(img, 100, 180, float(scale));
                    EXPECT_TRUE(Near(got, c.expected, 3)) << got << " expected " << c.expected;
                    // Outside the 16 x 16 sprite the background stays.
                    const Rgb bg{c.background.r, c.background.g, c.background.b};
                    // The sprite covers x 92..108, so 110 and 91 lie outside on either side.
                    // Tolerance 0, because a sprite edge that bleeds outwards must not pass as
                    // rounding.
                    EXPECT_TRUE(Near(At(img, 100 + 10, 180, float(scale)), bg, 0));
                    EXPECT_TRUE(Near(At(img, 100 - 9, 180, float(scale)), bg, 0));
                    // Its edge pixels are drawn like its centre.
                    EXPECT_TRUE(Near(At(img, 100 - 8, 180 - 8, float(scale)), got, 1));
                    // 107.9 and 187.9 lie just within the right and bottom edges at 108 and 188.
                    // The comparison is with the centre as drawn, not with the expected colour, so
                    // it finds edges that linear filtering would fade.
                    EXPECT_TRUE(Near(At(img, 100 + 7.9f, 180 + 7.9f, float(scale)), got, 1));
                }
            }
        }
    }
}

// The quadrants of a 40 x 20 sprite (local coordinates, centre at 0) and what a rotated, possibly
// mirrored copy shows at a point of the screen, worked out from the geometry alone.
struct Quadrants {
    static Color4B Texel(int x, int y) {  // texture pixels, top row first
        // The four colours all differ, so a swapped axis, a mirrored copy or a wrong turn puts a
        // wrong colour somewhere. Red is top left, green top right, blue bottom left and white
        // bottom right.
        const bool right = x >= 20, bottom = y >= 10;
        if (!bottom) return right ? Color4B(0, 255, 0, 255) : Color4B(255, 0, 0, 255);
        return right ? Color4B(255, 255, 255, 255) : Color4B(0, 0, 255, 255);
    }
    // Colour at local point (x, y up) of the unrotated sprite, or none within 1.5 of an edge.
    static bool Expected(float x, float y, bool flipX, Rgb& out, bool& inside) {
        const float m = 1.5f;
        // Returns false for points too near a colour change to have one certain answer. x = 19 is
        // skipped since it is 1 from the edge at 20. The bands run on beyond the sprite, so (30,
        // 0.5) is skipped as well.
        if (std::fabs(std::fabs(x) - 20) < m || std::fabs(std::fabs(y) - 10) < m || std::fabs(x) < m ||
            std::fabs(y) < m)
            return false;
        inside = std::fabs(x) < 20 && std::fabs(y) < 10;
        // Outside the sprite the answer is known but out is left alone: the caller must have set
        // it to the background colour beforehand.
        if (!inside) return true;
        bool right = x > 0;
        // The flip is applied in the sprite's own frame, before any rotation, so it swaps left and
        // right of the texture whatever way the sprite is turned.
        if (flipX) right = !right;
        const bool top = y > 0;
        if (top)
            out = right ? Rgb{0, 255, 0} : Rgb{255, 0, 0};
        else
            out = right ? Rgb{255, 255, 255} : Rgb{0, 0, 255};
        return true;
    }
};

TEST_F(SdlRendererTest, RotatedSpriteShowsItsCornersWhereTheRotationPutsThem) {
    // Kept across the director resets of the loop.
    const RefPtr<Texture> texture = gfx_test::MakeTexture(40, 20, Quadrants::Texel, true);
    struct Case {
        float degrees;
        bool flipX;
    };
    // The quarter turns have exact edges along the pixel grid; 30 and -135 degrees need real
    // resampling. The two flipped cases fix the order of flip and rotation, which a flip without a
    // turn could not show.
    const Case cases[] = {{0, false},  {90, false}, {180, false}, {270, false},
                          {30, false}, {30, true},  {-135, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("rotation " + std::to_string(c.degrees) + (c.flipX ? " flipped" : ""));
        Director::Get().Reset();
        m_renderer = nullptr;
        Scene* scene = NewScene();
        Sprite* sprite = Sprite::createWithTexture(texture);
        sprite->SetPosition(160, 240);
        sprite->SetRotation(c.degrees);
        sprite->SetFlipX(c.flipX);
        scene->AddChild(sprite);
        Image img = Render(scene);
        int checked = 0, wrong = 0;
        const float rad = c.degrees * float(M_PI) / 180;
        // The window reaches 40 pixels from the sprite's centre, while its corners are about 22.4
        // away (the root of 20 * 20 + 10 * 10), so background is sampled around it at any angle.
        // Steps of 3 give 27 x 27 points.
        for (int py = 200; py < 280; py += 3) {
            for (int px = 120; px < 200; px += 3) {
                // Pixel centre in GL, then back into the sprite's local frame: rotating clockwise
                // by r maps local (x, y) to (x cos r + y sin r, -x sin r + y cos r).
                const float gx = float(px) + 0.5f - 160, gy = (480 - (float(py) + 0.5f)) - 240;
                // This is the inverse rotation. At 90 degrees the point 10 above the centre, (0,
                // 10), becomes local (-10, 0): the left end of the sprite has turned to the top.
                const float lx = gx * std::cos(rad) - gy * std::sin(rad);
                const float ly = gx * std::sin(rad) + gy * std::cos(rad);
                // Black is the background of this scene and stays the expected colour for points
                // outside the sprite.
                Rgb expected{0, 0, 0};
                bool inside = false;
                if (!Quadrants::Expected(lx, ly, c.flipX, expected, inside)) continue;
                ++checked;
                const Rgb got = gfx_test::PixelAt(img, px, py);
                if (!Near(got, expected, 8)) {
                    // Reports at most five pixels, so a wholly wrong picture does not flood the
                    // log; the count goes on and fails the test below.
                    if (++wrong <= 5)
                        ADD_FAILURE()
                            << "pixel " << px << "," << py << " is " << got << " expected " << expected;
                }
            }
        }
        // Without a minimum the test could pass with nearly every point skipped as too close to an
        // edge.
        EXPECT_GT(checked, 300);
        EXPECT_EQ(wrong, 0);
    }
}

// The same two texels are enlarged with both filters. Nearest must give a single step from black
// to white, linear a ramp between the texel centres.
TEST_F(SdlRendererTest, NearestFilteringKeepsHardEdgesAndLinearBlends) {
    struct Case {
        bool aliased;
        int outputScale;
    };
    for (const Case& c : {Case{true, 1}, Case{true, 2}, Case{false, 1}, Case{false, 2}}) {
        SCOPED_TRACE(std::string(c.aliased ? "nearest" : "linear") + " at x" + std::to_string(c.outputScale));
        Director::Get().Reset();
        m_renderer = nullptr;
        // Half-resolution art: 2 x 1 texels, black | white, drawn at scale 16.
        Texture* t = gfx_test::MakeTexture(
            2, 1, [](int x, int) { return x == 0 ? Color4B(0, 0, 0, 255) : Color4B(255, 255, 255, 255); },
            c.aliased);
        Scene* scene = NewScene(Color3B(255, 0, 0));
        Sprite* sprite = Sprite::createWithTexture(t);
        // One texel becomes 16 points, so the boundary between black and white lies at x = 160 and
        // the texel centres at 152 and 168.
        sprite->SetScale(16);
        sprite->SetPosition(160, 240);  // covers x 144..176
        scene->AddChild(sprite);
        Image img = Render(scene, 320 * c.outputScale, 480 * c.outputScale);
        // The art is grey, so its red channel alone tells the story: grey counts values clearly
        // between black and white, transitions counts changes from one pixel to the next.
        int grey = 0, transitions = 0;
        Rgb previous = At(img, 146, 240, float(c.outputScale));
        // Scans output pixels, not points, along one row, from 2 points inside the left edge to 2
        // points inside the right, so that the red background cannot mix in.
        for (int x = 146 * c.outputScale; x < 174 * c.outputScale; ++x) {
            const Rgb p = gfx_test::PixelAt(img, x, 240 * c.outputScale);
            if (p.r > 8 && p.r < 247) ++grey;
            if (std::abs(p.r - previous.r) > 0) ++transitions;
            previous = p;
        }
        EXPECT_TRUE(Near(At(img, 146, 240, float(c.outputScale)), Rgb{0, 0, 0}, 8));
        EXPECT_TRUE(Near(At(img, 173, 240, float(c.outputScale)), Rgb{255, 255, 255}, 8));
        // The single step must also be in the right place: the last half point before 160 is still
        // black, and 160 itself is white, at both scales.
        if (c.aliased) {
            EXPECT_EQ(grey, 0);
            EXPECT_EQ(transitions, 1);
            EXPECT_EQ(At(img, 159.5f, 240, float(c.outputScale)).r, 0);
            EXPECT_EQ(At(img, 160.f, 240, float(c.outputScale)).r, 255);
        } else {
            // The ramp is about 16 points wide, so 4 grey pixels per unit of scale is a loose
            // lower bound that does not tie the test to exact filter weights.
            EXPECT_GE(grey, 4 * c.outputScale);
        }
    }
}

TEST_F(SdlRendererTest, ShowAllLetterboxesAnyWindowSize) {
    struct Case {
        int w, h;
    };
    for (const Case& c :
         {Case{320, 480}, Case{400, 480}, Case{320, 600}, Case{640, 960}, Case{900, 960}, Case{500, 1200}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Director::Get().Reset();
        m_renderer = nullptr;
        Scene* scene = NewScene(Color3B(255, 255, 255));
        // A marker at the design area's top-left corner.
        Sprite* corner = Sprite::createWithTexture(Solid(Color4B(255, 0, 0, 255), 10));
        corner->SetAnchorPoint(Point(0, 1));
        corner->SetPosition(0, 480);
        scene->AddChild(corner);
        Image img = Render(scene, c.w, c.h);
        // The later reads are at positions computed from the window size, so a picture of another
        // width makes them pointless and ends the test here.
        ASSERT_EQ(img.GetWidth(), c.w);
        // The smaller ratio wins, so the whole design area fits. A 900 x 960 window gives
        // min(2.8125, 2) = 2, an area 640 wide and bars of 130 on either side; 500 x 1200 gives
        // 1.5625 and bars of 225 above and below.
        const float s = std::min(c.w / 320.f, c.h / 480.f);
        const int left = int(std::lround((c.w - 320 * s) / 2)), top = int(std::lround((c.h - 480 * s) / 2));
        const int right = left + int(std::lround(320 * s)), bottom = top + int(std::lround(480 * s));
        // One pixel inside the corner must already be the marker, which fixes the offset of the
        // area. The marker is 10 points wide, so the next check, 12 points in, is back on the
        // white background.
        EXPECT_TRUE(Near(gfx_test::PixelAt(img, left + 1, top + 1), Rgb{255, 0, 0}, 0));
        EXPECT_TRUE(
            Near(gfx_test::PixelAt(img, left + int(12 * s), top + int(12 * s)), Rgb{255, 255, 255}, 0));
        EXPECT_TRUE(Near(gfx_test::PixelAt(img, right - 1, bottom - 1), Rgb{255, 255, 255}, 0));
        // Bars appear on one axis at most, and not at all where the window has the design's
        // proportions, hence the two conditions.
        if (left > 0) {
            // left - 1 is the last pixel of the left bar; right is one past the area and so the
            // first pixel of the right bar. Both must be black although the scene is white.
            EXPECT_TRUE(Near(gfx_test::PixelAt(img, left - 1, c.h / 2), Rgb{0, 0, 0}, 0));
            EXPECT_TRUE(Near(gfx_test::PixelAt(img, right, c.h / 2), Rgb{0, 0, 0}, 0));
        }
        if (top > 0) {
            EXPECT_TRUE(Near(gfx_test::PixelAt(img, c.w / 2, top - 1), Rgb{0, 0, 0}, 0));
            EXPECT_TRUE(Near(gfx_test::PixelAt(img, c.w / 2, bottom), Rgb{0, 0, 0}, 0));
        }
    }
}

TEST_F(SdlRendererTest, DrawingIsClippedToTheDesignArea) {
    Scene* scene = NewScene(Color3B(0, 0, 255));
    Sprite* wide = Sprite::createWithTexture(Solid(Color4B(0, 255, 0, 255)));
    // Unclipped, the sprite would span output x -80..560, the full width of the window.
    wide->SetScaleX(40);  // 640 points wide, far past both sides
    wide->SetPosition(160, 240);
    scene->AddChild(wide);
    Image img = Render(scene, 480, 480);  // design 320 wide at x 80..400
    EXPECT_TRUE(Near(gfx_test::PixelAt(img, 81, 240), Rgb{0, 255, 0}, 0));
    // Pixels of the side bars that the sprite would reach if it were not clipped. Green at 81
    // shows that it is drawn right up to the border.
    EXPECT_TRUE(Near(gfx_test::PixelAt(img, 78, 240), Rgb{0, 0, 0}, 0));
    EXPECT_TRUE(Near(gfx_test::PixelAt(img, 402, 240), Rgb{0, 0, 0}, 0));
}

TEST_F(SdlRendererTest, NineSliceKeepsCornersAndBordersAtTheirSize) {
    gfx_test::TempFolder dir;
    // 9 x 9: green corners, red 3-pixel borders, blue centre.
    std::vector<uint8_t> px(9 * 9 * 4);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) {
            const bool edgeX = x < 3 || x >= 6, edgeY = y < 3 || y >= 6;
            const Rgb c = edgeX && edgeY     ? Rgb{0, 255, 0}
                          : (edgeX || edgeY) ? Rgb{255, 0, 0}
                                             : Rgb{0, 0, 255};
            uint8_t* p = px.data() + (y * 9 + x) * 4;
            p[0] = uint8_t(c.r), p[1] = uint8_t(c.g), p[2] = uint8_t(c.b), p[3] = 255;
        }
    }
    Image picture;
    ASSERT_TRUE(picture.InitWithRgba(9, 9, std::move(px)));
    // The panel is created from a path, so the picture has to go through a real PNG file; the
    // temporary folder must outlive both passes of the loop.
    ASSERT_TRUE(picture.SaveToPng(dir / "panel.png"));

    for (int scale : {1, 2}) {
        SCOPED_TRACE("x" + std::to_string(scale));
        Director::Get().Reset();
        m_renderer = nullptr;
        Scene* scene = NewScene(Color3B(255, 255, 255));
        // The rectangle is the middle cell as x, y, width and height in texels, leaving 3 on every
        // side for the borders.
        NineSliceSprite* panel = NineSliceSprite::create(dir / "panel.png", Rect(3, 3, 3, 3));
        ASSERT_TRUE(panel);
        // The corners stay 3 x 3 points and the centre stretches from 3 x 3 to 84 x 54. Scaling
        // the picture as a whole would make the left border 30 points wide, and (119, 240) would
        // then be red instead of blue.
        panel->SetContentSize(Size(90, 60));
        panel->SetPosition(160, 240);  // UI box x 115..205, y 210..270
        scene->AddChild(panel);
        Image img = Render(scene, 320 * scale, 480 * scale);
        const float s = float(scale);
        EXPECT_TRUE(Near(At(img, 116, 211, s), Rgb{0, 255, 0}, 0));      // top-left corner
        EXPECT_TRUE(Near(At(img, 204, 269, s), Rgb{0, 255, 0}, 0));      // bottom-right corner
        EXPECT_TRUE(Near(At(img, 116.5f, 240, s), Rgb{255, 0, 0}, 0));   // left border
        EXPECT_TRUE(Near(At(img, 160, 268.5f, s), Rgb{255, 0, 0}, 0));   // bottom border
        EXPECT_TRUE(Near(At(img, 119, 240, s), Rgb{0, 0, 255}, 0));      // just past the 3-point border
        EXPECT_TRUE(Near(At(img, 160, 240, s), Rgb{0, 0, 255}, 0));      // centre
        EXPECT_TRUE(Near(At(img, 113, 240, s), Rgb{255, 255, 255}, 0));  // outside
    }
}

TEST_F(SdlRendererTest, ColourLayerBlendsWithItsOpacity) {
    Scene* scene = NewScene(Color3B(0, 0, 200));
    ColorLayer* half = ColorLayer::create(Color4B(255, 255, 0, 64), 100, 50);
    // A layer is placed by its bottom-left corner, where a sprite is placed by its centre. In UI
    // terms it covers x 10..110 and y 420..470.
    half->SetPosition(10, 10);  // GL bottom-left corner
    scene->AddChild(half);
    Image img = Render(scene);
    // Opacity 64 is about a quarter: red and green rise to 64, and blue keeps 200 * 191 / 255, a
    // little under 150.
    EXPECT_TRUE(Near(At(img, 50, 450), Rgb{64, 64, 149}, 3));
    EXPECT_TRUE(Near(At(img, 150, 450), Rgb{0, 0, 200}, 0));
    EXPECT_TRUE(Near(At(img, 50, 475), Rgb{0, 0, 200}, 0));  // below it (GL y < 10)
}

TEST_F(SdlRendererTest, FadeTransitionPassesThroughItsColour) {
    Scene* first = NewScene(Color3B(0, 0, 255));
    // The first scene has to be running before it can be replaced. Later calls pass nullptr to go
    // on with whatever the director is showing.
    Render(first);
    Scene* second = NewScene(Color3B(0, 255, 0));
    Director::Get().ReplaceScene(TransitionFade::create(1.0f, second, Color3B(255, 255, 255)));
    struct Step {
        // Counts add up over the steps: 15, 30, 45 and 65 frames at 60 a second, so the last look
        // is past the end of the one-second fade. Its tolerance is 0, since no trace of the white
        // may remain.
        int frames;  // frames to run before looking
        Rgb expected;
        int tolerance;
    };
    // One frame to start the transition, then at 0.25 s half white over blue, at 0.5 s white, at
    // 0.75 s half white over green, and green once it is over.
    const Step steps[] = {{15, {128, 128, 255}, 12},
                          {15, {255, 255, 255}, 10},
                          {15, {128, 255, 128}, 12},
                          {20, {0, 255, 0}, 0}};
    Render(nullptr);
    for (const Step& s : steps) {
        // Advances and draws in the same call, so the picture is of the last of these frames.
        Image img = Render(nullptr, 320, 480, s.frames);
        const Rgb got = At(img, 160, 240);
        EXPECT_TRUE(Near(got, s.expected, s.tolerance)) << got << " expected " << s.expected;
    }
}

TEST_F(SdlRendererTest, BatchInOneGeometryPassDrawsTheSameAsBlits) {
    // SDL's software renderer turns geometry back into blits and may land texel edges a pixel
    // off, so the two ways are compared a few pixels inside each sprite's quarters, where a
    // wrong texture, flip, tint or opacity shows and a one-texel shift does not matter.
    const RefPtr<Texture> sheet = gfx_test::MakeTexture(
        32, 32,
        [](int x, int y) {
            // The largest products, 31 * 8 = 248 and 31 * 4 = 124, stay within a byte. Colour
            // varies in both directions so that a flip shows, and the half-clear left columns make
            // blending matter.
            return Color4B(uint8_t(x * 8), uint8_t(y * 8), uint8_t(255 - x * 4), uint8_t(x < 4 ? 128 : 255));
        },
        false);
    // Builds the same scene twice, since the director reset between the two passes gives up the
    // first. The sheet is held outside so that both use one texture.
    auto build = [&] {
        Scene* scene = NewScene(Color3B(30, 30, 30));
        SpriteBatch* batch = SpriteBatch::createWithTexture(sheet);
        for (int i = 0; i < 24; ++i) {
            Sprite* s =
                Sprite::createWithTexture(sheet, Rect(float(i % 4) * 8, float(i / 4 % 4) * 8, 16, 16));
            // A grid of six columns 50 points apart and four rows 60 apart. The sprites are 16
            // points wide and do not overlap, so each can be compared without its neighbours.
            s->SetPosition(20 + float(i % 6) * 50, 40 + float(i / 6) * 60);
            // Different divisors for flips, opacity and tint mix the states within the batch, so
            // state taken from a neighbouring sprite would show.
            s->SetFlipX(i % 3 == 0);
            s->SetFlipY(i % 5 == 0);
            s->SetOpacity(i % 2 ? 255 : 160);
            s->SetColor(i % 4 ? kColorWhite : Color3B(255, 128, 128));
            batch->AddChild(s);
        }
        scene->AddChild(batch);
        return scene;
    };
    Image blits = Render(build());
    // Has to be read now, because the renderer is dropped before the second pass.
    const size_t blitCalls = m_renderer->GetStats().drawCalls;

    Director::Get().Reset();
    m_renderer = nullptr;
    Scene* scene = build();
    Render(scene, 320, 480, 0);  // makes the renderer
    m_renderer->SetBatchGeometry(true);
    Image batched = Render(scene);
    // The background layer and the whole batch: two calls.
    EXPECT_EQ(m_renderer->GetStats().drawCalls, 2u);
    // With 24 sprites this shows that the first picture really came from separate blits; otherwise
    // the comparison would set one path against itself.
    EXPECT_GT(blitCalls, 20u);
    for (int i = 0; i < 24; ++i) {
        const float cx = 20 + float(i % 6) * 50, cy = 480 - (40 + float(i / 6) * 60);
        // The middle of the four quarters, 4 points from the centre of a 16-point sprite. A flip
        // moves a quarter's colours to another, which one sample at the centre could miss.
        for (const Point& q : {Point(-4, -4), Point(4, -4), Point(-4, 4), Point(4, 4)}) {
            const Rgb a = At(blits, cx + q.x, cy + q.y), b = At(batched, cx + q.x, cy + q.y);
            EXPECT_TRUE(Near(a, b, 10)) << "sprite " << i << ": " << a << " vs " << b;
        }
    }
}

// Looks at the pixels and the number of draw calls together: the pixels show that nothing visible
// was left out, the calls that hidden drawing was in fact skipped.
TEST_F(SdlRendererTest, OnlyWhatAnOpaqueFullScreenQuadHidesIsLeftUndrawn) {
    struct Case {
        const char* name;
        bool hole;        // texel (4, 4), over the red square, is clear
        uint8_t opacity;  // of the big sprite
        float width;      // of the big sprite, in points
        bool aliased;
        Rgb atHole;   // UI (45, 45)
        Rgb atRight;  // UI (319.5, 240)
        size_t drawCalls;
    };
    const Rgb blue{0, 0, 255}, red{255, 0, 0}, green{0, 255, 0};
    // The full count is 3: background, red square, cover. A faded cover at 200 / 255 lets 55 of
    // the colour beneath through. At 319 points wide the last column stays green, so the layers
    // below are still needed.
    const Case cases[] = {
        {"opaque cover", false, 255, 320, true, blue, blue, 1},
        {"linear cover", false, 255, 320, false, blue, blue, 1},
        {"one clear texel", true, 255, 320, true, red, blue, 3},
        {"faded", false, 200, 320, true, {55, 0, 200}, {0, 55, 200}, 3},
        {"one point short", false, 255, 319, true, blue, green, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Director::Get().Reset();
        m_renderer = nullptr;
        Scene* scene = NewScene(Color3B(0, 255, 0));
        ColorLayer* square = ColorLayer::create(Color4B(255, 0, 0, 255), 100, 100);
        square->SetPosition(0, 380);  // UI x 0..100, y 0..100
        scene->AddChild(square);
        // A plain local copy, so the texel function can capture the flag by value.
        const bool hole = c.hole;
        Texture* t = gfx_test::MakeTexture(
            32, 48,
            [hole](int x, int y) {
                return hole && x == 4 && y == 4 ? Color4B(0, 0, 255, 0) : Color4B(0, 0, 255, 255);
            },
            c.aliased);
        Sprite* cover = Sprite::createWithTexture(t);
        cover->SetScaleX(c.width / 32);
        // 48 rows at x10 fill the 480 points of height. Texel (4, 4) then covers UI 40..50 in both
        // directions, around the sampled point (45, 45).
        cover->SetScaleY(10);
        cover->SetAnchorPoint(Point(0, 0));
        cover->SetOpacity(c.opacity);
        scene->AddChild(cover);
        for (int scale : {1, 2}) {
            Image img = Render(scene, 320 * scale, 480 * scale);
            EXPECT_TRUE(Near(At(img, 45, 45, float(scale)), c.atHole, 2)) << At(img, 45, 45, float(scale));
            EXPECT_TRUE(Near(At(img, 319.5f, 240, float(scale)), c.atRight, 2))
                << At(img, 319.5f, 240, float(scale));
            // An opaque blue cover looks the same whether or not the layers below it were drawn;
            // the call count alone tells the two apart.
            EXPECT_EQ(m_renderer->GetStats().drawCalls, c.drawCalls);
        }
    }
}

TEST_F(SdlRendererTest, EnlargedPixelArtShowsEachRowsOwnBackgroundThroughItsGaps) {
    // Black and white stripes two points tall under 4 x 2 art at x10: every output row of a
    // clear or half-clear texel must show the stripe of that row, not of the row above.
    const Color4B red(255, 0, 0, 255), clear(0, 0, 0, 0), halfGreen(0, 255, 0, 128);
    // The top row comes first. Clear and half-clear texels sit next to opaque ones, so a row has
    // gaps between solid runs.
    const Color4B art[2][4] = {{red, clear, red, halfGreen}, {clear, red, red, clear}};
    for (int scale : {1, 2}) {
        SCOPED_TRACE("x" + std::to_string(scale));
        Director::Get().Reset();
        m_renderer = nullptr;
        Scene* scene = NewScene();
        Sprite* stripes = Sprite::createWithTexture(gfx_test::MakeTexture(
            1, 240, [](int, int y) { return y % 2 ? Color4B(255, 255, 255, 255) : Color4B(0, 0, 0, 255); },
            true));
        stripes->SetAnchorPoint(Point(0, 0));
        stripes->SetScaleX(320);
        stripes->SetScaleY(2);
        scene->AddChild(stripes);
        Sprite* sprite = Sprite::createWithTexture(gfx_test::MakeTexture(
            4, 2, [&](int x, int y) { return art[y][x]; }, true));
        sprite->SetAnchorPoint(Point(0, 0));
        sprite->SetScale(10);
        sprite->SetPosition(100, 300);  // UI x 100..140, y 160..180
        scene->AddChild(sprite);
        const Image img = Render(scene, 320 * scale, 480 * scale);
        int wrong = 0;
        for (int py = 160 * scale; py < 180 * scale; ++py) {
            // Back from output row to stripe: at x2, row 324 is point 162, stripe 81, which is odd
            // and so white. Integer division keeps the rows of one stripe together.
            const bool white = (py / scale / 2) % 2 == 1;
            const Rgb stripe = white ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
            for (int col = 0; col < 4; ++col) {
                // The middle of an enlarged texel, 5 points from its sides.
                const int px = (105 + col * 10) * scale;
                const Color4B texel = art[(py / scale - 160) / 10][col];
                Rgb expected = stripe;
                if (texel == red) expected = Rgb{255, 0, 0};
                // Alpha 128 leaves 127 of a white stripe in red and blue, while green stays full;
                // over black only the green 128 shows.
                if (texel == halfGreen) expected = white ? Rgb{127, 255, 127} : Rgb{0, 128, 0};
                const Rgb got = gfx_test::PixelAt(img, px, py);
                // The second condition runs on a mismatch alone, so wrong counts bad pixels, and
                // the first five are reported.
                if (!Near(got, expected, 2) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << px << "," << py << " is " << got << " expected " << expected;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(SdlRendererTest, HugeAndVanishingScalesDrawWhatTheyCover) {
    struct Case {
        const char* name;
        float scale;
        float degrees;
        bool aliased;
        bool covers;  // the red sprite fills the screen; otherwise nothing of it shows
    };
    // A 16-point sprite at 1e12 is 1.6e13 points wide, far beyond a 32-bit integer, so edges must
    // be clamped before they are converted. At the other end, sizes far below a pixel and exactly
    // 0 must leave no mark.
    const Case cases[] = {
        {"huge", 1e12f, 0, true, true},
        {"huge turned", 1e12f, 30, true, true},
        {"huge turned linear", 1e9f, 45, false, true},
        {"vanishing", 1e-12f, 0, true, false},
        {"vanishing turned", 1e-9f, 30, false, false},
        {"flat", 0, 30, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Director::Get().Reset();
        m_renderer = nullptr;
        Scene* scene = NewScene(Color3B(0, 0, 255));
        Sprite* sprite = Sprite::createWithTexture(Solid(Color4B(255, 0, 0, 255), 16, c.aliased));
        sprite->SetPosition(160, 240);
        sprite->SetScale(c.scale);
        sprite->SetRotation(c.degrees);
        scene->AddChild(sprite);
        const Image img = Render(scene);
        const Rgb expected = c.covers ? Rgb{255, 0, 0} : Rgb{0, 0, 255};
        // Opposite corners, the centre and one point between. The huge sprite is centred on the
        // screen and covers these at any angle; the centre is where a vanishing one would leave a
        // stray pixel.
        for (const Point& p : {Point(0, 0), Point(160, 240), Point(319, 479), Point(5, 400)}) {
            EXPECT_TRUE(Near(At(img, p.x, p.y), expected, 0))
                << p.x << "," << p.y << ": " << At(img, p.x, p.y);
        }
    }
}

TEST_F(SdlRendererTest, TextureChangesAreUploadedAndGoneTexturesDropped) {
    Scene* scene = NewScene();
    Texture* texture = Solid(Color4B(255, 0, 0, 255));
    Sprite* sprite = Sprite::createWithTexture(texture);
    sprite->SetPosition(160, 240);
    scene->AddChild(sprite);
    // Three frames with an unchanged texture may cost one upload.
    Render(scene, 320, 480, 3);
    EXPECT_EQ(m_renderer->GetStats().textureUploads, 1u);
    texture->SetAliasTexParameters();  // new filtering: the SDL copy must follow
    Render(nullptr);
    EXPECT_EQ(m_renderer->GetStats().textureUploads, 2u);
    // The new copy replaces the old one instead of being kept beside it.
    EXPECT_EQ(m_renderer->GetStats().cachedTextures, 1u);
    // The raw sprite and texture pointers must not be used after this line.
    sprite->RemoveFromParent();  // the last owner: the texture goes
    // The cached copy is looked for after another frame has been drawn, not straight after the
    // removal.
    Image img = Render(nullptr);
    EXPECT_EQ(m_renderer->GetStats().cachedTextures, 0u);
    EXPECT_TRUE(Near(At(img, 160, 240), Rgb{0, 0, 0}, 0));
}

// The canvas keeps an enlarged sprite's rows by the texture's generation: new pixels of the same
// size (the copy's memory reused) are a new generation and show at once.
TEST_F(SdlRendererTest, NewPixelsOfAKeptEnlargedSpriteShowAtOnce) {
    Scene* scene = NewScene();
    Texture* texture = gfx_test::MakeTexture(
        8, 8, [](int x, int) { return x < 4 ? Color4B(255, 0, 0, 255) : Color4B(0, 0, 255, 255); }, true);
    ASSERT_TRUE(texture);
    Sprite* sprite = Sprite::createWithTexture(texture);
    sprite->SetScale(4);
    sprite->SetPosition(160, 240);
    scene->AddChild(sprite);
    // Two frames, so that rows kept from the first can be in use before the pixels change. The
    // sprite covers x 144..176, which puts 150 in the red half and 170 in the blue.
    Image img = Render(scene, 320, 480, 2);
    EXPECT_TRUE(Near(At(img, 150, 240), Rgb{255, 0, 0}, 0)) << At(img, 150, 240);
    std::vector<uint8_t> px(8 * 8 * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i + 1] = 255;  // green
        px[i + 3] = 255;
    }
    Image green;
    ASSERT_TRUE(green.InitWithRgba(8, 8, std::move(px)));
    // Refills the same texture object at the same size, so neither the sprite's pointer nor the
    // dimensions reveal the change.
    ASSERT_TRUE(texture->InitWithImage(green, "made-up"));
    img = Render(nullptr);
    EXPECT_TRUE(Near(At(img, 150, 240), Rgb{0, 255, 0}, 0)) << At(img, 150, 240);
    EXPECT_TRUE(Near(At(img, 170, 240), Rgb{0, 255, 0}, 0)) << At(img, 170, 240);
}

TEST_F(SdlRendererTest, CaptureWritesTheFrameAsPng) {
    gfx_test::TempFolder dir;
    Scene* scene = NewScene(Color3B(12, 34, 56));
    // Twice the design size, to show that the capture has the output's pixels and not the 320 x
    // 480 points of the design.
    Render(scene, 640, 960);
    ASSERT_TRUE(m_renderer->Capture(dir / "shot.png"));
    Image png;
    ASSERT_TRUE(png.InitWithFile(dir / "shot.png"));
    EXPECT_EQ(png.GetWidth(), 640);
    EXPECT_EQ(png.GetHeight(), 960);
    EXPECT_TRUE(Near(gfx_test::PixelAt(png, 300, 500), Rgb{12, 34, 56}, 0));
    // The fourth byte is the alpha of the first pixel: the picture must be written opaque.
    EXPECT_EQ(png.GetData()[3], 255);
    // A folder that does not exist is reported as false.
    EXPECT_FALSE(m_renderer->Capture(dir / "no-such-folder/shot.png"));
}

}  // namespace
