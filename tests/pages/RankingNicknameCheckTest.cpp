// The world-ranking page against the real game server: after each redraw it asks for the player's
// own avatar information, and when the server still holds an old nickname it sends the current
// one. The request manager's worker thread runs; frames are driven by hand.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "net/CPacketAvatarReqInfo.h"
#include "net/CPacketAvatarResInfo.h"
#include "net/SocketManager.h"
#include "server/ServerTestSupport.h"
#include "tests/pages/PageTestSupport.h"
#include "tests/support/TestDriver.h"
#include "title/TitleNodeRanking.h"

class RankingNicknameCheckTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        m_savedHost = SocketManagerBase::GetServerHost();
        m_savedPort = SocketManagerBase::GetServerPort();
        m_server = std::make_unique<server_test::RunningServer>(m_dir + "server.sqlite3");
        ASSERT_TRUE(m_server->Start());
        SocketManagerBase::SetServerAddress("127.0.0.1", m_server->port());
        CAvatarInfo* avatar = Avatar();
        avatar->m_accountID.clear();
        avatar->m_friendID.clear();
        avatar->ClearScoreRankingInfo();
    }
    void TearDown() override {
        // The page and the manager's connections go before the server does (bounded).
        NewStage();
        FramesUntil([] { return SocketManager::sharedSocketManager()->GetRequestCount() == 0; });
        eng::MainThreadQueue::Get().Drain();
        m_server.reset();
        SocketManagerBase::SetServerAddress(m_savedHost, m_savedPort);
        Avatar()->m_accountID.clear();
        Avatar()->m_friendID.clear();
        PageTest::TearDown();
    }
    static CAvatarInfo* Avatar() { return CSettings::sharedSettings()->m_avatarInfo.get(); }

    // Frames of 1/60 s at the wall clock's pace until done() holds, so the request's own time-out
    // lasts as long for the real server as on a device; the budget (50 s) only keeps a broken run
    // from hanging.
    static bool FramesUntil(const std::function<bool()>& done, int budget = 3000) {
        return TestDriver::RealTimeFramesUntil(done, budget);
    }
    std::optional<AvatarResInfo> ServerAvatar(const std::string& friendID) {
        return server_test::ServerAvatar(m_server->port(), friendID);
    }
    // An account on the server whose avatar carries this nickname (at most 8 characters there).
    void CreateAccount(const std::string& nickname) {
        SocketManager* manager = SocketManager::sharedSocketManager();
        Avatar()->m_nickname = nickname;
        Avatar()->m_type = 17;
        ASSERT_TRUE(manager->MakeNewAccount());
        ASSERT_TRUE(FramesUntil([&] { return !Avatar()->m_friendID.empty() && manager->IsStateIdle(); }));
        ASSERT_TRUE(manager->SendAvatarInfo());
        ASSERT_TRUE(FramesUntil([&] {
            auto a = ServerAvatar(Avatar()->m_friendID);
            return a && a->nickName == nickname;
        }));
    }
    size_t Frames(const char* event, int category, int command) const {
        const std::string kind =
            "\"category\":" + std::to_string(category) + ",\"command\":" + std::to_string(command);
        size_t n = 0;
        for (const std::string& line : TraceWith(std::string("\"event\":\"") + event + "\"")) {
            if (line.find(kind) != std::string::npos) ++n;
        }
        return n;
    }
    TitleNodeRanking* Build() {
        NewStage();
        TitleNodeRanking* page = TitleNodeRanking::create(eng::Rect(328, 126, 320, 38));
        RunAlone(page);
        return page;
    }

    std::unique_ptr<server_test::RunningServer> m_server;
    std::string m_savedHost;
    int m_savedPort = 0;
};

TEST_F(RankingNicknameCheckTest, AnOldNicknameOnTheServerIsReplacedByTheCurrentOne) {
    CreateAccount("old name");
    Avatar()->m_nickname = "new name";
    const size_t setsBefore =
        Frames("frame-sent", CPacketBase::kCategoryAvatar, CPacketBase::kAvatarSetAvatarInfo);
    Build();
    ASSERT_TRUE(FramesUntil([&] {
        auto a = ServerAvatar(Avatar()->m_friendID);
        return a && a->nickName == "new name";
    }));
    EXPECT_EQ(Frames("frame-recv", CPacketBase::kCategoryAvatar, CPacketBase::kAvatarResInfo), 1u);
    EXPECT_EQ(
        Frames("frame-sent", CPacketBase::kCategoryAvatar, CPacketBase::kAvatarSetAvatarInfo) - setsBefore,
        1u);
    EXPECT_EQ(ServerAvatar(Avatar()->m_friendID)->avatarType, 17);
}

TEST_F(RankingNicknameCheckTest, TheSameNicknameIsNotSentAgain) {
    CreateAccount("same");
    const size_t setsBefore =
        Frames("frame-sent", CPacketBase::kCategoryAvatar, CPacketBase::kAvatarSetAvatarInfo);
    const size_t connectsBefore = TraceWith("\"event\":\"connect\"").size();
    TitleNodeRanking* page = Build();
    ASSERT_TRUE(FramesUntil([&] {
        return Frames("frame-recv", CPacketBase::kCategoryAvatar, CPacketBase::kAvatarResInfo) == 1;
    }));
    // A resend would open its connection at the page's next step, so one connection is all.
    PageTest::Frames(3);
    EXPECT_EQ(page->GetState(), TitleNodeRankingBase::kStateIdle);
    EXPECT_EQ(TraceWith("\"event\":\"connect\"").size() - connectsBefore, 1u) << "the page's own question";
    EXPECT_EQ(Frames("frame-sent", CPacketBase::kCategoryAvatar, CPacketBase::kAvatarSetAvatarInfo),
              setsBefore);
}

// Without a friend ID (no account yet) the server has nothing to say about the player: the page
// asks nothing, and asks once the account exists.
TEST_F(RankingNicknameCheckTest, TheCheckWaitsForTheFriendID) {
    Avatar()->m_nickname = "waiting";
    Avatar()->m_type = 17;
    const size_t asksBefore = Frames("frame-sent", CPacketBase::kCategoryAvatar, CPacketBase::kAvatarReqInfo);
    TitleNodeRanking* page = Build();
    PageTest::Frames(10);
    EXPECT_TRUE(page->IsNicknameCheckPending());
    EXPECT_EQ(SocketManager::sharedSocketManager()->GetRequestCount(), 0u);
    // The account arrives while the page lives; the check follows, and the server (which got no
    // upload yet) is then sent the nickname.
    ASSERT_TRUE(SocketManager::sharedSocketManager()->MakeNewAccount());
    ASSERT_TRUE(FramesUntil([&] { return !Avatar()->m_friendID.empty(); }));
    ASSERT_TRUE(FramesUntil([&] {
        auto a = ServerAvatar(Avatar()->m_friendID);
        return a && a->nickName == "waiting";
    }));
    EXPECT_FALSE(page->IsNicknameCheckPending());
    EXPECT_EQ(Frames("frame-sent", CPacketBase::kCategoryAvatar, CPacketBase::kAvatarReqInfo) - asksBefore,
              1u);
}
