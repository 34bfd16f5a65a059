/*
 * Takes real image files from disk through decoding and the texture cache to the draw commands of
 * a frame. The fixture writes a known pixel pattern into a fresh folder and puts that folder on
 * the engine's search path, so the tests can load by bare file name. Drawing tests add nodes to a
 * running scene, run one frame and then read the Director's draw list. Failure tests count the
 * lines captured in the trace instead.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/engine/EngineFixture.h"

namespace {

// Writes small real PNG files into a private temporary folder on the search path.
class Textures : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // mkdtemp fills in the X characters in place, so this has to be a writable array.
        char dir[] = "/tmp/dh_texture_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        eng::AddSearchPath(m_dir, true);
        WritePng("sheet.png", 4, 2);
        CaptureTrace();
    }
    void TearDown() override {
        // The search path goes before the folder it names. rmdir comes last because it removes
        // only an empty folder, so a test that writes another file must delete it itself.
        eng::ResetSearchPaths();
        std::remove((m_dir + "/sheet.png").c_str());
        std::remove((m_dir + "/broken.png").c_str());
        rmdir(m_dir.c_str());
        EngineTest::TearDown();
    }
    void WritePng(const std::string& name, int w, int h) {
        std::vector<uint8_t> px(size_t(w * h * 4));
        // Byte i holds i * 7 modulo 256, so a value tells its position: byte 5 is 35, byte 31 is
        // 217.
        for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7);
        eng::Image img;
        ASSERT_TRUE(img.InitWithRgba(w, h, px));
        ASSERT_TRUE(img.SaveToPng(m_dir + "/" + name));
    }
    std::string m_dir;
};

TEST_F(Textures, PngDecodesToTheSameRgbaPixels) {
    eng::Image img;
    ASSERT_TRUE(img.InitWithFile(eng::FullPathForFilename("sheet.png")));
    EXPECT_EQ(img.GetWidth(), 4);
    EXPECT_EQ(img.GetHeight(), 2);
    ASSERT_EQ(img.GetData().size(), 32u);
    // This is the green of the second pixel, whose alpha (byte 7) is 49. Colour multiplied by
    // alpha would read about 7, so 35 also shows that alpha stays separate.
    EXPECT_EQ(img.GetData()[5], uint8_t(35));
    EXPECT_EQ(img.GetData()[31], uint8_t(31 * 7));
}

TEST_F(Textures, CacheLoadsOnceAndKeepsUntilRemoved) {
    eng::TextureCache& cache = eng::TextureCache::Get();
    eng::Texture* t = cache.AddImage("sheet.png");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(cache.AddImage("sheet.png"), t);
    EXPECT_EQ(cache.TextureForKey("sheet.png"), t);
    EXPECT_EQ(t->GetPixelsWide(), 4);
    EXPECT_EQ(t->GetFileName(), "sheet.png");
    EXPECT_FALSE(t->IsAliased()) << "smooth by default";
    t->SetAliasTexParameters();
    EXPECT_TRUE(t->IsAliased());
    EXPECT_EQ(t->GetReferenceCount(), 1u) << "only the cache holds it";

    eng::Sprite* s = eng::Sprite::create("sheet.png", eng::Rect(1, 0, 2, 2));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetTexture(), t);
    EXPECT_EQ(s->GetContentSize(), eng::Size(2, 2));
    EXPECT_EQ(t->GetReferenceCount(), 2u);
    // Holding the sprite also holds its texture, which keeps t valid after the cache lets go of
    // it.
    eng::RefPtr<eng::Sprite> keep(s);
    cache.RemoveTextureForKey("sheet.png");
    EXPECT_EQ(cache.TextureForKey("sheet.png"), nullptr);
    EXPECT_EQ(t->GetReferenceCount(), 1u) << "the sprite keeps it alive";
    // The name is no longer cached, so the file is loaded again while the sprite still has the old
    // texture. The count of 1 covers only the new one.
    eng::Texture* reloaded = cache.AddImage("sheet.png");
    EXPECT_NE(reloaded, nullptr);
    EXPECT_EQ(cache.GetTextureCount(), 1u);
}

TEST_F(Textures, MissingOrBrokenImagesGiveNullAndOneLogLine) {
    std::FILE* f = std::fopen((m_dir + "/broken.png").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a png at all", f);
    std::fclose(f);
    struct Case {
        const char* file;
        const char* logPart;
    };
    const Case cases[] = {{"nowhere.png", "cannot find"}, {"broken.png", "cannot decode"}};
    for (const Case& c : cases) {
        // Cleared for each case, so the four create calls below must account for exactly four
        // lines. A repeated failure is therefore logged again each time.
        m_trace.clear();
        EXPECT_EQ(eng::Sprite::create(c.file), nullptr) << c.file;
        EXPECT_EQ(eng::Sprite::create(c.file, eng::Rect(0, 0, 1, 1)), nullptr) << c.file;
        EXPECT_EQ(eng::SpriteBatch::create(c.file, 10), nullptr) << c.file;
        EXPECT_EQ(eng::NineSliceSprite::create(c.file), nullptr) << c.file;
        auto logs = TraceWith("\"event\":\"diag\"");
        ASSERT_EQ(logs.size(), 4u) << "one line per failed load";
        EXPECT_NE(logs[0].find(c.logPart), std::string::npos) << logs[0];
    }
    // Adding what failed to load is harmless.
    eng::Scene* scene = RunScene();
    scene->AddChild(eng::Sprite::create("nowhere.png"));
    Frames(1);
    EXPECT_EQ(scene->GetChildrenCount(), 0u);
}

TEST_F(Textures, SpritesDrawTheirRectangleFlipAndColourAndBatchesShareTheTexture) {
    eng::Scene* scene = RunScene();
    eng::SpriteBatch* batch = eng::SpriteBatch::create("sheet.png", 4);
    ASSERT_NE(batch, nullptr);
    eng::Sprite* s = eng::Sprite::createWithTexture(batch->GetTexture(), eng::Rect(2, 0, 2, 1));
    s->SetFlipX(true);
    s->SetOpacity(76);
    s->SetPosition(160, 240);
    s->SetScale(2);
    batch->AddChild(s);
    scene->AddChild(batch);
    Frames(1);
    const auto& cmds = eng::Director::Get().GetDrawList().commands;
    // The batch adds no command of its own; the only one is its child's quad.
    ASSERT_EQ(cmds.size(), 1u);
    const eng::DrawCommand& c = cmds[0];
    EXPECT_EQ(c.kind, eng::DrawCommand::Kind::TexturedQuad);
    EXPECT_EQ(c.texture, batch->GetTexture());
    EXPECT_EQ(c.textureRect, eng::Rect(2, 0, 2, 1));
    EXPECT_TRUE(c.flipX);
    EXPECT_EQ(c.color, eng::Color4B(255, 255, 255, 76));
    // The quad's corners land where scale 2 about the centre puts them.
    eng::Point lo = c.transform.Apply(c.dest.origin);
    eng::Point hi = c.transform.Apply(eng::Point(c.dest.GetMaxX(), c.dest.GetMaxY()));
    // The 2 x 1 rectangle at scale 2 covers 4 x 2, so it reaches 2 sideways and 1 up and down from
    // (160, 240).
    EXPECT_EQ(lo, eng::Point(158, 239));
    EXPECT_EQ(hi, eng::Point(162, 241));
}

TEST_F(Textures, NineSliceExpandsToNineQuadsCoveringItsSize) {
    WritePng("frame.png", 30, 30);
    eng::Scene* scene = RunScene();
    eng::NineSliceSprite* n = eng::NineSliceSprite::create("frame.png");
    ASSERT_NE(n, nullptr);
    n->SetContentSize(eng::Size(212, 32));
    n->SetAnchorPoint(eng::Point(0, 0));
    scene->AddChild(n);
    Frames(1);
    const auto& cmds = eng::Director::Get().GetDrawList().commands;
    ASSERT_EQ(cmds.size(), 9u);
    float area = 0;
    for (const auto& c : cmds) {
        area += c.dest.size.width * c.dest.size.height;
        EXPECT_TRUE(eng::Rect(0, 0, 212, 32).ContainsPoint(c.dest.origin));
    }
    // Corners 4 x 100, top and bottom 2 x 1920, sides 2 x 120 and centre 2304 add up to 6784.
    EXPECT_FLOAT_EQ(area, 212 * 32);
    EXPECT_EQ(cmds[0].textureRect, eng::Rect(0, 0, 10, 10)) << "top-left corner first";
    // Texture rectangles count y from the top but destinations from the bottom: 32 - 10 = 22.
    EXPECT_EQ(cmds[0].dest, eng::Rect(0, 22, 10, 10)) << "drawn at the top (y up)";
    std::remove((m_dir + "/frame.png").c_str());
}

}  // namespace
