#include <gtest/gtest.h>

#include <cmath>

#include "engine/scene/SpriteBatch.h"
#include "game/CharInfoBall.h"
#include "shell/SpriteUnRetina.h"
#include "tests/game/GameFixture.h"

namespace {

class CharInfoBallTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        m_batch = eng::SpriteBatch::create("main_dot.png", 40);
        ASSERT_NE(m_batch.Get(), nullptr);
    }
    CharInfoBall* Make(const eng::Point& at) {
        // The fixture holds only the newest ball, so a pointer from an earlier call must not be
        // used after this one.
        m_ball = CharInfoBall::create(m_batch, at);
        return m_ball;
    }

    eng::RefPtr<eng::SpriteBatch> m_batch;
    // Declared after the batch and so destroyed before it, which lets the ball go while its batch
    // still exists.
    eng::RefPtr<CharInfoBall> m_ball;
};

}  // namespace

TEST_F(CharInfoBallTest, ArcDurationDependsOnHeightAndOnHowHighItStarts) {
    struct Case {
        float y;  // GL start
        int height;
        float duration;
    };
    // The duration is height / 80 seconds, shortened to 0.85 of that when the start lies more than
    // 176 above the end at -32. For y = 144 the drop is 144 + 32 = 176, so 176 / 80 = 2.2 s stands
    // unshortened.
    const Case cases[] = {
        {142, 176, 2.2f},          // from the lower lane
        {334, 224, 2.38f},         // from the upper lane: 224 / 80 x 0.85
        {144, 176, 2.2f},          // a drop of exactly 176 is not yet a fast arc
        {145, 360, 4.5f * 0.85f},  // a drop of 177 is
    };
    for (const Case& c : cases) {
        CharInfoBall* ball = Make(eng::Point(160, c.y));
        ball->Jump(9, c.height);
        const CharInfoBallJumpInfo* j = ball->GetJumpInfo();
        ASSERT_NE(j, nullptr);
        EXPECT_NEAR(j->m_duration, c.duration, 1e-5) << c.y << "/" << c.height;
        EXPECT_FLOAT_EQ(j->m_noHitTime, j->m_duration / 2);
        EXPECT_EQ(j->m_displacement, eng::Point(9, -c.y - 32));
    }
}

TEST_F(CharInfoBallTest, CannotBeHeadedBeforeTheTopOfItsArcAndIsLostExactlyAtItsEnd) {
    CharInfoBall* ball = Make(eng::Point(160, 142));
    ball->Jump(-40, 176);  // 2.2 s, no-hit for 1.1 s
    int frames = 0;
    int firstHittable = -1;
    while (!ball->IsStateWaitDelete()) {
        ball->tick(kFrame);
        ++frames;
        if (firstHittable < 0 && ball->IsEnableHitCheck()) firstHittable = frames;
        // Ends the test if the ball is never lost; the expected 2.2 s are about 132 frames.
        ASSERT_LT(frames, 200);
    }
    // 1.1 s of no-hit time: hittable from frame 66 or 67 (the countdown's float rounding).
    EXPECT_GE(firstHittable, 66);
    EXPECT_LE(firstHittable, 67);
    // The last tick puts it exactly at the arc's end and loses it in the same tick.
    EXPECT_GE(frames, 132);
    EXPECT_LE(frames, 133);
    // The start plus the displacement: 160 - 40 = 120 and 142 - 174 = -32.
    EXPECT_EQ(ball->GetPosition(), eng::Point(120, -32));
    EXPECT_EQ(ball->GetJumpInfo(), nullptr);
    EXPECT_FALSE(ball->IsEnableHitCheck());
}

// The hit check's own limits, on a 5 s arc whose state is set directly: the game's no-hit time
// (half the arc) normally outlasts the 0.2 share, which still guards an arc of any other making.
// Each limit exactly and one step (the next float) past it.
TEST_F(CharInfoBallTest, HitCheckOpensAtExactlyAFifthOfTheArcWithNoNoHitTimeLeft) {
    struct Case {
        float elapsed;
        float noHitTime;
        bool hittable;
    } const cases[] = {
        {1.0f, 0, true},                            // 1 / 5 is exactly 0.2f
        {std::nextafter(1.0f, 0.0f), 0, false},     // just below a fifth
        {1.0f, std::nextafter(0.0f, 1.0f), false},  // a trace of no-hit time left
        {1.0f, -kFrame, true},                      // counted down past 0
        {5.0f, 0, true},                            // the arc's end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "elapsed " << c.elapsed << ", no-hit " << c.noHitTime);
        CharInfoBall* ball = Make(eng::Point(160, 142));
        ball->Jump(0, 400);
        ASSERT_FLOAT_EQ(ball->GetJumpInfo()->m_duration, 5.0f);
        auto* arc = const_cast<CharInfoBallJumpInfo*>(ball->GetJumpInfo());
        arc->m_elapsed = c.elapsed;
        arc->m_noHitTime = c.noHitTime;
        EXPECT_EQ(ball->IsEnableHitCheck(), c.hittable);
        ball->SetPause(true);
        EXPECT_FALSE(ball->IsEnableHitCheck()) << "a paused ball is never hittable";
    }
}

TEST_F(CharInfoBallTest, FollowsTheLineAndTheParabolaOnTheWay) {
    CharInfoBall* ball = Make(eng::Point(100, 142));
    ball->Jump(60, 200);                              // 2.5 s
    for (int i = 0; i < 75; ++i) ball->tick(kFrame);  // half way (1.25 s)
    const eng::Point mid = ball->GetPosition();
    EXPECT_NEAR(mid.x, 130, 0.01);
    // The height is added on top of the straight line and is full at half time: 142 - 87 + 200 =
    // 255.
    EXPECT_NEAR(mid.y, 142 + 0.5f * (-174) + 200, 0.01);
    EXPECT_NE(ball->GetPreviousPosition(), mid);
}

TEST_F(CharInfoBallTest, OpeningArcStartsAtTheTopEdgeAndFallsForThreeSeconds) {
    CharInfoBall* ball = Make(eng::Point(160, 334));
    ball->tick(kFrame);
    // The opening arc begins at the top edge, not at the y given to create. An even fall of 512
    // over 180 frames would already have moved it by 2.8, so the tolerance also checks a slow
    // start.
    EXPECT_NEAR(ball->GetPosition().y, 480, 0.5);
    EXPECT_EQ(ball->GetPosition().x, 160);
    int frames = 1;
    while (!ball->IsStateWaitDelete() && frames < 400) {
        ball->tick(kFrame);
        ++frames;
    }
    EXPECT_NEAR(frames, 180, 1);
    EXPECT_EQ(ball->GetPosition(), eng::Point(160, -32));
}

TEST_F(CharInfoBallTest, APausedBallIsDimmedFrozenAndNeverLost) {
    CharInfoBall* ball = Make(eng::Point(160, 334));
    ball->SetPause(true);
    EXPECT_EQ(ball->GetSprite()->GetOpacity(), 76);
    // Ten seconds, far beyond the three of the opening arc, so an arc that still ran would have
    // lost the ball.
    for (int i = 0; i < 600; ++i) ball->tick(kFrame);
    // Still the point given to create, since no unpaused tick has moved the ball onto its arc.
    EXPECT_EQ(ball->GetPosition(), eng::Point(160, 334));
    EXPECT_FALSE(ball->IsStateWaitDelete());
    EXPECT_FALSE(ball->IsEnableHitCheck());
    ASSERT_NE(ball->GetJumpInfo(), nullptr);
    EXPECT_FLOAT_EQ(ball->GetJumpInfo()->m_elapsed, 3.0f);
    ball->SetPause(false);
    EXPECT_EQ(ball->GetSprite()->GetOpacity(), 255);
    EXPECT_TRUE(ball->IsEnableHitCheck()) << "the opening arc has no no-hit time";
}

TEST_F(CharInfoBallTest, MarkerShowsAtTheSideTheBallLeftByAndStaysWhenItComesBack) {
    CharInfoBall* ball = Make(eng::Point(160, 200));
    SpriteUnRetina* marker = ball->GetMarker();
    EXPECT_FALSE(marker->IsVisible());
    ball->SetPosition(eng::Point(-16, 200));  // half on screen still
    EXPECT_FALSE(marker->IsVisible());
    ball->SetPosition(eng::Point(-17, 210));
    EXPECT_TRUE(marker->IsVisible());
    EXPECT_EQ(marker->GetPosition(), eng::Point(24, 210));
    EXPECT_TRUE(marker->IsFlipX());
    // The edges differ by one step: x = -16 does not yet count as out on the left, but 336,
    // equally far past the right edge, does. The marker sits 24 inside the edge, 320 - 24 = 296,
    // and takes the ball's y.
    ball->SetPosition(eng::Point(336, 190));
    EXPECT_EQ(marker->GetPosition(), eng::Point(296, 190));
    EXPECT_FALSE(marker->IsFlipX());
    ball->SetPosition(eng::Point(200, 100));  // back on screen
    EXPECT_TRUE(marker->IsVisible());
    EXPECT_EQ(marker->GetPosition(), eng::Point(296, 190));
}
