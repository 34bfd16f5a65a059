// VS mode in the play scene: when the opening runs, a stored challenger or one fetched from a
// scripted game server, the start button, the time-out, the verdict with its counters, streak and
// history, the result panel and the way on to the bonus or the title.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "game/VSModeWindow.h"
#include "net/CPacketGameReqChallenger.h"
#include "net/CPacketGameResChallenger.h"
#include "tests/game/GameFixture.h"
#include "tests/net/ScriptedPeer.h"

namespace {

using nettest::Bytes;
using nettest::PeerConnection;

eng::Point GL(float x, float y) {
    return eng::Director::Get().ConvertToGL(eng::Point(x, y));
}

class VSModeTest : public PlaySceneTest {
protected:
    void SetUp() override {
        PlaySceneTest::SetUp();
        CSettings* s = CSettings::sharedSettings();
        s->m_challengeModeEnable = true;
        s->m_playCount = 1;  // no play-count bonus unless a test asks for one
        m_avatar = s->m_avatarInfo.get();
        // Requests are sent only for a player with an account.
        m_avatar->m_accountID = "ACC";
        m_avatar->m_friendID = "MYFRIEND";
        m_avatar->m_nickname = "Me";
        m_avatar->m_type = 12;
        SocketManagerBase::SetServerAddress("127.0.0.1", m_peer.GetPort());
    }
    void TearDown() override {
        m_release = true;  // a test that failed early lets a silent peer go
        m_avatar->m_accountID.clear();
        m_avatar->m_friendID.clear();
        m_avatar->m_nickname.clear();
        PlaySceneTest::TearDown();
    }
    void Store(int avatarType, int score, const std::string& name) {
        m_avatar->AddChallengerInfo(ChallengerInfo{avatarType, score, "F-" + name, name});
    }
    // Frames at the wall clock's pace while the layer waits in state, so the scripted server has
    // at least the wait's own 2 s to answer through the worker thread, however busy the machine.
    // The number of frames it took.
    int FramesWhileWaiting(int state) {
        int frames = 0;
        TestDriver::RealTimeFramesUntil(
            [&] {
                ++frames;
                return m_layer->GetState() != state;
            },
            200);
        return frames;
    }
    // From the start of the scene through the VS opening to the game's start banner.
    void PlayOpening() {
        ASSERT_GT(FramesToState(State::kStateWaitPushTap), 0);
        Tap(160, 400);
        ASSERT_GT(FramesToState(State::kStateInitStart), 0);
    }
    // On to the result screen with the score set, every button shown.
    void FinishWithScore(int score) {
        ASSERT_GT(FramesToState(State::kStateFinish), 0);
        m_layer->SetScore(score);
        ASSERT_GT(FramesToState(State::kStateGameOver), 0);
        Frames(70);
    }

    std::atomic<bool> m_release{false};  // before the peer, whose thread reads it
    nettest::ScriptedPeer m_peer;
    CAvatarInfo* m_avatar = nullptr;
};

}  // namespace

TEST_F(VSModeTest, TheOpeningRunsOnlyOnlineWithChallengeModeOn) {
    struct Case {
        const char* what;
        bool online, challengeMode;
        int after;  // the state that follows the first wait
    };
    const Case cases[] = {
        {"online, challenge mode on", true, true, State::kStateInitReqChallengerInfo},
        {"online, challenge mode off", true, false, State::kStateInitStart},
        {"offline, challenge mode on", false, true, State::kStateInitStart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_host.Has("IsInternetConnection", HostValue::Bool(c.online));
        CSettings::sharedSettings()->m_challengeModeEnable = c.challengeMode;
        Store(3, 10, "Stored");
        PlayLayer* layer = Start();
        if (layer->GetOfflineWindow()) Tap(160, 267);
        ASSERT_GT(FramesToState(c.after, 30), 0);
        Frames(2);
        EXPECT_EQ(layer->GetChallenger() != nullptr, c.after == State::kStateInitReqChallengerInfo);
        m_avatar->m_challengerInfo.clear();
    }
    EXPECT_EQ(m_peer.GetConnectionCount(), 0) << "a stored challenger needs no request";
}

TEST_F(VSModeTest, AStoredChallengerOpensTheGameWithThePanelAndTheStartButton) {
    Store(40, 33, "Rival");
    Store(41, 44, "Next");
    HostCallsWith("");
    PlayLayer* layer = Start();
    ASSERT_GT(FramesToState(State::kStateWaitVSMode), 0);
    EXPECT_EQ(HostCallsWith("se02.ogg").size(), 1u);
    // Taken from the store: played once.
    ASSERT_NE(layer->GetChallenger(), nullptr);
    EXPECT_EQ(layer->GetChallenger()->nickName, "Rival");
    EXPECT_EQ(layer->GetChallenger()->score, 33);
    ASSERT_EQ(m_avatar->GetChallengerInfoCount(), 1);
    EXPECT_EQ(m_avatar->GetChallengerInfo(0)->nickName, "Next");

    VSModeWindow* panel = layer->GetVSModeWindow();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetParent(), layer);
    EXPECT_EQ(panel->GetZOrder(), 500);
    EXPECT_TRUE(panel->GetBackImage()->IsVisible());
    EXPECT_EQ(panel->GetTitle()->GetTextureRect(), eng::Rect(10, 122, 276, 38));
    EXPECT_EQ(panel->GetNameLabel(0)->GetString(), "Me");
    EXPECT_EQ(panel->GetNameLabel(1)->GetString(), "Rival");
    EXPECT_EQ(panel->GetScoreLabel(1)->GetString(), "? ? ? ?") << "the score is a surprise";
    eng::Rect mine, theirs;
    CAvatarInfo::GetAvatarRect(12, &mine);
    CAvatarInfo::GetAvatarRect(40, &theirs);
    EXPECT_EQ(panel->GetAvatar(0)->GetTextureRect(), mine);
    EXPECT_EQ(panel->GetAvatar(1)->GetTextureRect(), theirs);
    EXPECT_EQ(panel->GetHistoryLabel()->GetString(), "Win: 0    Lose: 0    Draw: 0");

    eng::Sprite* start = layer->GetButton(GameMainLayerBase::kButton1);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->GetTextureRect(), eng::Rect(136, 244, 136, 40));
    EXPECT_EQ(start->GetPosition(), GL(160, 400));
    EXPECT_EQ(start->GetZOrder(), 500);
    // Taps count from 0.3 s on, even while the button is still fading in.
    Tap(160, 400);
    EXPECT_EQ(layer->GetState(), State::kStateWaitVSMode);
    const int wait = FramesToState(State::kStateWaitPushTap);
    EXPECT_NEAR(wait, 18 - 1, 1);
    Frames(2);
    EXPECT_LT(start->GetOpacity(), 255);
    // A press that slides off does nothing.
    eng::Director::Get().HandleTouchesBegin({At(160, 400)});
    EXPECT_EQ(start->GetColor(), eng::Color3B(128, 128, 128));
    eng::Director::Get().HandleTouchesEnd({At(160, 300)});
    EXPECT_EQ(start->GetColor(), eng::Color3B(255, 255, 255));
    EXPECT_EQ(layer->GetState(), State::kStateWaitPushTap);
    // A second finger on the button while another one is held is ignored.
    eng::Director::Get().HandleTouchesBegin({At(40, 40, 0)});
    eng::Director::Get().HandleTouchesBegin({At(160, 400, 1)});
    eng::Director::Get().HandleTouchesEnd({At(160, 400, 1)});
    EXPECT_EQ(layer->GetState(), State::kStateWaitPushTap);
    eng::Director::Get().HandleTouchesEnd({At(40, 40, 0)});

    HostCallsWith("");
    Tap(160, 400);
    EXPECT_EQ(HostCallsWith("se00.ogg").size(), 1u);
    EXPECT_EQ(layer->GetState(), State::kStateInitEndVSMode);
    Frames(1);
    EXPECT_EQ(layer->GetState(), State::kStateWaitEndVSMode);
    EXPECT_EQ(layer->GetButton(GameMainLayerBase::kButton1), nullptr);
    eng::RefPtr<VSModeWindow> leaving = panel;
    // The panel fades out over 0.2 s and leaves; then the start banner as in any game.
    EXPECT_NEAR(FramesToState(State::kStateInitStart), 12, 1);
    EXPECT_EQ(leaving->GetParent(), nullptr);
    EXPECT_EQ(layer->GetVSModeWindow(), nullptr);
    EXPECT_GT(FramesToState(State::kStateGame), 0);
    EXPECT_EQ(m_peer.GetConnectionCount(), 0);
}

TEST_F(VSModeTest, WithNoneStoredTheChallengersComeFromTheServer) {
    std::string askedBy;
    m_peer.AddScript([&](PeerConnection& c) {
        c.SendAccepted();
        CPacketGameReqChallenger request;
        Bytes payload;
        if (c.ReceivePayload(payload) && request.SetPacket(payload.data(), payload.size()))
            askedBy = request.GetFriendID();
        CPacketGameResChallenger answer;
        answer.AddResInfo({7, 70, "C1", "First"});
        answer.AddResInfo({8, 80, "C2", "Second"});
        c.SendPacket(answer);
        c.WaitForClientClose();
    });
    PlayLayer* layer = Start();
    ASSERT_GT(FramesToState(State::kStateReqChallengerInfo), 0);
    EXPECT_NEAR(layer->GetTimer(), 2, 0.001);
    EXPECT_LT(FramesWhileWaiting(State::kStateReqChallengerInfo), 120) << "answered before the time-out";
    // The answer is handled at the start of a frame, and the panel is built in that frame.
    ASSERT_EQ(layer->GetState(), State::kStateWaitVSMode);
    ASSERT_NE(layer->GetChallenger(), nullptr);
    EXPECT_EQ(layer->GetChallenger()->nickName, "First");
    EXPECT_EQ(layer->GetVSModeWindow()->GetNameLabel(1)->GetString(), "First");
    ASSERT_EQ(m_avatar->GetChallengerInfoCount(), 1) << "the second waits for the next game";
    m_peer.WaitForFinished(1);
    EXPECT_EQ(askedBy, "MYFRIEND");

    // The next game takes the stored one without asking.
    ASSERT_GT(FramesToState(State::kStateWaitPushTap), 0);
    Tap(160, 400);
    const int before = m_peer.GetConnectionCount();
    Start();
    ASSERT_GT(FramesToState(State::kStateWaitVSMode), 0);
    EXPECT_EQ(m_layer->GetChallenger()->nickName, "Second");
    EXPECT_EQ(m_avatar->GetChallengerInfoCount(), 0);
    EXPECT_EQ(m_peer.GetConnectionCount(), before);
}

TEST_F(VSModeTest, AServerThatIsSlowOrHasNobodyStartsANormalGame) {
    // Silent until the layer's wait is over (however long its frames take), then answers: the
    // late challengers are kept.
    m_peer.AddScript([&](PeerConnection& c) {
        c.SendAccepted();
        Bytes request;
        c.ReceivePayload(request);
        for (int i = 0; i < 30000 && !m_release; ++i) ::usleep(2000);
        CPacketGameResChallenger answer;
        answer.AddResInfo({9, 90, "LATE", "Late"});
        c.SendPacket(answer);
        c.WaitForClientClose();
    });
    PlayLayer* layer = Start();
    ASSERT_GT(FramesToState(State::kStateReqChallengerInfo), 0);
    // 2 s of frames without an answer.
    EXPECT_NEAR(FramesToState(State::kStateInitStart), 120, 1);
    m_release = true;
    // The game goes on at the wall clock's pace: the request's own time-out lies well beyond
    // what the answer needs.
    TestDriver::RealTimeFramesUntil([&] { return m_avatar->GetChallengerInfoCount() > 0; }, 300);
    EXPECT_EQ(m_avatar->GetChallengerInfoCount(), 1) << "stored for the next game";
    EXPECT_GE(layer->GetState(), State::kStateInitStart) << "no VS opening once the game is under way";
    EXPECT_EQ(layer->GetChallenger(), nullptr);
    EXPECT_EQ(layer->GetVSModeWindow(), nullptr);
    m_peer.WaitForFinished(1);

    // An empty list: the layer is told, finds nobody stored and starts a normal game.
    m_avatar->m_challengerInfo.clear();
    m_peer.AddScript([](PeerConnection& c) {
        c.SendAccepted();
        Bytes request;
        c.ReceivePayload(request);
        CPacketGameResChallenger answer;
        c.SendPacket(answer);
        c.WaitForClientClose();
    });
    layer = Start();
    ASSERT_GT(FramesToState(State::kStateReqChallengerInfo), 0);
    EXPECT_LT(FramesWhileWaiting(State::kStateReqChallengerInfo), 120) << "answered before the time-out";
    EXPECT_EQ(layer->GetState(), State::kStateInitStart);
    EXPECT_EQ(layer->GetChallenger(), nullptr);
    EXPECT_EQ(layer->GetVSModeWindow(), nullptr);
}

TEST_F(VSModeTest, TheVerdictIsBookedSavedAndShownInThePanelThatSlidesIn) {
    struct Game {
        const char* what;
        int challengerScore, score;
        int result;  // winner index: 0 won, 1 lost, 2 draw
        int wins, winCount, loseCount, drawCount;
    };
    // Successive VS games: a draw and a loss reset the streak, two wins make one of 2.
    const Game games[] = {
        {"won", 10, 12, 0, 1, 1, 0, 0},     {"lost", 10, 5, 1, 0, 1, 1, 0}, {"won", 3, 9, 0, 1, 2, 1, 0},
        {"won again", 3, 4, 0, 2, 3, 1, 0}, {"draw", 7, 7, 2, 0, 3, 1, 1},
    };
    UseTexts({{"VSModeWindow_wins", "%d in a row"}});
    CSettings* s = CSettings::sharedSettings();
    int played = 0;
    for (const Game& g : games) {
        SCOPED_TRACE(g.what);
        Store(50 + played, g.challengerScore, "R" + std::to_string(played));
        PlayLayer* layer = Start();
        PlayOpening();
        FinishWithScore(g.score);
        eng::Sprite* next = layer->GetButton(GameMainLayerBase::kButton1);
        EXPECT_EQ(next->GetTextureRect(), eng::Rect(136, 244, 136, 40)) << "next leads to the VS result";
        const std::vector<eng::Node*> items = layer->GetResultItems();
        std::vector<float> itemX;
        for (eng::Node* item : items) itemX.push_back(item->GetPositionX());
        Tap(240, 400);
        ASSERT_EQ(layer->GetState(), State::kStateInitVSModeResult);
        Frames(1);
        ASSERT_EQ(layer->GetState(), State::kStateWaitVSModeResult);
        ++played;

        EXPECT_EQ(s->m_wins, g.wins);
        EXPECT_EQ(s->m_winCount, g.winCount);
        EXPECT_EQ(s->m_loseCount, g.loseCount);
        EXPECT_EQ(s->m_drawCount, g.drawCount);
        ASSERT_EQ(m_avatar->GetHistoryInfoCount(), played);
        const HistoryInfo* last = m_avatar->GetHistoryInfo(played - 1);
        EXPECT_EQ(last->result, g.result);
        EXPECT_EQ(last->score, g.challengerScore);
        EXPECT_EQ(last->avatarType, 50 + played - 1);
        EXPECT_EQ(last->nickName, "R" + std::to_string(played - 1));
        CSettings reloaded;
        reloaded.Load();
        EXPECT_EQ(reloaded.m_wins, g.wins) << "saved at once";
        EXPECT_EQ(reloaded.m_drawCount, g.drawCount);
        EXPECT_EQ(reloaded.m_avatarInfo->GetHistoryInfoCount(), played);

        VSModeWindow* panel = layer->GetVSModeWindow();
        ASSERT_NE(panel, nullptr);
        EXPECT_FALSE(panel->GetBackImage()->IsVisible());
        EXPECT_EQ(panel->GetTitle()->GetTextureRect(), eng::Rect(10, 40.0f * g.result + 2, 276, 38));
        EXPECT_EQ(panel->GetWinnerMark(0)->IsVisible(), g.result == 0);
        EXPECT_EQ(panel->GetWinnerMark(1)->IsVisible(), g.result == 1);
        EXPECT_EQ(panel->GetScoreLabel(0)->GetString(), std::to_string(g.score));
        EXPECT_EQ(panel->GetScoreLabel(1)->GetString(), std::to_string(g.challengerScore));
        EXPECT_EQ(panel->GetStreakPlate()->IsVisible(), g.wins >= 2);
        EXPECT_EQ(panel->GetStreakLabel()->GetString(), std::to_string(g.wins) + " in a row");
        EXPECT_EQ(panel->GetHistoryLabel()->GetString(), "Win: " + std::to_string(g.winCount) +
                                                             "    Lose: " + std::to_string(g.loseCount) +
                                                             "    Draw: " + std::to_string(g.drawCount));
        EXPECT_EQ(next->GetOpacity(), 0);

        // 0.35 s: the panel has come in from the right, 36 points above its layout, and the
        // result screen has gone off to the left.
        EXPECT_NEAR(FramesToState(State::kStateWaitPushTapResult), 21, 1);
        EXPECT_NEAR(panel->GetTitle()->GetPositionX(), 160, 0.01);
        EXPECT_NEAR(panel->GetTitle()->GetPositionY(), GL(160, 109).y + 36, 0.01);
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i] == next) continue;
            EXPECT_NEAR(items[i]->GetPositionX(), itemX[i] - 320, 0.01) << i;
        }
        // No bonus follows: the plain next button, centred, fading in.
        EXPECT_EQ(next->GetTextureRect(), eng::Rect(0, 244, 136, 40));
        EXPECT_EQ(next->GetPosition(), GL(160, 400));
        Tap(160, 400);  // not yet fully shown
        EXPECT_EQ(layer->GetState(), State::kStateWaitPushTapResult);
        Frames(13);
        Tap(160, 400);
        EXPECT_EQ(layer->GetState(), State::kStateInitFadeToTitle);
        Frames(40);
    }
}

TEST_F(VSModeTest, TheHistoryKeepsFourteenAndAVSFirstGameGoesOnToTheBonus) {
    for (int i = 0; i < 14; ++i) m_avatar->AddHistoryInfo(HistoryInfo{i, 1, i, "old" + std::to_string(i)});
    CSettings::sharedSettings()->m_playCount = 0;
    Store(5, 1, "Rival");
    PlayLayer* layer = Start();
    PlayOpening();
    FinishWithScore(2);
    Tap(240, 400);
    ASSERT_EQ(layer->GetState(), State::kStateInitVSModeResult) << "with a challenger, whatever the count";
    Frames(1);
    ASSERT_EQ(m_avatar->GetHistoryInfoCount(), 14);
    EXPECT_EQ(m_avatar->GetHistoryInfo(0)->nickName, "old1") << "the oldest is gone";
    EXPECT_EQ(m_avatar->GetHistoryInfo(13)->nickName, "Rival");
    EXPECT_EQ(m_avatar->GetHistoryInfo(13)->result, 0);

    ASSERT_GT(FramesToState(State::kStateWaitPushTapResult), 0);
    eng::Sprite* next = layer->GetButton(GameMainLayerBase::kButton1);
    EXPECT_EQ(next->GetTextureRect(), eng::Rect(136, 244, 136, 40)) << "more follows: the VS picture stays";
    Frames(13);
    Tap(160, 400);
    EXPECT_EQ(layer->GetState(), State::kStateInitGetCountBonus);
    Frames(1);
    EXPECT_EQ(layer->GetState(), State::kStateGetCountBonus);
}

// The history grows to fourteen and only then drops its oldest entry: the thirteen-to-fourteen
// step keeps everything.
TEST_F(VSModeTest, TheHistoryDropsItsOldestOnlyPastFourteen) {
    struct Case {
        int seeded;
        int kept;
        const char* oldest;
    };
    const Case kCases[] = {{12, 13, "old0"}, {13, 14, "old0"}, {14, 14, "old1"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.seeded);
        while (m_avatar->GetHistoryInfoCount() > 0) m_avatar->DeleteHistoryInfo(0);
        for (int i = 0; i < c.seeded; ++i)
            m_avatar->AddHistoryInfo(HistoryInfo{i, 1, i, "old" + std::to_string(i)});
        Store(5, 1, "Rival");
        PlayLayer* layer = Start();
        PlayOpening();
        FinishWithScore(2);
        Tap(240, 400);
        ASSERT_EQ(layer->GetState(), State::kStateInitVSModeResult);
        Frames(1);
        ASSERT_EQ(m_avatar->GetHistoryInfoCount(), c.kept);
        EXPECT_EQ(m_avatar->GetHistoryInfo(0)->nickName, c.oldest);
        EXPECT_EQ(m_avatar->GetHistoryInfo(c.kept - 1)->nickName, "Rival");
    }
}
