// The PostgreSQL store on a throwaway cluster of its own (scripts/pg-throwaway): the same
// history gives the same ranks, neighbours and top rows as the embedded SQLite store (whose
// ranks come from an in-memory index, an independent implementation); the schema is created
// once and a newer one is refused; deferred writes reach other connections only at Commit; two
// servers on one database give the same rankings, whichever of them took the scores; a read right
// after an upload's close shows the upload, whichever loop serves it; and after the database is
// killed and restarted under writers every loop takes writes again, none acknowledged lost.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "net/CPacketAvatarReqInfo.h"
#include "net/CPacketAvatarResInfo.h"
#include "net/CPacketAvatarSetAvatarInfo.h"
#include "net/CPacketScoreReqRanking.h"
#include "net/CPacketScoreResRanking.h"
#include "net/CPacketScoreSendScore.h"
#include "net/CPacketSystemReqMakeAccount.h"
#include "net/CPacketSystemResMakeAccount.h"
#include "server/PgCluster.h"
#include "server/PgProxy.h"
#include "server/PostgresServerStore.h"
#include "server/ServerTestSupport.h"

using server_test::RawClient;

namespace {

// One cluster serves the whole run, because starting PostgreSQL is the slow part. The environment
// below fills this pointer before the first test and clears it after the last; in between, each
// PostgresTest case makes its own database in the cluster, so no case sees another's rows.
server_test::PgCluster* g_cluster = nullptr;

// A cluster that fails to start raises nothing here: the object exists but is not ready, and the
// fixture's SetUp turns that into a failure of each test, with the script's output as the message.
class ClusterEnvironment : public ::testing::Environment {
public:
    void SetUp() override { g_cluster = new server_test::PgCluster(); }
    void TearDown() override {
        delete g_cluster;
        g_cluster = nullptr;
    }
};
// The constant exists for its initializer, which registers the environment before main runs the
// tests. GoogleTest owns the object from then on, so nothing here may delete it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ClusterEnvironment);

class PostgresTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(g_cluster && g_cluster->IsReady()) << (g_cluster ? g_cluster->error() : "");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "t_" + std::string(info->name());
        for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        m_url = g_cluster->NewDatabase(name.substr(0, 60));
        ASSERT_FALSE(m_url.empty()) << g_cluster->error();
    }
    std::unique_ptr<server::PostgresServerStore> OpenPg() {
        std::string error;
        auto store = server::PostgresServerStore::Open(m_url, error);
        EXPECT_TRUE(store) << error;
        return store;
    }
    // Runs SQL on a connection of the test's own.
    bool Sql(const std::string& sql) {
        PGconn* conn = PQconnectdb(m_url.c_str());
        PGresult* r = PQexec(conn, sql.c_str());
        bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        if (!ok) ADD_FAILURE() << sql << ": " << PQresultErrorMessage(r);
        PQclear(r);
        PQfinish(conn);
        return ok;
    }

    // The cluster's socket folder, the host= of the test's URL.
    std::string SocketFolder() const {
        const size_t at = m_url.find("host=") + 5;
        return m_url.substr(at, m_url.find('&', at) - at);
    }
    // A score sent through the server gets the orderly close that means "stored", and is there.
    void ExpectScoreStored(int port, const std::string& account, const std::string& friendId, int score) {
        RawClient c(port);
        ASSERT_TRUE(c.ReadPayload());
        CPacketScoreSendScore packet(account, score);
        ASSERT_TRUE(c.SendPacket(packet));
        EXPECT_EQ(c.WaitEnd(), RawClient::End::kOrderly);
        auto store = OpenPg();
        ASSERT_TRUE(store);
        auto row = store->FindByFriendId(friendId);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->bestScore, score);
    }
    // A connection of the test's own holding the locks sql takes in an open transaction (the
    // caller rolls it back and finishes it), or null.
    PGconn* HoldLocks(const char* sql) {
        PGconn* conn = PQconnectdb(m_url.c_str());
        PQclear(PQexec(conn, "BEGIN"));
        PGresult* r = PQexec(conn, sql);
        const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
        if (!ok) ADD_FAILURE() << sql << ": " << PQresultErrorMessage(r);
        PQclear(r);
        if (ok) return conn;
        PQfinish(conn);
        return nullptr;
    }
    // Lock waits on the test's database give up after ms (for connections made from now on).
    bool SetLockTimeout(int ms) {
        return Sql("DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET lock_timeout = ''" +
                   std::to_string(ms) + "ms''', current_database()); END $$");
    }

    std::string m_url;
    server_test::TempFolder m_dir;
};

// Writes k as three base-31 digits between a fixed first letter and a fixed tail, eight characters
// in all. IDs are distinct for k from 0 to 29790; k = 61 uses alphabet positions 0, 1 and 30.
std::string Fid(int k) {
    return std::string("P") + server::kFriendIdAlphabet[k / (31 * 31) % 31] +
           server::kFriendIdAlphabet[k / 31 % 31] + server::kFriendIdAlphabet[k % 31] + "2222";
}

void ExpectSameRecords(const std::vector<server::PlayerRecord>& a, const std::vector<server::PlayerRecord>& b,
                       const std::string& what) {
    // The size check must be fatal, since the loop indexes both lists by a's size. It leaves only
    // this helper; the calling test goes on.
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].friendId, b[i].friendId) << what << " row " << i;
        EXPECT_EQ(a[i].bestScore, b[i].bestScore) << what << " row " << i;
        EXPECT_EQ(a[i].rank, b[i].rank) << what << " row " << i;
        EXPECT_EQ(a[i].nickname, b[i].nickname) << what << " row " << i;
    }
}

TEST_F(PostgresTest, SameHistoryGivesTheSameRanksAsTheEmbeddedStore) {
    std::string error;
    auto sqlite = server::SqliteServerStore::Open(m_dir / "ref.sqlite3", error);
    ASSERT_TRUE(sqlite) << error;
    auto pg = OpenPg();
    ASSERT_TRUE(pg);
    std::vector<server::ServerStore*> stores = {sqlite.get(), pg.get()};

    // 60 seeded players (some without a score), then 120 accounts and 500 random score raises
    // over few distinct scores, so ties and rank shifts abound, plus a score in every block.
    std::vector<server::SeedPlayer> seeds;
    for (int k = 0; k < 60; ++k)
        seeds.push_back({server::HashAccountId("seed" + std::to_string(k)), Fid(k), "s" + std::to_string(k),
                         k % 7, k % 5 == 0 ? 0 : 1 + (k * 37) % 40});
    for (auto* s : stores) ASSERT_TRUE(s->SeedPlayers(seeds));
    std::vector<server::AccountKey> accounts;
    for (const auto& s : seeds) accounts.push_back(s.account);
    for (int k = 60; k < 180; ++k) {
        auto key = server::HashAccountId("acct" + std::to_string(k));
        for (auto* s : stores)
            ASSERT_EQ(s->InsertAccount(key, Fid(k), 1, 1700000000), server::ServerStore::InsertResult::kOk);
        accounts.push_back(key);
    }
    // Conflicts are told apart.
    for (auto* s : stores) {
        EXPECT_EQ(s->InsertAccount(server::HashAccountId("new"), Fid(3), 1, 0),
                  server::ServerStore::InsertResult::kFriendIdTaken);
        EXPECT_EQ(s->InsertAccount(accounts[70], Fid(999), 1, 0),
                  server::ServerStore::InsertResult::kAccountTaken);
        EXPECT_FALSE(s->SubmitScore(server::HashAccountId("nobody"), 5));
    }
    std::mt19937 random(77);
    const int kBigScores[] = {999999, 500000, 123456, 1000, 999, 1};
    for (int op = 0; op < 500; ++op) {
        const auto& key = accounts[random() % accounts.size()];
        int score = op % 50 == 0 ? kBigScores[(op / 50) % 6] : 1 + int(random() % 60);
        for (auto* s : stores) ASSERT_TRUE(s->SubmitScore(key, score));
        if (op % 97 == 0) {
            for (auto* s : stores) s->SetAvatar(key, "av" + std::to_string(op), op % 100);
        }
    }

    ExpectSameRecords(sqlite->TopPlayers(3), pg->TopPlayers(3), "top");
    for (size_t i = 0; i < accounts.size(); ++i) {
        auto a = sqlite->PlayersAround(accounts[i], 9, 9);
        auto b = pg->PlayersAround(accounts[i], 9, 9);
        ASSERT_EQ(a.self.has_value(), b.self.has_value()) << i;
        if (!a.self) continue;
        ExpectSameRecords({*a.self}, {*b.self}, "self " + std::to_string(i));
        ExpectSameRecords(a.better, b.better, "better " + std::to_string(i));
        ExpectSameRecords(a.worse, b.worse, "worse " + std::to_string(i));
        EXPECT_EQ(pg->RankOfScore(a.self->bestScore), a.self->rank);
        auto fa = sqlite->FindByFriendId(a.self->friendId);
        auto fb = pg->FindByFriendId(a.self->friendId);
        ASSERT_TRUE(fa && fb);
        EXPECT_EQ(fa->rank, fb->rank);
        // A whole ranking answer read in one round trip gives the same rows.
        std::vector<server::PlayerRecord> top;
        auto c = pg->RankingView(accounts[i], 3, 9, 9, top);
        ExpectSameRecords(sqlite->TopPlayers(3), top, "ranking top " + std::to_string(i));
        ASSERT_TRUE(c.self);
        ExpectSameRecords({*a.self}, {*c.self}, "ranking self " + std::to_string(i));
        ExpectSameRecords(a.better, c.better, "ranking better " + std::to_string(i));
        ExpectSameRecords(a.worse, c.worse, "ranking worse " + std::to_string(i));
    }
    {
        // An unknown account still gets the top rows, and nothing around it.
        std::vector<server::PlayerRecord> top;
        auto c = pg->RankingView(server::HashAccountId("nobody"), 3, 9, 9, top);
        EXPECT_FALSE(c.self);
        EXPECT_TRUE(c.better.empty() && c.worse.empty());
        ExpectSameRecords(sqlite->TopPlayers(3), top, "ranking top, unknown account");
    }
    std::vector<server::PlayerRecord> aboveA, belowA, aboveB, belowB;
    sqlite->NearestByScore(30, Fid(61), 10, aboveA, belowA);
    pg->NearestByScore(30, Fid(61), 10, aboveB, belowB);
    ExpectSameRecords(aboveA, aboveB, "nearest above");
    ExpectSameRecords(belowA, belowB, "nearest below");
    EXPECT_EQ(pg->RankOfScore(0), 0);
    EXPECT_EQ(pg->RankOfScore(1000000), 0);
    for (auto* s : stores) EXPECT_TRUE(s->LogIconTap(1, 2, 3, 1));
    EXPECT_EQ(pg->GetIconTapCount(), 1);
}

// Seeding goes through COPY in chunks of about a megabyte: every field arrives as given (the
// characters COPY escapes included), in the embedded store's order; a clash leaves nothing behind
// and the connection takes the next seeding.
TEST_F(PostgresTest, SeedingCopiesEveryFieldInChunksAndIsAllOrNothing) {
    std::string error;
    auto sqlite = server::SqliteServerStore::Open(m_dir / "seed.sqlite3", error);
    ASSERT_TRUE(sqlite) << error;
    auto pg = OpenPg();
    ASSERT_TRUE(pg);
    const char* const kNicknames[] = {
        "plain",         "back\\slash",  "tab\there", "new\nline", "carriage\rreturn",
        "\\t not a tab", "ニックネーム", ""};
    std::vector<server::SeedPlayer> seeds;
    for (int k = 0; k < 25000; ++k)  // ~2.5 MB of COPY text: three chunks
        seeds.push_back({server::HashAccountId("seed" + std::to_string(k)), Fid(k),
                         kNicknames[k % 8] + std::to_string(k), k % 105,
                         k % 9 == 0 ? 0 : 1 + (k * 7919) % 3000});
    ASSERT_TRUE(sqlite->SeedPlayers(seeds));
    ASSERT_TRUE(pg->SeedPlayers(seeds));
    ExpectSameRecords(sqlite->TopPlayers(20), pg->TopPlayers(20), "top");
    for (int k = 0; k < 25000; k += 97) {
        SCOPED_TRACE(k);
        auto a = sqlite->FindByFriendId(Fid(k));
        auto b = pg->FindByFriendId(Fid(k));
        ASSERT_TRUE(a && b);
        EXPECT_EQ(b->nickname, seeds[size_t(k)].nickname);
        EXPECT_EQ(b->avatarType, seeds[size_t(k)].avatarType);
        EXPECT_EQ(b->bestScore, seeds[size_t(k)].bestScore);
        EXPECT_EQ(b->rank, a->rank);
        auto na = sqlite->PlayersAround(seeds[size_t(k)].account, 2, 2);
        auto nb = pg->PlayersAround(seeds[size_t(k)].account, 2, 2);
        ASSERT_EQ(na.self.has_value(), nb.self.has_value());
        ExpectSameRecords(na.better, nb.better, "better");
        ExpectSameRecords(na.worse, nb.worse, "worse");
    }

    const int rankBefore = pg->FindByFriendId(Fid(1))->rank;
    std::vector<server::SeedPlayer> clash = {{server::HashAccountId("fresh"), Fid(29000), "fresh", 0, 5000},
                                             {server::HashAccountId("again"), Fid(3), "again", 0, 5000}};
    EXPECT_FALSE(pg->SeedPlayers(clash));
    EXPECT_FALSE(pg->FindByFriendId(Fid(29000)));
    EXPECT_EQ(pg->FindByFriendId(Fid(1))->rank, rankBefore);
    std::vector<server::SeedPlayer> more = {{server::HashAccountId("later"), Fid(29001), "later", 1, 5000}};
    EXPECT_TRUE(pg->SeedPlayers(more));
    EXPECT_EQ(pg->FindByFriendId(Fid(29001))->rank, 1);
    EXPECT_EQ(pg->FindByFriendId(Fid(1))->rank, rankBefore + 1);
}

TEST_F(PostgresTest, SchemaIsCreatedOnceAndANewerSchemaIsRefused) {
    {
        auto first = OpenPg();
        ASSERT_TRUE(first);
        ASSERT_EQ(first->InsertAccount(server::HashAccountId("a"), "AAAA2222", 1, 0),
                  server::ServerStore::InsertResult::kOk);
    }
    {
        auto again = OpenPg();  // finds version 1 and keeps the data
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->FindByFriendId("AAAA2222"));
    }
    // Any version above the one the store knows would do; the row is changed behind the store's
    // back, after both stores above have closed.
    ASSERT_TRUE(Sql("UPDATE schema_version SET version = 99"));
    std::string error;
    EXPECT_FALSE(server::PostgresServerStore::Open(m_url, error));
    EXPECT_NE(error.find("newer"), std::string::npos) << error;

    EXPECT_FALSE(server::PostgresServerStore::Open("postgresql:///nosuchdb?host=/nonexistent", error));
    EXPECT_FALSE(error.empty());
}

TEST_F(PostgresTest, DeferredWritesReachOtherServersAtCommitAndAFailedBatchIsReported) {
    auto writer = OpenPg();
    auto reader = OpenPg();
    ASSERT_TRUE(writer && reader);
    writer->SetDeferredCommit(true);
    // Taken before the batch, so that the check below shows the write mark moving already at the
    // write, not first at Commit.
    const uint64_t before = writer->GetLastWrite();
    ASSERT_EQ(writer->InsertAccount(server::HashAccountId("d1"), "DDDD2222", 1, 0),
              server::ServerStore::InsertResult::kOk);
    ASSERT_TRUE(writer->SubmitScore(server::HashAccountId("d1"), 777));
    EXPECT_GT(writer->GetLastWrite(), before);
    EXPECT_TRUE(writer->FindByFriendId("DDDD2222"));   // its own batch
    EXPECT_FALSE(reader->FindByFriendId("DDDD2222"));  // not yet durable
    EXPECT_TRUE(writer->Commit());
    auto seen = reader->FindByFriendId("DDDD2222");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->bestScore, 777);
    EXPECT_EQ(seen->rank, 1);

    // The connection dies under an open batch: its writes are lost, Commit says so, and the
    // store reconnects for the next write.
    ASSERT_EQ(writer->InsertAccount(server::HashAccountId("d2"), "EEEE2222", 1, 0),
              server::ServerStore::InsertResult::kOk);
    // A session in this state has an open transaction and is waiting for its client, which fits
    // the writer's uncommitted batch. The pid condition spares the connection running the query.
    ASSERT_TRUE(
        Sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database()"
            " AND pid <> pg_backend_pid() AND state = 'idle in transaction'"));
    // This call is the first to meet the dead connection. Its tap must not be stored, which is why
    // the final count is 1 and not 2.
    EXPECT_FALSE(writer->LogIconTap(1, 1, 1, 1));
    EXPECT_FALSE(writer->Commit());
    EXPECT_FALSE(reader->FindByFriendId("EEEE2222"));
    EXPECT_TRUE(writer->LogIconTap(1, 1, 1, 1));  // reconnected
    EXPECT_TRUE(writer->Commit());
    EXPECT_EQ(reader->GetIconTapCount(), 1);
}

// A write that needs the write lock sends the lock with its statement (and the BEGIN of a new
// batch) in one round trip. When the lock cannot be had, the write is refused, the batch it was to
// join is lost as a whole (an account applied before it in the batch is not kept, and Commit
// says so), and once the lock is free, writes are taken again.
TEST_F(PostgresTest, AWriteWhoseLockCannotBeTakenLosesItsBatchAndWritesGoOnAfter) {
    ASSERT_TRUE(SetLockTimeout(200));
    struct Case {
        const char* name;
        bool accountFirst;  // the batch is already open, without the lock, when the score comes
    };
    const Case kCases[] = {{"opening the batch", false}, {"joining an open batch", true}};
    int k = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto writer = OpenPg();
        auto reader = OpenPg();
        ASSERT_TRUE(writer && reader);
        const std::string known = "known" + std::to_string(k), joined = "joined" + std::to_string(k);
        const std::string knownFid = Fid(100 + k), joinedFid = Fid(200 + k);
        ++k;
        ASSERT_EQ(writer->InsertAccount(server::HashAccountId(known), knownFid, 1, 0),
                  server::ServerStore::InsertResult::kOk);
        writer->SetDeferredCommit(true);
        if (c.accountFirst) {
            ASSERT_EQ(writer->InsertAccount(server::HashAccountId(joined), joinedFid, 1, 0),
                      server::ServerStore::InsertResult::kOk);
        }

        PGconn* holder = HoldLocks("SELECT pg_advisory_xact_lock(7468001)");
        ASSERT_TRUE(holder);
        const uint64_t lostBefore = writer->GetLostWrites();
        EXPECT_FALSE(writer->SubmitScore(server::HashAccountId(known), 500));
        EXPECT_GT(writer->GetLostWrites(), lostBefore);
        EXPECT_EQ(writer->Commit(), !c.accountFirst) << "a batch that lost a write must say so";
        PQclear(PQexec(holder, "ROLLBACK"));
        PQfinish(holder);
        EXPECT_FALSE(reader->FindByFriendId(joinedFid));
        EXPECT_EQ(reader->FindByFriendId(knownFid)->bestScore, 0);

        EXPECT_TRUE(writer->SubmitScore(server::HashAccountId(known), 600));
        EXPECT_EQ(writer->InsertAccount(server::HashAccountId(joined), joinedFid, 1, 0),
                  server::ServerStore::InsertResult::kOk);
        EXPECT_TRUE(writer->Commit());
        auto row = reader->FindByFriendId(knownFid);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->bestScore, 600);
        EXPECT_TRUE(reader->FindByFriendId(joinedFid));
    }
}

// One server on the PostgreSQL database, on its own thread, with a connection and service per
// loop as the server program runs it.
class PgServer {
public:
    explicit PgServer(const std::string& url, int loops = 4) {
        server::ServerOptions options;
        options.port = 0;
        options.loops = loops;
        std::vector<server::RequestHandler*> handlers;
        for (int i = 0; i < options.loops; ++i) {
            std::string error;
            auto store = server::PostgresServerStore::Open(url, error);
            if (!store) return;
            m_services.push_back(std::make_unique<server::GameService>(*store, uint64_t(5 + i)));
            m_services.back()->SetLimits({0, 0});
            handlers.push_back(m_services.back().get());
            m_stores.push_back(std::move(store));
        }
        m_server = std::make_unique<server::GameServer>(handlers, options);
        std::string error;
        if (!m_server->Bind(error)) return;
        m_thread = std::thread([this] { m_server->Run(); });
    }
    ~PgServer() {
        if (m_thread.joinable()) {
            m_server->RequestStop();
            m_thread.join();
        }
        m_server.reset();
    }
    int port() const { return m_thread.joinable() ? m_server->GetPort() : 0; }

private:
    // Members are destroyed in reverse order, so the services go before the stores they were built
    // on. Keep this order.
    std::vector<std::unique_ptr<server::PostgresServerStore>> m_stores;
    std::vector<std::unique_ptr<server::GameService>> m_services;
    std::unique_ptr<server::GameServer> m_server;
    std::thread m_thread;
};

std::optional<std::vector<uint8_t>> Ask(int port, CPacketBase& request) {
    RawClient c(port);
    // The server speaks first on a new connection; its opening payload must be read off, or it
    // would be taken for the answer.
    if (!c.ReadPayload()) return std::nullopt;
    if (!c.SendPacket(request)) return std::nullopt;
    return c.ReadPayload();
}

bool Post(int port, CPacketBase& request) {
    RawClient c(port);
    // For requests without an answer: waiting for the connection to close stands in for reading a
    // reply.
    return c.ReadPayload() && c.SendPacket(request) && c.WaitClosed();
}

TEST_F(PostgresTest, TwoServersOnOneDatabaseGiveTheSameRanks) {
    PgServer a(m_url), b(m_url);
    ASSERT_GT(a.port(), 0);
    ASSERT_GT(b.port(), 0);
    const int ports[] = {a.port(), b.port()};
    std::vector<std::string> ids;
    for (int i = 0; i < 24; ++i) {
        CPacketSystemReqMakeAccount request(1);
        auto answer = Ask(ports[i % 2], request);
        ASSERT_TRUE(answer);
        CPacketSystemResMakeAccount response;
        ASSERT_TRUE(response.SetPacket(answer->data(), answer->size()));
        ids.push_back(response.GetAccountID());
    }
    // Scores alternate between the servers; some players raise theirs on the other one later.
    std::map<std::string, int> best;
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < ids.size(); ++i) {
            // Scores run from 100 to 180 in tens. Player 0 goes from 100 to 140, while player 2
            // goes from 150 to 100 and must keep 150.
            const int score = 100 + int((i * 7 + size_t(round) * 13) % 9) * 10;
            CPacketScoreSendScore send(ids[i], score);
            // Adding the round swaps the servers, so each player's second score goes to the server
            // that did not take the first.
            ASSERT_TRUE(Post(ports[(i + size_t(round)) % 2], send));
            best[ids[i]] = std::max(best[ids[i]], score);
        }
    }
    std::set<int> distinct;
    for (const auto& [id, score] : best) distinct.insert(score);
    auto expectedRank = [&](int score) {
        // Ties share a rank and leave no gap after them. The best scores here come to 140, 150,
        // 160, 170 and 180, so 180 is rank 1 and 140 is rank 5, however many players hold each.
        return 1 + int(std::count_if(distinct.begin(), distinct.end(), [&](int s) { return s > score; }));
    };
    for (const std::string& id : ids) {
        std::vector<std::vector<ScoreResRankingInfo>> answers;
        for (int port : ports) {
            CPacketScoreReqRanking request(id);
            auto answer = Ask(port, request);
            ASSERT_TRUE(answer);
            CPacketScoreResRanking ranking;
            ASSERT_TRUE(ranking.SetPacket(answer->data(), answer->size()));
            answers.push_back(ranking.GetScoreResRankingInfo());
        }
        ASSERT_EQ(answers[0].size(), answers[1].size());
        ASSERT_EQ(answers[0].size(), 13u);  // three top rows and ten around the player
        for (size_t r = 0; r < answers[0].size(); ++r) {
            EXPECT_EQ(answers[0][r].friendID, answers[1][r].friendID);
            EXPECT_EQ(answers[0][r].score, answers[1][r].score);
            EXPECT_EQ(answers[0][r].rank, answers[1][r].rank);
            // Agreement between the servers is not enough, as both could be wrong alike; the rank
            // is also checked against one computed from the scores sent.
            EXPECT_EQ(answers[0][r].rank, expectedRank(answers[0][r].score));
        }
    }
}

// The account ID and friend ID of a new account, or empty strings when not served.
std::pair<std::string, std::string> NewAccount(int port, int timeoutMs = 5000) {
    RawClient c(port);
    if (!c.ReadPayload(timeoutMs)) return {};
    CPacketSystemReqMakeAccount request(1);
    if (!c.SendPacket(request)) return {};
    auto answer = c.ReadPayload(timeoutMs);
    CPacketSystemResMakeAccount response;
    if (!answer || !response.SetPacket(answer->data(), answer->size())) return {};
    return {response.GetAccountID(), response.GetFriendID()};
}

// Account requests until one is served (the store back on its database), at most 2000.
bool WritesTakenAgain(int port) {
    for (int tries = 0; tries < 2000; ++tries)
        if (!NewAccount(port).first.empty()) return true;
    return false;
}

// The game's upload then read of its own row: the upload's orderly close means "stored", so the
// read that follows on another connection (served by any loop, each with its own database
// connection) must show the new name.
TEST_F(PostgresTest, AReadRightAfterAnUploadsCloseShowsTheUpload) {
    // Commits of player rows take a while (a deferred trigger sleeps at commit time), as on a
    // busy database: a close sent before the commit ends is then seen before the row changes.
    PgServer server(m_url);  // creates the schema
    ASSERT_GT(server.port(), 0);
    ASSERT_TRUE(
        Sql("CREATE FUNCTION slow_commit() RETURNS trigger LANGUAGE plpgsql AS $$"
            " BEGIN PERFORM pg_sleep(0.02); RETURN NULL; END $$"));
    ASSERT_TRUE(
        Sql("CREATE CONSTRAINT TRIGGER slow_commit AFTER UPDATE ON players DEFERRABLE INITIALLY "
            "DEFERRED FOR EACH ROW EXECUTE FUNCTION slow_commit()"));
    auto [account, friendId] = NewAccount(server.port());
    ASSERT_FALSE(account.empty());
    constexpr int kRounds = 40;
    int stale = 0, unclosed = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::string name = "n" + std::to_string(round);
        {
            RawClient c(server.port());
            ASSERT_TRUE(c.ReadPayload());
            CPacketAvatarSetAvatarInfo upload(account, name, round % 100);
            ASSERT_TRUE(c.SendPacket(upload));
            c.ShutdownSending();
            if (c.WaitEnd() != RawClient::End::kOrderly) ++unclosed;
        }
        RawClient r(server.port());
        ASSERT_TRUE(r.ReadPayload());
        CPacketAvatarReqInfo read;
        read.AddFriendID(friendId);
        ASSERT_TRUE(r.SendPacket(read));
        auto answer = r.ReadPayload();
        CPacketAvatarResInfo rows;
        ASSERT_TRUE(answer && rows.SetPacket(answer->data(), answer->size())) << round;
        ASSERT_EQ(rows.GetAvatarResInfo().size(), 1u) << round;
        if (rows.GetAvatarResInfo()[0].nickName != name) ++stale;
    }
    EXPECT_EQ(unclosed, 0) << "uploads not ended by an orderly close";
    EXPECT_EQ(stale, 0) << "reads of " << kRounds << " that showed the name before the upload";
}

// A batch whose first write fails (here a row lock the test holds, past the lock time-out) is
// lost; the server reports it at its next commit and the writes after it are served.
TEST_F(PostgresTest, WritesAfterABatchWhoseFirstWriteFailedAreServed) {
    ASSERT_TRUE(SetLockTimeout(300));
    PgServer server(m_url, 1);
    ASSERT_GT(server.port(), 0);
    auto [account, friendId] = NewAccount(server.port());
    ASSERT_FALSE(account.empty());
    PGconn* holder = HoldLocks("SELECT 1 FROM players FOR UPDATE");
    ASSERT_TRUE(holder);
    {
        RawClient c(server.port());
        ASSERT_TRUE(c.ReadPayload());
        CPacketScoreSendScore score(account, 50);
        ASSERT_TRUE(c.SendPacket(score));
        EXPECT_EQ(c.WaitEnd(), RawClient::End::kReset) << "a lost score must not get the orderly close";
    }
    PQclear(PQexec(holder, "ROLLBACK"));
    PQfinish(holder);
    int served = 0;
    for (int i = 0; i < 10; ++i) served += NewAccount(server.port()).first.empty() ? 0 : 1;
    EXPECT_EQ(served, 10) << "accounts served after the lost batch";
    ExpectScoreStored(server.port(), account, friendId, 60);
}

// The database host vanishes behind the network: connections to it are cut, and new ones are
// accepted but never answered. Requests then end without an answer instead of holding their
// loop for the system's TCP time-outs (the loop goes on serving the next ones), and once the
// host answers again, writes are taken. A URL's own connect_timeout bounds the first connection.
TEST_F(PostgresTest, ADatabaseHostThatStopsAnsweringDoesNotHoldTheLoop) {
    const std::string folder = SocketFolder();
    server_test::PgProxy proxy(folder);
    ASSERT_TRUE(proxy.IsReady());
    const std::string url = proxy.Url(m_url, folder);
    PgServer server(url, 1);
    ASSERT_GT(server.port(), 0);
    ASSERT_FALSE(NewAccount(server.port()).first.empty());

    proxy.Stall();
    // Each request ends, unanswered, long before the client gives up; with the loop held by a
    // reconnection that never completes, the second one would not even be greeted.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        RawClient c(server.port());
        ASSERT_TRUE(c.ReadPayload(20000)) << "the loop did not greet a new connection";
        CPacketSystemReqMakeAccount request(1);
        ASSERT_TRUE(c.SendPacket(request));
        EXPECT_NE(c.WaitEnd(20000), RawClient::End::kNotYet) << "the request was held";
        EXPECT_TRUE(c.IsClosed());
    }
    EXPECT_GT(proxy.Held(), 0u) << "the store never tried the stalled host";

    proxy.Forward();
    EXPECT_TRUE(WritesTakenAgain(server.port())) << "writes not taken after the host answered again";

    proxy.Stall();
    std::string error;
    const std::string bounded = url + "&connect_timeout=1";
    EXPECT_FALSE(server::PostgresServerStore::Open(bounded, error));
    EXPECT_NE(error.find("timeout"), std::string::npos) << error;
}

// The database host vanishes in the middle of a request, its connections left open: the store
// waits for an answer only so long, the request ends unanswered, the connection is made again,
// and the loop goes on serving; once the host answers again, writes are taken.
TEST_F(PostgresTest, ADatabaseThatGoesSilentMidRequestEndsTheRequestAndTheLoopGoesOn) {
    const std::string folder = SocketFolder();
    server_test::PgProxy proxy(folder);
    ASSERT_TRUE(proxy.IsReady());
    PgServer server(proxy.Url(m_url, folder), 1);
    ASSERT_GT(server.port(), 0);
    auto [account, friendId] = NewAccount(server.port());
    ASSERT_FALSE(account.empty());

    proxy.Freeze();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        RawClient c(server.port());
        ASSERT_TRUE(c.ReadPayload(30000)) << "the loop did not greet a new connection";
        CPacketScoreSendScore score(account, 100 + i);
        ASSERT_TRUE(c.SendPacket(score));
        EXPECT_EQ(c.WaitEnd(30000), RawClient::End::kReset) << "an unanswered write must end with a reset";
    }

    proxy.Forward();
    EXPECT_TRUE(WritesTakenAgain(server.port())) << "writes not taken after the host answered again";
    ExpectScoreStored(server.port(), account, friendId, 500);
}

// kill -9 of the postmaster under 16 writers, then the cluster started again: every loop takes
// writes again (a run of sequential account requests, each served by whichever loop accepts
// it), and every account acknowledged before, during or after is in the database.
TEST_F(PostgresTest, WritesComeBackAfterTheDatabaseIsKilledAndRestarted) {
    using Clock = std::chrono::steady_clock;
    PgServer server(m_url);
    ASSERT_GT(server.port(), 0);
    std::mutex lock;
    std::vector<std::string> acknowledged;
    std::atomic<int> refused{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 16; ++t) {
        writers.emplace_back([&] {
            while (!stop.load()) {
                auto made = NewAccount(server.port(), 3000);
                if (made.first.empty()) {
                    ++refused;
                    continue;
                }
                std::lock_guard<std::mutex> guard(lock);
                acknowledged.push_back(made.first);
            }
        });
    }
    auto count = [&] {
        std::lock_guard<std::mutex> guard(lock);
        return acknowledged.size();
    };
    auto waitFor = [&](const std::function<bool()>& done) {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!done() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    double worst = 0;
    for (int round = 0; round < 5; ++round) {
        const size_t before = count();
        ASSERT_TRUE(waitFor([&] { return count() >= before + 50; })) << "writes before crash " << round;
        ASSERT_TRUE(g_cluster->Crash());
        const int refusedBefore = refused.load();
        EXPECT_TRUE(waitFor([&] { return refused.load() >= refusedBefore + 8; }))
            << "writes refused while the database is down";
        ASSERT_TRUE(g_cluster->Restart()) << "the cluster did not start again";
        const auto back = Clock::now();
        // Sequential requests while the writers go on: 40 in a row served, or the deadline.
        int run = 0, tried = 0;
        auto runStart = Clock::now();
        const auto deadline = back + std::chrono::seconds(20);
        while (run < 40 && Clock::now() < deadline) {
            if (run == 0) runStart = Clock::now();
            ++tried;
            run = NewAccount(server.port(), 3000).first.empty() ? 0 : run + 1;
        }
        worst = std::max(worst, std::chrono::duration<double>(runStart - back).count());
        EXPECT_EQ(run, 40) << "round " << round
                           << ": writes still refused 20 s after the database came back (" << tried
                           << " tried)";
    }
    const double recovered = worst;
    stop = true;
    for (auto& w : writers) w.join();

    auto store = OpenPg();
    ASSERT_TRUE(store);
    size_t missing = 0;
    for (const std::string& id : acknowledged) {
        if (!store->SubmitScore(server::HashAccountId(id), 1)) ++missing;
    }
    EXPECT_EQ(missing, 0u) << "acknowledged accounts lost";
    std::printf(
        "acknowledged accounts %zu, missing %zu, refused %d; writes served again at most %.2f s after "
        "the database's return (5 crashes)\n",
        acknowledged.size(), missing, refused.load(), recovered);
}

}  // namespace
