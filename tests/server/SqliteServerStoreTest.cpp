// The SQLite store on real files: accounts and their conflicts, best scores, dense ranks with
// ties, the neighbourhood of a player, what survives closing and reopening the file; and the
// identity helpers and the rank index it relies on.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <random>
#include <set>

#include "server/GameService.h"
#include "server/PlayerIds.h"
#include "server/RankIndex.h"
#include "server/ServerTestSupport.h"
#include "server/SqliteServerStore.h"

using server::AccountKey;
using server::PlayerRecord;
using server::ServerStore;
using server::SqliteServerStore;
using server_test::TempFolder;

namespace {

// Hashing a fixed text gives the same key for the same n on each call, so a test can name a player
// by number alone and find the account again, even after the file was closed and reopened.
AccountKey Key(int n) {
    return server::HashAccountId("account-" + std::to_string(n));
}
// These short IDs may hold 0 and 1, which CanonicalFriendId refuses. The store takes friend IDs as
// given, so that check has to happen before a typed ID reaches it.
std::string Fid(int n) {
    return "F" + std::to_string(n);
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { Reopen(); }
    // A failed open is fatal to the test when it happens in SetUp: gtest then skips the test body,
    // so no test starts with a null store.
    void Reopen() {
        // The old store goes first, so the new one has only the file to read from and two stores
        // never hold it at once.
        m_store.reset();
        std::string error;
        m_store = SqliteServerStore::Open(m_dir / "players.sqlite3", error);
        ASSERT_TRUE(m_store) << error;
    }
    // Player n with friend ID "Fn"; score 0 = none.
    void AddPlayer(int n, int score, const std::string& nickname = "") {
        // Account, avatar and score go in this order because the store refuses an avatar or a
        // score for an unknown account. Among equal scores the order of the AddPlayer calls
        // decides who ranks first.
        ASSERT_EQ(m_store->InsertAccount(Key(n), Fid(n), 1, 0), ServerStore::InsertResult::kOk);
        if (!nickname.empty()) {
            ASSERT_TRUE(m_store->SetAvatar(Key(n), nickname, n % 105));
        }
        if (score > 0) {
            ASSERT_TRUE(m_store->SubmitScore(Key(n), score));
        }
    }
    // Keeps the order of the list, so one comparison checks both who is in it and how they are
    // sorted.
    static std::vector<std::string> Ids(const std::vector<PlayerRecord>& list) {
        std::vector<std::string> ids;
        for (const auto& p : list) ids.push_back(p.friendId);
        return ids;
    }

    // Declared before m_store, so it is destroyed after it: the database is closed before its
    // folder is removed.
    TempFolder m_dir;
    std::unique_ptr<SqliteServerStore> m_store;
};

TEST_F(StoreTest, OpensInWalModeAndRefusesAFileThatIsNotADatabase) {
    EXPECT_EQ(m_store->GetJournalMode(), "wal");
    const std::string junk = m_dir / "junk.sqlite3";
    FILE* f = std::fopen(junk.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs("this is not a database, just text that is long enough to have a header page\n", f);
    std::fclose(f);
    std::string error;
    // A refused file shows as a null store plus a text in error, not as an exception.
    EXPECT_FALSE(SqliteServerStore::Open(junk, error));
    EXPECT_FALSE(error.empty());
}

TEST_F(StoreTest, AccountConflictsAreToldApart) {
    EXPECT_EQ(m_store->InsertAccount(Key(1), "AAAA", 1, 0), ServerStore::InsertResult::kOk);
    EXPECT_EQ(m_store->InsertAccount(Key(2), "AAAA", 1, 0), ServerStore::InsertResult::kFriendIdTaken);
    EXPECT_EQ(m_store->InsertAccount(Key(1), "BBBB", 1, 0), ServerStore::InsertResult::kAccountTaken);
    // Key 2 and "BBBB" were each part of a refused insert above. That both are still free shows
    // that a refused insert leaves nothing behind.
    EXPECT_EQ(m_store->InsertAccount(Key(2), "BBBB", 1, 0), ServerStore::InsertResult::kOk);
}

TEST_F(StoreTest, KeepsTheBestScoreAndOnlyForKnownAccounts) {
    AddPlayer(1, 0, "Ann");
    EXPECT_FALSE(m_store->SubmitScore(Key(99), 10));
    EXPECT_FALSE(m_store->SetAvatar(Key(99), "Zed", 3));
    // 20 comes after 90 and still returns true: the result says that the account is known, not
    // that the best score rose.
    for (int score : {40, 90, 20}) EXPECT_TRUE(m_store->SubmitScore(Key(1), score));
    auto p = m_store->FindByFriendId(Fid(1));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->bestScore, 90);
    EXPECT_EQ(p->nickname, "Ann");
    EXPECT_EQ(p->rank, 1);
    EXPECT_FALSE(m_store->FindByFriendId("NOPE"));
}

TEST_F(StoreTest, RanksAreDenseTiesShareARankAndUnscoredPlayersAreNotRanked) {
    // Score 500 twice (player 2 first), 300, then 200; player 5 has no score.
    AddPlayer(1, 300);
    AddPlayer(2, 500);
    AddPlayer(3, 500);
    AddPlayer(4, 200);
    AddPlayer(5, 0);
    // Ten are asked for but four come back, since player 5 has no score. The ranks run 1, 1, 2, 3:
    // the tie at 500 uses up one rank, so 300 is second and not third.
    auto top = m_store->TopPlayers(10);
    EXPECT_EQ(Ids(top), (std::vector<std::string>{"F2", "F3", "F1", "F4"}));
    std::vector<int> ranks;
    for (const auto& p : top) ranks.push_back(p.rank);
    EXPECT_EQ(ranks, (std::vector<int>{1, 1, 2, 3}));
    // Rank 0 marks a player without a score; real ranks start at 1.
    EXPECT_EQ(m_store->FindByFriendId("F5")->rank, 0);

    // Raising a score moves the rank of everyone else (and the top rows kept between requests).
    EXPECT_EQ(Ids(m_store->TopPlayers(2)), (std::vector<std::string>{"F2", "F3"}));
    // With 600 on top the distinct scores are 600, 500 and 300, which moves player 1 from rank 2
    // to 3.
    ASSERT_TRUE(m_store->SubmitScore(Key(4), 600));
    EXPECT_EQ(Ids(m_store->TopPlayers(2)), (std::vector<std::string>{"F4", "F2"}));
    EXPECT_EQ(m_store->FindByFriendId("F1")->rank, 3);
    // No score changes here, yet the new nickname must show in top rows that were read just
    // before.
    ASSERT_TRUE(m_store->SetAvatar(Key(4), "Dee", 9));
    EXPECT_EQ(m_store->TopPlayers(2)[0].nickname, "Dee");
}

TEST_F(StoreTest, NeighbourhoodFollowsTheRankingOrderAroundThePlayer) {
    // Scores 100..1000; player 11 ties with player 5 (500) but reached it later.
    for (int n = 1; n <= 10; ++n) AddPlayer(n, n * 100);
    AddPlayer(11, 500);
    AddPlayer(12, 0);
    auto around = m_store->PlayersAround(Key(5), 3, 3);
    ASSERT_TRUE(around.self);
    EXPECT_EQ(around.self->friendId, "F5");
    // Both lists run outwards from the player, nearest first: 600, 700, 800 on this side and 500,
    // 400, 300 on the other. The player is in neither.
    EXPECT_EQ(Ids(around.better), (std::vector<std::string>{"F6", "F7", "F8"}));
    EXPECT_EQ(Ids(around.worse), (std::vector<std::string>{"F11", "F4", "F3"}));
    // An equal score reached later is listed as worse but shares the rank.
    EXPECT_EQ(around.worse[0].rank, around.self->rank);

    auto top = m_store->PlayersAround(Key(10), 3, 2);
    // A side that runs out stays short; the places are not given to the other side.
    EXPECT_TRUE(top.better.empty());
    EXPECT_EQ(Ids(top.worse), (std::vector<std::string>{"F9", "F8"}));

    EXPECT_FALSE(m_store->PlayersAround(Key(12), 3, 3).self);  // no score
    EXPECT_FALSE(m_store->PlayersAround(Key(77), 3, 3).self);  // unknown
}

TEST_F(StoreTest, NearestByScoreSkipsTheExcludedPlayerAndUnscoredOnes) {
    for (int n = 1; n <= 6; ++n) AddPlayer(n, n * 10);
    AddPlayer(7, 0);
    std::vector<PlayerRecord> above, below;
    // Player 3 holds exactly 30 and is left out by friend ID. The others come nearest first: 40,
    // 50 above and 20, 10 below.
    m_store->NearestByScore(30, "F3", 2, above, below);
    EXPECT_EQ(Ids(above), (std::vector<std::string>{"F4", "F5"}));
    EXPECT_EQ(Ids(below), (std::vector<std::string>{"F2", "F1"}));
    above.clear();
    below.clear();
    // All six scored players lie above 0, so a limit of 10 returns just those six, and player 7 is
    // in neither list.
    m_store->NearestByScore(0, "", 10, above, below);
    EXPECT_EQ(above.size(), 6u);
    EXPECT_TRUE(below.empty());
}

TEST_F(StoreTest, EverythingSurvivesReopeningTheFile) {
    AddPlayer(1, 700, "Ann");
    AddPlayer(2, 700, "Bob");  // tie: Ann first
    AddPlayer(3, 100, "Cy");
    ASSERT_TRUE(m_store->LogIconTap(1700000000, 2, 5, 1));
    // Nothing is flushed by hand: whatever the new store shows had reached the file by the time
    // the old one was destroyed.
    Reopen();
    EXPECT_EQ(m_store->GetIconTapCount(), 1);
    auto top = m_store->TopPlayers(3);
    EXPECT_EQ(Ids(top), (std::vector<std::string>{"F1", "F2", "F3"}));
    EXPECT_EQ(top[1].nickname, "Bob");
    EXPECT_EQ(top[2].rank, 2);
    // A score reached after the restart still ranks behind an equal one reached before it.
    AddPlayer(4, 100);
    // Asks for no better players and one worse, which singles out the neighbour right behind
    // player 3.
    EXPECT_EQ(Ids(m_store->PlayersAround(Key(3), 0, 1).worse), (std::vector<std::string>{"F4"}));
    EXPECT_EQ(m_store->InsertAccount(Key(1), "NEW", 1, 0), ServerStore::InsertResult::kAccountTaken);
}

TEST_F(StoreTest, KeepsNoAccountIdInTheClear) {
    const std::string accountId = server::NewAccountId();
    ASSERT_EQ(m_store->InsertAccount(server::HashAccountId(accountId), "ABCD", 1, 0),
              ServerStore::InsertResult::kOk);
    // Closing the store first means its writes are in the files before they are searched.
    m_store.reset();
    // The file and its write-ahead log hold only the hash.
    for (const char* suffix : {"", "-wal"}) {
        FILE* f = std::fopen((m_dir / ("players.sqlite3" + std::string(suffix))).c_str(), "rb");
        // SQLite normally deletes the log when the last connection closes, so a missing file is no
        // failure.
        if (!f) continue;
        std::string bytes;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
        std::fclose(f);
        EXPECT_EQ(bytes.find(accountId), std::string::npos) << suffix;
        // The friend ID is stored as plain text. Finding it proves that the account's row is in
        // the bytes searched, so the check above cannot pass on an empty file.
        EXPECT_NE(bytes.find("ABCD"), std::string::npos) << suffix;
    }
}

TEST_F(StoreTest, SeedingIsAllOrNothing) {
    std::vector<server::SeedPlayer> seeds;
    // Player n scores n + 1, so all 1000 scores differ: F999 leads with 1000 and F0, with 1, has
    // rank 1000.
    for (int n = 0; n < 1000; ++n) seeds.push_back({Key(n), Fid(n), "p" + std::to_string(n), n % 105, n + 1});
    ASSERT_TRUE(m_store->SeedPlayers(seeds));
    EXPECT_EQ(m_store->TopPlayers(1)[0].friendId, "F999");
    EXPECT_EQ(m_store->FindByFriendId("F0")->rank, 1000);

    // The first row is valid by itself and only the second clashes, on F3. Finding FRESH
    // afterwards would mean that rows before the clash were kept.
    std::vector<server::SeedPlayer> clash = {{Key(5000), "FRESH", "", 0, 5}, {Key(5001), "F3", "", 0, 5}};
    EXPECT_FALSE(m_store->SeedPlayers(clash));
    EXPECT_FALSE(m_store->FindByFriendId("FRESH"));
    EXPECT_EQ(m_store->FindByFriendId("F0")->rank, 1000);
}

// Runs the index beside a plain multiset and compares the two after each step, with ranks counted
// the slow way.
TEST(RankIndex, MatchesCountingDistinctHigherScores) {
    server::RankIndex index;
    std::multiset<int> scores;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(1, 50);  // small range: many ties
    for (int step = 0; step < 2000; ++step) {
        int s = pick(random);
        // Every third step removes, but only a score that is present; otherwise it adds, so Remove
        // is never asked for a score nobody holds.
        if (step % 3 == 2 && scores.count(s)) {
            index.Remove(s);
            // Erasing by iterator drops one copy. Erasing by value would drop all equal scores and
            // leave the multiset out of step with the index.
            scores.erase(scores.find(s));
        } else {
            index.Add(s);
            scores.insert(s);
        }
        int probe = pick(random);
        std::set<int> higher;
        for (int v : scores)
            if (v > probe) higher.insert(v);
        // The probe need not be a held score. With 50, 50 and 40 held, a probe of 30 has two
        // distinct higher scores and so rank 3.
        ASSERT_EQ(index.DenseRank(probe), 1 + int(higher.size())) << "step " << step;
    }
    EXPECT_EQ(index.GetPlayerCount(), int64_t(scores.size()));
    // Scores outside 1 to kMaxScore get rank 0, while kMaxScore itself still counts as valid.
    EXPECT_EQ(index.DenseRank(0), 0);
    EXPECT_EQ(index.DenseRank(server::RankIndex::kMaxScore + 1), 0);
    index.Add(server::RankIndex::kMaxScore);
    EXPECT_EQ(index.DenseRank(server::RankIndex::kMaxScore), 1);
}

TEST(PlayerIds, NewIdsHaveTheirFormAndDoNotRepeat) {
    std::set<std::string> accounts, friends;
    for (int i = 0; i < 500; ++i) {
        std::string a = server::NewAccountId();
        EXPECT_TRUE(server::IsWellFormedAccountId(a)) << a;
        accounts.insert(a);
        std::string f = server::NewFriendId();
        ASSERT_EQ(f.size(), server::kFriendIdLength);
        // A new ID is already in canonical form, so it comes through the check for typed IDs
        // unchanged.
        EXPECT_EQ(server::CanonicalFriendId(f), f);
        friends.insert(f);
    }
    // A set drops duplicates, so a full count means that no ID came twice.
    EXPECT_EQ(accounts.size(), 500u);
    EXPECT_EQ(friends.size(), 500u);
}

TEST(PlayerIds, CanonicalFriendIdIgnoresCaseAndRefusesWhatCannotBeAnId) {
    struct Case {
        std::string typed;
        std::optional<std::string> canonical;
    };
    // The case with a zero byte passes its length, because a plain literal would end there and
    // test only "AB".
    const Case kCases[] = {
        {"abcd2345", "ABCD2345"},
        {"Xy7Z", "XY7Z"},
        {"", std::nullopt},
        {"ABCDEFGHJK", "ABCDEFGHJK"},  // 10 characters: the longest the game lets a player type
        {"ABCDEFGHJKM", std::nullopt},
        {"AB0D", std::nullopt},  // 0, O, 1, I, L are not in the alphabet
        {"ABOD", std::nullopt},
        {"AB1D", std::nullopt},
        {"ABiD", std::nullopt},
        {"AB D", std::nullopt},
        {std::string("AB\0D", 4), std::nullopt},
        {"AB'--", std::nullopt},
    };
    for (const Case& c : kCases) EXPECT_EQ(server::CanonicalFriendId(c.typed), c.canonical) << c.typed;
    EXPECT_FALSE(server::IsWellFormedAccountId(std::string(32, 'A')));  // we issue lower case only
    EXPECT_FALSE(server::IsWellFormedAccountId(std::string(31, 'a')));
}

TEST(GameService, NicknameRules) {
    struct Case {
        std::string nickname;
        bool valid;
    };
    // The limit is eight characters, not bytes: 24 bytes of Japanese pass while nine digits fail.
    // The "a" in the nine-character case is a separate literal because it is a hex digit and would
    // otherwise be read as part of the \x82 before it.
    const Case kCases[] = {
        {"", true},
        {"Hanako", true},
        {"12345678", true},
        {"123456789", false},
        {"\xE3\x81\x9F\xE3\x82\x8D\xE3\x81\x86", true},  // three Japanese characters
        {"\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82",
         true},  // eight characters, 24 bytes
        {"\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82"
         "a",
         false},                  // nine characters
        {"ab\xE3\x81", false},    // cut-off sequence
        {"\xC0\xAF", false},      // overlong encoding
        {"\xED\xA0\x80", false},  // surrogate
        {"\xFF", false},
        {"tab\there", false},
        {"bell\x07", false},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(server::GameService::IsValidNickname(c.nickname), c.valid) << c.nickname;
}

}  // namespace
