// The avatar screens against the real game server over loopback (its loop on a thread, a SQLite
// file seeded with three players): the account made on first use and the avatar uploaded, friend
// IDs checked and registered, and the friends ranking with a deletion that lasts. The socket
// client's worker and the server run in real time, so the frames that wait on them are paced to
// the wall clock: the game's own waits (the friend-ID reply wait, request time-outs) then give the
// server as much time as on a device, however busy the machine.
#include <chrono>
#include <functional>
#include <thread>

#include "avatar/TitleNodeAvatarFriendID.h"
#include "avatar/TitleNodeAvatarMessage.h"
#include "avatar/TitleNodeAvatarRanking.h"
#include "net/CPacketAvatarReqInfo.h"
#include "net/CPacketAvatarResInfo.h"
#include "net/SocketManager.h"
#include "server/ServerTestSupport.h"
#include "tests/avatar/AvatarFixture.h"
#include "tests/support/TestDriver.h"

namespace {

struct Seed {
    const char* friendID;
    const char* nickname;
    int score;
};
constexpr Seed kSeeds[] = {{"SX22", "kai", 1000}, {"SX23", "lea", 980}, {"SX24", "max", 1000}};

class AvatarServerTest : public AvatarTest {
protected:
    void SetUp() override {
        AvatarTest::SetUp();
        m_server = std::make_unique<server_test::RunningServer>(m_folder / "server.sqlite3");
        ASSERT_TRUE(m_server->Start([](server::SqliteServerStore& store) {
            std::vector<server::SeedPlayer> seeds;
            int k = 0;
            for (const Seed& s : kSeeds)
                seeds.push_back({server::HashAccountId("seed-" + std::to_string(k++)), s.friendID, s.nickname,
                                 k, s.score});
            return store.SeedPlayers(seeds);
        }));
        m_savedHost = SocketManagerBase::GetServerHost();
        m_savedPort = SocketManagerBase::GetServerPort();
        SocketManagerBase::SetServerAddress("127.0.0.1", m_server->port());
    }
    void TearDown() override {
        AvatarTest::TearDown();
        m_server.reset();
        SocketManagerBase::SetServerAddress(m_savedHost, m_savedPort);
    }

    // At most budget frames, 50 s at the wall clock's pace.
    static bool RunFramesUntil(const std::function<bool()>& done, int budget = 3000) {
        return TestDriver::RealTimeFramesUntil(done, budget);
    }
    std::optional<AvatarResInfo> ServerAvatar(const std::string& friendID) {
        return server_test::ServerAvatar(m_server->port(), friendID);
    }
    // The page on first use: it makes the account (and starts the avatar upload). The player
    // goes on at once: nothing waits for the upload, which no later request may lose.
    void OpenPageAndMakeAccount() {
        OpenPage();
        ASSERT_TRUE(RunFramesUntil([&] { return !Avatar()->m_accountID.empty(); }));
        ASSERT_TRUE(RunFramesUntil([&] { return Idle()->GetState() == TitleNodeAvatarIdle::kStateIdle; }));
    }
    // Once the flow is done: the server holds the player's avatar as the game has it.
    void ExpectServerHoldsThePlayer() {
        std::optional<AvatarResInfo> seen;
        EXPECT_TRUE(RunFramesUntil([&] {
            seen = ServerAvatar(Avatar()->m_friendID);
            return seen && seen->nickName == Avatar()->m_nickname && seen->avatarType == Avatar()->m_type;
        }));
    }

    server_test::TempFolder m_folder;
    std::unique_ptr<server_test::RunningServer> m_server;
    std::string m_savedHost;
    int m_savedPort = 0;
};

TEST_F(AvatarServerTest, FirstUseMakesTheAccountAndUploadsTheAvatar) {
    Avatar()->m_nickname = "amy";
    Avatar()->m_type = 9;
    ASSERT_NO_FATAL_FAILURE(OpenPageAndMakeAccount());
    const std::string friendID = Avatar()->m_friendID;
    ASSERT_FALSE(friendID.empty());
    EXPECT_EQ(Idle()->GetMessageLabel()->GetString(), "Your friend ID\n" + friendID);
    std::optional<AvatarResInfo> seen;
    ASSERT_TRUE(RunFramesUntil([&] {
        seen = ServerAvatar(friendID);
        return seen && seen->nickName == "amy";
    }));
    EXPECT_EQ(seen->avatarType, 9);
    CSettings fresh;
    fresh.Load();
    EXPECT_EQ(fresh.m_avatarInfo->m_friendID, friendID) << "the account is saved";
}

TEST_F(AvatarServerTest, FriendIDCheckedWithTheServer) {
    struct Case {
        const char* typed;
        const char* message;
        std::vector<std::string> stored;
    } const kCases[] = {
        {"SX22", "kai was added!", {"SX22"}},
        {"QQQQQQQQ", "No player has that friend ID.", {"SX22"}},
        {"sx22", "kai was added!", {"SX22"}},  // the same friend, not a second entry
        {"SX23", "lea was added!", {"SX22", "SX23"}},
    };
    Avatar()->m_nickname = "amy";
    ASSERT_NO_FATAL_FAILURE(OpenPageAndMakeAccount());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.typed);
        Tap(160, 272);
        auto* entry = dynamic_cast<TitleNodeAvatarFriendID*>(Idle()->GetOpenOverlay());
        ASSERT_NE(entry, nullptr);
        ASSERT_NO_FATAL_FAILURE(TypeAndEnter(c.typed));
        EXPECT_EQ(entry->GetEntryLabel()->GetString(), c.typed);
        ASSERT_TRUE(RunFramesUntil([&] { return entry->GetOpenOverlay() != nullptr; }));
        EXPECT_EQ(entry->GetOpenOverlay()->GetTextLabel()->GetString(), c.message);
        EXPECT_EQ(Avatar()->m_rankingFriendID, c.stored);
        Tap(160, 240);  // any touch ends the message and the entry
        EXPECT_EQ(Idle()->GetOpenOverlay(), nullptr);
        Frames(20);
    }
    CSettings fresh;
    fresh.Load();
    EXPECT_EQ(fresh.m_avatarInfo->m_rankingFriendID, (std::vector<std::string>{"SX22", "SX23"}));
    ExpectServerHoldsThePlayer();
}

TEST_F(AvatarServerTest, RankingListsFriendsAndADeletionLasts) {
    Avatar()->m_nickname = "amy";
    Avatar()->m_type = 4;
    for (const Seed& s : kSeeds) Avatar()->AddRankingFriendID(s.friendID);
    ASSERT_NO_FATAL_FAILURE(OpenPageAndMakeAccount());
    const std::string own = Avatar()->m_friendID;

    auto openRanking = [&]() -> TitleNodeAvatarRanking* {
        Tap(160, 208);
        auto* ranking = dynamic_cast<TitleNodeAvatarRanking*>(Idle()->GetOpenOverlay());
        if (!ranking) return nullptr;
        EXPECT_EQ(ranking->GetStatusLabel()->GetString(), m_host.Text("avatarText8"));
        if (!RunFramesUntil([&] { return ranking->GetRowBar(0) != nullptr; })) return nullptr;
        return ranking;
    };
    TitleNodeAvatarRanking* ranking = openRanking();
    ASSERT_NE(ranking, nullptr);
    std::vector<std::string> ids;
    for (const auto& row : ranking->GetRows()) ids.push_back(row->m_friendID);
    // The player has no score yet: first; then 1000, 1000 (last arrived first), 980.
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids[0], own);
    EXPECT_EQ(ranking->GetRows()[0]->m_nickName, "amy");
    EXPECT_EQ(ranking->GetRowBar(0)->GetTextureRect().origin.x, 42);
    EXPECT_EQ(ranking->GetRows()[1]->m_score, 1000);
    EXPECT_EQ(ranking->GetRows()[2]->m_score, 1000);
    EXPECT_EQ(ids[3], "SX23");

    // Remove max (SX24) wherever the server put him.
    const size_t maxRow = std::find(ids.begin(), ids.end(), "SX24") - ids.begin();
    ASSERT_LT(maxRow, ids.size());
    Tap(160, 120 + 32 * maxRow);
    ASSERT_NE(ranking->GetOpenOverlay(), nullptr);
    Tap(160, 272);  // Done
    EXPECT_EQ(ranking->GetRows().size(), 3u);
    EXPECT_EQ(Avatar()->m_rankingFriendID, (std::vector<std::string>{"SX22", "SX23"}));
    Tap(296, 80);  // close
    Frames(20);

    ranking = openRanking();
    ASSERT_NE(ranking, nullptr);
    ids.clear();
    for (const auto& row : ranking->GetRows()) ids.push_back(row->m_friendID);
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(std::find(ids.begin(), ids.end(), "SX24"), ids.end());
    ExpectServerHoldsThePlayer();
}

}  // namespace
