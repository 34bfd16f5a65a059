// The game's own client against the real server over loopback: the request manager
// (SocketManager) on a test Director's main thread, frames of 1/60 s paced to the wall clock, the
// server on its own thread over a SQLite file seeded with 50 players. Account creation and its
// save, avatar upload, score posting, the ranking around the player, friend ID checks, friends'
// avatar information, challengers, and a server restart in between.
#include <gtest/gtest.h>

#include <functional>

#include "engine/base/RefPtr.h"
#include "engine/core/Director.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/services/UserDefault.h"
#include "net/CPacketAvatarReqInfo.h"
#include "net/CPacketAvatarResInfo.h"
#include "net/CPacketScoreReqRanking.h"
#include "net/CPacketScoreResRanking.h"
#include "net/SocketManager.h"
#include "persistence/CAvatarInfo.h"
#include "persistence/CSettings.h"
#include "server/ServerTestSupport.h"
#include "tests/support/TestDriver.h"

namespace {

constexpr int kSeeded = 50;

// Seeded player k: friend ID "SX" + two letters, nickname "nKK", avatar type k, and scores in
// tied pairs: 1000, 1000, 980, 980, ..., 520, 520.
std::string SeedFriendId(int k) {
    return std::string("SX") + server::kFriendIdAlphabet[k / 31] + server::kFriendIdAlphabet[k % 31];
}
int SeedScore(int k) {
    return 1000 - (k / 2) * 20;
}
std::string SeedNickname(int k) {
    return "n" + std::to_string(k);
}

bool SeedPlayers(server::SqliteServerStore& store) {
    std::vector<server::SeedPlayer> seeds;
    for (int k = 0; k < kSeeded; ++k) {
        seeds.push_back({server::HashAccountId("seed-" + std::to_string(k)), SeedFriendId(k), SeedNickname(k),
                         k, SeedScore(k)});
    }
    return store.SeedPlayers(seeds);
}

struct Listener : SocketManagerDelegate {
    int friendCalls = 0, friendResult = 0, avatarCalls = 0, rankingCalls = 0, challengerCalls = 0;
    std::string friendNickname;
    std::vector<AvatarResInfo> avatars;
    void OnRecvSystemResCheckFriendID(int result, const char* nickname) override {
        ++friendCalls;
        friendResult = result;
        friendNickname = nickname ? nickname : "(null)";
    }
    void OnRecvAvatarResInfo(const std::vector<AvatarResInfo>& list) override {
        ++avatarCalls;
        avatars = list;
    }
    void OnRecvScoreResRanking() override { ++rankingCalls; }
    void OnRecvGameResChallengerInfo() override { ++challengerCalls; }
};

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        eng::UserDefault::SetFilePathOverride(m_dir / "UserDefault.xml");
        eng::UserDefault::Purge();
        StartServer();
        m_settings = std::make_unique<CSettings>();
        m_avatar = m_settings->m_avatarInfo.get();
        m_manager = eng::RefPtr<SocketManager>::Adopt(new SocketManager(m_settings.get()));
    }
    void TearDown() override {
        m_manager = nullptr;
        eng::MainThreadQueue::Get().Drain();
        m_server.reset();
        eng::UserDefault::Purge();
        eng::UserDefault::SetFilePathOverride("");
    }

    void StartServer() {
        m_server = std::make_unique<server_test::RunningServer>(m_dir / "server.sqlite3");
        ASSERT_TRUE(m_server->Start(m_seeded ? nullptr : SeedPlayers));
        m_seeded = true;
        SocketManagerBase::SetServerAddress("127.0.0.1", m_server->port());
    }
    void RestartServer() {
        m_server->Stop();
        StartServer();
    }

    // Runs frames of 1/60 s at the wall clock's pace until done() holds, so a request's own
    // time-out lasts as long for the server as on a device, however busy the machine; the budget
    // only keeps a broken test from hanging.
    bool RunFramesUntil(const std::function<bool()>& done, int budget = 5000) {
        return TestDriver::RealTimeFramesUntil(done, budget);
    }

    // Requests without an answer leave their packet to the client's worker; the next request
    // would drop the client, so wait until the server shows the change (asked on a connection
    // of our own, which leaves the manager's alone).
    bool ServerShows(const std::function<bool()>& check) { return RunFramesUntil(check, 3000); }
    std::optional<AvatarResInfo> ServerAvatar(const std::string& friendId) {
        return server_test::ServerAvatar(m_server->port(), friendId);
    }

    void CreateAccount(const std::string& nickname, int type) {
        m_avatar->m_nickname = nickname;
        m_avatar->m_type = type;
        ASSERT_TRUE(m_manager->MakeNewAccount());
        ASSERT_TRUE(RunFramesUntil([&] { return !m_avatar->m_accountID.empty(); }));
        ASSERT_TRUE(RunFramesUntil([&] { return m_manager->IsStateIdle(); }));
        ASSERT_TRUE(m_manager->SendAvatarInfo());
        ASSERT_TRUE(ServerShows([&] {
            auto a = ServerAvatar(m_avatar->m_friendID);
            return a && a->nickName == nickname && a->avatarType == type;
        }));
    }
    void PostScore(int score) {
        m_manager->SendScore(score);
        ASSERT_TRUE(ServerShows([&] {
            auto a = ServerAvatar(m_avatar->m_friendID);
            return a && a->score == score;
        }));
    }
    std::vector<ScoreRankingInfo> Ranking() {
        Listener l;
        m_manager->ReqRanking(&l);
        EXPECT_TRUE(RunFramesUntil([&] { return l.rankingCalls == 1; }));
        std::vector<ScoreRankingInfo> rows;
        for (int i = 0; i < m_avatar->GetScoreRankingInfoCount(); ++i)
            rows.push_back(*m_avatar->GetScoreRankingInfo(i));
        return rows;
    }

    server_test::TempFolder m_dir;
    bool m_seeded = false;
    std::unique_ptr<server_test::RunningServer> m_server;
    std::unique_ptr<CSettings> m_settings;
    CAvatarInfo* m_avatar = nullptr;
    eng::RefPtr<SocketManager> m_manager;
};

TEST_F(EndToEndTest, AccountIsCreatedAndKeptInTheSave) {
    CreateAccount("Hero", 17);
    EXPECT_EQ(m_avatar->m_accountID.size(), 32u);
    EXPECT_EQ(m_avatar->m_friendID.size(), 8u);

    // What the save holds is what a fresh settings object loads.
    eng::UserDefault::Purge();
    CSettings loaded;
    loaded.Load();
    EXPECT_EQ(loaded.m_avatarInfo->m_accountID, m_avatar->m_accountID);
    EXPECT_EQ(loaded.m_avatarInfo->m_friendID, m_avatar->m_friendID);

    // A second device gets another account.
    eng::RefPtr<SocketManager> other = eng::RefPtr<SocketManager>::Adopt(new SocketManager(&loaded));
    loaded.m_avatarInfo->m_accountID.clear();
    ASSERT_TRUE(other->MakeNewAccount());
    ASSERT_TRUE(RunFramesUntil([&] { return !loaded.m_avatarInfo->m_accountID.empty(); }));
    EXPECT_NE(loaded.m_avatarInfo->m_friendID, m_avatar->m_friendID);
    EXPECT_NE(loaded.m_avatarInfo->m_accountID, m_avatar->m_accountID);
}

TEST_F(EndToEndTest, RankingAroundThePlayerSurvivesARestart) {
    CreateAccount("Hero", 17);
    PostScore(700);
    PostScore(760);  // a lower score staying below the best is covered by the rules' tests

    struct Row {
        int score, rank;
        bool self;
    };
    // Top three, then five better, the player (tied with two earlier players at 760, so after
    // them), four worse. Ties share a dense rank.
    const Row kExpected[] = {{1000, 1, false}, {1000, 1, false}, {980, 2, false},  {800, 11, false},
                             {780, 12, false}, {780, 12, false}, {760, 13, false}, {760, 13, false},
                             {760, 13, true},  {740, 14, false}, {740, 14, false}, {720, 15, false},
                             {720, 15, false}};
    auto check = [&](const std::vector<ScoreRankingInfo>& rows) {
        ASSERT_EQ(rows.size(), std::size(kExpected));
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].score, kExpected[i].score) << i;
            EXPECT_EQ(rows[i].rank, kExpected[i].rank) << i;
            EXPECT_EQ(rows[i].friendID == m_avatar->m_friendID, kExpected[i].self) << i;
            if (kExpected[i].self) {
                EXPECT_EQ(rows[i].nickName, "Hero");
                EXPECT_EQ(rows[i].avatarType, 17);
            } else {
                int k = rows[i].avatarType;  // seeded player k has avatar type k
                EXPECT_EQ(rows[i].nickName, SeedNickname(k)) << i;
                EXPECT_EQ(rows[i].friendID, SeedFriendId(k)) << i;
            }
        }
    };
    check(Ranking());

    RestartServer();
    check(Ranking());
    Listener l;
    ASSERT_TRUE(m_manager->ReqCheckFriendID(m_avatar->m_friendID, &l));
    ASSERT_TRUE(RunFramesUntil([&] { return l.friendCalls == 1; }));
    EXPECT_EQ(l.friendResult, 1);
    EXPECT_EQ(l.friendNickname, "Hero");
}

TEST_F(EndToEndTest, FriendIdCheckFriendsAvatarsAndChallengers) {
    CreateAccount("Hero", 17);
    PostScore(760);

    struct Case {
        std::string typed;
        int result;
        std::string nickname;
    };
    std::string lower = SeedFriendId(3);
    for (char& c : lower) c = char(std::tolower(c));
    const Case kCases[] = {
        {SeedFriendId(7), 1, SeedNickname(7)}, {lower, 1, SeedNickname(3)}, {"ZZZZZZZZ", 0, ""}};
    for (const Case& c : kCases) {
        Listener l;
        ASSERT_TRUE(m_manager->ReqCheckFriendID(c.typed, &l));
        ASSERT_TRUE(RunFramesUntil([&] { return l.friendCalls == 1; })) << c.typed;
        EXPECT_EQ(l.friendResult, c.result) << c.typed;
        EXPECT_EQ(l.friendNickname, c.nickname) << c.typed;
    }

    Listener friends;
    m_manager->AvatarReqInfo({SeedFriendId(10), "ZZZZZZZZ", lower, m_avatar->m_friendID}, &friends);
    ASSERT_TRUE(RunFramesUntil([&] { return friends.avatarCalls == 1; }));
    ASSERT_EQ(friends.avatars.size(), 3u);
    EXPECT_EQ(friends.avatars[0], (AvatarResInfo{SeedFriendId(10), SeedNickname(10), 10, SeedScore(10)}));
    EXPECT_EQ(friends.avatars[1], (AvatarResInfo{lower, SeedNickname(3), 3, SeedScore(3)}));
    EXPECT_EQ(friends.avatars[2], (AvatarResInfo{m_avatar->m_friendID, "Hero", 17, 760}));

    Listener vs;
    m_manager->ReqChallengerInfo(&vs);
    ASSERT_TRUE(RunFramesUntil([&] { return vs.challengerCalls == 1; }));
    ASSERT_EQ(m_avatar->GetChallengerInfoCount(), 5);
    for (int i = 0; i < 5; ++i) {
        const ChallengerInfo& c = *m_avatar->GetChallengerInfo(i);
        EXPECT_NE(c.friendID, m_avatar->m_friendID);
        // From the ten nearest to 760: 800 down to 720.
        EXPECT_GE(c.score, 720) << c.friendID;
        EXPECT_LE(c.score, 800) << c.friendID;
        EXPECT_EQ(c.nickName, SeedNickname(c.avatarType));
    }
}

}  // namespace
