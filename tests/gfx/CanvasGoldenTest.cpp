// The software canvas's frames, pixel for pixel: representative frames drawn through the offscreen
// SDL backend and hashed, against the hashes of the frames as they were drawn when the canvas's
// fast paths were written. Any changed pixel changes a hash. The frames: made-up scenes without
// text (pixel art enlarged, shrunk, mirrored, turned, tinted, faded; filtered art; fills; sprites
// over the edges; letterboxed outputs; a busy scene with a full-screen background) and the real
// title and play scenes, with their texts, as the headless runner's screenshots draw them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/scene/ColorLayer.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatch.h"
#include "tests/gfx/RenderFixture.h"
#include "tests/support/TestPaths.h"

namespace {

using gfx_test::MakeTexture;

// FNV-1a over the frame's size and RGBA bytes.
uint64_t HashImage(const eng::Image& image) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint8_t byte) {
        h ^= byte;
        h *= 1099511628211ull;
    };
    for (int v : {image.GetWidth(), image.GetHeight()})
        for (int shift = 0; shift < 32; shift += 8) mix(uint8_t(v >> shift));
    for (uint8_t byte : image.GetData()) mix(byte);
    return h;
}

std::string Hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016" PRIx64, v);
    return text;
}

// A 128 x 128 sheet of pixel art: 16 x 16 cells with clear corners, translucent edges in the
// right half, and a fully opaque 64 x 64 block at the top left.
eng::Texture* PixelSheet() {
    return MakeTexture(
        128, 128,
        [](int x, int y) {
            const int cx = x % 16, cy = y % 16;
            const bool corner = (cx < 3 || cx > 12) && (cy < 3 || cy > 12);
            uint8_t a = 255;
            if (x >= 64 || y >= 64) {
                if (corner)
                    a = 0;
                else if (x >= 64 && (cx == 3 || cy == 3))
                    a = uint8_t(60 + (x * 7 + y) % 150);
            }
            return eng::Color4B(uint8_t(x * 5 + y), uint8_t(y * 3), uint8_t((x ^ y) * 9), a);
        },
        true);
}

// A smooth 64 x 48 picture for filtered drawing, with a translucent band.
eng::Texture* SmoothPicture() {
    return MakeTexture(
        64, 48,
        [](int x, int y) {
            const uint8_t a = (y > 30 && y < 38) ? uint8_t(90 + x) : 255;
            return eng::Color4B(uint8_t(x * 4), uint8_t(y * 5), uint8_t(255 - x * 3), a);
        },
        false);
}

eng::Sprite* Cell(eng::Texture* sheet, int cell, float x, float y) {
    eng::Sprite* s = eng::Sprite::createWithTexture(
        sheet, eng::Rect(float((cell % 8) * 16), float((cell / 8 % 8) * 16), 16, 16));
    s->SetPosition(x, y);
    return s;
}

// The benchmark's busy scene, without its labels: a full-screen background and 299 cells.
void BusyScene(eng::Scene* scene) {
    eng::Texture* sheet = PixelSheet();
    int index = 0;
    for (int b = 0; b < 4; ++b) {
        eng::SpriteBatch* batch = eng::SpriteBatch::createWithTexture(sheet, 80);
        int count = 75;
        if (b == 0) {
            eng::Sprite* bg = eng::Sprite::createWithTexture(sheet, eng::Rect(0, 0, 64, 64));
            bg->SetScaleX(5);
            bg->SetScaleY(7.5f);
            bg->SetPosition(160, 240);
            batch->AddChild(bg);
            --count;
        }
        for (int i = 0; i < count; ++i, ++index) {
            eng::Sprite* s =
                Cell(sheet, 36 + index % 24, float(16 + (index * 37) % 288), float(16 + (index * 53) % 448));
            s->SetScale(2);
            s->SetFlipX(index % 4 == 0);
            if (index % 10 == 0) s->SetOpacity(200);
            if (index % 15 == 0) s->SetRotation(float(index * 7 % 360));
            batch->AddChild(s);
        }
        scene->AddChild(batch);
    }
}

// Pixel art every way the canvas draws it, many pieces over the edges of the design area.
void PixelArtScene(eng::Scene* scene) {
    eng::Texture* sheet = PixelSheet();
    const float scales[] = {1, 2, 3, 0.5f, 1.5f, 2.25f, 0.75f, 4};
    for (int i = 0; i < 48; ++i) {
        eng::Sprite* s = Cell(sheet, i * 5 % 64, float(-20 + (i * 71) % 360), float(-20 + (i * 113) % 520));
        s->SetScaleX(scales[i % 8]);
        s->SetScaleY(scales[(i + 3) % 8]);
        s->SetFlipX(i % 3 == 0);
        s->SetFlipY(i % 5 == 0);
        if (i % 4 == 1) s->SetOpacity(uint8_t(40 + i * 4));
        if (i % 6 == 2) s->SetColor(eng::Color3B(uint8_t(255 - i * 3), 180, uint8_t(i * 5)));
        if (i % 7 == 3) s->SetRotation(float(i * 23 % 360));
        if (i % 11 == 4) s->SetRotation(90);
        if (i % 13 == 5) s->SetRotation(180);
        scene->AddChild(s, i % 4);
    }
    // A large mirrored piece of the opaque block across the bottom edge.
    eng::Sprite* big = eng::Sprite::createWithTexture(sheet, eng::Rect(8, 8, 48, 40));
    big->SetScale(3);
    big->SetFlipX(true);
    big->SetPosition(200, 10);
    scene->AddChild(big, -1);
}

// Filtered pictures: enlarged, shrunk, turned, tinted, faded; one drawn at its own size.
void FilteredScene(eng::Scene* scene) {
    eng::Texture* picture = SmoothPicture();
    const float scales[] = {1, 1.7f, 0.6f, 2.5f, 1.02f};
    for (int i = 0; i < 20; ++i) {
        eng::Sprite* s = eng::Sprite::createWithTexture(
            picture, eng::Rect(float(i % 3 * 4), float(i % 2 * 5), float(40 + i % 4 * 6), 36));
        s->SetPosition(float(-10 + (i * 67) % 340), float(-10 + (i * 97) % 500));
        s->SetScaleX(scales[i % 5]);
        s->SetScaleY(scales[(i + 2) % 5]);
        s->SetFlipX(i % 4 == 1);
        if (i % 3 == 1) s->SetOpacity(uint8_t(70 + i * 8));
        if (i % 5 == 3) s->SetColor(eng::Color3B(200, uint8_t(40 + i * 9), 120));
        if (i % 4 == 2) s->SetRotation(float(10 + i * 17));
        scene->AddChild(s);
    }
}

// Coloured rectangles: opaque and translucent, turned, crossing the edges.
void FillScene(eng::Scene* scene) {
    for (int i = 0; i < 24; ++i) {
        eng::ColorLayer* l =
            eng::ColorLayer::create(eng::Color4B(uint8_t(i * 37), uint8_t(200 - i * 5), uint8_t(i * 11),
                                                 uint8_t(i % 3 ? 90 + i * 6 : 255)),
                                    float(30 + i * 9 % 120), float(20 + i * 13 % 90));
        l->SetPosition(float(-30 + (i * 53) % 350), float(-30 + (i * 89) % 520));
        if (i % 4 == 1) l->SetRotation(float(i * 19));
        scene->AddChild(l, i);
    }
}

struct SceneCase {
    const char* name;
    std::function<void(eng::Scene*)> build;
    int width, height;
    uint64_t hash;
};

class CanvasGolden : public gfx_test::RenderFixture {};

TEST_F(CanvasGolden, MadeUpScenesDrawTheSamePixels) {
    const SceneCase kCases[] = {
        {"busy 1x", BusyScene, 320, 480, 0xb40a0b619d56954aull},
        {"busy 2x", BusyScene, 640, 960, 0x786f66da5b9d444full},
        {"busy letterboxed", BusyScene, 333, 517, 0x4f71a618026414d5ull},
        {"pixel art 1x", PixelArtScene, 320, 480, 0xcd97b8769a2511c6ull},
        {"pixel art 2x", PixelArtScene, 640, 960, 0xfdda844d100e7e8dull},
        {"pixel art wide", PixelArtScene, 500, 400, 0xdcbc55d02bdd9528ull},
        {"filtered 1x", FilteredScene, 320, 480, 0x02f0303cfc4da976ull},
        {"filtered 3x", FilteredScene, 960, 1440, 0x5534ef0bb75b77c0ull},
        {"fills 1x", FillScene, 320, 480, 0xb0103ce816618d4aull},
        {"fills odd size", FillScene, 301, 455, 0x3f778e68153ca2c2ull},
    };
    for (const SceneCase& c : kCases) {
        SCOPED_TRACE(c.name);
        eng::Director::Get().Reset();
        m_renderer = nullptr;
        eng::Scene* scene = NewScene(eng::Color3B(30, 60, 90));
        c.build(scene);
        const eng::Image frame = Render(scene, c.width, c.height, 2);
        ASSERT_EQ(frame.GetWidth(), c.width);
        // To look at a frame that changed: DH_CANVAS_FRAMES=DIR writes each one there.
        if (const char* keep = std::getenv("DH_CANVAS_FRAMES"))
            frame.SaveToPng(std::string(keep) + "/" + std::to_string(&c - kCases) + ".png");
        EXPECT_EQ(Hex(HashImage(frame)), Hex(c.hash)) << c.name;
    }
}

// The title and the play scene through the headless runner's screenshots at two scales.
TEST(CanvasGoldenRunner, TitleAndPlayScreenshotsDrawTheSamePixels) {
    namespace fs = std::filesystem;
    char made[] = "/tmp/dh_canvas_golden_XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const std::string dir = made;
    const std::string script = dir + "/shots.script";
    // Offline: the play scene opens with its offline notice, which the tap closes; the last shot
    // is the result screen with its turning rays.
    std::ofstream(script) << "seed 5\nonline off\nlang en\nlaunch\nwait 4\nscreenshot title\n"
                          << "tap 296 80\nwait 1\nscreenshot title2\nscene play\nwait 2\n"
                          << "screenshot notice\ntap 160 265\nwait 1\nscreenshot play1\n"
                          << "drag 160 400 80 400 0.4\nwait 1.5\nscreenshot play2\nwait 4\n"
                          << "screenshot result\nquit\n";
    struct Shot {
        int scale;
        const char* name;
        uint64_t hash;
    };
    // These depend on the committed art too: after an art change, draw the same script with the
    // canvas of before the change, compare the pictures, and take the new hashes only if they match.
    const Shot kShots[] = {
        {1, "title", 0x2f168078ffc30155ull},  {1, "title2", 0x0516e2c2bd14b216ull},
        {1, "notice", 0x6f1b37ffed1ccdf8ull}, {1, "play1", 0xa26b99af253d38efull},
        {1, "play2", 0xf520372144301893ull},  {1, "result", 0xefeb47158dd573a1ull},
        {2, "title", 0xcdc3c3a6ee3e823bull},  {2, "title2", 0xfe2b659f6e0cf57eull},
        {2, "notice", 0x202a6ec19cbd321bull}, {2, "play1", 0xc194cd638c48830full},
        {2, "play2", 0x5291972b99ed3150ull},  {2, "result", 0x24b57cf4b9747583ull},
    };
    for (int scale : {1, 2}) {
        const std::string out = dir + "/out" + std::to_string(scale);
        const std::string command = std::string(DH_BINARY_DIR) + "/bin/doubleheader --headless --script " +
                                    script + " --out " + out + " --scale " + std::to_string(scale) +
                                    " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    }
    for (const Shot& s : kShots) {
        const std::string path = dir + "/out" + std::to_string(s.scale) + "/" + s.name + ".png";
        eng::Image image;
        ASSERT_TRUE(image.InitWithFile(path)) << path;
        EXPECT_EQ(image.GetWidth(), 320 * s.scale);
        EXPECT_EQ(Hex(HashImage(image)), Hex(s.hash)) << s.name << " at " << s.scale << "x";
    }
    fs::remove_all(dir);
}

}  // namespace
