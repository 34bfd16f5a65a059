// The server's rules, one request packet in and the response packet out, on a real SQLite file:
// account creation, what is ignored, the ranking window around a player, friends' avatar
// information, friend ID checks, challengers, and packets that close the connection.
#include <gtest/gtest.h>

#include <set>

#include "net/CPacketAvatarReqInfo.h"
#include "net/CPacketAvatarResInfo.h"
#include "net/CPacketAvatarSetAvatarInfo.h"
#include "net/CPacketGameReqChallenger.h"
#include "net/CPacketGameResChallenger.h"
#include "net/CPacketScoreReqRanking.h"
#include "net/CPacketScoreResRanking.h"
#include "net/CPacketScoreSendScore.h"
#include "net/CPacketSystemReqCheckFriendID.h"
#include "net/CPacketSystemReqMakeAccount.h"
#include "net/CPacketSystemResCheckFriendID.h"
#include "net/CPacketSystemResMakeAccount.h"
#include "net/CPacketSystemSendAppIconClick.h"
#include "server/GameService.h"
#include "server/ServerTestSupport.h"
#include "server/SqliteServerStore.h"

using server::Reply;

namespace {

// Calls GameService::Handle in process, with no sockets or framing, and checks the reply as well
// as what reached the SQLite store. Requests go through Send, which serializes a packet and
// returns the raw Reply. Ask builds on it for requests that must be answered, while SetAvatar and
// SendScore expect silence. A silent reply does not tell stored from ignored, so tests of writes
// read the store or a later answer. MakeAccount yields the pair of IDs used from then on: the
// account ID to act as a player, the friend ID to look one up.
struct Account {
    std::string accountId;
    std::string friendId;
};

class ServiceTest : public ::testing::Test {
protected:
    // The assertion on the store is fatal, so a failed open ends SetUp before *m_store is
    // dereferenced, and gtest then skips the test body.
    void SetUp() override {
        std::string error;
        m_store = server::SqliteServerStore::Open(m_dir / "s.sqlite3", error);
        ASSERT_TRUE(m_store) << error;
        // The callback returns the same value on each call, so results do not depend on when the
        // test runs.
        m_service = std::make_unique<server::GameService>(*m_store, 99, [] { return int64_t(1700000000); });
        // Every request here carries the one source name "test", and the challenger test alone
        // makes 41 accounts under it, so a per-source limit must not apply.
        m_service->SetLimits({0, 0});  // the rules, not the rate limits (see AttackTest)
    }
    // Create() has to come first: it builds the bytes that GetData and GetDataSize then hand to
    // the service.
    Reply Send(CPacketBase& packet) {
        packet.Create();
        return m_service->Handle(packet.GetData(), size_t(packet.GetDataSize()), "test");
    }
    // The checks are non-fatal, so after a wrong reply kind the caller still gets a response
    // object, possibly unfilled. Callers that index into the result therefore assert its size
    // first.
    template <typename Response>
    Response Ask(CPacketBase& request) {
        Reply reply = Send(request);
        Response response;
        EXPECT_EQ(reply.kind, Reply::kAnswer);
        EXPECT_TRUE(response.SetPacket(reply.payload.data(), reply.payload.size()));
        return response;
    }
    Account MakeAccount() {
        CPacketSystemReqMakeAccount request;
        request.SetOSType(1);
        auto response = Ask<CPacketSystemResMakeAccount>(request);
        return {response.GetAccountID(), response.GetFriendID()};
    }
    // Expects kNone for refused values too, which lets the table of bad avatars below reuse it.
    void SetAvatar(const Account& a, const std::string& nickname, int type) {
        CPacketAvatarSetAvatarInfo request(a.accountId, nickname, type);
        EXPECT_EQ(Send(request).kind, Reply::kNone);
    }
    void SendScore(const std::string& accountId, int score) {
        CPacketScoreSendScore request(accountId, score);
        EXPECT_EQ(Send(request).kind, Reply::kNone);
    }
    // Returns the rows by value because the response packet they are read from is a temporary that
    // ends with the return statement.
    std::vector<ScoreResRankingInfo> Ranking(const std::string& accountId) {
        CPacketScoreReqRanking request(accountId);
        return Ask<CPacketScoreResRanking>(request).GetScoreResRankingInfo();
    }

    // Declaration order matters: members are destroyed in reverse, so the service goes before the
    // store it was built on, and the store before the folder holding its file.
    server_test::TempFolder m_dir;
    std::unique_ptr<server::SqliteServerStore> m_store;
    std::unique_ptr<server::GameService> m_service;
};

TEST_F(ServiceTest, GreetingIsTheConnectionAcceptedHeader) {
    // Two big-endian 32-bit numbers, category 1 and command 1, the same layout that starts every
    // request payload.
    EXPECT_EQ(m_service->Greeting(), (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST_F(ServiceTest, NewAccountsGetDistinctSecretAndFriendIds) {
    Account a = MakeAccount();
    Account b = MakeAccount();
    EXPECT_TRUE(server::IsWellFormedAccountId(a.accountId));
    EXPECT_EQ(a.friendId.size(), 8u);
    EXPECT_NE(a.accountId, b.accountId);
    EXPECT_NE(a.friendId, b.friendId);
    auto found = m_store->FindByFriendId(a.friendId);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->bestScore, 0);
}

TEST_F(ServiceTest, AvatarAndScoreOutsideTheRulesAreIgnored) {
    Account a = MakeAccount();
    SetAvatar(a, "Ann", 7);
    SendScore(a.accountId, 500);
    struct AvatarCase {
        std::string accountId;
        std::string nickname;
        int type;
    };
    // Types -1 and 105 lie just outside the accepted range: 104 is stored further down, and the
    // ranking test stores type 0. The last two rows name no existing account, so for them only the
    // silent reply is checked.
    const AvatarCase kAvatars[] = {
        {a.accountId, "NineChars", 1},
        {a.accountId, "Bob", -1},
        {a.accountId, "Bob", 105},
        {std::string(32, '0'), "Bob", 1},  // unknown account
        {"", "Bob", 1},
    };
    for (const auto& c : kAvatars) SetAvatar({c.accountId, ""}, c.nickname, c.type);
    struct ScoreCase {
        std::string accountId;
        int score;
    };
    // 1000000 is one above the highest score accepted below. 499 is within range but loses to the
    // stored 500, since only a better score replaces the best.
    const ScoreCase kScores[] = {{a.accountId, 0},   {a.accountId, -5},           {a.accountId, 1000000},
                                 {a.accountId, 499}, {std::string(32, '0'), 900}, {"x", 900}};
    for (const auto& c : kScores) SendScore(c.accountId, c.score);
    auto p = m_store->FindByFriendId(a.friendId);
    EXPECT_EQ(p->nickname, "Ann");
    EXPECT_EQ(p->avatarType, 7);
    EXPECT_EQ(p->bestScore, 500);

    // The largest accepted values, showing that both upper limits are inclusive and that the
    // refused packets left the account usable.
    SetAvatar(a, "Bo", 104);
    SendScore(a.accountId, 999999);
    p = m_store->FindByFriendId(a.friendId);
    EXPECT_EQ(p->nickname, "Bo");
    EXPECT_EQ(p->avatarType, 104);
    EXPECT_EQ(p->bestScore, 999999);
}

TEST_F(ServiceTest, RankingIsTopThreeThenTenAroundThePlayer) {
    // 30 players with scores 3000, 2900, ..., 100 (rank n+1 for player n).
    std::vector<Account> players;
    for (int n = 0; n < 30; ++n) {
        players.push_back(MakeAccount());
        SetAvatar(players.back(), "p" + std::to_string(n), n);
        SendScore(players.back().accountId, 3000 - n * 100);
    }
    // The first rank is the player's rank minus 5, held between 1 and 21 (30 players, ten rows).
    // Player 15 has rank 16, so 11; player 2 has rank 3, so 1 instead of -2; player 29 has rank
    // 30, so 21 instead of 25.
    struct Case {
        int player;
        int firstAroundRank;  // the window's first rank
    };
    // Five better where there are, sliding at both ends so the window stays ten rows.
    const Case kCases[] = {{0, 1}, {2, 1}, {5, 1}, {6, 2}, {15, 11}, {25, 21}, {29, 21}};
    for (const Case& c : kCases) {
        auto rows = Ranking(players[size_t(c.player)].accountId);
        // Always 3 + 10 rows, even where the parts overlap: player 0 gets ranks 1 to 3 twice.
        ASSERT_EQ(rows.size(), 13u) << c.player;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(rows[size_t(i)].rank, i + 1);
        bool sawSelf = false;
        for (int i = 0; i < 10; ++i) {
            const auto& row = rows[size_t(3 + i)];
            EXPECT_EQ(row.rank, c.firstAroundRank + i) << c.player;
            // Inverts the setup, where rank r belongs to player r - 1: rank 11 is p10 with 2000.
            EXPECT_EQ(row.score, 3000 - (row.rank - 1) * 100);
            EXPECT_EQ(row.nickName, "p" + std::to_string(row.rank - 1));
            sawSelf |= row.friendID == players[size_t(c.player)].friendId;
        }
        EXPECT_TRUE(sawSelf) << c.player;
    }
    // Without a score, or unknown: the top three only.
    Account fresh = MakeAccount();
    EXPECT_EQ(Ranking(fresh.accountId).size(), 3u);
    EXPECT_EQ(Ranking(std::string(32, 'f')).size(), 3u);
    EXPECT_EQ(Ranking("").size(), 3u);
}

TEST_F(ServiceTest, AvatarInfoListsKnownIdsAsAskedAndCheckFriendIdFindsThem) {
    Account a = MakeAccount();
    Account b = MakeAccount();
    SetAvatar(a, "Ann", 3);
    SendScore(a.accountId, 120);
    SetAvatar(b, "Bob", 4);

    std::string lowerA = a.friendId;
    for (char& ch : lowerA) ch = char(std::tolower(ch));
    CPacketAvatarReqInfo request;
    // The unknown ID sits in the middle to show that it is left out without a placeholder row, and
    // b comes before the older a to show that the order asked is kept.
    for (const std::string& id : {b.friendId, std::string("ZZZZZZZZ"), lowerA}) request.AddFriendID(id);
    auto list = Ask<CPacketAvatarResInfo>(request).GetAvatarResInfo();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (AvatarResInfo{b.friendId, "Bob", 4, 0}));
    EXPECT_EQ(list[1], (AvatarResInfo{lowerA, "Ann", 3, 120}));  // echoed as the game typed it

    struct Case {
        std::string id;
        int result;
        std::string nickname;
    };
    // An ID that matches nobody is still answered, with result 0 and an empty nickname. The one
    // with a quote must count as plain text that matches no account.
    const Case kCases[] = {
        {a.friendId, 1, "Ann"}, {lowerA, 1, "Ann"}, {"ZZZZZZZZ", 0, ""}, {"a'; --", 0, ""}};
    for (const Case& c : kCases) {
        CPacketSystemReqCheckFriendID check(c.id);
        auto response = Ask<CPacketSystemResCheckFriendID>(check);
        EXPECT_EQ(response.GetResult(), c.result) << c.id;
        EXPECT_EQ(response.GetNickname(), c.nickname) << c.id;
    }
}

TEST_F(ServiceTest, ChallengersAreOtherScoredPlayersNearThePlayersBest) {
    std::vector<Account> players;
    for (int n = 0; n < 40; ++n) {
        players.push_back(MakeAccount());
        SendScore(players.back().accountId, 10 + n * 10);  // 10 .. 400
    }
    Account unscored = MakeAccount();
    const Account& me = players[20];  // best 210
    std::set<std::string> seen;
    for (int round = 0; round < 5; ++round) {
        CPacketGameReqChallenger request(me.friendId);
        auto response = Ask<CPacketGameResChallenger>(request);
        ASSERT_EQ(response.GetResInfoCount(), 5);
        for (int i = 0; i < 5; ++i) {
            const auto& c = response.GetResInfo(i);
            EXPECT_NE(c.friendID, me.friendId);
            EXPECT_NE(c.friendID, unscored.friendId);
            // Without the player's own 210, the ten nearest are 160 to 200 and 220 to 260, hence
            // at most 50 away.
            EXPECT_LE(std::abs(c.score - 210), 50) << c.score;  // from the ten nearest
            seen.insert(c.friendID);
        }
    }
    // One answer holds five opponents, so more than five distinct IDs means that at least two
    // answers differed.
    EXPECT_GT(seen.size(), 5u);  // repeated requests bring different opponents

    CPacketGameReqChallenger beginner(unscored.friendId);
    auto low = Ask<CPacketGameResChallenger>(beginner);
    ASSERT_EQ(low.GetResInfoCount(), 5);
    // The asker's best counts as 0, so the ten nearest scores are 10 to 100.
    for (int i = 0; i < 5; ++i) EXPECT_LE(low.GetResInfo(i).score, 100);
}

TEST_F(ServiceTest, IconTapsAreLoggedWithTime) {
    CPacketSystemSendAppIconClick tap(3, 12, 1);
    EXPECT_EQ(Send(tap).kind, Reply::kNone);
    EXPECT_EQ(m_store->GetIconTapCount(), 1);
}

// Unlike out-of-range values, which are ignored with kNone, a payload that cannot be parsed or is
// no client request must give kClose.
TEST_F(ServiceTest, PacketsThatAreNotRequestsCloseTheConnection) {
    const std::vector<std::vector<uint8_t>> kPayloads = {
        {0, 0, 0, 1},                              // shorter than the header
        {0, 0, 0, 1, 0, 0, 0, 4},                  // make account without its OS type
        {0, 0, 0, 3, 0, 0, 0, 2, 'a', 'b'},        // string without its terminator
        {0, 0, 0, 9, 0, 0, 0, 9},                  // unknown kind
        {0, 0, 0, 1, 0, 0, 0, 5, 'a', 0, 'b', 0},  // a server packet sent by a client
        {0, 0, 0, 1, 0, 0, 0, 1},                  // connection accepted from a client
    };
    // These bytes go straight to Handle, since Send can only pass on what a packet class builds.
    for (const auto& p : kPayloads) {
        EXPECT_EQ(m_service->Handle(p.data(), p.size(), "test").kind, Reply::kClose);
    }
}

}  // namespace
