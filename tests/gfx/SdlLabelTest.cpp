// Labels drawn through SDL2_ttf: ink inside the box where the alignment puts it, the stand-in
// fonts, the Japanese fallback, wrapping, metrics, and the text texture cache.
#include <algorithm>
#include <functional>
#include <memory>

#include "engine/gfx/FontMetrics.h"
#include "engine/gfx/SdlFontLibrary.h"
#include "engine/gfx/SdlFontMetrics.h"
#include "engine/scene/Label.h"
#include "gfx/RenderFixture.h"

using namespace eng;
using gfx_test::Rgb;

namespace {

// The tests measure text through SdlFontMetrics, which is put in place before each test and
// withdrawn after it, so labels sized to their text agree with what gets drawn.
class SdlLabelTest : public gfx_test::RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        SetFontMetrics(std::make_unique<SdlFontMetrics>());
    }
    void TearDown() override {
        // Undoes SetUp in reverse order: the metrics go first, then the base fixture.
        SetFontMetrics(nullptr);
        RenderFixture::TearDown();
    }
};

// Bounds of the pixels brighter than the background (ink), in output pixels.
struct Ink {
    int count = 0;
    // The limits start inverted so that the first ink pixel replaces all four. With no ink they
    // stay that way, and maxX - minX is hugely negative, so a minimum-width check fails on a blank
    // picture.
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
};

// Scans the whole picture and keeps the outermost matches. Both ends are inclusive: ink in columns
// 10 to 12 gives maxX - minX = 2 although it is 3 pixels wide.
Ink FindInk(const Image& img, const std::function<bool(const Rgb&)>& isInk) {
    Ink ink;
    for (int y = 0; y < img.GetHeight(); ++y) {
        for (int x = 0; x < img.GetWidth(); ++x) {
            if (!isInk(gfx_test::PixelAt(img, x, y))) continue;
            ++ink.count;
            ink.minX = std::min(ink.minX, x);
            ink.maxX = std::max(ink.maxX, x);
            ink.minY = std::min(ink.minY, y);
            ink.maxY = std::max(ink.maxY, y);
        }
    }
    return ink;
}

// All the light on a black background: the weight of what is drawn, faint edges included.
long LightOf(const Image& img) {
    // A full white frame of 320 x 480 adds up to 320 * 480 * 765 = 117,504,000, which still fits a
    // 32-bit long.
    long sum = 0;
    for (int y = 0; y < img.GetHeight(); ++y) {
        for (int x = 0; x < img.GetWidth(); ++x) {
            const Rgb c = gfx_test::PixelAt(img, x, y);
            sum += c.r + c.g + c.b;
        }
    }
    return sum;
}

// The limit is on the sum of the three channels, so a grey of 67 (201) counts as ink and one of 66
// (198) does not. Faint edge pixels of white text on black are left out this way.
bool Bright(const Rgb& c) {
    return c.r + c.g + c.b > 200;
}

TEST_F(SdlLabelTest, InkLiesInsideTheBoxWhereTheAlignmentPutsIt) {
    struct Case {
        TextHAlignment h;
        TextVAlignment v;
    };
    const Case cases[] = {
        {TextHAlignment::Left, TextVAlignment::Top},     {TextHAlignment::Center, TextVAlignment::Center},
        {TextHAlignment::Right, TextVAlignment::Bottom}, {TextHAlignment::Center, TextVAlignment::Top},
        {TextHAlignment::Right, TextVAlignment::Center},
    };
    for (int scale : {1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("h " + std::to_string(int(c.h)) + " v " + std::to_string(int(c.v)) + " x" +
                         std::to_string(scale));
            // Each case starts from a fresh director and renderer, so no scene or cached text of
            // the case before can affect it.
            Director::Get().Reset();
            m_renderer = nullptr;
            Scene* scene = NewScene();
            Label* label = Label::create("Hello", "Arial", 20, Size(200, 60), c.h, c.v);
            label->SetPosition(160, 240);  // box: UI x 60..260, y 210..270
            scene->AddChild(label);
            const Image img = Render(scene, 320 * scale, 480 * scale);
            const Ink ink = FindInk(img, Bright);
            const int s = scale;
            // Asserted before the bounds are used, since they mean nothing without ink. The ink is
            // an area and grows with the square of the scale, while the limits below are lengths
            // and grow with the scale itself.
            ASSERT_GT(ink.count, 40 * s * s);
            EXPECT_GE(ink.minX, 60 * s);
            EXPECT_LE(ink.maxX, 260 * s);
            EXPECT_GE(ink.minY, 210 * s);
            EXPECT_LE(ink.maxY, 270 * s);
            const int width = ink.maxX - ink.minX;
            EXPECT_GT(width, 35 * s);  // "Hello" at 20 points is about 45 points wide
            EXPECT_LT(width, 60 * s);
            // The middle of the ink, not of the text line: "Hello" has no descenders, so its ink
            // sits a little above the middle of the line. That is why the vertical tolerance below
            // is 4 points and the horizontal one 3.
            const float midX = (ink.minX + ink.maxX) / 2.f, midY = (ink.minY + ink.maxY) / 2.f;
            switch (c.h) {
                case TextHAlignment::Left:
                    EXPECT_LE(ink.minX, 63 * s);
                    break;
                case TextHAlignment::Right:
                    EXPECT_GE(ink.maxX, 257 * s);
                    break;
                case TextHAlignment::Center:
                    EXPECT_NEAR(midX, 160 * s, 3 * s);
                    break;
            }
            switch (c.v) {
                case TextVAlignment::Top:
                    // Ink starts below the top of the box because a line keeps room above its
                    // capitals. The Bottom case allows 8 points in the same way for the descender
                    // space that "Hello" leaves empty.
                    EXPECT_LE(ink.minY, 217 * s);
                    break;
                case TextVAlignment::Bottom:
                    EXPECT_GE(ink.maxY, 262 * s);
                    break;
                case TextVAlignment::Center:
                    EXPECT_NEAR(midY, 240 * s, 4 * s);
                    break;
            }
        }
    }
}

TEST_F(SdlLabelTest, InkTakesTheLabelColourAndOpacity) {
    Scene* scene = NewScene(Color3B(0, 0, 255));
    Label* label = Label::create("MMMM", "Helvetica-Bold", 40);
    label->SetColor(Color3B(255, 0, 0));
    label->SetPosition(160, 240);
    scene->AddChild(label);
    Image img = Render(scene);
    // Full ink: the label's colour; the thick strokes of a bold M have fully covered pixels.
    Ink red = FindInk(img, [](const Rgb& c) { return c.r > 250 && c.g < 5 && c.b < 5; });
    EXPECT_GT(red.count, 200);
    label->SetOpacity(128);
    // Without a new scene the running one is drawn again, now with the changed opacity.
    img = Render(nullptr);
    // Opacity 128 mixes red at 128/255 with the blue background at 127/255, so a fully covered
    // pixel becomes about (128, 0, 127).
    Ink half = FindInk(img, [](const Rgb& c) { return std::abs(c.r - 128) < 4 && std::abs(c.b - 127) < 4; });
    EXPECT_GT(half.count, 200);
    EXPECT_EQ(FindInk(img, [](const Rgb& c) { return c.r > 250; }).count, 0);
}

TEST_F(SdlLabelTest, FontNamesMapToTheStandInsAndJapaneseFallsBack) {
    SdlFontLibrary& fonts = SdlFontLibrary::Get();
    EXPECT_NE(fonts.FileForName("Arial").find("LiberationSans-Regular.ttf"), std::string::npos);
    EXPECT_NE(fonts.FileForName("Helvetica-Bold").find("LiberationSans-Bold.ttf"), std::string::npos);
    // The choice of file depends on the text as well as on the name: plain ASCII must stay with
    // the named font's own file.
    EXPECT_EQ(fonts.FileForText("Arial", "Score 123"), fonts.FileForName("Arial"));
    EXPECT_EQ(fonts.FileForText("Arial", "Caf\xC3\xA9"),
              fonts.FileForName("Arial"));                                   // Latin-1 is in Liberation
    // Three characters of three UTF-8 bytes each. The space after \xA2 also ends the hex escape,
    // which would otherwise take in the digits 1 and 0.
    const std::string japanese = "\xE3\x82\xB9\xE3\x82\xB3\xE3\x82\xA2 10";  // "スコア 10"
    EXPECT_NE(fonts.FileForText("Arial", japanese).find("ipag"), std::string::npos);

    // Bold is heavier than regular for the same text and size.
    long lightOfLast = 0;
    // Draws one text alone on a new scene. It returns the ink and leaves the light in lightOfLast,
    // which the next call overwrites, so a value needed later must be copied first.
    auto inkOf = [&](const char* text, const char* font) {
        Director::Get().Reset();
        m_renderer = nullptr;
        Scene* scene = NewScene();
        Label* label = Label::create(text, font, 24);
        label->SetPosition(160, 240);
        scene->AddChild(label);
        const Image img = Render(scene);
        lightOfLast = LightOf(img);
        return FindInk(img, Bright);
    };
    const Ink regular = inkOf("Double Header", "Arial");
    const long regularLight = lightOfLast;
    const Ink bold = inkOf("Double Header", "Helvetica-Bold");
    // Counting bright pixels alone lands bold at about 5/4 of regular, so close that the rounding
    // of edge pixels decides; the light of the whole text does not depend on it.
    EXPECT_GT(bold.count, regular.count);
    // lightOfLast now belongs to the bold text. The multiplication comes before the division so
    // that the integer arithmetic keeps the quarter.
    EXPECT_GT(lightOfLast, regularLight * 5 / 4);
    // The Japanese glyphs are drawn (about 24 x 24 each), not as missing-glyph boxes of one font.
    const Ink jp = inkOf(japanese.c_str(), "Arial");
    // Three glyphs of about 24 pixels make about 72, so 60 leaves room for side bearings but not
    // for a lost glyph.
    EXPECT_GT(jp.maxX - jp.minX, 3 * 20);
    EXPECT_GT(jp.count, 150);
}

TEST_F(SdlLabelTest, BoxedTextWrapsAndLinesBreakAtNewlines) {
    struct Case {
        const char* text;
        float boxWidth;
        int minLines;
    };
    // The cases break at spaces, at a newline, and between characters where there are no spaces.
    // The last has 8 characters of about 16 points: 3 fit in 60 points, which gives lines of 3, 3
    // and 2.
    const Case cases[] = {
        {"one two three four five six seven", 90, 3},
        {"first\nsecond", 200, 2},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x81\xA7\xE3\x81\x99",
         60, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Director::Get().Reset();
        m_renderer = nullptr;
        Scene* scene = NewScene();
        Label* label = Label::create(c.text, "Arial", 16, Size(c.boxWidth, 200), TextHAlignment::Left);
        label->SetPosition(160, 240);
        scene->AddChild(label);
        const Ink ink = FindInk(Render(scene), Bright);
        // The label is centred on x 160, so a box 90 wide starts at 115. The checks below allow
        // one pixel of overhang on either side.
        const float left = 160 - c.boxWidth / 2;
        EXPECT_GE(ink.minX, left - 1);
        EXPECT_LE(ink.maxX, left + c.boxWidth + 1);
        // Lines are about 18 pixels apart at 16 points.
        EXPECT_GE(ink.maxY - ink.minY, (c.minLines - 1) * 16);
    }
}

TEST_F(SdlLabelTest, LabelSizedToItsTextFitsItsInk) {
    Scene* scene = NewScene();
    Label* label = Label::create("Ranking 1st", "Arial", 18);
    label->SetAnchorPoint(Point(0, 0));
    label->SetPosition(50, 100);
    scene->AddChild(label);
    // No box was given, so this size comes from measuring the text; the checks below hold it
    // against the pixels drawn.
    const Size size = label->GetContentSize();
    EXPECT_GT(size.width, 70);
    EXPECT_LT(size.width, 110);
    const Ink ink = FindInk(Render(scene), Bright);
    // The ink spans the measured width to within a pixel or two of side bearing.
    EXPECT_NEAR(ink.maxX - ink.minX + 1, size.width, 3);
    EXPECT_GE(ink.minX, 50);
    // The anchor is the bottom-left corner at GL y 100, which is row 380 counted from the top. The
    // label extends upwards from there by its height.
    EXPECT_LE(ink.maxY, 480 - 100);
    EXPECT_GE(ink.minY, int(480 - 100 - size.height));
}

TEST_F(SdlLabelTest, TextTexturesAreMadeAgainOnlyWhenTextFontSizeOrColourChange) {
    Scene* scene = NewScene();
    Label* label = Label::create("Best 10", "Arial", 20);
    label->SetPosition(160, 240);
    scene->AddChild(label);
    // Five frames of an unchanged label must cost a single text rendering.
    Render(scene, 320, 480, 5);
    EXPECT_EQ(m_renderer->GetStats().labelRenders, 1u);
    struct Change {
        const char* name;
        std::function<void()> apply;
        bool rerender;
    };
    // The changes add up, so their order matters. The last one returns to "Best 11" in red
    // Helvetica-Bold at 20, the look rendered in the "font" step, and so must find its texture
    // still cached.
    const Change changes[] = {
        {"same text again", [&] { label->SetString("Best 10"); }, false},
        {"moved", [&] { label->SetPosition(100, 100); }, false},
        {"opacity", [&] { label->SetOpacity(100); }, false},
        {"text", [&] { label->SetString("Best 11"); }, true},
        {"colour", [&] { label->SetColor(Color3B(255, 0, 0)); }, true},
        {"font", [&] { label->SetFontName("Helvetica-Bold"); }, true},
        {"size", [&] { label->SetFontSize(22); }, true},
        {"back to an earlier look still cached", [&] { label->SetFontSize(20); }, false},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        // The counter keeps running across the steps, so each step is judged by the difference.
        // Three frames follow the change to show that a new texture is made once and then reused.
        const uint64_t before = m_renderer->GetStats().labelRenders;
        c.apply();
        Render(nullptr, 320, 480, 3);
        EXPECT_EQ(m_renderer->GetStats().labelRenders, before + (c.rerender ? 1 : 0));
    }
}

}  // namespace
