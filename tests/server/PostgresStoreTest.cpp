// The PostgreSQL store on a throwaway cluster of its own (scripts/pg-throwaway): the same
// history gives the same ranks, neighbours and top rows as the embedded SQLite store (whose
// ranks come from an in-memory index, an independent implementation); the schema is created
// once and a newer one is refused; deferred writes reach other connections only at Commit; and
// two servers on one database give the same rankings, whichever of them took the scores.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <map>
#include <random>
#include <thread>

#include "net/CPacketScoreReqRanking.h"
#include "net/CPacketScoreResRanking.h"
#include "net/CPacketScoreSendScore.h"
#include "net/CPacketSystemReqMakeAccount.h"
#include "net/CPacketSystemResMakeAccount.h"
#include "server/PgCluster.h"
#include "server/PostgresServerStore.h"
#include "server/ServerTestSupport.h"

using server_test::RawClient;

namespace {

server_test::PgCluster* g_cluster = nullptr;

class ClusterEnvironment : public ::testing::Environment {
public:
    void SetUp() override { g_cluster = new server_test::PgCluster(); }
    void TearDown() override {
        delete g_cluster;
        g_cluster = nullptr;
    }
};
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
        PQclear(r);
        PQfinish(conn);
        return ok;
    }

    std::string m_url;
    server_test::TempFolder m_dir;
};

std::string Fid(int k) {
    return std::string("P") + server::kFriendIdAlphabet[k / (31 * 31) % 31] +
           server::kFriendIdAlphabet[k / 31 % 31] + server::kFriendIdAlphabet[k % 31] + "2222";
}

void ExpectSameRecords(const std::vector<server::PlayerRecord>& a, const std::vector<server::PlayerRecord>& b,
                       const std::string& what) {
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
    ASSERT_TRUE(
        Sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database()"
            " AND pid <> pg_backend_pid() AND state = 'idle in transaction'"));
    EXPECT_FALSE(writer->LogIconTap(1, 1, 1, 1));
    EXPECT_FALSE(writer->Commit());
    EXPECT_FALSE(reader->FindByFriendId("EEEE2222"));
    EXPECT_TRUE(writer->LogIconTap(1, 1, 1, 1));  // reconnected
    EXPECT_TRUE(writer->Commit());
    EXPECT_EQ(reader->GetIconTapCount(), 1);
}

// One server on the PostgreSQL database, on its own thread, with a connection and service per
// loop as the server program runs it.
class PgServer {
public:
    explicit PgServer(const std::string& url) {
        server::ServerOptions options;
        options.port = 0;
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
    std::vector<std::unique_ptr<server::PostgresServerStore>> m_stores;
    std::vector<std::unique_ptr<server::GameService>> m_services;
    std::unique_ptr<server::GameServer> m_server;
    std::thread m_thread;
};

std::optional<std::vector<uint8_t>> Ask(int port, CPacketBase& request) {
    RawClient c(port);
    if (!c.ReadPayload()) return std::nullopt;
    if (!c.SendPacket(request)) return std::nullopt;
    return c.ReadPayload();
}

bool Post(int port, CPacketBase& request) {
    RawClient c(port);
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
            const int score = 100 + int((i * 7 + size_t(round) * 13) % 9) * 10;
            CPacketScoreSendScore send(ids[i], score);
            ASSERT_TRUE(Post(ports[(i + size_t(round)) % 2], send));
            best[ids[i]] = std::max(best[ids[i]], score);
        }
    }
    std::set<int> distinct;
    for (const auto& [id, score] : best) distinct.insert(score);
    auto expectedRank = [&](int score) {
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
            EXPECT_EQ(answers[0][r].rank, expectedRank(answers[0][r].score));
        }
    }
}

}  // namespace
