// Group commit when commits fail: the real server loops and rules over a store whose commits
// and syncs fail or wait when the test says. An answer, and the orderly close that ends a
// request without one, goes out only after the commit holding its write; a failed commit answers
// nobody in it (a reset for requests without an answer) and the next batch is served; under load
// with every other commit failing, every acknowledged write is in the committed state.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "net/CPacketAvatarSetAvatarInfo.h"
#include "net/CPacketScoreReqRanking.h"
#include "net/CPacketScoreResRanking.h"
#include "net/CPacketScoreSendScore.h"
#include "net/CPacketSystemReqMakeAccount.h"
#include "net/CPacketSystemResMakeAccount.h"
#include "server/FaultyStore.h"
#include "server/ServerTestSupport.h"

using server_test::FaultyStore;
using server_test::KindOf;
using server_test::RawClient;
using End = RawClient::End;

namespace {

class CommitFailureTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_service.SetLimits({0, 0});
        server::ServerOptions options;
        options.maxConnectionsPerAddress = 256;
        Serve(options);
    }
    void Serve(server::ServerOptions options) {
        if (m_server) TearDown();
        options.port = 0;
        m_server = std::make_unique<server::GameServer>(m_service, options);
        std::string error;
        ASSERT_TRUE(m_server->Bind(error)) << error;
        m_thread = std::thread([this] { m_server->Run(); });
    }
    void TearDown() override {
        m_store.Hold(FaultyStore::kNone);
        m_server->RequestStop();
        m_thread.join();
        m_server.reset();
    }
    int port() const { return m_server->GetPort(); }

    // A connection past its greeting, with the request sent.
    std::unique_ptr<RawClient> Send(CPacketBase& request) {
        auto c = std::make_unique<RawClient>(port());
        EXPECT_TRUE(c->ReadPayload()) << "greeting";
        EXPECT_TRUE(c->SendPacket(request));
        return c;
    }
    // The account ID of an answered make-account request, or empty.
    static std::string AccountOf(const std::optional<std::vector<uint8_t>>& answer) {
        CPacketSystemResMakeAccount response;
        if (!answer || !response.SetPacket(answer->data(), answer->size())) return {};
        return response.GetAccountID();
    }
    std::string MakeAccount() {
        CPacketSystemReqMakeAccount request(1);
        auto c = Send(request);
        return AccountOf(c->ReadPayload());
    }
    bool Committed(const std::string& account) {
        return m_store.Committed().players.count(server::HashAccountId(account)) != 0;
    }
    int CommittedScore(const std::string& account) {
        auto state = m_store.Committed();
        auto it = state.players.find(server::HashAccountId(account));
        return it == state.players.end() ? -1 : it->second.bestScore;
    }

    FaultyStore m_store;
    server::GameService m_service{m_store, 99};
    std::unique_ptr<server::GameServer> m_server;
    std::thread m_thread;
};

TEST_F(CommitFailureTest, AFailedCommitAnswersNobodyInItAndTheNextBatchIsServed) {
    const std::string player = MakeAccount();
    ASSERT_FALSE(player.empty());
    ASSERT_TRUE(Committed(player));
    struct Case {
        const char* what;
        std::function<std::unique_ptr<CPacketBase>(int)> request;
        bool answered;  // has an answer packet
        std::function<bool(int)> stored;
    };
    std::string made;
    const Case kCases[] = {
        {"make account", [](int) { return std::make_unique<CPacketSystemReqMakeAccount>(1); }, true,
         [&](int) { return !made.empty() && Committed(made); }},
        {"score (no answer)",
         [&](int round) { return std::make_unique<CPacketScoreSendScore>(player, 100 + round); }, false,
         [&](int round) { return CommittedScore(player) == 100 + round; }},
        {"avatar (no answer)",
         [&](int round) {
             return std::make_unique<CPacketAvatarSetAvatarInfo>(player, "n" + std::to_string(round), 3);
         },
         false,
         [&](int round) {
             return m_store.Committed().players[server::HashAccountId(player)].nickname ==
                    "n" + std::to_string(round);
         }},
    };
    for (const Case& k : kCases) {
        // Round 0: its commit fails. Round 1: the same request in the next batch.
        for (int round = 0; round < 2; ++round) {
            if (round == 0) m_store.FailCommits(1);
            const int failedBefore = m_store.GetFailedCommitCount();
            auto request = k.request(round);
            auto c = Send(*request);
            auto answer = c->ReadPayload();
            made = AccountOf(answer);
            const End end = c->WaitEnd();
            if (round == 0) {
                EXPECT_EQ(m_store.GetFailedCommitCount(), failedBefore + 1) << k.what;
                EXPECT_FALSE(answer) << k.what << ": answered although its commit failed";
                EXPECT_EQ(end, k.answered ? End::kOrderly : End::kReset)
                    << k.what << ": a request without an answer must not see the orderly close";
                EXPECT_FALSE(k.stored(round)) << k.what;
            } else {
                EXPECT_EQ(answer.has_value(), k.answered) << k.what << " in the next batch";
                EXPECT_EQ(end, End::kOrderly) << k.what;
                EXPECT_TRUE(k.stored(round)) << k.what << " in the next batch";
            }
        }
    }
    // Reads after a failed commit are answered (they never saw the lost writes).
    m_store.FailCommits(1);
    EXPECT_TRUE(MakeAccount().empty());
    CPacketScoreReqRanking ranking(player);
    auto r = Send(ranking);
    auto rows = r->ReadPayload();
    ASSERT_TRUE(rows);
    EXPECT_EQ(KindOf(*rows), (std::pair<int, int>{3, 3}));
}

// The game's client ends its sending side once its request is out and takes the server's orderly
// close as "stored"; the answer, likewise, means the write is committed.
TEST_F(CommitFailureTest, TheAnswerOrTheCloseComesOnlyAfterTheCommit) {
    const std::string player = MakeAccount();
    ASSERT_FALSE(player.empty());
    struct Case {
        const char* what;
        FaultyStore::Gate gate;
        bool withAnswer;
    };
    const Case kCases[] = {
        {"score held at commit", FaultyStore::kCommit, false},
        {"score held at sync", FaultyStore::kSync, false},
        {"account held at commit", FaultyStore::kCommit, true},
        {"account held at sync", FaultyStore::kSync, true},
    };
    int score = 1000;
    for (const Case& k : kCases) {
        m_store.Hold(k.gate);
        std::unique_ptr<CPacketBase> request;
        if (k.withAnswer)
            request = std::make_unique<CPacketSystemReqMakeAccount>(1);
        else
            request = std::make_unique<CPacketScoreSendScore>(player, ++score);
        auto c = Send(*request);
        c->ShutdownSending();
        ASSERT_TRUE(m_store.WaitHeld(5000)) << k.what;
        // Held: neither the answer nor the close may come (a bounded look; a late one fails below).
        EXPECT_FALSE(c->ReadPayload(200)) << k.what << ": answered before its commit";
        EXPECT_FALSE(c->IsClosed()) << k.what << ": closed before its commit";
        const bool storedBefore = k.withAnswer ? false : CommittedScore(player) == score;
        m_store.Hold(FaultyStore::kNone);
        auto answer = c->ReadPayload();
        EXPECT_EQ(c->WaitEnd(), End::kOrderly) << k.what;
        if (k.withAnswer) {
            const std::string made = AccountOf(answer);
            ASSERT_FALSE(made.empty()) << k.what;
            EXPECT_TRUE(Committed(made)) << k.what;
        } else {
            EXPECT_EQ(k.gate == FaultyStore::kSync, storedBefore) << k.what;
            EXPECT_EQ(CommittedScore(player), score) << k.what;
        }
    }
}

// A commit that hangs past the idle time-out: the request without an answer is given up with a
// reset, never the orderly close that would say "stored".
TEST_F(CommitFailureTest, ARequestWithoutAnswerGivenUpBeforeItsCommitEndsWithAReset) {
    server::ServerOptions options;
    options.idleTimeoutMs = 300;
    Serve(options);
    const std::string player = MakeAccount();
    ASSERT_FALSE(player.empty());
    m_store.Hold(FaultyStore::kSync);
    CPacketScoreSendScore score(player, 555);
    auto c = Send(score);
    c->ShutdownSending();
    ASSERT_TRUE(m_store.WaitHeld(5000));
    EXPECT_EQ(c->WaitEnd(), End::kReset);
    m_store.Hold(FaultyStore::kNone);
}

// A read that saw a write whose commit then fails is not answered either: it showed a write
// that is not stored.
TEST_F(CommitFailureTest, AReadThatSawALostWriteIsNotAnswered) {
    const std::string player = MakeAccount();
    ASSERT_FALSE(player.empty());
    m_store.Hold(FaultyStore::kSync);
    m_store.FailSyncs(1);
    CPacketScoreSendScore score(player, 4242);
    auto writer = Send(score);
    ASSERT_TRUE(m_store.WaitHeld(5000));
    CPacketScoreReqRanking ranking(player);
    auto reader = Send(ranking);
    // The read runs (it is not held by the sync) and waits for the sync that covers what it saw.
    EXPECT_FALSE(reader->ReadPayload(200));
    m_store.Hold(FaultyStore::kNone);
    EXPECT_EQ(writer->WaitEnd(), End::kReset);
    EXPECT_FALSE(reader->ReadPayload());
    EXPECT_EQ(reader->WaitEnd(), End::kOrderly);
    // The next ones are served.
    auto again = Send(ranking);
    EXPECT_TRUE(again->ReadPayload());
}

TEST_F(CommitFailureTest, EveryAcknowledgedWriteIsStoredWhenEveryOtherCommitFails) {
    m_store.FailEveryOtherCommit(true);
    constexpr int kThreads = 12, kEach = 60;
    std::mutex lock;
    std::vector<std::string> acknowledged;
    std::vector<std::pair<std::string, int>> scored;  // score requests closed in order
    std::atomic<int> reset{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::string mine;
            for (int i = 0; i < kEach; ++i) {
                if (t % 2 == 1 && !mine.empty()) {
                    CPacketScoreSendScore s(mine, 10 + i);
                    RawClient c(port());
                    if (!c.ReadPayload() || !c.SendPacket(s)) continue;
                    const End end = c.WaitEnd();
                    std::lock_guard<std::mutex> guard(lock);
                    if (end == End::kOrderly) scored.emplace_back(mine, 10 + i);
                    if (end == End::kReset) ++reset;
                    continue;
                }
                CPacketSystemReqMakeAccount request(1);
                RawClient c(port());
                if (!c.ReadPayload() || !c.SendPacket(request)) continue;
                std::string id = AccountOf(c.ReadPayload());
                if (id.empty()) continue;
                mine = id;
                std::lock_guard<std::mutex> guard(lock);
                acknowledged.push_back(id);
            }
        });
    }
    for (auto& t : threads) t.join();
    const auto state = m_store.Committed();
    size_t missing = 0, lowScores = 0;
    for (const std::string& id : acknowledged)
        missing += state.players.count(server::HashAccountId(id)) ? 0 : 1;
    for (const auto& [id, s] : scored) {
        auto it = state.players.find(server::HashAccountId(id));
        if (it == state.players.end() || it->second.bestScore < s) ++lowScores;
    }
    EXPECT_GT(m_store.GetFailedCommitCount(), 0);
    EXPECT_FALSE(acknowledged.empty());
    EXPECT_EQ(missing, 0u) << "acknowledged accounts not stored";
    EXPECT_EQ(lowScores, 0u) << "scores closed as stored but not in the store";
    std::printf(
        "acknowledged accounts %zu, stored rows %zu, missing %zu; scores closed as stored %zu, "
        "reset %d; failed commits %d\n",
        acknowledged.size(), state.players.size(), missing, scored.size(), reset.load(),
        m_store.GetFailedCommitCount());
}

}  // namespace
