// The play scene as a player meets it: the layout, the rules of a header, the second ball, the
// birds, the loss of a ball, the state sequence with its timings, the booking of a finished game
// and the determinism of a seeded game, driven by touches and 1/60 s frames.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/base/DumpWriter.h"
#include "engine/core/Director.h"
#include "engine/core/ResourcePath.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatch.h"
#include "engine/services/AudioEngine.h"
#include "game/CharInfoBall.h"
#include "game/CharInfoBird.h"
#include "game/CharInfoPlayer.h"
#include "game/GameMainLayer.h"
#include "game/GameOverEventNode.h"
#include "game/ValueSprite.h"
#include "promo/MyIconAdNode.h"
#include "shell/SceneFactory.h"
#include "shell/SpriteUnRetina.h"
#include "tests/game/GameFixture.h"
#include "title/TitleLayer.h"

namespace {

class GameMainLayerTest : public PlaySceneTest {
protected:
    // The score row as digits.
    std::string ScoreShown() const {
        std::string out;
        for (const auto& s : m_layer->GetScoreSprite()->GetDigitSprites())
            out += char('0' + int((s->GetTextureRect().origin.x - 168) / 11));
        return out;
    }

    // ---- a steering player: keeps a finger down and walks the characters under the ball that
    // comes down first, a few points off-centre ----
    static float CrossingTime(const CharInfoBallJumpInfo& j, float y) {
        // y(t) = oy + t dy + 4 h t (1 - t) = y: the later root is the way down.
        const double a = -4.0 * j.m_height, b = j.m_displacement.y + 4.0 * j.m_height, c = j.m_origin.y - y;
        const double disc = b * b - 4 * a * c;
        if (disc < 0) return -1;
        const double r1 = (-b + std::sqrt(disc)) / (2 * a), r2 = (-b - std::sqrt(disc)) / (2 * a);
        return float(std::max(r1, r2));
    }
    float SteerTarget() const {
        float best = 1e9f, target = m_layer->GetPlayers()[0]->GetPosition().x;
        for (const auto& ball : m_layer->GetBalls()) {
            const CharInfoBallJumpInfo* j = ball->GetJumpInfo();
            if (ball->IsPause() || !j) continue;
            const float t = j->m_elapsed / j->m_duration;
            // The ball is headed when its bottom reaches a head's top: 32 above the character.
            for (float lane : {304.0f + 32, 112.0f + 32}) {
                const float tc = CrossingTime(*j, lane);
                if (tc < std::max(t, 0.5f) || tc > 1) continue;
                const float wait = (tc - t) * j->m_duration;
                if (wait < best) {
                    best = wait;
                    target = j->m_origin.x + tc * j->m_displacement.x + 5;
                }
                break;
            }
        }
        return target;
    }
    // One frame of steering: a move towards the target, then the frame.
    void SteerFrame() {
        if (!m_fingerDown) {
            eng::Director::Get().HandleTouchesBegin({At(m_finger, 440)});
            m_fingerDown = true;
        }
        const float x = m_layer->GetPlayers()[0]->GetPosition().x;
        m_finger += std::clamp((SteerTarget() - x) / 1.2f, -12.0f, 12.0f);
        eng::Director::Get().HandleTouchesMove({At(m_finger, 440)});
        Frames(1);
    }
    void LiftFinger() {
        if (m_fingerDown) eng::Director::Get().HandleTouchesEnd({At(m_finger, 440)});
        m_fingerDown = false;
    }

    float m_finger = 160;
    bool m_fingerDown = false;
};

}  // namespace

TEST_F(GameMainLayerTest, ADamagedPlaySheetGivesNoSceneInsteadOfAHalfBuiltOne) {
    ASSERT_NE(GameMainLayer::scene(), nullptr);  // the bundled sheets build the scene
    eng::TextureCache::Get().RemoveAllTextures();

    std::ofstream(m_dir + "main_dot.png", std::ios::binary) << "not a picture";
    eng::AddSearchPath(m_dir, /*front=*/true);
    EXPECT_EQ(GameMainLayer::scene(), nullptr);
    eng::ResetSearchPaths();
}

TEST_F(GameMainLayerTest, LaysOutTheFieldWithOneBallTossedAndTheOtherResting) {
    PlayLayer* layer = Start();
    const eng::Director& d = eng::Director::Get();
    EXPECT_EQ(layer->GetState(), State::kStateInitWaitFadeIn);
    EXPECT_EQ(layer->GetBatchNodeA()->GetZOrder(), 10);
    EXPECT_EQ(layer->GetBatchNodeB()->GetZOrder(), 100);
    EXPECT_EQ(layer->GetBatchNodeC()->GetZOrder(), 500);

    const auto& clouds = layer->GetClouds();
    ASSERT_EQ(clouds.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(clouds[i]->GetPosition(),
                  d.ConvertToGL(eng::Point(-240 + 160.0f * i, i % 2 ? 100.0f : 52.0f)));

    ASSERT_EQ(layer->GetPlayers().size(), 2u);
    EXPECT_EQ(layer->GetPlayers()[0]->GetPosition(), eng::Point(160, 304));
    EXPECT_EQ(layer->GetPlayers()[1]->GetPosition(), eng::Point(160, 112));
    ASSERT_EQ(layer->GetBalls().size(), 2u);
    CharInfoBall* resting = layer->GetBalls()[0];
    CharInfoBall* tossed = layer->GetBalls()[1];
    EXPECT_TRUE(resting->IsPause());
    EXPECT_EQ(resting->GetPosition(), eng::Point(160, 334));
    EXPECT_EQ(resting->GetSprite()->GetOpacity(), 76);
    EXPECT_FALSE(tossed->IsPause());
    EXPECT_EQ(tossed->GetPosition(), eng::Point(160, 142));
    const CharInfoBallJumpInfo* toss = tossed->GetJumpInfo();
    ASSERT_NE(toss, nullptr);
    EXPECT_EQ(std::fabs(toss->m_displacement.x), 1.0f);
    EXPECT_GE(toss->m_height, 176);
    EXPECT_LE(toss->m_height, 191);
    EXPECT_EQ(ScoreShown(), "00000");
    ASSERT_NE(layer->GetGuideSprite(), nullptr);
    EXPECT_EQ(layer->GetGuideSprite()->GetPosition(), d.ConvertToGL(eng::Point(160, 437)));
    ASSERT_NE(layer->GetFieldOverlay(), nullptr);

    // Before the game state nothing of the field moves but the clouds.
    Frames(30);
    EXPECT_EQ(tossed->GetPosition(), eng::Point(160, 142));
    EXPECT_NEAR(clouds[0]->GetPositionX(), -240 + 32 * 30 * kFrame, 0.01);
}

TEST_F(GameMainLayerTest, RunsTheStatesWithTheirTimingsFromTheWaitToTheTitle) {
    CSettings::sharedSettings()->m_playCount = 1;     // the second game: no play-count bonus follows
    SceneFactory::SetTitleScene(&TitleLayer::scene);  // as the application installs it
    PlayLayer* layer = Start();
    HostCallsWith("");  // forget the calls of the set-up
    // 0.25 s of wait (15 frames, one more for the scene's first frame), then the start banner,
    // built in one frame.
    const int wait = FramesToState(State::kStateInitStart);
    EXPECT_GE(wait, 15);
    EXPECT_LE(wait, 16);
    Frames(1);
    EXPECT_EQ(layer->GetState(), State::kStateStart);
    EXPECT_EQ(HostCallsWith("se02.ogg").size(), 1u);
    // The game begins 0.85 s after the banner appears, with the music and the toss.
    const int banner = FramesToState(State::kStateGame);
    EXPECT_NEAR(banner, 51, 1);
    EXPECT_TRUE(eng::AudioEngine::Get().IsBackgroundMusicPlaying());
    EXPECT_EQ(HostCallsWith("se02.ogg").size(), 1u);
    EXPECT_EQ(HostCallsWith("se03.ogg").size(), 1u);

    // Nobody plays: the tossed ball comes back onto the head once, then is lost.
    ASSERT_GT(FramesToState(State::kStateInitFinish), 0);
    EXPECT_GT(layer->GetScore(), 0);
    Frames(1);
    EXPECT_EQ(layer->GetState(), State::kStateFinish);
    EXPECT_FALSE(eng::AudioEngine::Get().IsBackgroundMusicPlaying());
    EXPECT_EQ(HostCallsWith("se50.ogg").size(), 1u);
    // The finish banner runs 2.45 s, then the result screen is built in one frame.
    const int finish = FramesToState(State::kStateInitGameOver);
    EXPECT_NEAR(finish, 147, 1);
    Frames(1);
    EXPECT_EQ(layer->GetState(), State::kStateGameOver);

    // The next button comes in after 0.95 s; a tap before that does nothing.
    eng::Sprite* next = layer->GetButton(GameMainLayerBase::kButton1);
    ASSERT_NE(next, nullptr);
    Tap(240, 400);
    Frames(1);
    EXPECT_EQ(layer->GetState(), State::kStateGameOver);
    Frames(60);
    EXPECT_EQ(next->GetOpacity(), 255);
    Tap(240, 400);
    EXPECT_EQ(HostCallsWith("se00.ogg").size(), 1u);
    EXPECT_EQ(layer->GetState(), State::kStateInitFadeToTitle);
    Frames(1);
    EXPECT_EQ(layer->GetState(), State::kStateFadeToTitle);
    // Through black for 0.5 s to a new title scene.
    Frames(40);
    eng::Scene* running = eng::Director::Get().GetRunningScene();
    ASSERT_NE(running, nullptr);
    ASSERT_EQ(running->GetChildrenCount(), 1u);
    EXPECT_NE(dynamic_cast<TitleLayer*>(running->GetChildren()[0].Get()), nullptr);
}

TEST_F(GameMainLayerTest, AHeaderScoresAndSendsTheBallOffAlongANewArc) {
    PlayLayer* layer = Start();
    FramesToState(State::kStateGame);
    CharInfoPlayer* lower = layer->GetPlayers()[1];
    eng::RefPtr<CharInfoBall> ball = layer->GetBalls()[1];
    HostCallsWith("");
    int frames = 0;
    while (layer->GetScore() == 0 && frames++ < 300) Frames(1);
    ASSERT_EQ(layer->GetScore(), 1);

    // The new arc starts where the ball met the head, with a lower-lane height, off to the side
    // of the head it touched by the off-centre share of the spread (96 at score 0).
    const CharInfoBallJumpInfo* j = ball->GetJumpInfo();
    ASSERT_NE(j, nullptr);
    EXPECT_LE(j->m_elapsed, kFrame);
    EXPECT_GE(j->m_height, 176);
    EXPECT_LE(j->m_height, 191);
    const float off = j->m_origin.x - lower->GetPosition().x;
    const double k = std::clamp(std::fabs(off) * 0.0625, 0.1, 1.0);
    EXPECT_EQ(j->m_displacement.x, float(int(k * 96 * (off < 0 ? -1 : 1))));
    EXPECT_EQ(ScoreShown(), "00001");
    EXPECT_EQ(HostCallsWith("se03.ogg").size(), 1u);
    EXPECT_EQ(lower->GetSprite()->GetTextureRect(), eng::Rect(184, 47, 16, 16)) << "heading pose";
    EXPECT_FALSE(ball->IsEnableHitCheck()) << "not again before the top of the new arc";
    EXPECT_TRUE(layer->GetBirds().empty());
}

TEST_F(GameMainLayerTest, ALostBallEndsTheGameExactlyAtTheEndOfItsArc) {
    PlayLayer* layer = Start();
    FramesToState(State::kStateGame);
    eng::RefPtr<CharInfoBall> ball = layer->GetBalls()[1];
    int frames = 0;
    while (layer->GetScore() == 0 && frames++ < 300) Frames(1);
    const eng::Point upper = layer->GetPlayers()[0]->GetPosition();
    const eng::Point lower = layer->GetPlayers()[1]->GetPosition();
    // Step until the frame in which the ball's arc reaches its end (it may be headed on the way).
    eng::Point end;
    for (int i = 0; i < 60 * 20; ++i) {
        ASSERT_EQ(layer->GetState(), State::kStateGame);
        const CharInfoBallJumpInfo* j = ball->GetJumpInfo();
        ASSERT_NE(j, nullptr);
        const bool last = j->m_elapsed + kFrame >= j->m_duration;
        end = j->m_origin + j->m_displacement;
        Frames(1);
        if (last) break;
    }
    EXPECT_EQ(ball->GetPosition(), end);
    EXPECT_EQ(end.y, -32);
    EXPECT_EQ(layer->GetState(), State::kStateInitFinish);
    ASSERT_EQ(layer->GetBalls().size(), 1u) << "the lost ball left the list";

    Frames(1);  // the finish: the field falls apart
    EXPECT_EQ(layer->GetFieldOverlay(), nullptr);
    for (const auto& player : layer->GetPlayers()) EXPECT_EQ(player->GetPosition(), eng::Point(-32, -32));
    GameOverEventNode* collapse = layer->GetGameOverEventNode();
    ASSERT_NE(collapse, nullptr);
    ASSERT_EQ(collapse->GetPieces().size(), 29u) << "28 field pieces and the resting ball";
    EXPECT_EQ(collapse->GetPieces()[26]->GetPosition(), upper);
    EXPECT_EQ(collapse->GetPieces()[27]->GetPosition(), lower);
    EXPECT_EQ(collapse->GetPieces()[28]->GetPosition(), eng::Point(160, 334));
    EXPECT_EQ(layer->GetBalls()[0]->GetPosition(), eng::Point(-32, -32));
    Frames(10);
    EXPECT_LT(collapse->GetPieces()[0]->GetPosition().y, 280) << "the pieces fall";
}

TEST_F(GameMainLayerTest, TheThirdHeaderReleasesTheSecondBallAndEveryThirdSendsABird) {
    srand48(3);
    PlayLayer* layer = Start();
    FramesToState(State::kStateGame);
    int releaseArmedAt = -1, releasedAt = -1;
    // Every bird that ever joined the list, held so that no address is reused.
    std::vector<eng::RefPtr<CharInfoBird>> seen;
    auto newBirds = [&] {
        int added = 0;
        for (const auto& bird : layer->GetBirds()) {
            if (std::find(seen.begin(), seen.end(), bird) == seen.end()) {
                seen.push_back(bird);
                ++added;
            }
        }
        return added;
    };
    for (int frame = 0; frame < 60 * 90 && layer->GetState() == State::kStateGame && layer->GetScore() < 9;
         ++frame) {
        const int score = layer->GetScore();
        SteerFrame();
        const int now = layer->GetScore();
        // Each multiple of 3 passed in this step adds one bird (fewer than 16 are ever perched here).
        EXPECT_EQ(newBirds(), now / 3 - score / 3) << "score " << score << " -> " << now;
        if (score < 3 && now >= 3) {
            releaseArmedAt = frame;
            EXPECT_TRUE(layer->GetBalls()[0]->IsPause());
            EXPECT_GT(layer->GetReleaseTimer(), 1.0f);
        }
        if (releasedAt < 0 && !layer->GetBalls()[0]->IsPause()) {
            releasedAt = frame;
            // Released, it is placed at the top edge above x = 160 and was not headed on the way
            // there: its opening arc is untouched and the score did not move in this frame.
            CharInfoBall* released = layer->GetBalls()[0];
            EXPECT_EQ(released->GetPosition(), eng::Point(160, 480));
            EXPECT_EQ(released->GetPreviousPosition(), eng::Point(160, 480)) << "the jump is no path";
            ASSERT_NE(released->GetJumpInfo(), nullptr);
            EXPECT_EQ(released->GetJumpInfo()->m_height, 480) << "headed at once instead of dropping in";
            EXPECT_EQ(now, score) << "no header on the release frame";
        }
    }
    ASSERT_GE(layer->GetScore(), 6) << "the steering player should get this far with seed 3";
    ASSERT_GE(releaseArmedAt, 0);
    // 1.1 s after the third header, the resting ball drops in from the top edge above x = 160.
    EXPECT_NEAR(releasedAt - releaseArmedAt, 66, 1);
    EXPECT_EQ(int(seen.size()), layer->GetScore() / 3);
}

TEST_F(GameMainLayerTest, NoBirdIsAddedWhileAllSixteenPerchesAreTaken) {
    PlayLayer* layer = Start();
    FramesToState(State::kStateGame);
    for (int i = 0; i < 17; ++i) layer->AddBird();
    ASSERT_EQ(layer->GetBirds().size(), 16u);
    std::set<int> perches;
    for (const auto& bird : layer->GetBirds()) perches.insert(bird->GetPosIndex());
    EXPECT_EQ(perches.size(), 16u);
    EXPECT_EQ(*perches.begin(), 0);
    EXPECT_EQ(*perches.rbegin(), 15);
    // A bird that leaves frees its perch at once for the next one.
    layer->GetBirds()[4]->MoveEnd();
    Frames(1);
    layer->AddBird();
    EXPECT_EQ(layer->GetBirds().size(), 17u);
}

TEST_F(GameMainLayerTest, DragMovesBothCharactersWithinTheLanesAndScaresPerchedBirds) {
    PlayLayer* layer = Start();
    FramesToState(State::kStateGame);
    eng::Director& d = eng::Director::Get();
    CharInfoPlayer* upper = layer->GetPlayers()[0];
    CharInfoPlayer* lower = layer->GetPlayers()[1];
    CharInfoBall* resting = layer->GetBalls()[0];

    d.HandleTouchesBegin({At(200, 440)});
    EXPECT_EQ(layer->GetGuideSprite(), nullptr) << "the first touch fades the guide out";
    d.HandleTouchesMove({At(190, 440)});  // the first move only sets the reference point
    EXPECT_EQ(upper->GetPosition().x, 160);
    d.HandleTouchesMove({At(180, 440)});  // 10 points: 12 for the characters
    EXPECT_FLOAT_EQ(upper->GetPosition().x, 148);
    EXPECT_FLOAT_EQ(lower->GetPosition().x, 148);
    EXPECT_EQ(upper->GetPosition().y, 304);
    EXPECT_FLOAT_EQ(resting->GetPosition().x, 148) << "the resting ball rides along";
    EXPECT_TRUE(upper->IsWalkEnabled());
    d.HandleTouchesMove({At(-300, 440)});
    EXPECT_EQ(upper->GetPosition().x, 24);
    EXPECT_EQ(lower->GetPosition().x, 24);
    d.HandleTouchesMove({At(600, 440)});
    EXPECT_EQ(upper->GetPosition().x, 296);
    EXPECT_EQ(lower->GetPosition().x, 296);
    d.HandleTouchesEnd({At(600, 440)});
    EXPECT_FALSE(upper->IsWalkEnabled());

    // A bird on perch 7 (x 272, upper lane) and one still flying in.
    layer->AddBird();
    CharInfoBird* bird = layer->GetBirds()[0];
    const int perch = bird->GetPosIndex();
    FramesUntil([&] { return bird->IsEnableHit(); }, 200);
    layer->AddBird();
    CharInfoBird* flying = layer->GetBirds()[1];
    ASSERT_FALSE(flying->IsEnableHit());
    const float birdX = bird->GetPosition().x;
    // Walk the characters onto it: 16 points away is close enough.
    d.HandleTouchesBegin({At(100, 440)});
    d.HandleTouchesMove({At(100, 440)});
    const float shift = (birdX + 16 - upper->GetPosition().x) / 1.2f;
    d.HandleTouchesMove({At(100 + shift, 440)});
    EXPECT_NEAR(upper->GetPosition().x, birdX + 16, 0.01) << "perch " << perch;
    EXPECT_GE(bird->GetState(), CharInfoBird::kStateInitMoveEnd);
    EXPECT_EQ(flying->GetState(), CharInfoBird::kStateMoveStart) << "a bird flying in is not disturbed";
}

TEST_F(GameMainLayerTest, AFinishedGameIsBookedAndSavedBeforeTheResultShows) {
    struct Game {
        int score;
        int rank;
        int popupCountAfter;
        int top[3];
    };
    // Successive games: ranks by 20/30/50/70/80, the popup countdown 6, 5, ..., 1, 6, the three best.
    const Game games[] = {
        {19, 0, 5, {19, 0, 0}},   {20, 1, 4, {20, 19, 0}},  {55, 3, 3, {55, 20, 19}},
        {80, 5, 2, {80, 55, 20}}, {30, 2, 1, {80, 55, 30}}, {70, 4, 6, {80, 70, 55}},
        {1, 0, 5, {80, 70, 55}},
    };
    CSettings* s = CSettings::sharedSettings();
    int ranks[6] = {};
    int played = 0;
    for (const Game& g : games) {
        PlayLayer* layer = Start();
        ASSERT_GT(FramesToState(State::kStateFinish), 0);
        layer->SetScore(g.score);
        ASSERT_GT(FramesToState(State::kStateInitGameOver), 0);
        const std::string before = ReadFile(StorePath());
        Frames(1);
        ASSERT_EQ(layer->GetState(), State::kStateGameOver);
        ++played;
        ++ranks[g.rank];
        EXPECT_EQ(layer->GetRank(g.score), g.rank);
        EXPECT_EQ(s->m_playCount, played);
        EXPECT_EQ(s->m_waitPopupAdViewCount, g.popupCountAfter) << "game " << played;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(s->GetHishScore(i), g.top[i]) << "game " << played << " place " << i;
        for (int r = 0; r < 6; ++r) EXPECT_EQ(s->m_getRank[r], ranks[r]) << "rank " << r;
        EXPECT_NE(ReadFile(StorePath()), before) << "saved in the same frame";

        // The result screen: the medal of the rank and the three best in the panel.
        const auto& items = layer->GetResultItems();
        ASSERT_GE(items.size(), 11u);
        const auto* medal = dynamic_cast<eng::Sprite*>(items[3]);
        ASSERT_NE(medal, nullptr);
        EXPECT_EQ(medal->GetTextureRect(),
                  eng::Rect(272 + 80.0f * (g.rank % 3), 80.0f * (g.rank / 3), 80, 80));
    }

    // What was saved reads back in a fresh settings object on the same store.
    CSettings reloaded;
    reloaded.Load();
    EXPECT_EQ(reloaded.m_playCount, played);
    EXPECT_EQ(reloaded.m_waitPopupAdViewCount, 5);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(reloaded.GetHishScore(i), s->GetHishScore(i));
    for (int r = 0; r < 6; ++r) EXPECT_EQ(reloaded.m_getRank[r], ranks[r]);
}

TEST_F(GameMainLayerTest, ASeededGamePlayedTheSameWayEndsWithTheSameScoreAndTheSameSave) {
    struct Run {
        int score = 0;
        std::vector<int> states;
        std::string save;
    };
    auto play = [&](const std::string& folder) {
        eng::Director::Get().Reset();
        UseStore(folder);
        ResetSettings();
        m_finger = 160;
        m_fingerDown = false;
        srand48(11);
        Run run;
        PlayLayer* layer = Start();
        int last = -1;
        for (int frame = 0; frame < 60 * 120 && layer->GetState() != State::kStateGameOver; ++frame) {
            if (layer->GetState() != last) run.states.push_back(last = layer->GetState());
            if (layer->GetState() == State::kStateGame)
                SteerFrame();
            else
                Frames(1);
        }
        LiftFinger();
        if (layer->GetState() != last) run.states.push_back(layer->GetState());
        run.score = layer->GetScore();
        run.save = ReadFile(StorePath());
        m_layer = nullptr;
        return run;
    };
    const Run first = play(m_dir + "a/");
    const Run second = play(m_dir + "b/");
    EXPECT_GT(first.score, 3) << "a game worth comparing";
    EXPECT_EQ(first.score, second.score);
    EXPECT_EQ(first.states, second.states);
    EXPECT_EQ(first.states.back(), State::kStateGameOver);
    ASSERT_FALSE(first.save.empty());
    EXPECT_EQ(first.save, second.save);
}

TEST_F(GameMainLayerTest, OfflineTheGameWaitsForTheNoticeAndTheResultsSharingButtonsAreDead) {
    m_host.Has("IsInternetConnection", HostValue::Bool(false));
    PlayLayer* layer = Start();
    ASSERT_NE(layer->GetOfflineWindow(), nullptr);
    Frames(60);
    EXPECT_EQ(layer->GetState(), State::kStateInitWaitFadeIn) << "paused while the notice is up";
    Tap(160, 267);  // its OK area
    EXPECT_EQ(layer->GetOfflineWindow(), nullptr);
    ASSERT_GT(FramesToState(State::kStateGameOver), 0);
    Frames(70);  // everything faded in
    eng::Sprite* share = layer->GetButton(GameMainLayerBase::kButton2);
    eng::Sprite* more = layer->GetButton(GameMainLayerBase::kButton3);
    ASSERT_NE(share, nullptr);
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(share->GetOpacity(), 76);
    EXPECT_EQ(more->GetOpacity(), 76);
    EXPECT_EQ(layer->GetButton(GameMainLayerBase::kButton1)->GetOpacity(), 255);
    HostCallsWith("");
    Tap(160, 124);
    Tap(80, 400);
    EXPECT_TRUE(HostCallsWith("ShowSendTweetView").empty());
    EXPECT_TRUE(HostCallsWith("ShowMyAppWebView").empty());
    EXPECT_TRUE(HostCallsWith("ShowGameFeatAdView").empty());
    EXPECT_EQ(layer->GetState(), State::kStateGameOver);
}

TEST_F(GameMainLayerTest, ASuccessfulShareDimsTheShareButtonForTheRestOfTheScene) {
    m_host.Has("ShowSendTweetView");
    m_host.Has("ShowGameFeatAdView");
    PlayLayer* layer = Start();
    ASSERT_GT(FramesToState(State::kStateGameOver), 0);
    Frames(70);
    eng::Sprite* share = layer->GetButton(GameMainLayerBase::kButton2);
    HostCallsWith("");
    // A press that slides off the button does nothing and leaves no tint.
    eng::Director::Get().HandleTouchesBegin({At(160, 124)});
    EXPECT_EQ(share->GetColor(), eng::Color3B(128, 128, 128));
    eng::Director::Get().HandleTouchesEnd({At(160, 300)});
    EXPECT_EQ(share->GetColor(), eng::Color3B(255, 255, 255));
    EXPECT_TRUE(HostCallsWith("ShowSendTweetView").empty());

    Tap(160, 124);
    const auto shares = HostCallsWith("ShowSendTweetView");
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_NE(shares[0].find(std::to_string(layer->GetTweetHandle())), std::string::npos) << shares[0];
    MyAPI::NativeSendTweetEnd(layer->GetTweetHandle(), 0);  // closed without sharing
    Frames(1);
    EXPECT_EQ(share->GetOpacity(), 255);
    MyAPI::NativeSendTweetEnd(layer->GetTweetHandle(), 1);
    Frames(1);
    EXPECT_EQ(share->GetOpacity(), 76);
    Tap(160, 124);
    EXPECT_TRUE(HostCallsWith("ShowSendTweetView").empty());
    // The more-apps button still works, as often as wanted.
    Tap(80, 400);
    Tap(80, 400);
    EXPECT_EQ(HostCallsWith("ShowGameFeatAdView").size(), 2u);
    EXPECT_EQ(layer->GetState(), State::kStateGameOver);
}

TEST_F(GameMainLayerTest, MusicComesBackAfterTheBackgroundOnlyWhenItPlayedDuringTheGame) {
    PlayLayer* layer = Start();
    FramesToState(State::kStateGame);
    eng::AudioEngine& audio = eng::AudioEngine::Get();
    ASSERT_TRUE(audio.IsBackgroundMusicPlaying());
    layer->OnEnterBackground();
    audio.StopBackgroundMusic();  // what the app does on its way out
    layer->OnEnterForeground();
    EXPECT_TRUE(audio.IsBackgroundMusicPlaying());

    // Offline on return during play: the notice opens and the balls freeze until it is closed.
    m_host.Has("IsInternetConnection", HostValue::Bool(false));
    layer->OnEnterForeground();
    ASSERT_NE(layer->GetOfflineWindow(), nullptr);
    const eng::Point frozen = layer->GetBalls()[1]->GetPosition();
    Frames(30);
    EXPECT_EQ(layer->GetBalls()[1]->GetPosition(), frozen);
    Tap(160, 267);
    Frames(1);
    EXPECT_NE(layer->GetBalls()[1]->GetPosition(), frozen);

    ASSERT_GT(FramesToState(State::kStateGameOver), 0);
    layer->OnEnterBackground();
    layer->OnEnterForeground();
    EXPECT_FALSE(audio.IsBackgroundMusicPlaying()) << "no music on the result screen";
}

TEST_F(GameMainLayerTest, TheBestScorePostConnectsToTheGameServerOnlyOnceTheGameIsBooked) {
    // A loopback listener stands in for the game server. What is sent after the server accepts
    // the connection is the request manager's business; here only the connection counts.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    socklen_t len = sizeof(addr);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    ASSERT_EQ(::listen(listener, 4), 0);
    ::fcntl(listener, F_SETFL, O_NONBLOCK);
    SocketManagerBase::SetServerAddress("127.0.0.1", ntohs(addr.sin_port));

    PlayLayer* layer = Start();
    ASSERT_GT(FramesToState(State::kStateInitGameOver), 0);
    ::usleep(20000);
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "nothing is posted during the game";
    Frames(1);
    ASSERT_EQ(layer->GetState(), State::kStateGameOver);
    // The worker connects on its own thread; no frame runs meanwhile, so nothing of the game
    // times out while a busy machine keeps the worker waiting. The deadline is for a broken build.
    int peer = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (peer < 0 && std::chrono::steady_clock::now() < deadline) {
        peer = ::accept(listener, nullptr, nullptr);
        if (peer < 0) ::usleep(2000);
    }
    EXPECT_GE(peer, 0) << "the score post connects to the game server";
    if (peer >= 0) ::close(peer);
    ::close(listener);
    Frames(1);
}

// The result screen's icon row: our own row where the host has no icon-ad view (hidden while the
// screen fades in, shown with the banner at 1.4 s, gone on the way to the title); the host's view
// where it has one, and then no row of our own.
TEST_F(GameMainLayerTest, ResultScreenShowsOwnIconRowOnlyWithoutTheHostIconView) {
    constexpr int kShowFrame = 84;  // 1.4 s after the screen is built
    for (bool hostView : {false, true}) {
        SCOPED_TRACE(hostView ? "host icon-ad view" : "own icon row");
        ResetSettings();
        CSettings::sharedSettings()->m_playCount = 1;  // next leads straight back to the title
        CSettings::sharedSettings()->m_enableIconAd = hostView;
        UseTexts({{"langCode", hostView ? "0" : "1"}});  // the host's view is for Japanese only
        m_host.Has("MakeIconAdView", HostValue::Int(7));
        PlayLayer* layer = Start();
        HostCallsWith("");
        ASSERT_GT(FramesToState(State::kStateInitGameOver), 0);
        EXPECT_EQ(layer->GetIconAdNode(), nullptr) << "no row during the game";
        Frames(1);
        ASSERT_EQ(layer->GetState(), State::kStateGameOver);

        eng::RefPtr<MyIconAdNode> row(layer->GetIconAdNode());
        if (hostView) {
            EXPECT_EQ(row.Get(), nullptr);
        } else {
            ASSERT_NE(row.Get(), nullptr);
            EXPECT_EQ(row->GetParent(), layer);
            EXPECT_EQ(row->GetZOrder(), 500);
            EXPECT_FALSE(row->IsVisible());
        }
        Frames(kShowFrame - 2);
        if (row) {
            EXPECT_FALSE(row->IsVisible()) << "still hidden just before 1.4 s";
        }
        EXPECT_TRUE(HostCallsWith("ShowHideIconAdView").empty());
        Frames(2);
        if (row) {
            EXPECT_TRUE(row->IsVisible());
        }
        EXPECT_EQ(
            HostCallsWith("ShowHideIconAdView"),
            hostView ? std::vector<std::string>{"ShowHideIconAdView(7,true)"} : std::vector<std::string>{});
        EXPECT_EQ(HostCallsWith("showAdBanner").size(), 1u);

        Tap(240, 400);  // next
        ASSERT_EQ(layer->GetState(), State::kStateInitFadeToTitle);
        Frames(1);
        EXPECT_EQ(layer->GetState(), State::kStateFadeToTitle);
        EXPECT_EQ(layer->GetIconAdNode(), nullptr);
        if (row) {
            EXPECT_EQ(row->GetParent(), nullptr) << "the row leaves with the result screen";
        }
        EXPECT_EQ(HostCallsWith("DestroyIconAdView").size(), hostView ? 1u : 0u);
        m_layer = nullptr;
        eng::Director::Get().Reset();
    }
}

TEST_F(GameMainLayerTest, TheStartAndFinishBannersCarryTheDeviceLanguagesWord) {
    // Each banner's word is a picture of its own language; the Japanese kana are 16 pixels tall.
    struct Case {
        const char* langCode;
        eng::Rect start;
        eng::Rect finish;
    };
    const Case kCases[] = {
        {"0", eng::Rect(168, 156, 78, 16), eng::Rect(168, 136, 136, 16)},
        {"1", eng::Rect(168, 112, 78, 12), eng::Rect(168, 96, 136, 12)},
    };
    // The banner a state shows: the half-resolution picture batch B holds at the banner's z order.
    auto banner = [this](int z) -> SpriteUnRetina* {
        SpriteUnRetina* found = nullptr;
        for (eng::Node* child : m_layer->GetBatchNodeB()->GetChildren())
            if (child->GetZOrder() == z) found = dynamic_cast<SpriteUnRetina*>(child);
        return found;
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.langCode);
        ResetSettings();
        UseTexts({{"langCode", c.langCode}});
        Start();
        ASSERT_GT(FramesToState(State::kStateStart), 0);
        SpriteUnRetina* start = banner(50);
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(start->GetTextureRect(), c.start);
        ASSERT_GT(FramesToState(State::kStateFinish), 0);
        SpriteUnRetina* finish = banner(500);
        ASSERT_NE(finish, nullptr);
        EXPECT_EQ(finish->GetTextureRect(), c.finish);
        m_layer = nullptr;
        eng::Director::Get().Reset();
    }
}

TEST_F(GameMainLayerTest, DumpCarriesEachActorsOwnState) {
    PlayLayer* layer = Start();
    FramesToState(State::kStateGame);
    auto dump = [&] {
        eng::DumpWriter w;
        layer->WriteDump(w);
        return w.Str();
    };
    const float tossNoHit = layer->GetBalls()[1]->GetJumpInfo()->m_noHitTime;
    ASSERT_GT(tossNoHit, 1.0f);
    std::string d = dump();
    EXPECT_NE(d.find("\"state\":11,\"score\":0"), std::string::npos) << d.substr(0, 400);
    EXPECT_NE(d.find("\"balls\":[{\"state\":\"paused\",\"paused\":true,\"hitCheck\":false,\"noHitTime\":0,"
                     "\"elapsed\":3,\"duration\":6,\"height\":480,\"position\":[160,334]},"
                     "{\"state\":\"flying\",\"paused\":false,\"hitCheck\":false,\"noHitTime\":" +
                     [&] {
                         eng::DumpWriter n;
                         n.Value(tossNoHit);
                         return n.Str();
                     }()),
              std::string::npos)
        << d.substr(0, 600);
    EXPECT_NE(d.find("\"birds\":[]"), std::string::npos);
    EXPECT_NE(d.find("\"characters\":[{\"state\":\"standing\",\"targetX\":160,\"previousX\":160,"
                     "\"position\":[160,304]},{\"state\":\"heading\""),
              std::string::npos);

    layer->AddBird();
    eng::Director& director = eng::Director::Get();
    director.HandleTouchesBegin({At(200, 440)});
    director.HandleTouchesMove({At(190, 440)});
    director.HandleTouchesMove({At(180, 440)});
    d = dump();
    const std::string bird =
        "\"birds\":[{\"state\":1,\"perch\":" + std::to_string(layer->GetBirds()[0]->GetPosIndex());
    EXPECT_NE(d.find(bird), std::string::npos) << d;
    EXPECT_NE(d.find("\"characters\":[{\"state\":\"walking\",\"targetX\":148,\"previousX\":160,"),
              std::string::npos);
    EXPECT_NE(d.find("\"position\":[148,334]"), std::string::npos) << "the resting ball rides along";
}
