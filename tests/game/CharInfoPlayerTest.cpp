#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/scene/SpriteBatch.h"
#include "game/CharInfoBall.h"
#include "game/CharInfoPlayer.h"
#include "shell/SpriteUnRetina.h"
#include "tests/game/GameFixture.h"

namespace {

class CharInfoPlayerTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        m_batch = eng::SpriteBatch::create("main_dot.png", 40);
        ASSERT_NE(m_batch.Get(), nullptr);
    }
    CharInfoPlayer* Make(float laneY) {
        m_player = CharInfoPlayer::create(m_batch, laneY);
        return m_player;
    }
    float ShownX() const { return m_player->GetSprite()->GetTextureRect().origin.x; }
    float ShownY() const { return m_player->GetSprite()->GetTextureRect().origin.y; }

    eng::RefPtr<eng::SpriteBatch> m_batch;
    eng::RefPtr<CharInfoPlayer> m_player;
};

}  // namespace

TEST_F(CharInfoPlayerTest, StandsOnItsLaneAndLeavesTheBatchWithItsOwner) {
    CharInfoPlayer* p = Make(CharInfoPlayer::kLowerLaneY);
    EXPECT_EQ(p->GetPosition(), eng::Point(160, 112));
    EXPECT_EQ(p->GetSprite()->GetTextureRect(), eng::Rect(168, 48, 16, 16));
    EXPECT_FLOAT_EQ(p->GetSprite()->GetScale(), 2);
    EXPECT_EQ(p->GetSprite()->GetParent(), m_batch.Get());
    EXPECT_EQ(p->GetSprite()->GetZOrder(), 10);
    // Before any move the area is the character's own square, not a stretch from the origin.
    EXPECT_EQ(p->GetHitArea(), eng::Rect(144, 352, 32, 32));
    m_player = nullptr;
    Frames(1);  // the autorelease pool's reference goes too
    EXPECT_EQ(m_batch->GetChildrenCount(), 0u);
}

TEST_F(CharInfoPlayerTest, HitAreaCoversTheSweepSinceThePreviousFrame) {
    struct Case {
        float fromX;                // where the character stood at the last frame
        std::vector<float> movesX;  // the moves of this frame
        eng::Rect area;             // UI, lane 176
    };
    const Case cases[] = {
        {100, {100}, eng::Rect(84, 160, 32, 32)},       // standing still
        {100, {160}, eng::Rect(84, 160, 92, 32)},       // moved right
        {160, {100}, eng::Rect(84, 160, 92, 32)},       // moved left: the same stretch
        {24, {296}, eng::Rect(8, 160, 304, 32)},        // the whole width in one step
        {100, {160, 130}, eng::Rect(84, 160, 92, 32)},  // out and partly back: all of it
        {100, {60, 140, 120}, eng::Rect(44, 160, 112, 32)},
        {100, {}, eng::Rect(84, 160, 32, 32)},  // no move this frame
    };
    for (const Case& c : cases) {
        CharInfoPlayer* p = Make(CharInfoPlayer::kUpperLaneY);
        p->SetPosition(eng::Point(c.fromX, 304));
        p->tick(kFrame);
        for (float x : c.movesX) p->SetPosition(eng::Point(x, 304));
        EXPECT_EQ(p->GetHitArea(), c.area) << c.fromX << " then " << c.movesX.size() << " moves";
    }
}

// The stretch lasts one frame: a swipe followed by a still finger leaves the character's own
// square, however wide the swipe was.
TEST_F(CharInfoPlayerTest, TheSweepEndsWithTheFrame) {
    CharInfoPlayer* p = Make(CharInfoPlayer::kUpperLaneY);
    p->SetPosition(eng::Point(296, 304));
    p->SetPosition(eng::Point(24, 304));
    EXPECT_EQ(p->GetHitArea(), eng::Rect(8, 160, 304, 32)) << "160 -> 296 -> 24 within one frame";
    p->tick(kFrame);
    EXPECT_EQ(p->GetHitArea(), eng::Rect(8, 160, 32, 32));
    for (int i = 0; i < 30; ++i) p->tick(kFrame);
    EXPECT_EQ(p->GetHitArea(), eng::Rect(8, 160, 32, 32));
    // Only y changing is still no sideways sweep.
    p->SetPosition(eng::Point(24, 300));
    EXPECT_EQ(p->GetHitArea(), eng::Rect(8, 164, 32, 32));
}

TEST_F(CharInfoPlayerTest, WalkAlternatesAndStopsAtTheFirstFrameChangeAfterTheLastMove) {
    CharInfoPlayer* p = Make(CharInfoPlayer::kLowerLaneY);
    p->SetEnableWalkAnime(true);
    std::vector<float> shown;
    std::vector<bool> walking;
    for (int i = 0; i < 10; ++i) {
        // Sideways moves in the first six ticks; afterwards only y changes, which is no move.
        const float x = i < 6 ? 161.0f + float(i) : 166.0f;
        p->SetPosition(eng::Point(x, 112 + float(i)));
        p->tick(0.03f);
        shown.push_back(ShownX());
        walking.push_back(p->IsWalkEnabled());
    }
    // Frame changes at ticks 0, 4 and 8 (the timer starts at 0, then 0.1 s). The stop is checked
    // only there: still walking at tick 7, 0.09 s after the last move; stopped at tick 8.
    EXPECT_EQ(shown, (std::vector<float>{184, 184, 184, 184, 168, 168, 168, 168, 168, 168}));
    EXPECT_TRUE(walking[7]);
    EXPECT_FALSE(walking[8]);
}

// The walk's two limits, exactly and one float past: the frame changes on the tick that runs its
// 0.1 s timer down to exactly 0, and a frame change exactly 0.05 s after the last move keeps
// walking (ticks of 0.05f: 0.1f is exactly twice 0.05f).
TEST_F(CharInfoPlayerTest, WalkLimitsHoldExactlyAtTheirTimes) {
    {
        CharInfoPlayer* p = Make(CharInfoPlayer::kLowerLaneY);
        p->SetEnableWalkAnime(true);
        p->SetPosition(eng::Point(150, 112));
        p->tick(0.05f);  // the first frame change: the timer starts at 0.1 s
        EXPECT_EQ(ShownX(), 184);
        for (float x : {140.0f, 130.0f}) {
            p->SetPosition(eng::Point(x, 112));
            p->tick(0.05f);
        }
        EXPECT_EQ(ShownX(), 168) << "the timer ran down to exactly 0: the walk's other frame";
        EXPECT_TRUE(p->IsWalkEnabled());
    }
    struct Case {
        float sinceMove;  // the one tick's length, at whose end the frame changes
        bool walking;
    } const cases[] = {{0.05f, true}, {std::nextafter(0.05f, 1.0f), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sinceMove);
        CharInfoPlayer* p = Make(CharInfoPlayer::kLowerLaneY);
        p->SetEnableWalkAnime(true);
        p->SetPosition(eng::Point(150, 112));
        p->tick(c.sinceMove);
        EXPECT_EQ(p->IsWalkEnabled(), c.walking);
    }
}

TEST_F(CharInfoPlayerTest, SwitchingTheWalkOnKeepsTheFrameTimer) {
    CharInfoPlayer* p = Make(CharInfoPlayer::kLowerLaneY);
    p->SetEnableWalkAnime(true);
    p->tick(kFrame);  // frame change: timer 0.1 s
    EXPECT_EQ(ShownX(), 184);
    p->SetEnableWalkAnime(false);
    EXPECT_EQ(ShownX(), 168);
    p->tick(0.05f);  // the timer does not run while the walk is off
    p->SetEnableWalkAnime(true);
    p->SetPosition(eng::Point(150, 112));
    p->tick(0.05f);
    EXPECT_EQ(ShownX(), 168) << "the old timer has 0.05 s left";
    p->SetPosition(eng::Point(140, 112));
    p->tick(0.03f);
    p->SetPosition(eng::Point(130, 112));
    p->tick(0.03f);
    EXPECT_EQ(ShownX(), 184);
    EXPECT_TRUE(p->IsWalkEnabled());
}

TEST_F(CharInfoPlayerTest, HeadingPosesQueueUpAndTheZeroEntryShowsForOneTick) {
    CharInfoPlayer* p = Make(CharInfoPlayer::kLowerLaneY);
    p->PlayHeddingAnime();
    EXPECT_EQ(p->GetSprite()->GetTextureRect(), eng::Rect(184, 47, 16, 16));
    p->tick(0.04f);
    p->PlayHeddingAnime();  // a second header within 0.1 s: four entries
    EXPECT_EQ(p->GetPoseQueueSize(), 4u);
    std::vector<float> rows;  // 47: heading, 48: standing
    for (int i = 0; i < 7; ++i) {
        p->tick(0.04f);
        rows.push_back(ShownY());
    }
    // The rest of the first pose, the stand for one tick, the whole second pose, the stand.
    EXPECT_EQ(rows, (std::vector<float>{47, 48, 47, 47, 47, 48, 48}));
    EXPECT_EQ(p->GetPoseQueueSize(), 0u);
}

namespace {

class PlayFieldSweepTest : public PlaySceneTest {};

}  // namespace

// On the play field: the finger sweeps the characters across the whole field to the left edge
// in one frame, then stays down without moving. The tossed ball comes down near the middle, far
// from the parked characters, and must fall past them: no header, the game ends at 0.
TEST_F(PlayFieldSweepTest, SwipeThenHoldHeadsNoBallFarFromTheCharacters) {
    PlayLayer* layer = Start();
    ASSERT_GE(FramesToState(State::kStateGame), 0);
    eng::Director& director = eng::Director::Get();
    director.HandleTouchesBegin({At(160, 440)});
    director.HandleTouchesMove({At(160, 440)});  // the first move only takes the finger's place
    director.HandleTouchesMove({At(280, 440)});  // +144: the right edge
    director.HandleTouchesMove({At(0, 440)});    // -336: the left edge
    for (const auto& player : layer->GetPlayers()) ASSERT_EQ(player->GetPosition().x, 24);
    Frames(1);
    for (const auto& player : layer->GetPlayers())
        EXPECT_EQ(player->GetHitArea().size.width, 32) << "the sweep ended with the frame";
    // Held still until the tossed ball is lost (bounded: a game of headers would run for ever).
    int frames = 0;
    while (layer->GetState() == State::kStateGame && frames < 60 * 10) {
        Frames(1);
        ++frames;
    }
    EXPECT_EQ(layer->GetScore(), 0) << "a ball far from the characters was headed";
    EXPECT_NE(layer->GetState(), State::kStateGame) << "the ball fell past the characters";
    director.HandleTouchesEnd({At(0, 440)});
}
