// The title scroller: drag start after the slop, page change by distance or flick, the circular
// strip, reversal, arrow taps as swipes, the background tint, the ad band and the first banner.
#include <gtest/gtest.h>

#include "engine/scene/Sprite.h"
#include "tests/title/TitleFixture.h"
#include "tests/title/TitleProbePages.h"

namespace {
constexpr float kW = 320;
}

TEST_F(TitleTest, DragStartsAfterSevenPointsAndCountsFromThere) {
    OpenTitleIdle();
    Down(100, 240);
    Frames(1);
    Move(107, 240);
    EXPECT_FLOAT_EQ(Collection()->GetPositionX(), kW) << "7 points: still no layout";
    EXPECT_FLOAT_EQ(Title()->GetPositionX(), 0);
    Move(108, 240);
    EXPECT_FLOAT_EQ(Collection()->GetPositionX(), -kW) << "8 points: the left neighbour is laid out";
    EXPECT_FLOAT_EQ(Title()->GetPositionX(), 0) << "the pages follow from the drag start on";
    Move(118, 240);
    EXPECT_FLOAT_EQ(Title()->GetPositionX(), 10);
    EXPECT_FLOAT_EQ(Collection()->GetPositionX(), -kW + 10);
    // 24 points from the touch-down but 16 from the drag start: not a flick.
    Move(124, 240);
    Up(124, 240);
    Frames(30);
    EXPECT_EQ(Current(), Title());
    EXPECT_FLOAT_EQ(Title()->GetPositionX(), 0);
    EXPECT_FLOAT_EQ(Collection()->GetPositionX(), -kW);
}

// The slop: a sideways move of up to 7 whole points from the touch-down reaches neither the
// page nor the strip; 8 points reach the page first (here a screen on the title page that claims
// no move, so the drag starts). Both directions, and a fraction under 8 that counts as 7.
TEST_F(TitleTest, MovesWithinTheSevenPointSlopReachNeitherThePageNorTheStrip) {
    struct Case {
        float dx;
        bool passes;
    } const cases[] = {
        {7, false}, {-7, false}, {7.9f, false}, {8, true}, {-8, true}, {0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dx " << c.dx);
        OpenTitleIdle();
        ProbePage* screen = ProbePage::create();
        Title()->OpenScreen(screen);
        Frames(30);
        Down(100, 240);
        Frames(1);
        Move(100 + c.dx, 240);
        EXPECT_EQ(screen->m_moved, c.passes ? 1 : 0);
        Up(100 + c.dx, 240);
        Frames(30);
    }
}

TEST_F(TitleTest, ReleaseChangesPageByHalfWidthOrFlick) {
    struct Case {
        int distance;    // from the drag start
        int holdFrames;  // frames between the last move and the release
        bool changes;
    } const cases[] = {
        {17, 0, true}, {16, 0, false}, {17, 40, false}, {160, 60, true}, {159, 60, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "distance " << c.distance << ", held " << c.holdFrames);
        OpenTitleIdle();
        Down(100, 240);
        Frames(1);
        Move(108, 240);
        Move(108.0f + float(c.distance), 240);
        Frames(c.holdFrames);
        Up(108.0f + float(c.distance), 240);
        Frames(30);
        EXPECT_TRUE(Scroller()->IsScrollReady());
        if (c.changes) {
            EXPECT_EQ(Current(), Collection());
            EXPECT_FLOAT_EQ(Collection()->GetPositionX(), 0);
            EXPECT_FLOAT_EQ(Title()->GetPositionX(), kW);
        } else {
            EXPECT_EQ(Current(), Title());
            EXPECT_FLOAT_EQ(Title()->GetPositionX(), 0);
            EXPECT_FLOAT_EQ(Collection()->GetPositionX(), -kW);
        }
    }
}

// A flick is a release within 0.5 s of the touch-down: exactly 0.5 s is too late. Frames of
// 0.25 s add up exactly.
TEST_F(TitleTest, AFlickReleasedExactlyHalfASecondAfterTheTouchDownIsTooLate) {
    struct Case {
        int heldFrames;  // 0.25 s frames between the last move and the release
        bool changes;
    } const cases[] = {{0, true}, {1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "released after " << 0.25 * (c.heldFrames + 1) << " s");
        OpenTitleIdle();
        Down(100, 240);
        TestDriver::Frames(1, 0.25f);
        Move(108, 240);
        Move(125, 240);  // 17 points from the drag start: a flick if quick enough
        TestDriver::Frames(c.heldFrames, 0.25f);
        Up(125, 240);
        Frames(30);
        EXPECT_EQ(Current(), c.changes ? static_cast<TitleNodeBase*>(Collection()) : Title());
    }
}

TEST_F(TitleTest, StripWrapsAroundBothWays) {
    OpenTitleIdle();
    Swipe(300, 100);
    ASSERT_EQ(Current(), Collection());
    EXPECT_FLOAT_EQ(Title()->GetPositionX(), -kW) << "the title page left to the left";
    Swipe(100, 300);  // off the collection's first sub-page, back to the title page
    ASSERT_EQ(Current(), Title());
    // Rightwards from the title page the collection comes in from the left, at its last sub-page.
    Swipe(100, 300);
    ASSERT_EQ(Current(), Collection());
    EXPECT_FLOAT_EQ(Title()->GetPositionX(), kW) << "the title page left to the right";
    // Swiping on leftwards from there brings the title page back in from the right.
    Down(300, 240);
    Frames(1);
    Move(290, 240);
    EXPECT_FLOAT_EQ(Title()->GetPositionX(), kW);
    Move(200, 240);
    Up(200, 240);
    Frames(30);
    EXPECT_EQ(Current(), Title());
    EXPECT_FLOAT_EQ(Title()->GetPositionX(), 0);
    EXPECT_FLOAT_EQ(Collection()->GetPositionX(), -kW);
}

TEST_F(TitleTest, CrossingBackOverTheTouchDownSnapsBackAndEndsTheDrag) {
    OpenTitleIdle();
    Down(100, 240);
    Frames(1);
    Move(110, 240);
    Move(130, 240);
    ASSERT_FLOAT_EQ(Title()->GetPositionX(), 20);
    Move(95, 240);
    EXPECT_FLOAT_EQ(Title()->GetPositionX(), 0) << "snapped back at once";
    EXPECT_FLOAT_EQ(Collection()->GetPositionX(), kW) << "laid out on the new side";
    Move(20, 240);
    EXPECT_FLOAT_EQ(Title()->GetPositionX(), 0) << "the rest of the touch does nothing";
    Up(20, 240);
    Frames(30);
    EXPECT_EQ(Current(), Title());
    EXPECT_FLOAT_EQ(Title()->GetPositionX(), 0);
}

TEST_F(TitleTest, ArrowTapSwipesTowardsItsSide) {
    struct Case {
        float x;
        float collectionX;  // laid out beside the title page, then dragged 24 points by the replayed swipe
        float titleX;       // where the title page ends
    } const cases[] = {{16, -kW + 24, kW}, {kW - 16, kW - 24, -kW}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        OpenTitleIdle();
        Down(c.x, 228);
        Frames(1);
        Up(c.x + 5, 240);  // inside the arrow's enlarged area
        EXPECT_FLOAT_EQ(Collection()->GetPositionX(), c.collectionX);
        EXPECT_FALSE(Scroller()->IsScrollReady()) << "animated like a swipe";
        Frames(30);
        EXPECT_EQ(Current(), Collection());
        EXPECT_FLOAT_EQ(Collection()->GetPositionX(), 0);
        EXPECT_FLOAT_EQ(Title()->GetPositionX(), c.titleX);
    }
}

TEST_F(TitleTest, ArrowTapDoesNothingWhilePageClaimsTouches) {
    OpenTitleIdle();
    ProbePage* screen = ProbePage::create();
    screen->m_claimBegan = true;
    Title()->OpenScreen(screen);
    Frames(30);
    EXPECT_EQ(Scroller()->GetLeftArrow()->GetOpacity(), 0) << "arrows hidden under the page's screen";
    EXPECT_FALSE(Title()->IsEnableShowAd());

    Tap(16, 228);
    Frames(30);
    EXPECT_EQ(Current(), Title());
    EXPECT_FLOAT_EQ(Collection()->GetPositionX(), kW);
    EXPECT_GE(screen->m_began, 2) << "the finger and the arrow's own touch went to the screen";

    Title()->CloseScreen(0);
    Frames(30);
    EXPECT_EQ(Scroller()->GetLeftArrow()->GetOpacity(), 255);
    EXPECT_TRUE(Title()->IsEnableShowAd());
    Tap(16, 228);
    Frames(30);
    EXPECT_EQ(Current(), Collection());
}

TEST_F(TitleTest, BackgroundIsDimBehindEveryPageButTheTitle) {
    OpenTitleIdle();
    eng::Sprite* back = Scroller()->GetBackImage();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetColor(), eng::Color3B(255, 255, 255));
    Swipe(300, 100);
    EXPECT_EQ(back->GetColor(), eng::Color3B(128, 128, 128));
    Swipe(300, 100);  // the next sub-page
    EXPECT_EQ(back->GetColor(), eng::Color3B(128, 128, 128));
    Swipe(100, 300);
    Swipe(100, 300);
    EXPECT_EQ(Current(), Title());
    EXPECT_EQ(back->GetColor(), eng::Color3B(255, 255, 255));
}

TEST_F(TitleTest, MovesInTheAdBandCannotDragAPageThatShowsAds) {
    struct Case {
        float y;
        bool changes;
    } const cases[] = {{479, false}, {430, false}, {429, true}, {240, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        OpenTitleIdle();
        ASSERT_TRUE(Title()->IsEnableShowAd());
        Swipe(300, 100, c.y);
        EXPECT_EQ(Current() == Collection(), c.changes);
    }
}

TEST_F(TitleTest, FirstBannerWaitsHalfASecondOfUntouchedScreen) {
    // The scroller asks for the banner when the wait ends and the ad layer, told the page on
    // screen wants one, asks too at its next step: both requests are wanted.
    OpenTitle();  // one frame
    Frames(27);
    EXPECT_TRUE(HostCallsWith("showAdBanner").empty());
    EXPECT_EQ(Scroller()->GetAdWaitState(), 1);
    Frames(2);
    EXPECT_EQ(HostCallsWith("showAdBanner").size(), 1u) << "the scroller's";
    EXPECT_EQ(Scroller()->GetAdWaitState(), 0);
    Frames(1);
    EXPECT_EQ(HostCallsWith("showAdBanner").size(), 2u) << "and the ad layer's, one frame later";
    Frames(60);
    EXPECT_EQ(HostCallsWith("showAdBanner").size(), 2u) << "nothing more while nothing changes";

    ForgetCalls();
    OpenTitle();
    Frames(23);
    Tap(160, 200);  // 0.4 s in: the wait starts again
    Frames(26);
    EXPECT_TRUE(HostCallsWith("showAdBanner").empty());
    Frames(6);
    EXPECT_EQ(HostCallsWith("showAdBanner").size(), 2u);

    // The wait ends on the frame that brings it to exactly 0.5 s (frames of 0.25 s add up exactly).
    ForgetCalls();
    OpenTitle();
    Down(160, 200);  // the wait starts again from 0
    Up(160, 200);
    TestDriver::Frames(1, 0.25f);
    EXPECT_TRUE(HostCallsWith("showAdBanner").empty()) << "0.25 s";
    TestDriver::Frames(1, 0.25f);
    EXPECT_EQ(HostCallsWith("showAdBanner").size(), 1u) << "exactly 0.5 s: the scroller's";
}
