// The SQLite store on real files: accounts and their conflicts, best scores, dense ranks with
// ties, the neighbourhood of a player, what survives closing and reopening the file, the
// ranking it keeps in memory against one computed from the file by SQL; and the identity
// helpers, the rank index and the in-memory ranking it relies on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

#include "server/GameService.h"
#include "server/PlayerIds.h"
#include "server/RankIndex.h"
#include "server/RankedPlayers.h"
#include "server/ServerTestSupport.h"
#include "server/SqliteServerStore.h"

using server::AccountKey;
using server::PlayerRecord;
using server::ServerStore;
using server::SqliteServerStore;
using server_test::TempFolder;

namespace {

// The same n gives the same key on each call, so a test can name an account again, even after a
// reopen, without keeping the key.
AccountKey Key(int n) {
    return server::HashAccountId("account-" + std::to_string(n));
}
// These IDs are made to be read in a failure message. The store takes them as they are, although
// F1 or F10 hold digits that CanonicalFriendId refuses.
std::string Fid(int n) {
    return "F" + std::to_string(n);
}

// Each test gets a fresh folder and so an empty database file. Tests reach the store only through
// m_store, which Reopen replaces, so a reference to the old store must not be kept across that
// call.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { Reopen(); }
    void Reopen() {
        // The old store must close before the file is opened again. Without this line, Open would
        // run while the first store still held the file, and what the test read back would not
        // come from a clean restart.
        m_store.reset();
        std::string error;
        m_store = SqliteServerStore::Open(m_dir / "players.sqlite3", error);
        // The assertion returns from Reopen only. When SetUp made the call, GoogleTest sees the
        // fatal failure and skips the test body, so no test starts on a null store.
        ASSERT_TRUE(m_store) << error;
    }
    // Player n with friend ID "Fn"; score 0 = none.
    void AddPlayer(int n, int score, const std::string& nickname = "") {
        // Each n can be added once per file, since a second insert would answer kAccountTaken.
        ASSERT_EQ(m_store->InsertAccount(Key(n), Fid(n), 1, 0), ServerStore::InsertResult::kOk);
        if (!nickname.empty()) {
            ASSERT_TRUE(m_store->SetAvatar(Key(n), nickname, n % 105));
        }
        // Players with equal scores rank in the order they reached them, so the order of AddPlayer
        // calls decides the order of ties in the tests below.
        if (score > 0) {
            ASSERT_TRUE(m_store->SubmitScore(Key(n), score));
        }
    }
    // Keeps the order of the rows, so one comparison checks both who is listed and in which place.
    static std::vector<std::string> Ids(const std::vector<PlayerRecord>& list) {
        std::vector<std::string> ids;
        for (const auto& p : list) ids.push_back(p.friendId);
        return ids;
    }

    // Declared before m_store so that it is destroyed after it: the store closes its file first,
    // then the folder is removed.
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
    // SQLite reads a file's header on first use, not when the handle is opened, so Open has to
    // touch the content to notice junk. The caller gets a null store and a reason in error.
    EXPECT_FALSE(SqliteServerStore::Open(junk, error));
    EXPECT_FALSE(error.empty());
}

TEST_F(StoreTest, AccountConflictsAreToldApart) {
    EXPECT_EQ(m_store->InsertAccount(Key(1), "AAAA", 1, 0), ServerStore::InsertResult::kOk);
    // The account is new and only the friend ID collides; the next line turns this round. The two
    // answers must differ, because a caller can retry a taken friend ID with another one, but not
    // a taken account.
    EXPECT_EQ(m_store->InsertAccount(Key(2), "AAAA", 1, 0), ServerStore::InsertResult::kFriendIdTaken);
    EXPECT_EQ(m_store->InsertAccount(Key(1), "BBBB", 1, 0), ServerStore::InsertResult::kAccountTaken);
    // This works only if both refused inserts left nothing behind: account 2 and the ID BBBB must
    // still be free.
    EXPECT_EQ(m_store->InsertAccount(Key(2), "BBBB", 1, 0), ServerStore::InsertResult::kOk);
}

TEST_F(StoreTest, KeepsTheBestScoreAndOnlyForKnownAccounts) {
    AddPlayer(1, 0, "Ann");
    EXPECT_FALSE(m_store->SubmitScore(Key(99), 10));
    EXPECT_FALSE(m_store->SetAvatar(Key(99), "Zed", 3));
    // The last score, 20, is below the best of 90 and still returns true: the result says that the
    // account is known, not that the score was raised.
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
    // Player 3 reaches 500 after player 2, so F3 is listed behind F2 although both have rank 1.
    // The next distinct score, 300, gets rank 2 and not 3, because ranks count distinct scores and
    // not players.
    AddPlayer(2, 500);
    AddPlayer(3, 500);
    AddPlayer(4, 200);
    AddPlayer(5, 0);
    auto top = m_store->TopPlayers(10);
    EXPECT_EQ(Ids(top), (std::vector<std::string>{"F2", "F3", "F1", "F4"}));
    std::vector<int> ranks;
    for (const auto& p : top) ranks.push_back(p.rank);
    EXPECT_EQ(ranks, (std::vector<int>{1, 1, 2, 3}));
    // Rank 0 stands for "not ranked"; the player is still found by friend ID.
    EXPECT_EQ(m_store->FindByFriendId("F5")->rank, 0);

    // Raising a score moves the rank of everyone else (and the top rows kept between requests).
    EXPECT_EQ(Ids(m_store->TopPlayers(2)), (std::vector<std::string>{"F2", "F3"}));
    // Player 4 goes from 200 to 600. The two 500s fall to rank 2 and push F3 out of the top two,
    // and player 1 with 300 falls from rank 2 to 3, as 600 and 500 are now above it.
    ASSERT_TRUE(m_store->SubmitScore(Key(4), 600));
    EXPECT_EQ(Ids(m_store->TopPlayers(2)), (std::vector<std::string>{"F4", "F2"}));
    EXPECT_EQ(m_store->FindByFriendId("F1")->rank, 3);
    // No score changes here, so rows kept from the last TopPlayers call must also follow a change
    // of name.
    ASSERT_TRUE(m_store->SetAvatar(Key(4), "Dee", 9));
    EXPECT_EQ(m_store->TopPlayers(2)[0].nickname, "Dee");
}

TEST_F(StoreTest, NeighbourhoodFollowsTheRankingOrderAroundThePlayer) {
    // Scores 100..1000; player 11 ties with player 5 (500) but reached it later.
    for (int n = 1; n <= 10; ++n) AddPlayer(n, n * 100);
    AddPlayer(11, 500);
    AddPlayer(12, 0);
    // Both lists start next to the player and move away: 600, 700, 800 upwards, then the later
    // 500, 400 and 300 downwards.
    auto around = m_store->PlayersAround(Key(5), 3, 3);
    ASSERT_TRUE(around.self);
    EXPECT_EQ(around.self->friendId, "F5");
    EXPECT_EQ(Ids(around.better), (std::vector<std::string>{"F6", "F7", "F8"}));
    EXPECT_EQ(Ids(around.worse), (std::vector<std::string>{"F11", "F4", "F3"}));
    // F11 stands behind F5 in the order but shares its rank, so a place in the list can't be
    // derived from the rank alone.
    EXPECT_EQ(around.worse[0].rank, around.self->rank);

    // Player 10 has the highest score, so asking for three better players yields none rather than
    // an error.
    auto top = m_store->PlayersAround(Key(10), 3, 2);
    EXPECT_TRUE(top.better.empty());
    EXPECT_EQ(Ids(top.worse), (std::vector<std::string>{"F9", "F8"}));

    EXPECT_FALSE(m_store->PlayersAround(Key(12), 3, 3).self);  // no score
    EXPECT_FALSE(m_store->PlayersAround(Key(77), 3, 3).self);  // unknown
}

TEST_F(StoreTest, NearestByScoreSkipsTheExcludedPlayerAndUnscoredOnes) {
    for (int n = 1; n <= 6; ++n) AddPlayer(n, n * 10);
    AddPlayer(7, 0);
    std::vector<PlayerRecord> above, below;
    // F3 has exactly the score asked for, 30, and is left out by its ID. The two nearest on each
    // side are 40 and 50 above, 20 and 10 below, nearest first.
    m_store->NearestByScore(30, "F3", 2, above, below);
    EXPECT_EQ(Ids(above), (std::vector<std::string>{"F4", "F5"}));
    EXPECT_EQ(Ids(below), (std::vector<std::string>{"F2", "F1"}));
    // Emptied so that the sizes checked below count the rows of the second call alone.
    above.clear();
    below.clear();
    // With score 0 and nobody excluded, the six scored players are all above. Player 7, whose
    // score is 0, must turn up in neither list.
    m_store->NearestByScore(0, "", 10, above, below);
    EXPECT_EQ(above.size(), 6u);
    EXPECT_TRUE(below.empty());
}

TEST_F(StoreTest, EverythingSurvivesReopeningTheFile) {
    AddPlayer(1, 700, "Ann");
    AddPlayer(2, 700, "Bob");  // tie: Ann first
    AddPlayer(3, 100, "Cy");
    ASSERT_TRUE(m_store->LogIconTap(1700000000, 2, 5, 1));
    Reopen();
    EXPECT_EQ(m_store->GetIconTapCount(), 1);
    auto top = m_store->TopPlayers(3);
    EXPECT_EQ(Ids(top), (std::vector<std::string>{"F1", "F2", "F3"}));
    EXPECT_EQ(top[1].nickname, "Bob");
    // The two 700s share rank 1, so the 100 has rank 2.
    EXPECT_EQ(top[2].rank, 2);
    // A score reached after the restart still ranks behind an equal one reached before it.
    AddPlayer(4, 100);
    // Player 4 ties with player 3 at 100. The order given to new scores must go on from what the
    // file holds; if it started afresh on opening, F4 could land in front of F3.
    EXPECT_EQ(Ids(m_store->PlayersAround(Key(3), 0, 1).worse), (std::vector<std::string>{"F4"}));
    EXPECT_EQ(m_store->InsertAccount(Key(1), "NEW", 1, 0), ServerStore::InsertResult::kAccountTaken);
}

TEST_F(StoreTest, KeepsNoAccountIdInTheClear) {
    const std::string accountId = server::NewAccountId();
    ASSERT_EQ(m_store->InsertAccount(server::HashAccountId(accountId), "ABCD", 1, 0),
              ServerStore::InsertResult::kOk);
    // The store is closed first so that its writes are on file. SQLite normally folds the log into
    // the database and deletes it on the last close, which is why a file that can't be opened is
    // skipped below.
    m_store.reset();
    // The file and its write-ahead log hold only the hash.
    for (const char* suffix : {"", "-wal"}) {
        FILE* f = std::fopen((m_dir / ("players.sqlite3" + std::string(suffix))).c_str(), "rb");
        if (!f) continue;
        std::string bytes;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
        std::fclose(f);
        EXPECT_EQ(bytes.find(accountId), std::string::npos) << suffix;
        // The friend ID is stored as plain text. Finding it shows that the search reads the bytes
        // where the rows are, so that not finding the account ID means something.
        EXPECT_NE(bytes.find("ABCD"), std::string::npos) << suffix;
    }
}

TEST_F(StoreTest, SeedingIsAllOrNothing) {
    std::vector<server::SeedPlayer> seeds;
    // Scores run from 1 to 1000 without ties, so F999 is first and F0, with score 1, has 999
    // distinct scores above it and rank 1000.
    for (int n = 0; n < 1000; ++n) seeds.push_back({Key(n), Fid(n), "p" + std::to_string(n), n % 105, n + 1});
    ASSERT_TRUE(m_store->SeedPlayers(seeds));
    EXPECT_EQ(m_store->TopPlayers(1)[0].friendId, "F999");
    EXPECT_EQ(m_store->FindByFriendId("F0")->rank, 1000);

    // The first entry is valid on its own and only the second collides, with the friend ID F3.
    // FRESH being absent afterwards shows that a late clash also undoes the rows before it.
    std::vector<server::SeedPlayer> clash = {{Key(5000), "FRESH", "", 0, 5}, {Key(5001), "F3", "", 0, 5}};
    EXPECT_FALSE(m_store->SeedPlayers(clash));
    EXPECT_FALSE(m_store->FindByFriendId("FRESH"));
    EXPECT_EQ(m_store->FindByFriendId("F0")->rank, 1000);
}

// The descriptor this process holds read-only on path (the store's own handle on its log, which
// SQLite opens read-write), or -1.
int ReadOnlyDescriptorOf(const std::string& path) {
    // Linux lists each open descriptor here as a symbolic link, named by its number and pointing
    // to the file.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // The overload with an error code doesn't throw, so an entry that can't be read is passed
        // over instead of ending the test.
        const auto target = std::filesystem::read_symlink(entry.path(), ec);
        if (ec || target != path) continue;
        const int fd = std::stoi(entry.path().filename().string());
        const int flags = fcntl(fd, F_GETFL);
        // F_GETFL returns the access mode mixed with other flags, and O_RDONLY is 0, so it can
        // only be told after masking with O_ACCMODE.
        if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) return fd;
    }
    return -1;
}

// A failed sync of the log leaves the file in doubt (the kernel may have dropped the pages it
// could not write, and tells of it only once): from then on every write is refused and every
// sync fails, even once the disk syncs again, so no later write is acknowledged on top of data
// that may be gone. Reads go on.
TEST_F(StoreTest, AfterAFailedSyncWritesAreRefusedAndReadsGoOn) {
    AddPlayer(1, 100);
    // From here on writes gather in a batch: Commit ends the batch and Sync is the separate step
    // that puts the log on disk, so the test can make that step alone fail.
    m_store->SetDeferredCommit(true);
    AddPlayer(2, 200);
    ASSERT_TRUE(m_store->Commit());
    ASSERT_TRUE(m_store->Sync());

    // The links under /proc/self/fd show resolved paths, and the temporary folder may be reached
    // through a symbolic link. The path is therefore resolved before it is compared, with "-wal"
    // added afterwards.
    const std::string wal = std::filesystem::canonical(m_dir / "players.sqlite3").string() + "-wal";
    const int walFd = ReadOnlyDescriptorOf(wal);
    ASSERT_GE(walFd, 0) << "no read-only descriptor on " << wal;
    // dup2 below closes what walFd refers to, so this copy keeps the log open until it is put
    // back.
    const int saved = dup(walFd);
    int broken[2];
    ASSERT_EQ(pipe(broken), 0);
    // The store keeps using the same descriptor number and can't see the swap. Its writes go
    // through SQLite's own descriptor, so Commit still works and only Sync meets the pipe.
    ASSERT_EQ(dup2(broken[0], walFd), walFd);  // fdatasync on a pipe fails (EINVAL)
    ASSERT_TRUE(m_store->SubmitScore(Key(1), 150));
    ASSERT_TRUE(m_store->Commit());
    EXPECT_FALSE(m_store->Sync());
    ASSERT_EQ(dup2(saved, walFd), walFd);  // the disk syncs again
    close(saved);
    close(broken[0]);
    close(broken[1]);

    // Taken before the two refused calls, so the check below counts just those: one score and one
    // account make lost + 2.
    const uint64_t lost = m_store->GetLostWrites();
    EXPECT_FALSE(m_store->SubmitScore(Key(2), 300));
    EXPECT_EQ(m_store->InsertAccount(Key(3), Fid(3), 1, 0), ServerStore::InsertResult::kFailed);
    EXPECT_EQ(m_store->GetLostWrites(), lost + 2);
    // The result is left unchecked on purpose of scope: only the answer of Sync matters here.
    m_store->Commit();
    EXPECT_FALSE(m_store->Sync()) << "a sync after a failed one must not vouch for the file";
    auto two = m_store->FindByFriendId(Fid(2));
    ASSERT_TRUE(two) << "reads go on";
    // The refused 300 must not show in reads either, so memory stays at the last accepted value.
    EXPECT_EQ(two->bestScore, 200);
    EXPECT_FALSE(m_store->FindByFriendId(Fid(3)));
}

TEST(RankIndex, MatchesCountingDistinctHigherScores) {
    server::RankIndex index;
    std::multiset<int> scores;
    // A fixed seed makes each run the same, so the step number in a failure message can be
    // reproduced.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(1, 50);  // small range: many ties
    for (int step = 0; step < 2000; ++step) {
        int s = pick(random);
        // Only every third step may remove, and only a score that is present, so Remove is not
        // called for one the index lacks.
        if (step % 3 == 2 && scores.count(s)) {
            index.Remove(s);
            // Erasing by iterator drops one copy. Erasing by value would drop every tie at once,
            // while the index removes a single player.
            scores.erase(scores.find(s));
        } else {
            index.Add(s);
            scores.insert(s);
        }
        // The probe need not be a score anyone holds. With 5, 5 and 9 in the index, 5 and 7 both
        // get rank 2, as 9 is the one distinct score above them.
        int probe = pick(random);
        std::set<int> higher;
        for (int v : scores)
            if (v > probe) higher.insert(v);
        ASSERT_EQ(index.DenseRank(probe), 1 + int(higher.size())) << "step " << step;
    }
    EXPECT_EQ(index.GetPlayerCount(), int64_t(scores.size()));
    // Scores outside 1 to kMaxScore have no rank and give 0; kMaxScore itself is still valid, as
    // the last check shows.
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
        // A new friend ID is already in canonical form, so what a player types matches it after
        // CanonicalFriendId.
        EXPECT_EQ(server::CanonicalFriendId(f), f);
        friends.insert(f);
    }
    // A set drops duplicates, so a size of 500 means that no ID came twice.
    EXPECT_EQ(accounts.size(), 500u);
    EXPECT_EQ(friends.size(), 500u);
}

TEST(PlayerIds, CanonicalFriendIdIgnoresCaseAndRefusesWhatCannotBeAnId) {
    struct Case {
        std::string typed;
        std::optional<std::string> canonical;
    };
    // The case with a zero byte gives its length explicitly, because a std::string built from the
    // bare literal would end after "AB" and hide the byte under test.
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
    // One character short of the length used in the line above.
    EXPECT_FALSE(server::IsWellFormedAccountId(std::string(31, 'a')));
}

TEST(GameService, NicknameRules) {
    struct Case {
        std::string nickname;
        bool valid;
    };
    // The limit counts characters, not bytes: eight of three bytes each pass with 24 bytes, while
    // nine fail. The extra "a" is a literal of its own because a hex escape takes in all hex
    // digits that follow, so "\x82a" would be read as one escape.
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

namespace {

// The ranking as SQL computes it from the closed file: the reference the store's memory must
// match after any history. Rows: friend ID, nickname, avatar, score, dense rank.
struct SqlRanking {
    explicit SqlRanking(const std::string& path) { EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK); }
    ~SqlRanking() { sqlite3_close(db); }
    // where and order are pasted into the SQL text, so they must be constants of the test. With an
    // account, a one-row table "me" holds that player's score and order for where to use. An
    // unknown account leaves "me" empty, and the join then gives no rows. Without an account,
    // where must not mention ?1 or me.
    std::vector<PlayerRecord> Query(const std::string& where, const std::string& order, int limit,
                                    const AccountKey* account) {
        const std::string sql =
            "SELECT friend_id, nickname, avatar_type, best_score,"
            " 1 + (SELECT COUNT(DISTINCT q.best_score) FROM players q WHERE q.best_score > p.best_score)"
            " FROM players p" +
            std::string(
                account
                    ? ", (SELECT best_score AS s, score_order AS o FROM players WHERE account_hash = ?1) me"
                    : "") +
            " WHERE p.best_score > 0 AND " + where + " ORDER BY " + order + " LIMIT " + std::to_string(limit);
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        // SQLITE_STATIC makes SQLite use the caller's bytes without copying them, so the key must
        // live until the statement is finalized.
        if (account) sqlite3_bind_blob(st, 1, account->data(), int(account->size()), SQLITE_STATIC);
        std::vector<PlayerRecord> out;
        while (sqlite3_step(st) == SQLITE_ROW) {
            PlayerRecord r;
            // SQLite's text pointer is valid only until the next step, so it is copied into the
            // record at once.
            r.friendId = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            r.nickname = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            r.avatarType = sqlite3_column_int(st, 2);
            r.bestScore = sqlite3_column_int(st, 3);
            r.rank = sqlite3_column_int(st, 4);
            out.push_back(r);
        }
        // Statements must be finalized before the destructor runs, since sqlite3_close refuses to
        // close a connection that still has some.
        sqlite3_finalize(st);
        return out;
    }
    sqlite3* db = nullptr;
};

void ExpectSameRows(const std::vector<PlayerRecord>& got, const std::vector<PlayerRecord>& want,
                    const std::string& what) {
    // A fatal check, because the loop below indexes want by the size of got.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].friendId, want[i].friendId) << what << " row " << i;
        EXPECT_EQ(got[i].nickname, want[i].nickname) << what << " row " << i;
        EXPECT_EQ(got[i].avatarType, want[i].avatarType) << what << " row " << i;
        EXPECT_EQ(got[i].bestScore, want[i].bestScore) << what << " row " << i;
        EXPECT_EQ(got[i].rank, want[i].rank) << what << " row " << i;
    }
}

}  // namespace

// Seeds, new accounts, first scores, raises over few distinct scores (ties everywhere) and avatar
// changes, some in group-commit batches: the ranking the store answers from memory, live and after
// reopening, is the one SQL finds in the file.
TEST_F(StoreTest, RankingInMemoryMatchesTheFileAfterAnyHistory) {
    // Every fourth seed has no score and the others repeat 1 to 9: n = 4 gives 0, n = 5 gives 6, n
    // = 14 gives 6 again. The history so starts with both ties and unranked players.
    std::vector<server::SeedPlayer> seeds;
    for (int n = 0; n < 40; ++n)
        seeds.push_back({Key(n), Fid(n), "s" + std::to_string(n), n % 7, n % 4 ? 1 + n % 9 : 0});
    ASSERT_TRUE(m_store->SeedPlayers(seeds));
    for (int n = 40; n < 90; ++n) AddPlayer(n, 0);
    std::mt19937 random(11);
    m_store->SetDeferredCommit(true);
    for (int op = 0; op < 600; ++op) {
        const int n = int(random() % 90);
        if (op % 13 == 0) {
            ASSERT_TRUE(m_store->SetAvatar(Key(n), "a" + std::to_string(op), op % 105));
        } else {
            // Many of these scores are below the player's best and must change neither the score
            // nor the place among ties.
            ASSERT_TRUE(m_store->SubmitScore(Key(n), 1 + int(random() % 12)));
        }
        // Commits follow operations 49, 99 and so on up to 599, the last one, so no batch is open
        // when deferring is switched off.
        if (op % 50 == 49) {
            ASSERT_TRUE(m_store->Commit());
        }
    }
    m_store->SetDeferredCommit(false);
    // The kinds of requests a ranking makes, with their edge counts: none, one, more than there are.
    const int kCounts[][2] = {{9, 9}, {0, 0}, {1, 0}, {0, 1}, {200, 200}};
    // Lists are compared by position, so the SQL side below must add its lists in the same order.
    // An unranked player adds an empty list instead of none, which keeps the later ones aligned.
    auto collect = [&] {
        std::vector<std::vector<PlayerRecord>> rows;
        rows.push_back(m_store->TopPlayers(3));
        rows.push_back(m_store->TopPlayers(200));
        for (int n = 0; n < 91; ++n) {  // 90: an unknown account
            for (const auto& c : kCounts) {
                auto around = m_store->PlayersAround(Key(n), c[0], c[1]);
                rows.push_back(around.self ? std::vector<PlayerRecord>{*around.self}
                                           : std::vector<PlayerRecord>{});
                rows.push_back(around.better);
                rows.push_back(around.worse);
            }
        }
        return rows;
    };
    const auto live = collect();
    // Closing the store before SQL reads the file puts the whole history in the file, and the live
    // answers are already copied into live.
    m_store.reset();
    {
        SqlRanking sql(m_dir / "players.sqlite3");
        std::vector<std::vector<PlayerRecord>> want;
        // The "1" is a condition that is true for each row, as Query puts it after an AND. Later
        // scores get a lower score_order, so descending order lists the earlier of two equal
        // scores first.
        want.push_back(sql.Query("1", "p.best_score DESC, p.score_order DESC", 3, nullptr));
        want.push_back(sql.Query("1", "p.best_score DESC, p.score_order DESC", 200, nullptr));
        for (int n = 0; n < 91; ++n) {
            const AccountKey key = Key(n);
            for (const auto& c : kCounts) {
                // Gives the player's own row, or nothing when the account is unknown or has no
                // score; in that case the two windows are expected to be empty too.
                want.push_back(sql.Query("p.account_hash = ?1", "p.best_score", 1, &key));
                const bool ranked = !want.back().empty();
                // SQL compares such pairs by score first and by order only when scores are equal:
                // (500, -3) is above (500, -7). Ascending order puts the nearest better player
                // first.
                want.push_back(ranked ? sql.Query("(p.best_score, p.score_order) > (me.s, me.o)",
                                                  "p.best_score, p.score_order", c[0], &key)
                                      : std::vector<PlayerRecord>{});
                want.push_back(ranked ? sql.Query("(p.best_score, p.score_order) < (me.s, me.o)",
                                                  "p.best_score DESC, p.score_order DESC", c[1], &key)
                                      : std::vector<PlayerRecord>{});
            }
        }
        ASSERT_EQ(live.size(), want.size());
        for (size_t i = 0; i < live.size(); ++i)
            ExpectSameRows(live[i], want[i], "live, list " + std::to_string(i));
    }
    Reopen();
    const auto reopened = collect();
    ASSERT_EQ(reopened.size(), live.size());
    // The live lists have just been matched with SQL, so equality with them ties the reopened
    // store to the file as well.
    for (size_t i = 0; i < live.size(); ++i)
        ExpectSameRows(reopened[i], live[i], "reopened, list " + std::to_string(i));
}

// The in-memory ranking on its own, against a sorted copy: placing, moving up, ties by order,
// and the window's edges (nothing asked, exactly what there is, more than there is).
TEST(RankedPlayers, FollowsTheRankingOrderAndItsEdges) {
    server::RankedPlayers ranked;
    struct Row {
        int n, score;
        int64_t order;
    };
    std::vector<Row> rows;
    // Sorts a full copy on each call, which is slow but plain enough to serve as the reference.
    auto reference = [&] {
        std::vector<Row> sorted = rows;
        std::sort(sorted.begin(), sorted.end(), [](const Row& a, const Row& b) {
            return a.score != b.score ? a.score > b.score : a.order > b.order;
        });
        return sorted;
    };
    EXPECT_EQ(ranked.Find(Key(1)), nullptr);
    std::vector<const server::RankedPlayers::Player*> top, better, worse;
    ranked.Top(3, top);
    EXPECT_TRUE(top.empty());
    ranked.Place(Key(0), 0, -1, Fid(0), "zero", 1);  // no score: not ranked
    EXPECT_EQ(ranked.Find(Key(0)), nullptr);
    ranked.SetAvatar(Key(0), "x", 2);  // unranked: nothing to change
    EXPECT_EQ(ranked.Size(), 0u);

    std::mt19937 random(5);
    // Order counts down, so of two equal scores the one placed later has the lower order and
    // stands behind.
    int64_t order = -1;
    for (int step = 0; step < 400; ++step) {
        const int n = 1 + int(random() % 30);
        auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.n == n; });
        // Each new score is 1 to 3 above the old one, so a known player only moves up; from 5 it
        // goes to 6, 7 or 8.
        const int score = (it == rows.end() ? 0 : it->score) + 1 + int(random() % 3);
        ranked.Place(Key(n), score, order, Fid(n), "p" + std::to_string(n), n % 7);
        if (it == rows.end())
            rows.push_back({n, score, order});
        else
            *it = {n, score, order};
        --order;
        // The full comparison runs on every 40th step, ten times in all.
        if (step % 40 != 39) continue;
        const auto sorted = reference();
        ASSERT_EQ(ranked.Size(), sorted.size());
        top.clear();
        ranked.Top(int(sorted.size()) + 1, top);
        ASSERT_EQ(top.size(), sorted.size());
        for (size_t i = 0; i < sorted.size(); ++i) {
            ASSERT_EQ(top[i]->friendId, Fid(sorted[i].n)) << "step " << step << " top " << i;
            const auto* self = ranked.Find(Key(sorted[i].n));
            ASSERT_TRUE(self);
            EXPECT_EQ(self->score, sorted[i].score);
            const int total = int(sorted.size());
            const int pos = int(i);
            // Besides none and one, pos asks for exactly the players above, pos + 1 for one more
            // than that, and total for more than either side has.
            for (const int want : {0, 1, pos, pos + 1, total}) {
                better.clear();
                worse.clear();
                ranked.Around(*self, want, want, better, worse);
                // There are pos players above and total - 1 - pos below. With 30 players, pos 2
                // and want 3, better gets 2 and worse gets 3.
                ASSERT_EQ(int(better.size()), std::min(want, pos));
                ASSERT_EQ(int(worse.size()), std::min(want, total - 1 - pos));
                for (size_t k = 0; k < better.size(); ++k)
                    EXPECT_EQ(better[k]->friendId, Fid(sorted[i - 1 - k].n));
                for (size_t k = 0; k < worse.size(); ++k)
                    EXPECT_EQ(worse[k]->friendId, Fid(sorted[i + 1 + k].n));
            }
        }
    }
    // A ranked player's avatar follows; its name stays what it was given first otherwise.
    ranked.SetAvatar(Key(rows[0].n), "renamed", 42);
    // For a player already ranked, Place takes over the score and order but leaves friend ID,
    // nickname and avatar alone; those two last ones change through SetAvatar.
    ranked.Place(Key(rows[0].n), rows[0].score + 1, order, "ignored", "ignored", 0);
    EXPECT_EQ(ranked.Find(Key(rows[0].n))->nickname, "renamed");
    EXPECT_EQ(ranked.Find(Key(rows[0].n))->avatarType, 42);
    EXPECT_EQ(ranked.Find(Key(rows[0].n))->friendId, Fid(rows[0].n));
    // A player that is not one of the table's finds no window (and reads nothing past it).
    const server::RankedPlayers::Player stranger = *ranked.Find(Key(rows[0].n));
    better.clear();
    worse.clear();
    // The stranger is a copy with the same fields as a ranked player, so equal content must not be
    // enough for Around to find a place in the table.
    ranked.Around(stranger, 5, 5, better, worse);
    EXPECT_TRUE(better.empty() && worse.empty());
    ranked.Clear();
    EXPECT_EQ(ranked.Size(), 0u);
    // Clear has to empty the lookup by account as well as the ordered table, so both are checked.
    EXPECT_EQ(ranked.Find(Key(rows[0].n)), nullptr);
}
