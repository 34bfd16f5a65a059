/*
 * Exercises the shared registry that keeps count of who needs a texture, and the sprite that hides
 * the content scale factor from its callers. Owners register textures through the wrapper, the
 * registry adds up the registrations of all owners, and the last one to go also removes the
 * texture from the cache. A refresh is armed by Update and carried out by later ticks, so the
 * tests feed in time by hand.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/gfx/TextureCache.h"
#include "shell/SpriteUnRetina.h"
#include "shell/TextureUpdateManager.h"
#include "shell/TextureUpdateWrapper.h"
#include "tests/shell/ShellFixture.h"

namespace {

class TextureUpdate : public ShellTest {
protected:
    // The base SetUp comes first: it makes the folder and search path that WritePng and Load rely
    // on.
    void SetUp() override {
        ShellTest::SetUp();
        WritePng("dots.png");
        WritePng("other.png");
        // The registry is process-wide: start every test without a pending refresh.
        TextureUpdateManager::sharedTextureUpdateManager()->UpdateTexture();
    }
    static TextureUpdateManager& Manager() { return *TextureUpdateManager::sharedTextureUpdateManager(); }
    // The pointer is borrowed: it stays good only while the cache or a registration holds the
    // texture.
    static eng::Texture* Load(const char* name) { return eng::TextureCache::Get().AddImage(name); }
};

// Adds nothing to the wrapper. Destroying an Owner gives up its remaining registrations, which the
// tests trigger by reset or by leaving a scope.
struct Owner : TextureUpdateWrapper {};

}  // namespace

TEST_F(TextureUpdate, TheLastRegistrationTakesTheTextureOutOfTheCache) {
    eng::Texture* dots = Load("dots.png");
    ASSERT_NE(dots, nullptr);
    EXPECT_FALSE(dots->IsAliased());
    auto first = std::make_unique<Owner>();
    auto second = std::make_unique<Owner>();
    first->AddUpdateNeedTexture(dots);
    EXPECT_TRUE(dots->IsAliased());  // switched at once
    second->AddUpdateNeedTexture(dots);
    EXPECT_EQ(Manager().GetCount(dots), 2);

    first.reset();
    EXPECT_EQ(Manager().GetCount(dots), 1);
    EXPECT_EQ(eng::TextureCache::Get().TextureForKey("dots.png"), dots);
    second.reset();
    EXPECT_EQ(Manager().GetCount(dots), 0);
    // This lookup does not load, so null means the cache entry is gone.
    EXPECT_EQ(eng::TextureCache::Get().TextureForKey("dots.png"), nullptr);
    // A later owner loads the file anew.
    EXPECT_NE(Load("dots.png"), nullptr);
}

TEST_F(TextureUpdate, OneOwnerRegisteringTwiceReleasesBoth) {
    eng::Texture* dots = Load("dots.png");
    eng::Texture* other = Load("other.png");
    {
        Owner owner;
        owner.AddUpdateNeedTexture(dots);
        owner.AddUpdateNeedTexture(other);
        owner.AddUpdateNeedTexture(dots);
        EXPECT_EQ(Manager().GetCount(dots), 2);
        // Removing one occurrence keeps the other and the order of the rest.
        owner.DeleteUpdateNeedTexture(dots);
        EXPECT_EQ(Manager().GetCount(dots), 1);
        // The list was dots, other, dots. Taking out the earliest dots leaves other, dots; taking
        // out the last would have left dots, other.
        EXPECT_EQ(owner.GetUpdateNeedTextures(), (std::vector<eng::Texture*>{other, dots}));
        owner.AddUpdateNeedTexture(dots);
        // Not this owner's, or not registered at all: nothing happens.
        Owner stranger;
        stranger.DeleteUpdateNeedTexture(dots);
        Manager().Delete(nullptr);
        EXPECT_EQ(Manager().GetCount(dots), 2);
        owner.AddUpdateNeedTexture(nullptr);  // a missing picture
        // Still other, dots, dots: the null was not stored.
        EXPECT_EQ(owner.GetUpdateNeedTextures().size(), 3u);
    }
    // Leaving the scope released dots twice and other once. One release per distinct texture would
    // leave dots at 1.
    EXPECT_EQ(Manager().GetCount(dots), 0);
    EXPECT_EQ(Manager().GetCount(other), 0);
    EXPECT_EQ(eng::TextureCache::Get().TextureForKey("dots.png"), nullptr);
    EXPECT_EQ(eng::TextureCache::Get().TextureForKey("other.png"), nullptr);
}

TEST_F(TextureUpdate, ARegisteredTextureOutlivesTheCacheLettingGo) {
    // The cache is emptied under the owners (as on a memory warning); the refresh after resume
    // still reaches the registered texture, which lives until its last registration goes.
    eng::Texture* dots = Load("dots.png");
    auto owner = std::make_unique<Owner>();
    owner->AddUpdateNeedTexture(dots);
    const int held = dots->GetReferenceCount();
    eng::TextureCache::Get().RemoveAllTextures();
    // Exactly one reference went, the cache's own; the registration's keeps dots valid for the
    // calls below.
    EXPECT_EQ(dots->GetReferenceCount(), held - 1);
    EXPECT_GE(dots->GetReferenceCount(), 1);

    dots->SetAntiAliasTexParameters();
    Manager().Update();
    Manager().tick(1.0f);
    EXPECT_TRUE(dots->IsAliased());
    owner.reset();
    EXPECT_EQ(Manager().GetCount(dots), 0);
    // The count spans the whole process, so this also needs earlier tests to have released their
    // textures.
    EXPECT_EQ(Manager().GetRegisteredCount(), 0u);
}

TEST_F(TextureUpdate, TheRefreshComesOneSecondAfterUpdate) {
    eng::Texture* dots = Load("dots.png");
    Owner owner;
    owner.AddUpdateNeedTexture(dots);

    // Without Update, no refresh however long the frames.
    dots->SetAntiAliasTexParameters();  // what the engine's reload does
    Manager().tick(5.0f);
    EXPECT_FALSE(dots->IsAliased());

    // The wait is counted from here: the 5 s ticked before do not count, or the first 0.4 s tick
    // would already refresh.
    Manager().Update();
    Manager().tick(0.4f);
    Manager().tick(0.4f);
    EXPECT_FALSE(dots->IsAliased());
    Manager().tick(0.3f);  // 1.1 s
    EXPECT_TRUE(dots->IsAliased());
    EXPECT_FALSE(Manager().IsRefreshPending());

    // A second Update during the wait starts it again.
    dots->SetAntiAliasTexParameters();
    Manager().Update();
    Manager().tick(0.9f);
    Manager().Update();
    Manager().tick(0.9f);
    EXPECT_FALSE(dots->IsAliased());
    // 1.8 s have passed since the first Update but only 0.9 s since the second; this tick brings
    // the latter to 1.0 s, which is enough.
    Manager().tick(0.1f);
    EXPECT_TRUE(dots->IsAliased());
}

TEST_F(TextureUpdate, HalfResolutionSpriteReadsBackWhatWasSet) {
    // Large enough for the rectangle below, which reaches to 40 across and 60 down.
    WritePng("sheet.png", 64, 64);
    struct Case {
        float factor;
        float drawnScale;
        eng::Rect engineRect;
    };
    // Drawn scale is the set scale times the factor, and the engine's rectangle is the set one
    // divided by it: at factor 2, scale 2 draws at 4 and 10, 20, 30, 40 becomes 5, 10, 15, 20.
    const Case kCases[] = {{1, 2, {10, 20, 30, 40}}, {2, 4, {5, 10, 15, 20}}};
    for (const Case& c : kCases) {
        eng::Director::Get().SetContentScaleFactor(c.factor);
        SpriteUnRetina* sprite = SpriteUnRetina::create("sheet.png", eng::Rect(10, 20, 30, 40));
        ASSERT_NE(sprite, nullptr);
        sprite->SetScale(2);
        EXPECT_FLOAT_EQ(sprite->GetScale(), 2);
        EXPECT_FLOAT_EQ(sprite->getScaleUnRetina(), c.drawnScale);
        EXPECT_FLOAT_EQ(sprite->getScaleXUnRetina(), c.drawnScale);
        sprite->SetScaleY(3);
        EXPECT_FLOAT_EQ(sprite->GetScaleY(), 3);
        EXPECT_FLOAT_EQ(sprite->getScaleYUnRetina(), 3 * c.factor);
        EXPECT_EQ(sprite->GetTextureRect(), eng::Rect(10, 20, 30, 40));
        // The qualified call reads the engine's own rectangle, past the sprite's conversion back.
        EXPECT_EQ(sprite->eng::Sprite::GetTextureRect(), c.engineRect);
        // Set later, converted once.
        sprite->SetTextureRect(eng::Rect(2, 4, 6, 8));
        EXPECT_EQ(sprite->GetTextureRect(), eng::Rect(2, 4, 6, 8));
        // At factor 2 this is 1, 2, 3, 4; converting twice would give 0.5, 1, 1.5, 2.
        EXPECT_EQ(sprite->eng::Sprite::GetTextureRect(),
                  eng::Rect(2 / c.factor, 4 / c.factor, 6 / c.factor, 8 / c.factor));
    }
    // The factor is held by the shared director, so it outlasts the loop and is put back here.
    eng::Director::Get().SetContentScaleFactor(1);
    EXPECT_EQ(SpriteUnRetina::create("no_such_sheet.png", eng::Rect(0, 0, 1, 1)), nullptr);
}
