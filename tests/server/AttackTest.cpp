// Hostile peers against the real server over loopback, each beside real clients that must still
// be served: trickling connections (request deadline, full table making room, per-address
// cap), bare frame headers (memory follows the bytes received; a cap on all buffered bytes),
// requests without an answer (the connection closes; further frames on it are not stored), and
// the per-address rate limits. Attackers connect from other loopback addresses (127.0.0.2...)
// than the real clients (127.0.0.1), as on the internet.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "net/CPacketScoreReqRanking.h"
#include "net/CPacketScoreResRanking.h"
#include "net/CPacketScoreSendScore.h"
#include "net/CPacketSystemReqMakeAccount.h"
#include "net/CPacketSystemResMakeAccount.h"
#include "net/CPacketSystemSendAppIconClick.h"
#include "server/ServerTestSupport.h"

using server_test::KindOf;
using server_test::RawClient;

namespace {

using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

std::string Attacker(int n) {
    return "127.0.0." + std::to_string(2 + n % 200);
}

class AttackTest : public ::testing::Test {
protected:
    void Start(server::ServerOptions options, server::GameService::Limits limits = {0, 0}) {
        m_server = std::make_unique<server_test::RunningServer>(m_dir / "attack.sqlite3", options, limits);
        ASSERT_TRUE(m_server->Start());
    }
    // A real client's account request from source; the account ID, or empty when not served.
    std::string MakeAccount(const char* source = nullptr) {
        RawClient c(m_server->port(), source);
        if (!c.ReadPayload(3000)) return {};
        CPacketSystemReqMakeAccount request(1);
        if (!c.SendPacket(request)) return {};
        auto answer = c.ReadPayload(3000);
        CPacketSystemResMakeAccount response;
        if (!answer || !response.SetPacket(answer->data(), answer->size())) return {};
        return response.GetAccountID();
    }
    // Opens count connections from attacker addresses and takes their greetings.
    std::vector<std::unique_ptr<RawClient>> OpenHostile(int count) {
        std::vector<std::unique_ptr<RawClient>> out;
        for (int i = 0; i < count; ++i) {
            auto c = std::make_unique<RawClient>(m_server->port(), Attacker(i).c_str());
            if (c->IsConnected()) out.push_back(std::move(c));
        }
        return out;
    }

    server_test::TempFolder m_dir;
    std::unique_ptr<server_test::RunningServer> m_server;
};

TEST_F(AttackTest, TricklingClientsNeitherHoldSlotsNorStarveRealClients) {
    server::ServerOptions options;
    options.requestTimeoutMs = 400;
    options.maxConnections = 64;
    options.maxConnectionsPerAddress = 8;
    Start(options);
    // 120 tricklers from 15 addresses: more than the table holds; each sends a byte of a
    // frame header now and then and never finishes.
    std::vector<std::unique_ptr<RawClient>> tricklers;
    for (int i = 0; i < 120; ++i) {
        auto c = std::make_unique<RawClient>(m_server->port(), Attacker(i % 15).c_str());
        if (c->IsConnected()) tricklers.push_back(std::move(c));
    }
    ASSERT_EQ(tricklers.size(), 120u);
    // Room is made by the loop holding the oldest, so the table may run over for a moment.
    for (int i = 0; i < 100 && m_server->server().GetConnectionCount() > 64u; ++i) usleep(5000);
    EXPECT_LE(m_server->server().GetConnectionCount(), 64u);

    // The bytes they trickle: a well-formed frame with a long payload, a byte per round, so
    // no frame ever completes and no length is refused.
    CFrameCodec codec;
    std::vector<uint8_t> longPayload(1000, 0x33);
    const uint8_t filler[3] = {4, 5, 6};
    const std::vector<uint8_t> slow = codec.Encode(longPayload.data(), longPayload.size(), 3, filler);

    // Real clients are served all through the attack, which outlasts the deadline twice.
    const auto start = Clock::now();
    int served = 0, asked = 0;
    for (size_t round = 0; Clock::now() - start < std::chrono::milliseconds(900) && round < 60; ++round) {
        for (auto& t : tricklers) t->SendRaw(&slow[round], 1);
        ++asked;
        if (!MakeAccount().empty()) ++served;
        usleep(15000);
    }
    EXPECT_EQ(served, asked);
    EXPECT_GT(asked, 5);
    EXPECT_EQ(m_server->server().GetRefusedFrameCount(), 0u);
    // Trickling does not stretch the deadline: every trickler has been closed.
    int closed = 0;
    for (auto& t : tricklers) {
        if (t->WaitClosed(1500)) ++closed;
    }
    EXPECT_EQ(closed, 120);

    // One address cannot take more than its share.
    std::vector<std::unique_ptr<RawClient>> greedy;
    for (int i = 0; i < 12; ++i)
        greedy.push_back(std::make_unique<RawClient>(m_server->port(), "127.0.0.250"));
    int refused = 0;
    for (auto& g : greedy) {
        if (!g->ReadPayload(1000)) ++refused;
    }
    EXPECT_EQ(refused, 4);
    EXPECT_FALSE(MakeAccount().empty());
}

TEST_F(AttackTest, BareHeadersHoldOnlyTheBytesSentAndTheBufferCapDropsTheOldest) {
    server::ServerOptions options;
    options.maxConnectionsPerAddress = 16;
    options.maxBufferedBytes = 256 * 1024;
    Start(options);
    // Each header announces the largest frame allowed and nothing follows.
    CFrameCodec codec;
    std::vector<uint8_t> big(64 * 1024 - 8, 0x5A);
    const uint8_t filler[3] = {1, 2, 3};
    std::vector<uint8_t> frame = codec.Encode(big.data(), big.size(), 9, filler);

    const size_t before = ResidentBytes();
    auto hostile = OpenHostile(1500);
    ASSERT_EQ(hostile.size(), 1500u);
    for (auto& h : hostile) ASSERT_TRUE(h->SendRaw(frame.data(), CFrameCodec::kHeaderSize));
    // Wait until the server has read them all (bounded).
    for (int i = 0; i < 200 && m_server->server().GetBufferedBytes() < 1500 * CFrameCodec::kHeaderSize; ++i)
        usleep(5000);
    EXPECT_EQ(m_server->server().GetBufferedBytes(), 1500 * CFrameCodec::kHeaderSize);
    // 1500 × 64 KiB would be 96 MB had the announced lengths been allocated; the bound leaves
    // room for the connections themselves. Sanitizers multiply memory (shadow, quarantine), so
    // there the exact buffered count above is the check.
    if (!kSanitized) {
        EXPECT_LT(ResidentBytes() - std::min(before, ResidentBytes()), size_t(32) << 20);
    }
    EXPECT_FALSE(MakeAccount().empty());

    // Most of a big frame from a few connections: past the cap, the oldest incomplete
    // connections are closed, and a real request still gets through.
    std::vector<std::unique_ptr<RawClient>> fillers;
    for (int i = 0; i < 8; ++i) {
        fillers.push_back(std::make_unique<RawClient>(m_server->port(), "127.0.0.251"));
        ASSERT_TRUE(fillers.back()->SendRaw(frame.data(), frame.size() - 100));
    }
    for (int i = 0; i < 200 && m_server->server().GetEvictedCount() == 0; ++i) usleep(5000);
    EXPECT_GT(m_server->server().GetEvictedCount(), 0u);
    // The loop that went over is still closing connections: give it a moment (bounded).
    for (int i = 0; i < 200 && m_server->server().GetBufferedBytes() > options.maxBufferedBytes; ++i)
        usleep(5000);
    EXPECT_LE(m_server->server().GetBufferedBytes(), options.maxBufferedBytes);
    int hostileClosed = 0;  // the oldest incomplete ones went first
    for (auto& h : hostile) hostileClosed += h->WaitClosed(0) ? 1 : 0;
    EXPECT_GT(hostileClosed, 0);
    EXPECT_FALSE(MakeAccount().empty());
}

TEST_F(AttackTest, RequestsWithoutAnswerCloseAndFurtherFramesOnTheSocketAreNotStored) {
    Start({});
    std::string account = MakeAccount();
    ASSERT_FALSE(account.empty());
    // 50 icon taps and 50 scores packed on one connection each: only the first is taken.
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>(int)> packet;
    };
    const Case kCases[] = {
        {"icon taps",
         [](int i) {
             CPacketSystemSendAppIconClick tap(1, i, 1);
             tap.Create();
             return tap.GetBytes();
         }},
        {"scores",
         [&](int i) {
             CPacketScoreSendScore score(account, 100 + i);
             score.Create();
             return score.GetBytes();
         }},
    };
    for (const Case& c : kCases) {
        RawClient client(m_server->port());
        ASSERT_TRUE(client.ReadPayload());
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 50; ++i) {
            auto payload = c.packet(i);
            auto frame = client.Frame(payload.data(), payload.size());
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        }
        client.SendRaw(bytes.data(), bytes.size());
        EXPECT_TRUE(client.WaitClosed(2000)) << c.name;
    }
    m_server->StopServing();
    EXPECT_EQ(m_server->store().GetIconTapCount(), 1);
    auto around = m_server->store().PlayersAround(server::HashAccountId(account), 0, 0);
    ASSERT_TRUE(around.self);
    EXPECT_EQ(around.self->bestScore, 100);  // the later, higher scores were never read
}

TEST_F(AttackTest, AccountCreationAndIconTapsAreRateLimitedPerAddress) {
    Start({}, {3, 5});
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(MakeAccount().empty()) << i;
    EXPECT_TRUE(MakeAccount().empty());              // the fourth within the minute: closed, no answer
    EXPECT_FALSE(MakeAccount("127.0.0.9").empty());  // another address has its own allowance
    for (int i = 0; i < 8; ++i) {
        RawClient client(m_server->port());
        ASSERT_TRUE(client.ReadPayload());
        CPacketSystemSendAppIconClick tap(1, i, 1);
        ASSERT_TRUE(client.SendPacket(tap));
        EXPECT_TRUE(client.WaitClosed(2000));
    }
    m_server->StopServing();
    EXPECT_EQ(m_server->store().GetIconTapCount(), 5);
}

TEST_F(AttackTest, ConcurrentAccountsShareCommitsAndAllSurviveARestart) {
    server::ServerOptions options;
    options.maxConnectionsPerAddress = 64;
    Start(options);
    constexpr int kThreads = 16, kEach = 8;
    std::vector<std::vector<std::string>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) made[size_t(t)].push_back(MakeAccount());
        });
    }
    for (auto& t : threads) t.join();
    const uint64_t commits = m_server->server().GetCommitCount();
    m_server->Stop();
    // Fewer commits than writes: concurrent writes went into shared transactions.
    EXPECT_LT(commits, uint64_t(kThreads * kEach));
    EXPECT_GT(commits, 0u);
    ASSERT_TRUE(m_server->Start());
    m_server->StopServing();
    for (const auto& list : made) {
        for (const std::string& id : list) {
            ASSERT_FALSE(id.empty());
            // SubmitScore is true only for a stored account.
            EXPECT_TRUE(m_server->store().SubmitScore(server::HashAccountId(id), 1));
        }
    }
}

}  // namespace
