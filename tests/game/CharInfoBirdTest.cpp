/*
 * Follows a bird through its states: flying in, waiting on a perch, and leaving until it is ready
 * for deletion. Ticks drive the flights, while MoveEnd asks the bird to leave and the next tick
 * sets the flight out. Start points and perches are written in UI coordinates and converted to GL
 * before they are compared with the bird's own values. Flight times grow with distance, so the
 * tests work them out from the end points.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/Director.h"
#include "engine/scene/SpriteBatch.h"
#include "game/CharInfoBird.h"
#include "platform/MyAPI.h"
#include "shell/SpriteUnRetina.h"
#include "tests/game/GameFixture.h"

namespace {

class CharInfoBirdTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        m_batch = eng::SpriteBatch::create("main_dot.png", 40);
        ASSERT_NE(m_batch.Get(), nullptr);
    }
    CharInfoBird* Make(const eng::Point& startUI, int perch) {
        m_bird = CharInfoBird::create(m_batch, GL(startUI), perch);
        return m_bird;
    }
    // Flips y on the 480 high screen: UI (48, 176) becomes GL (48, 304). It asks the Director, so
    // it is called only once the fixture is set up.
    static eng::Point GL(const eng::Point& ui) { return eng::Director::Get().ConvertToGL(ui); }
    // Ticks in steps of dt until the bird reaches state (at most maxSteps); the steps taken.
    int TickUntil(CharInfoBird* bird, int state, float dt, int maxSteps = 2000) {
        int steps = 0;
        // The limit keeps a bird that never gets there from hanging the test. The result is then
        // maxSteps, so callers check the state or the count afterwards.
        while (bird->GetState() != state && steps < maxSteps) {
            bird->tick(dt);
            ++steps;
        }
        return steps;
    }

    eng::RefPtr<eng::SpriteBatch> m_batch;
    eng::RefPtr<CharInfoBird> m_bird;
};

}  // namespace

TEST_F(CharInfoBirdTest, FliesInAlongAStraightLineWithSquareRootEasingAndPerches) {
    const eng::Point start(-32, 40);
    const eng::Point perch(48, 176);  // perch 0
    CharInfoBird* bird = Make(start, 0);
    EXPECT_EQ(bird->GetState(), CharInfoBird::kStateMoveStart);
    EXPECT_EQ(bird->GetPosIndex(), 0);
    const float reference = std::sqrt(172.0f * 172.0f + 192.0f * 192.0f);
    // Flight time scales with distance, 1.2 s for the reference length of about 257.8. This flight
    // is about 157.8 long and so takes about 0.73 s.
    const float duration = MyAPI::GetDistance(GL(start), GL(perch)) / reference * 1.2f;
    EXPECT_NEAR(bird->GetFlightDuration(), duration, 1e-5);

    // The share of the way is the square root of the share of the time: sqrt(0.25) = 0.5.
    bird->tick(duration / 4);  // a quarter of the time: half of the way
    const eng::Point halfWay = (GL(start) + GL(perch)) * 0.5f;
    EXPECT_NEAR(bird->GetPosition().x, halfWay.x, 0.01);
    EXPECT_NEAR(bird->GetPosition().y, halfWay.y, 0.01);

    // Overshoots on purpose, to 1.25 times the flight time; the bird must still stop exactly on
    // the perch.
    bird->tick(duration);
    EXPECT_EQ(bird->GetState(), CharInfoBird::kStateWait);
    EXPECT_TRUE(bird->IsEnableHit());
    EXPECT_EQ(bird->GetPosition(), GL(perch));
    EXPECT_EQ(bird->GetSprite()->GetTextureRect(), eng::Rect(312, 24, 16, 16));
}

TEST_F(CharInfoBirdTest, PerchIndexComesBackFromTheTargetUntilTheBirdLeaves) {
    struct Case {
        int perch;
        eng::Point ui;
    };
    // The ends of two rows of eight: 0 to 7 at UI y 176, 8 to 15 at 368.
    const Case cases[] = {{0, {48, 176}}, {7, {272, 176}}, {8, {48, 368}}, {15, {272, 368}}};
    for (const Case& c : cases) {
        CharInfoBird* bird = Make(eng::Point(-32, 40), c.perch);
        EXPECT_EQ(bird->GetMoveTarget(), GL(c.ui));
        EXPECT_EQ(bird->GetPosIndex(), c.perch);
        TickUntil(bird, CharInfoBird::kStateWait, kFrame);
        EXPECT_EQ(bird->GetPosIndex(), c.perch) << "perched";
        bird->MoveEnd();
        EXPECT_EQ(bird->GetState(), CharInfoBird::kStateInitMoveEnd);
        // The index is gone as soon as MoveEnd is called, before any tick, so the perch counts as
        // free at once.
        EXPECT_EQ(bird->GetPosIndex(), -1) << "leaving";
    }
}

TEST_F(CharInfoBirdTest, TurnsBackWhileFlyingInAndLeavesToTheUpperRight) {
    CharInfoBird* bird = Make(eng::Point(-32, 40), 15);
    // Perch 15 is about 2.1 s away, so after 0.2 s the bird is still in the air.
    bird->tick(0.2f);
    const eng::Point where = bird->GetPosition();
    bird->MoveEnd();
    bird->tick(kFrame);  // the leave starts from where it is
    EXPECT_EQ(bird->GetState(), CharInfoBird::kStateMoveEnd);
    // The target is 32 beyond the right edge of the 320 wide screen and 144 above the spot where
    // the bird turned.
    EXPECT_EQ(bird->GetMoveTarget(), eng::Point(352, where.y + 144));
    const int steps = TickUntil(bird, CharInfoBird::kStateWaitDelete, kFrame);
    EXPECT_NEAR(bird->GetPosition().x, 352, 1e-3);
    EXPECT_NEAR(bird->GetPosition().y, where.y + 144, 1e-3);
    // Two frames of slack: the flight ends on a whole tick, and one tick had already run before
    // the counting began.
    EXPECT_NEAR(steps * kFrame, CharInfoBird::FlightDuration(where, bird->GetMoveTarget()), 2 * kFrame);
    bird->MoveEnd();  // a bird that has left stays gone
    EXPECT_TRUE(bird->IsWaitDelete());
}

TEST_F(CharInfoBirdTest, APerchedBirdTurnsAroundEverySecondOrSoAndNeverLeavesByItself) {
    // Fixes the drand48 sequence, so the random waits are the same on every run.
    srand48(7);
    CharInfoBird* bird = Make(eng::Point(-32, 40), 3);
    TickUntil(bird, CharInfoBird::kStateWait, kFrame);
    // Within a few frames of landing (the wing flap's leftover) it turns round the first time.
    bool flip = bird->GetSprite()->IsFlipX();
    int lastTurn = -1;
    int turns = 0;
    for (int frame = 0; frame < 60 * 30; ++frame) {
        bird->tick(kFrame);
        if (bird->GetSprite()->IsFlipX() != flip) {
            flip = !flip;
            // The first turn has no earlier one to measure from, so only its closeness to the
            // landing is checked.
            if (lastTurn < 0) {
                EXPECT_LE(frame, 3) << "first turn";
            } else {
                const int gap = frame - lastTurn;
                EXPECT_GE(gap, 60) << "turns come 1.00 s to 1.95 s apart";
                // 1.95 s are 117 frames, plus one for rounding.
                EXPECT_LE(gap, 118);
            }
            lastTurn = frame;
            ++turns;
        }
    }
    // Even with the longest gaps, 1800 frames leave room for 15 turns: 1800 / 118 is a little over
    // 15.
    EXPECT_GE(turns, 15);
    EXPECT_EQ(bird->GetState(), CharInfoBird::kStateWait);
}
