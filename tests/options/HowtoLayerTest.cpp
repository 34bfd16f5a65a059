// The how-to screen: the picture the host's text names for each language, a missing name, and
// the close corner (pressed at touch-down, closing at touch-up wherever the finger is).
#include <gtest/gtest.h>

#include <string>

#include "engine/core/Director.h"
#include "engine/scene/Sprite.h"
#include "host/desktop/DesktopHost.h"
#include "options/ScreenFixture.h"
#include "title/HowtoLayer.h"

namespace {

class HowtoLayerTest : public ScreenTest {
protected:
    // Opens a fresh how-to screen and returns its layer. ASSERT macros need a void function, so a
    // missing layer is only recorded here and each test repeats the null check with ASSERT_NE to
    // stop before using the pointer.
    HowtoLayer* OpenHowto() {
        Open(HowtoLayer::scene());
        HowtoLayer* layer = Layer<HowtoLayer>();
        EXPECT_NE(layer, nullptr);
        // Tests compare Clicks() with exact totals, so calls made while opening must not count
        // towards them.
        ForgetCalls();
        return layer;
    }
};

TEST_F(HowtoLayerTest, PictureFollowsTheLanguage) {
    struct Case {
        const char* language;
        const char* picture;
    };
    for (const Case& c : {Case{"ja", "screen_howto_ja.png"}, Case{"en", "screen_howto_en.png"}}) {
        SCOPED_TRACE(c.language);
        DesktopHostOptions options;
        options.language = c.language;
        // The language has to be in place before OpenHowto(), because the picture is expected to
        // be there as soon as the screen is open.
        DesktopHost::Install(options);
        HowtoLayer* layer = OpenHowto();
        ASSERT_NE(layer, nullptr);
        // Also guards the front() call below, which is undefined on an empty list.
        ASSERT_EQ(layer->GetChildrenCount(), 1u);
        auto* picture = dynamic_cast<eng::Sprite*>(layer->GetChildren().front().Get());
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(layer->GetPicture(), picture);
        EXPECT_EQ(picture->GetTexture()->GetFileName(), c.picture);
        // Half of the 320 by 480 size checked next, so the picture fills the screen from its
        // centre.
        EXPECT_EQ(picture->GetPosition(), eng::Point(160, 240));
        EXPECT_EQ(picture->GetContentSize(), eng::Size(320, 480));
        EXPECT_EQ(layer->GetColor(), eng::Color3B(255, 255, 255));
        EXPECT_EQ(layer->GetOpacity(), 255);
        EXPECT_FALSE(layer->IsTickScheduled());
        DesktopHost::Uninstall();
        eng::Director::Get().Reset();
    }
}

TEST_F(HowtoLayerTest, MissingNameLeavesNoPictureAndStillCloses) {
    struct Case {
        const char* name;
        bool hostAnswers;
        std::string text;
    };
    const Case cases[] = {
        {"host has no text", false, ""},
        {"empty text", true, ""},
        {"text names a missing file", true, "no_such_howto.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case without an answer runs first, since nothing in the loop withdraws an answer
        // once it is given.
        if (c.hostAnswers) m_host.Has("LocalizedString", HostValue::String(c.text));
        HowtoLayer* layer = OpenHowto();
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->GetPicture(), nullptr);
        EXPECT_EQ(layer->GetChildrenCount(), 0u);
        // With no picture to see, the close corner must still respond at the same place.
        Tap({20, 20});
        Frames(1);
        EXPECT_TRUE(BelowIsRunning());
        EXPECT_EQ(Clicks(), 1u);
        eng::Director::Get().Reset();
    }
}

TEST_F(HowtoLayerTest, CornerPressClosesOnReleaseAnywhere) {
    struct Case {
        const char* name;
        eng::Point down, up;
        bool closes;
    };
    // The corner spans 8 to 40 on both axes, edges included, with y counted down from the top.
    // Thus 40 closes while 40.5 and 41 do not, and y = 460, which is 480 - 20, misses because it
    // is the flipped position.
    const Case cases[] = {
        {"tap in the corner", {20, 20}, {20, 20}, true},
        {"corner's top-left edge", {8, 8}, {8, 8}, true},
        {"corner's bottom-right edge", {40, 40}, {40, 40}, true},
        {"slid away from the corner", {20, 20}, {300, 460}, true},
        {"pressed outside, released in the corner", {60, 20}, {20, 20}, false},
        {"just right of the corner", {40.5f, 20}, {40.5f, 20}, false},
        {"just below the corner", {20, 41}, {20, 41}, false},
        {"the corner's place in GL space", {20, 460}, {20, 460}, false},
        {"the middle of the picture", {160, 240}, {160, 240}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HowtoLayer* layer = OpenHowto();
        ASSERT_NE(layer, nullptr);
        // Press, move and release are sent in separate frames, so the press has to be remembered
        // between them. The release point alone decides nothing.
        Down(c.down);
        Frames(1);
        // Sliding does not unpress the corner.
        eng::Director::Get().HandleTouchesMove({At(c.up)});
        Frames(1);
        Up(c.up);
        Frames(1);
        EXPECT_EQ(BelowIsRunning(), c.closes);
        EXPECT_EQ(Clicks(), c.closes ? 1u : 0u);
        eng::Director::Get().Reset();
    }
}

TEST_F(HowtoLayerTest, SecondReleaseBeforeTheSceneChangeDoesNotPopAgain) {
    HowtoLayer* layer = OpenHowto();
    ASSERT_NE(layer, nullptr);
    // Two fingers in the corner, both lifted before the next frame.
    eng::Director::Get().HandleTouchesBegin({At({20, 20}, 1)});
    eng::Director::Get().HandleTouchesBegin({At({30, 30}, 2)});
    // Stays 1 with two fingers down: it is a flag, not a count of touches.
    EXPECT_EQ(layer->GetClosePressed(), 1);
    eng::Director::Get().HandleTouchesEnd({At({20, 20}, 1)});
    eng::Director::Get().HandleTouchesEnd({At({30, 30}, 2)});
    Frames(1);
    EXPECT_TRUE(BelowIsRunning());
    // One pop takes the stack from two scenes to one. A second would have removed the scene below
    // as well.
    EXPECT_EQ(eng::Director::Get().GetSceneStackSize(), 1u);
    EXPECT_EQ(Clicks(), 1u);
}

}  // namespace
