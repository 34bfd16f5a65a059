// The server's event loop over loopback TCP with raw frames: the greeting, one answer per
// connection and the close after it, requests without an answer, frames cut into single bytes,
// many clients at once, the idle time-out, and the fault cases that must close only the
// offending connection.
#include <gtest/gtest.h>

#include <random>

#include "net/CPacketScoreReqRanking.h"
#include "net/CPacketScoreResRanking.h"
#include "net/CPacketScoreSendScore.h"
#include "net/CPacketSystemReqMakeAccount.h"
#include "net/CPacketSystemResMakeAccount.h"
#include "server/RequestReader.h"
#include "server/ServerTestSupport.h"

using server::RequestReader;
using server_test::KindOf;
using server_test::RawClient;

namespace {

class LoopTest : public ::testing::Test {
protected:
    void Start(server::ServerOptions options = {}) {
        m_server = std::make_unique<server_test::RunningServer>(m_dir / "loop.sqlite3", options);
        ASSERT_TRUE(m_server->Start());
    }
    void SetUp() override { Start(); }

    // Connects and takes the greeting.
    std::unique_ptr<RawClient> Connect() {
        auto c = std::make_unique<RawClient>(m_server->port());
        EXPECT_TRUE(c->IsConnected());
        auto greeting = c->ReadPayload();
        EXPECT_TRUE(greeting);
        if (greeting) {
            EXPECT_EQ(KindOf(*greeting), (std::pair<int, int>{1, 1}));
        }
        return c;
    }
    // One make-account round trip on a fresh connection.
    std::string MakeAccount() {
        auto c = Connect();
        CPacketSystemReqMakeAccount request(1);
        EXPECT_TRUE(c->SendPacket(request));
        auto answer = c->ReadPayload();
        if (!answer) return {};
        CPacketSystemResMakeAccount response;
        EXPECT_TRUE(response.SetPacket(answer->data(), answer->size()));
        EXPECT_TRUE(c->WaitClosed());
        return response.GetAccountID();
    }

    server_test::TempFolder m_dir;
    std::unique_ptr<server_test::RunningServer> m_server;
};

TEST_F(LoopTest, AnswersOneRequestAndClosesAfterTheAnswer) {
    auto c = Connect();
    CPacketSystemReqMakeAccount request(1);
    ASSERT_TRUE(c->SendPacket(request));
    auto answer = c->ReadPayload();
    ASSERT_TRUE(answer);
    EXPECT_EQ(KindOf(*answer), (std::pair<int, int>{1, 5}));
    EXPECT_TRUE(c->WaitClosed());
}

TEST_F(LoopTest, RequestWithoutAnswerIsStoredAndClosesTheConnection) {
    std::string account = MakeAccount();
    ASSERT_FALSE(account.empty());
    auto c = Connect();
    CPacketScoreSendScore score(account, 4321);
    ASSERT_TRUE(c->SendPacket(score));
    EXPECT_TRUE(c->WaitClosed(2000));  // handled, nothing to answer: the server ends it

    // A byte at a time still makes whole frames.
    auto r = Connect();
    CPacketScoreReqRanking ranking(account);
    ranking.Create();
    auto frame = r->Frame(ranking.GetData(), size_t(ranking.GetDataSize()));
    for (uint8_t b : frame) ASSERT_TRUE(r->SendRaw(&b, 1));
    auto answer = r->ReadPayload();
    ASSERT_TRUE(answer);
    CPacketScoreResRanking rows;
    ASSERT_TRUE(rows.SetPacket(answer->data(), answer->size()));
    ASSERT_FALSE(rows.GetScoreResRankingInfo().empty());
    EXPECT_EQ(rows.GetScoreResRankingInfo()[0].score, 4321);
}

TEST_F(LoopTest, BrokenFramesCloseOnlyTheirConnection) {
    // A bystander mid-request, connected before the faults and finishing after them.
    auto bystander = Connect();
    CPacketSystemReqMakeAccount request(1);
    request.Create();
    auto good = bystander->Frame(request.GetData(), size_t(request.GetDataSize()));
    ASSERT_TRUE(bystander->SendRaw(good.data(), 10));

    auto withLength = [&](uint32_t length) {
        std::vector<uint8_t> f = good;
        CFrameCodec::WriteLE32(f.data() + 4, length);
        return f;
    };
    std::vector<uint8_t> badCrc = good;
    badCrc.back() ^= 0x40;
    std::vector<uint8_t> unknownPayload = {0, 0, 0, 7, 0, 0, 0, 7};
    RawClient framer(0);  // only its codec is used
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case kCases[] = {
        {"length above 64 KiB", withLength(64 * 1024 + 1)},
        {"length 4 GiB", withLength(0xFFFFFFFFu)},
        {"length 0", withLength(0)},
        {"payload CRC wrong", badCrc},
        {"unknown packet", framer.Frame(unknownPayload.data(), unknownPayload.size())},
        {"random bytes", std::vector<uint8_t>(64, 0xA5)},
    };
    for (const Case& c : kCases) {
        auto client = Connect();
        ASSERT_TRUE(client->SendRaw(c.bytes.data(), c.bytes.size()));
        EXPECT_FALSE(client->ReadPayload()) << c.name;  // closed without an answer
        EXPECT_TRUE(client->IsClosed()) << c.name;
    }
    EXPECT_GE(m_server->server().GetRefusedFrameCount(), 4u);

    ASSERT_TRUE(bystander->SendRaw(good.data() + 10, good.size() - 10));
    auto answer = bystander->ReadPayload();
    ASSERT_TRUE(answer);
    EXPECT_EQ(KindOf(*answer), (std::pair<int, int>{1, 5}));
    EXPECT_FALSE(MakeAccount().empty());
}

TEST_F(LoopTest, ServesManyClientsAtOnce) {
    m_server->Stop();
    server::ServerOptions options;
    options.maxConnectionsPerAddress = 256;
    Start(options);
    constexpr int kClients = 200;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kClients; ++i) clients.push_back(Connect());
    EXPECT_EQ(m_server->server().GetConnectionCount(), size_t(kClients));
    // Every client sends, then every client reads: all 200 are open and waiting together.
    for (auto& c : clients) {
        CPacketScoreReqRanking request(std::string(32, 'a'));
        ASSERT_TRUE(c->SendPacket(request));
    }
    for (auto& c : clients) {
        auto answer = c->ReadPayload();
        ASSERT_TRUE(answer);
        EXPECT_EQ(KindOf(*answer), (std::pair<int, int>{3, 3}));
    }
}

TEST_F(LoopTest, FullTableClosesTheOldestIncompleteConnectionAndRequestsHaveADeadline) {
    m_server->Stop();
    server::ServerOptions options;
    options.requestTimeoutMs = 300;
    options.maxConnections = 2;
    Start(options);
    auto a = Connect();
    auto b = Connect();
    auto third = Connect();  // the table is full: a, the oldest without a request, makes room
    EXPECT_TRUE(a->WaitClosed(1000));
    EXPECT_EQ(m_server->server().GetEvictedCount(), 1u);
    // b and third send nothing: both are closed at the request deadline.
    EXPECT_TRUE(b->WaitClosed(5000));
    EXPECT_TRUE(third->WaitClosed(5000));
    EXPECT_FALSE(MakeAccount().empty());
}

TEST_F(LoopTest, SurvivesRandomInput) {
    // Well-framed packets of every request kind with random bodies (the parsers' turn), and raw
    // random bytes (the framing's turn), each on a connection of its own.
    // Connections are not waited for: those holding an incomplete frame stay open to their
    // deadline, and writes without an answer until their commit, so one address may hold many.
    m_server->Stop();
    server::ServerOptions options;
    options.maxConnectionsPerAddress = 1024;
    Start(options);
    const std::pair<int, int> kKinds[] = {{1, 4}, {1, 6}, {1, 8}, {2, 1}, {2, 2},
                                          {3, 1}, {3, 2}, {4, 1}, {1, 1}, {9, 9}};
    std::mt19937 random(4242);
    for (int round = 0; round < 300; ++round) {
        auto c = Connect();
        std::vector<uint8_t> bytes(random() % 64);
        for (uint8_t& b : bytes) b = uint8_t(random() % 4 == 0 ? 0 : random());
        if (round % 2 == 0) {
            auto [category, command] = kKinds[random() % std::size(kKinds)];
            std::vector<uint8_t> payload = {0, 0, 0, uint8_t(category), 0, 0, 0, uint8_t(command)};
            payload.insert(payload.end(), bytes.begin(), bytes.end());
            ASSERT_TRUE(c->SendPayload(payload));
        } else {
            c->SendRaw(bytes.data(), bytes.size());
        }
    }
    EXPECT_FALSE(MakeAccount().empty());
}

TEST_F(LoopTest, ASecondServerCannotTakeTheSamePort) {
    server::ServerOptions options;
    options.port = m_server->port();
    struct NoRequests : server::RequestHandler {
        std::vector<uint8_t> Greeting() override { return {0, 0, 0, 1, 0, 0, 0, 1}; }
        server::Reply Handle(const uint8_t*, size_t, const char*) override { return {}; }
    } handler;
    server::GameServer second(handler, options);
    std::string error;
    EXPECT_FALSE(second.Bind(error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    EXPECT_FALSE(MakeAccount().empty());  // the first one still serves
}

// The frame length limit at exactly the limit and one past it, on the reader alone (whose
// buffer follows the bytes given) and through the loop (a frame of exactly 64 KiB is read whole
// and handled; one byte more is refused as a frame, before any payload arrives).
TEST(RequestReaderTest, TakesAFrameOfExactlyTheLimitAndRefusesOneByteMore) {
    constexpr uint32_t kLimit = 64 * 1024;
    struct Case {
        uint32_t length;
        RequestReader::Status afterHeader;
    };
    const Case kCases[] = {
        {0, RequestReader::kRefused},           {1, RequestReader::kNeedMore},
        {kLimit - 1, RequestReader::kNeedMore}, {kLimit, RequestReader::kNeedMore},
        {kLimit + 1, RequestReader::kRefused},  {0xFFFFFFFFu, RequestReader::kRefused},
    };
    CFrameCodec codec;
    for (const Case& k : kCases) {
        std::vector<uint8_t> payload(k.length <= kLimit + 1 ? k.length : 8, 0x42);
        const uint8_t filler[3] = {1, 2, 3};
        std::vector<uint8_t> frame = codec.Encode(payload.data(), payload.size(), 7, filler);
        CFrameCodec::WriteLE32(frame.data() + 4, k.length);
        RequestReader reader;
        EXPECT_EQ(reader.Feed(frame.data(), CFrameCodec::kHeaderSize, kLimit), k.afterHeader) << k.length;
        if (k.afterHeader == RequestReader::kRefused) {
            EXPECT_EQ(reader.GetBufferedSize(), 0u) << k.length;
            continue;
        }
        EXPECT_EQ(reader.GetBufferedSize(), CFrameCodec::kHeaderSize) << "only what arrived, " << k.length;
        EXPECT_EQ(reader.Feed(frame.data() + CFrameCodec::kHeaderSize,
                              frame.size() - CFrameCodec::kHeaderSize - 1, kLimit),
                  RequestReader::kNeedMore)
            << k.length;
        EXPECT_EQ(reader.Feed(&frame.back(), 1, kLimit), RequestReader::kComplete) << k.length;
        std::vector<uint8_t> out;
        ASSERT_TRUE(reader.TakePayload(codec, out)) << k.length;
        EXPECT_EQ(out.size(), k.length);
    }
}

TEST_F(LoopTest, AFrameOfExactlyTheLimitIsReadAndOneByteMoreIsRefused) {
    const uint32_t limit = m_server->server().GetOptions().maxPayloadLength;
    struct Case {
        uint32_t length;
        bool refusedAsFrame;
    };
    const Case kCases[] = {{limit, false}, {limit + 1, true}};
    for (const Case& k : kCases) {
        const uint64_t before = m_server->server().GetRefusedFrameCount();
        auto c = Connect();
        // An unknown packet of the given size: read whole, then closed by the rules.
        std::vector<uint8_t> payload(k.length, 0);
        payload[3] = 9;
        payload[7] = 9;
        ASSERT_TRUE(c->SendPayload(payload) || k.refusedAsFrame) << k.length;
        EXPECT_FALSE(c->ReadPayload()) << k.length;
        EXPECT_TRUE(c->IsClosed()) << k.length;
        EXPECT_EQ(m_server->server().GetRefusedFrameCount() - before, k.refusedAsFrame ? 1u : 0u) << k.length;
    }
    EXPECT_FALSE(MakeAccount().empty());
}

}  // namespace
