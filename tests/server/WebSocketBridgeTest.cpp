// The game server's WebSocket listener with the real server behind it, spoken to over loopback
// by a raw WebSocket client: the handshake, frames carried as binary messages both ways, the
// close when the request ends, and every way a peer can break the protocol. Also the frame reader
// alone on fragmented and split input.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/CFrameCodec.h"
#include "net/CPacketAvatarSetAvatarInfo.h"
#include "net/CPacketScoreSendScore.h"
#include "net/CPacketSystemReqMakeAccount.h"
#include "net/CPacketSystemResMakeAccount.h"
#include "server/FaultyStore.h"
#include "server/ServerProcess.h"
#include "server/ServerTestSupport.h"
#include "server/WebSocketBridge.h"
#include "server/WebSocketFrames.h"

namespace {

using server::WsReader;
using server_test::KindOf;

// A masked client frame.
std::vector<uint8_t> ClientFrame(uint8_t first, const std::vector<uint8_t>& payload) {
    // The caller passes the whole first byte, final bit and opcode together: 0x82 is a complete
    // binary message, 0x02 opens a fragmented one, 0x80 is its last continuation.
    std::vector<uint8_t> f{first};
    const uint8_t mask[4] = {0x12, 0x34, 0x56, 0x78};
    // The length takes the shortest form that fits: up to 125 in the second byte itself, up to
    // 65535 as the marker 126 and two big-endian bytes, beyond that 127 and eight. A payload of
    // 300 bytes gives 0xFE, 0x01, 0x2C. The 0x80 in the second byte marks the frame as masked.
    if (payload.size() < 126) {
        f.push_back(uint8_t(0x80 | payload.size()));
    } else if (payload.size() <= 0xFFFF) {
        f.push_back(0x80 | 126);
        f.push_back(uint8_t(payload.size() >> 8));
        f.push_back(uint8_t(payload.size()));
    } else {
        f.push_back(0x80 | 127);
        // The size is widened to 64 bits first, because the shift reaches 56 and would be
        // undefined on a 32-bit size_t.
        for (int i = 7; i >= 0; --i) f.push_back(uint8_t(uint64_t(payload.size()) >> (8 * i)));
    }
    // The mask travels in clear ahead of the payload and repeats every four bytes, so 'h' (0x68)
    // at index 0 is sent as 0x68 ^ 0x12 = 0x7A.
    f.insert(f.end(), mask, mask + 4);
    for (size_t i = 0; i < payload.size(); ++i) f.push_back(payload[i] ^ mask[i & 3]);
    return f;
}

class WsClient {
public:
    int fd() const { return m_fd; }
    struct Frame {
        uint8_t opcode;
        std::vector<uint8_t> payload;
    };
    // source: the loopback address to connect from (null: the kernel's choice).
    explicit WsClient(int port, const char* source = nullptr) {
        m_fd = server_test::ConnectLoopback(port, source);
    }
    ~WsClient() {
        if (m_fd >= 0) close(m_fd);
    }
    bool Send(const std::string& s) { return Send(std::vector<uint8_t>(s.begin(), s.end())); }
    bool Send(const std::vector<uint8_t>& b) {
        return m_fd >= 0 && send(m_fd, b.data(), b.size(), MSG_NOSIGNAL) == ssize_t(b.size());
    }
    // The HTTP answer to a handshake (up to its blank line).
    std::string ReadHttp() {
        while (m_in.find("\r\n\r\n") == std::string::npos && Read()) {
        }
        size_t end = m_in.find("\r\n\r\n");
        if (end == std::string::npos) return m_in;
        std::string head = m_in.substr(0, end + 4);
        m_in.erase(0, end + 4);
        return head;
    }
    std::string Handshake() {
        Send(
            "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        return ReadHttp();
    }
    // The next server frame, or nothing when the connection ended or 5 s passed.
    std::optional<Frame> ReadFrame() {
        for (;;) {
            if (m_in.size() >= 2) {
                const auto* p = reinterpret_cast<const uint8_t*>(m_in.data());
                EXPECT_EQ(p[1] & 0x80, 0) << "server frames are never masked";
                size_t len = p[1] & 0x7F, header = 2;
                if (len == 126 && m_in.size() >= 4) {
                    len = size_t(p[2]) << 8 | p[3];
                    header = 4;
                }
                if (len < 126 || header == 4) {
                    if (m_in.size() >= header + len) {
                        Frame f{uint8_t(p[0] & 0x0F), std::vector<uint8_t>(p + header, p + header + len)};
                        EXPECT_TRUE(p[0] & 0x80) << "whole messages";
                        m_in.erase(0, header + len);
                        return f;
                    }
                }
            }
            if (!Read()) return std::nullopt;
        }
    }
    // True when the server closed the TCP connection within 5 s.
    bool WaitClosed() {
        while (Read()) {
        }
        return m_eof;
    }

private:
    // Waits for one batch of bytes. False covers both a timeout and the end of the connection;
    // m_eof is what tells them apart.
    bool Read() {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return false;
        char buf[4096];
        ssize_t n = recv(m_fd, buf, sizeof buf, 0);
        // Zero is an orderly close and a negative result an error such as a reset; both count as
        // the connection being over.
        if (n <= 0) {
            m_eof = true;
            return false;
        }
        m_in.append(buf, size_t(n));
        return true;
    }
    int m_fd = -1;
    std::string m_in;
    bool m_eof = false;
};

class WebSocketBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.Start());
        server::WebSocketOptions o;
        o.idleTimeoutMs = 2000;
        o.maxPayloadLength = 4096;
        o.maxConnectionsPerAddress = m_server.server().GetOptions().maxConnectionsPerAddress;
        m_bridge = std::make_unique<server::WebSocketBridge>(m_server.server(), o);
        std::string error;
        ASSERT_TRUE(m_bridge->Bind(error)) << error;
        m_bridge->Start();
    }
    void TearDown() override {
        if (m_bridge) m_bridge->Stop();
        m_server.Stop();
    }
    // A client past the handshake with the greeting read.
    std::unique_ptr<WsClient> Open() {
        auto c = std::make_unique<WsClient>(m_bridge->GetPort());
        EXPECT_NE(c->Handshake().find("101 Switching Protocols"), std::string::npos);
        auto greeting = c->ReadFrame();
        EXPECT_TRUE(greeting);
        return c;
    }
    // A client from source past the handshake; null when the server sent no greeting.
    std::unique_ptr<WsClient> OpenFrom(const char* source) {
        auto c = std::make_unique<WsClient>(m_bridge->GetPort(), source);
        if (c->Handshake().find("101 Switching Protocols") == std::string::npos) return nullptr;
        auto greeting = c->ReadFrame();
        if (!greeting || greeting->opcode != 0x2) return nullptr;
        return c;
    }
    // A player's account request from source over a WebSocket; the account ID, or empty when
    // not served.
    std::string MakeAccountFrom(const char* source) {
        auto c = OpenFrom(source);
        if (!c) return {};
        CPacketSystemReqMakeAccount request(1);
        request.Create();
        CFrameCodec codec;
        const uint8_t filler[3] = {4, 5, 6};
        if (!c->Send(ClientFrame(
                0x82, codec.Encode(request.GetBytes().data(), request.GetBytes().size(), 3, filler))))
            return {};
        auto reply = c->ReadFrame();
        if (!reply || reply->opcode != 0x2) return {};
        std::vector<std::vector<uint8_t>> payloads;
        codec.Feed(reply->payload.data(), reply->payload.size(),
                   [&](const uint8_t* p, size_t n) { payloads.emplace_back(p, p + n); });
        CPacketSystemResMakeAccount response;
        if (payloads.size() != 1 || !response.SetPacket(payloads[0].data(), payloads[0].size())) return {};
        return response.GetAccountID();
    }
    static uint16_t CloseCode(const WsClient::Frame& f) {
        return f.payload.size() >= 2 ? uint16_t(f.payload[0] << 8 | f.payload[1]) : 0;
    }

    // Members are built in this order and destroyed in reverse: the server needs the folder's path
    // when it is created, and the folder has to outlive the database inside it.
    server_test::TempFolder m_dir;
    // Few enough for a test to reach.
    static constexpr int kAccountsPerMinute = 3;
    server_test::RunningServer m_server{m_dir.path() + "/s.sqlite3", server::ServerOptions{},
                                        server::GameService::Limits{kAccountsPerMinute, 120}};
    // Declared last so that it is destroyed before the server it refers to.
    std::unique_ptr<server::WebSocketBridge> m_bridge;
};

TEST_F(WebSocketBridgeTest, CarriesOneRequestAsBinaryMessagesOfWholeFramesAndClosesWhenItEnds) {
    WsClient c(m_bridge->GetPort());
    const std::string answer = c.Handshake();
    EXPECT_NE(answer.find("HTTP/1.1 101"), std::string::npos) << answer;
    EXPECT_NE(answer.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos)
        << answer;
    // The greeting: one message holding exactly one frame.
    auto greeting = c.ReadFrame();
    ASSERT_TRUE(greeting);
    EXPECT_EQ(greeting->opcode, 0x2);
    ASSERT_GE(greeting->payload.size(), CFrameCodec::kHeaderSize);
    // The little-endian length at offset 4 plus the header must equal the message size, which
    // rules out both a cut frame and a second one behind it.
    EXPECT_EQ(greeting->payload.size(),
              CFrameCodec::kHeaderSize + CFrameCodec::ReadLE32(greeting->payload.data() + 4));
    CFrameCodec codec;
    std::vector<std::vector<uint8_t>> payloads;
    auto collect = [&](const uint8_t* p, size_t n) { payloads.emplace_back(p, p + n); };
    EXPECT_EQ(codec.Feed(greeting->payload.data(), greeting->payload.size(), collect), CFrameCodec::kFeedOk);
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(KindOf(payloads[0]), (std::pair<int, int>{1, 1}));

    // A request split over two fragments, answered, then the server ends the request.
    CPacketSystemReqMakeAccount request(1);
    request.Create();
    const uint8_t filler[3] = {1, 2, 3};
    std::vector<uint8_t> frame =
        codec.Encode(request.GetBytes().data(), request.GetBytes().size(), 9, filler);
    // The cut ignores the structure of the inner frame, so the request can be answered only if the
    // bridge joins both fragments.
    const size_t half = frame.size() / 2;
    ASSERT_TRUE(c.Send(ClientFrame(0x02, std::vector<uint8_t>(frame.begin(), frame.begin() + half))));
    ASSERT_TRUE(c.Send(ClientFrame(0x80, std::vector<uint8_t>(frame.begin() + half, frame.end()))));
    auto reply = c.ReadFrame();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->opcode, 0x2);
    payloads.clear();
    codec.Feed(reply->payload.data(), reply->payload.size(), collect);
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(KindOf(payloads[0]).first, 1);
    // The server ends the request after its answer, which the client must see as a normal close
    // (1000) followed by the end of the TCP connection.
    auto closing = c.ReadFrame();
    ASSERT_TRUE(closing);
    EXPECT_EQ(closing->opcode, 0x8);
    EXPECT_EQ(CloseCode(*closing), 1000);
    EXPECT_TRUE(c.WaitClosed());
}

TEST_F(WebSocketBridgeTest, AnswersPingsAndEchoesAClose) {
    auto c = Open();
    ASSERT_TRUE(c->Send(ClientFrame(0x89, {'h', 'i'})));
    auto pong = c->ReadFrame();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->opcode, 0xA);
    // A pong has to carry the ping's own payload back.
    EXPECT_EQ(pong->payload, (std::vector<uint8_t>{'h', 'i'}));
    // The payload is code 1000, high byte first. Only the opcode of the echo is checked.
    ASSERT_TRUE(c->Send(ClientFrame(0x88, {0x03, 0xE8})));
    auto closing = c->ReadFrame();
    ASSERT_TRUE(closing);
    EXPECT_EQ(closing->opcode, 0x8);
    EXPECT_TRUE(c->WaitClosed());
}

TEST_F(WebSocketBridgeTest, ClosesWithTheRightCodeOnEveryProtocolBreak) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint16_t code;
    };
    // The second byte is a plain length of 2 without the 0x80 mask bit, which a client frame must
    // have.
    std::vector<uint8_t> unmasked{0x82, 0x02, 0x00, 0x00};
    // 4113 bytes: one more than the fixture's payload limit of 4096 with 16 on top.
    std::vector<uint8_t> big(4096 + 16 + 1, 0);
    // The first bytes carry the faults: 0xC2 sets a reserved bit, 0x09 is a ping without the final
    // bit, 0x83 uses the undefined opcode 3. Codes are 1002 for a protocol error, 1003 for an
    // unsupported type and 1009 for a message too big.
    const Case cases[] = {
        {"unmasked frame", unmasked, 1002},
        {"text message", ClientFrame(0x81, {'x'}), 1003},
        {"message over the frame limit", ClientFrame(0x82, big), 1009},
        {"reserved bits", ClientFrame(0xC2, {1}), 1002},
        {"continuation without a start", ClientFrame(0x80, {1}), 1002},
        {"fragmented ping", ClientFrame(0x09, {}), 1002},
        {"unknown opcode", ClientFrame(0x83, {}), 1002},
    };
    for (const Case& k : cases) {
        // Every case needs a new connection because the previous one ended with its close.
        auto c = Open();
        ASSERT_TRUE(c->Send(k.bytes)) << k.what;
        auto closing = c->ReadFrame();
        ASSERT_TRUE(closing) << k.what;
        EXPECT_EQ(closing->opcode, 0x8) << k.what;
        EXPECT_EQ(CloseCode(*closing), k.code) << k.what;
        EXPECT_TRUE(c->WaitClosed()) << k.what;
    }
}

TEST_F(WebSocketBridgeTest, RefusesWhatIsNotAWebSocketHandshake) {
    // 400 answers a wrong method or a malformed key, 426 a request without an upgrade or with a
    // version other than 13. The third case lists two Connection values, so its version is the
    // only thing wrong.
    const struct {
        const char* request;
        const char* status;
    } cases[] = {
        {"POST / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", "400"},
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "426"},
        {"GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\nSec-WebSocket-Version: "
         "8\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
         "426"},
        {"GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
         "Sec-WebSocket-Key: short\r\n\r\n",
         "400"},
    };
    for (const auto& k : cases) {
        WsClient c(m_bridge->GetPort());
        ASSERT_TRUE(c.Send(std::string(k.request)));
        const std::string answer = c.ReadHttp();
        // Twelve characters are "HTTP/1.1 " and the three digits of the status; the reason text is
        // left open.
        EXPECT_EQ(answer.compare(0, 12, std::string("HTTP/1.1 ") + k.status), 0)
            << k.request << " -> " << answer;
        EXPECT_TRUE(c.WaitClosed()) << k.request;
    }
    // A header block that never ends is cut off at its limit.
    WsClient flood(m_bridge->GetPort());
    // The filler alone is as long as the limit, so with the request line before it the block is
    // over, and no blank line ever comes.
    ASSERT_TRUE(flood.Send("GET / HTTP/1.1\r\n" + std::string(server::WsHandshake::kMaxRequestBytes, 'a')));
    EXPECT_EQ(flood.ReadHttp().compare(0, 12, "HTTP/1.1 431"), 0);
    // Four table cases and the flood make five.
    EXPECT_GE(m_bridge->GetRefusedCount(), 5u);
}

// Browsers are told apart by their own addresses, not by the listener's hop to the game server.
TEST_F(WebSocketBridgeTest, CapsConnectionsPerBrowserAddressAndServesOtherAddresses) {
    const size_t cap = m_server.server().GetOptions().maxConnectionsPerAddress;
    std::vector<std::unique_ptr<WsClient>> held;
    for (size_t i = 0; i < cap; ++i) {
        held.push_back(OpenFrom("127.0.0.2"));
        ASSERT_TRUE(held.back()) << "connection " << i << " from 127.0.0.2 within the cap";
    }
    // One over the cap is closed at once, before its handshake is answered.
    WsClient over(m_bridge->GetPort(), "127.0.0.2");
    EXPECT_EQ(over.Handshake().find("HTTP/1.1"), std::string::npos) << "no answer over the cap";
    EXPECT_TRUE(over.WaitClosed());
    // Another browser is served all the while.
    EXPECT_FALSE(MakeAccountFrom("127.0.0.1").empty());
}

TEST_F(WebSocketBridgeTest, CountsAccountCreationPerBrowserAddress) {
    // Each call closes its connection on return, so the creation allowance is what refuses the
    // fourth request, not the connection cap.
    for (int i = 0; i < kAccountsPerMinute; ++i) EXPECT_FALSE(MakeAccountFrom("127.0.0.3").empty()) << i;
    EXPECT_TRUE(MakeAccountFrom("127.0.0.3").empty()) << "over the allowance of its address";
    EXPECT_FALSE(MakeAccountFrom("127.0.0.4").empty()) << "another address has its own allowance";
}

TEST_F(WebSocketBridgeTest, ServesMoreConcurrentBrowsersThanOneAddressMayOpen) {
    // Eight more than a single address may hold, so this passes only if browsers are counted by
    // their own addresses.
    const size_t count = m_server.server().GetOptions().maxConnectionsPerAddress + 8;
    std::vector<std::unique_ptr<WsClient>> held;
    for (size_t i = 0; i < count; ++i) {
        const std::string source = "127.0.1." + std::to_string(i + 1);
        held.push_back(OpenFrom(source.c_str()));
        ASSERT_TRUE(held.back()) << "browser " << i << " from " << source;
    }
    EXPECT_EQ(m_server.server().GetConnectionCount(), count);
}

// A request without an answer over a WebSocket, with the real server behind the bridge and a store
// whose commits fail when the test says: the server's orderly end (the write is stored) reaches the
// browser as the normal close 1000, and its abnormal end (the commit failed, the server stopped
// before it) as a close that is not 1000, so a browser never takes an unstored write for stored.
class WebSocketWriteEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_service.SetLimits({0, 0});
        server::ServerOptions options;
        options.port = 0;
        m_server = std::make_unique<server::GameServer>(m_service, options);
        std::string error;
        ASSERT_TRUE(m_server->Bind(error)) << error;
        m_thread = std::thread([this] { m_server->Run(); });
        m_bridge = std::make_unique<server::WebSocketBridge>(*m_server, server::WebSocketOptions{});
        ASSERT_TRUE(m_bridge->Bind(error)) << error;
        m_bridge->Start();
    }
    void TearDown() override {
        m_store.Hold(server_test::FaultyStore::kNone);
        StopServer();
    }
    void StopServer() {
        if (m_bridge) m_bridge->Stop();
        m_bridge.reset();
        if (!m_server) return;
        m_server->RequestStop();
        m_thread.join();
        m_server.reset();
    }
    // A WebSocket past its greeting with request sent as one binary message.
    std::unique_ptr<WsClient> Send(CPacketBase& request) {
        auto c = std::make_unique<WsClient>(m_bridge->GetPort());
        EXPECT_NE(c->Handshake().find("101 Switching Protocols"), std::string::npos);
        auto greeting = c->ReadFrame();
        EXPECT_TRUE(greeting && greeting->opcode == 0x2) << "greeting";
        request.Create();
        CFrameCodec codec;
        const uint8_t filler[3] = {4, 5, 6};
        EXPECT_TRUE(c->Send(ClientFrame(
            0x82, codec.Encode(request.GetBytes().data(), request.GetBytes().size(), 7, filler))));
        return c;
    }
    std::string MakeAccount() {
        CPacketSystemReqMakeAccount request(1);
        auto c = Send(request);
        auto reply = c->ReadFrame();
        if (!reply || reply->opcode != 0x2) return {};
        std::vector<std::vector<uint8_t>> payloads;
        CFrameCodec codec;
        codec.Feed(reply->payload.data(), reply->payload.size(),
                   [&](const uint8_t* p, size_t n) { payloads.emplace_back(p, p + n); });
        CPacketSystemResMakeAccount response;
        if (payloads.size() != 1 || !response.SetPacket(payloads[0].data(), payloads[0].size())) return {};
        return response.GetAccountID();
    }
    // How the WebSocket ended: the close code the browser was sent (0: the connection was
    // dropped without a close frame), and whether a data message came first.
    struct End {
        uint16_t code = 0;
        bool message = false;
        bool ended = false;  // within the client's read time-out
    };
    static End ReadEnd(WsClient& c) {
        End end;
        while (auto f = c.ReadFrame()) {
            if (f->opcode == 0x8) {
                end.code = f->payload.size() >= 2 ? uint16_t(f->payload[0] << 8 | f->payload[1]) : 0;
                end.ended = c.WaitClosed();
                return end;
            }
            end.message = true;
        }
        end.ended = c.WaitClosed();
        return end;
    }
    server::PlayerRecord Committed(const std::string& account) {
        auto state = m_store.Committed();
        auto it = state.players.find(server::HashAccountId(account));
        server::PlayerRecord r;
        if (it == state.players.end()) return r;
        r.nickname = it->second.nickname;
        r.avatarType = it->second.avatarType;
        r.bestScore = it->second.bestScore;
        return r;
    }

    server_test::FaultyStore m_store;
    server::GameService m_service{m_store, 99};
    std::unique_ptr<server::GameServer> m_server;
    std::thread m_thread;
    std::unique_ptr<server::WebSocketBridge> m_bridge;
};

TEST_F(WebSocketWriteEndTest, AFailedWriteNeverEndsWithTheNormalCloseAStoredOneDoes) {
    const std::string player = MakeAccount();
    ASSERT_FALSE(player.empty());
    struct Case {
        const char* what;
        bool avatar;  // else a score
        bool fails;   // the commit holding the write fails
    };
    const Case kCases[] = {
        {"score stored", false, false},
        {"score whose commit fails", false, true},
        {"avatar stored", true, false},
        {"avatar whose commit fails", true, true},
        {"score stored after a failed one", false, false},
    };
    int round = 0;
    for (const Case& k : kCases) {
        ++round;
        const int score = 100 + round;
        const std::string nickname = "n" + std::to_string(round);
        const server::PlayerRecord before = Committed(player);
        if (k.fails) m_store.FailCommits(1);
        std::unique_ptr<CPacketBase> request;
        if (k.avatar)
            request = std::make_unique<CPacketAvatarSetAvatarInfo>(player, nickname, round);
        else
            request = std::make_unique<CPacketScoreSendScore>(player, score);
        auto c = Send(*request);
        const End end = ReadEnd(*c);
        EXPECT_TRUE(end.ended) << k.what;
        EXPECT_FALSE(end.message) << k.what << ": a request without an answer gets none";
        const server::PlayerRecord after = Committed(player);
        if (k.fails) {
            EXPECT_NE(end.code, 1000) << k.what;
            EXPECT_EQ(end.code, 1011) << k.what << ": the server could not complete the request";
            EXPECT_EQ(after.bestScore, before.bestScore) << k.what;
            EXPECT_EQ(after.nickname, before.nickname) << k.what;
        } else {
            EXPECT_EQ(end.code, 1000) << k.what;
            if (k.avatar)
                EXPECT_EQ(after.nickname, nickname) << k.what;
            else
                EXPECT_EQ(after.bestScore, score) << k.what;
        }
    }
    EXPECT_EQ(m_store.GetFailedCommitCount(), 2);
}

// The server stops while a write waits at its commit: the browser is not told it was stored.
TEST_F(WebSocketWriteEndTest, AServerStoppingBeforeTheCommitDoesNotCloseNormally) {
    const std::string player = MakeAccount();
    ASSERT_FALSE(player.empty());
    m_store.Hold(server_test::FaultyStore::kCommit);
    CPacketScoreSendScore score(player, 321);
    auto c = Send(score);
    ASSERT_TRUE(m_store.WaitHeld(10000)) << "the write reached its commit";
    // The loops stop (aborting what waits for the commit) while the committer is held; the
    // bridge stays up to carry the end to the browser.
    m_server->RequestStop();
    const End end = ReadEnd(*c);
    m_store.Hold(server_test::FaultyStore::kNone);
    EXPECT_TRUE(end.ended);
    EXPECT_NE(end.code, 1000) << "the close that means stored";
}

// Fragments of messages never finished count against the server's buffer cap like incomplete TCP
// requests: over it the oldest holders are dropped, newer ones and other players keep going.
TEST(WebSocketBufferCapTest, DropsTheOldestHoardersOverTheServersBufferCap) {
    server_test::TempFolder dir;
    server::ServerOptions options;
    // 16384 bytes hold five hoarders (15000) but not six (18000).
    options.maxBufferedBytes = 16 * 1024;
    options.requestTimeoutMs = 60000;  // only the cap may close a hoarder here
    server_test::RunningServer game(dir.path() + "/s.sqlite3", options);
    ASSERT_TRUE(game.Start());
    server::WebSocketOptions o;
    // A fragment of 3000 bytes stays under this limit, so no hoarder is closed for the size of its
    // own message.
    o.maxPayloadLength = 4096;
    server::WebSocketBridge bridge(game.server(), o);
    std::string error;
    ASSERT_TRUE(bridge.Bind(error)) << error;
    bridge.Start();
    // Eight hoarders of 3000 bytes each: the cap holds five of them.
    std::vector<std::unique_ptr<WsClient>> hoarders;
    for (int i = 0; i < 8; ++i) {
        // Separate addresses keep the per-address connection cap out of the test.
        const std::string source = "127.0.2." + std::to_string(i + 1);
        hoarders.push_back(std::make_unique<WsClient>(bridge.GetPort(), source.c_str()));
        WsClient& h = *hoarders.back();
        ASSERT_NE(h.Handshake().find("101 Switching Protocols"), std::string::npos);
        ASSERT_TRUE(h.ReadFrame()) << "greeting " << i;
        // 0x02 lacks the final bit, so the server has to hold these bytes while it waits for a
        // continuation that never comes.
        ASSERT_TRUE(h.Send(ClientFrame(0x02, std::vector<uint8_t>(3000, 0x55)))) << i;
    }
    // The newest is still served (a ping between its fragments is answered)...
    ASSERT_TRUE(hoarders.back()->Send(ClientFrame(0x89, {1})));
    // The ping follows the newest fragment on the same connection, so its pong also shows that
    // this fragment was read.
    auto pong = hoarders.back()->ReadFrame();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->opcode, 0xA);
    // ...the oldest is gone, and the total is back under the cap.
    EXPECT_TRUE(hoarders.front()->WaitClosed());
    EXPECT_LE(game.server().GetBufferedBytes(), options.maxBufferedBytes);
    EXPECT_GE(game.server().GetBufferedBytes(), 5u * 3000) << "the survivors' bytes are counted";
    bridge.Stop();
    EXPECT_EQ(game.server().GetBufferedBytes(), 0u) << "every held byte released";
}

TEST(WsReaderTest, ReassemblesFragmentsFedByteByByte) {
    std::vector<uint8_t> bytes = ClientFrame(0x02, {1, 2});
    const std::vector<uint8_t> ping = ClientFrame(0x89, {7});
    bytes.insert(bytes.end(), ping.begin(), ping.end());  // a control frame between fragments
    // 300 bytes need the two-byte length, so feeding single bytes also splits the longer header.
    const std::vector<uint8_t> rest = ClientFrame(0x80, std::vector<uint8_t>(300, 5));
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    WsReader reader(1024);
    std::vector<WsReader::Event> events;
    uint16_t code = 0;
    for (uint8_t b : bytes) ASSERT_TRUE(reader.Feed(&b, 1, events, code));
    // The ping comes out first although the message began earlier, because a message is reported
    // only when its last fragment is complete. Its size is 2 + 300 = 302.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, WsReader::Event::kPing);
    EXPECT_EQ(events[1].kind, WsReader::Event::kMessage);
    ASSERT_EQ(events[1].data.size(), 302u);
    EXPECT_EQ(events[1].data[0], 1);
    EXPECT_EQ(events[1].data[301], 5);
    EXPECT_EQ(reader.GetBufferedSize(), 0u);
    // Fragments adding up past the limit are refused.
    WsReader small(10);
    std::vector<uint8_t> parts = ClientFrame(0x02, std::vector<uint8_t>(8, 0));
    const std::vector<uint8_t> more = ClientFrame(0x80, std::vector<uint8_t>(8, 0));
    parts.insert(parts.end(), more.begin(), more.end());
    EXPECT_FALSE(small.Feed(parts.data(), parts.size(), events, code));
    EXPECT_EQ(code, 1009);
}

// Every limit at exactly its value and one past it: control frames carry at most 125 bytes, a
// message (whole or in fragments) at most the reader's limit, and the server's frames use the
// shortest length form (7 bits up to 125, 16 bits up to 65535, 64 bits beyond).
TEST(WsReaderTest, LimitsHoldAtExactlyTheirValueAndRefuseOneMore) {
    constexpr size_t kMax = 4096 + 16;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        uint16_t code;
    };
    auto fragments = [](size_t first, size_t second) {
        std::vector<uint8_t> b = ClientFrame(0x02, std::vector<uint8_t>(first, 1));
        const std::vector<uint8_t> rest = ClientFrame(0x80, std::vector<uint8_t>(second, 2));
        b.insert(b.end(), rest.begin(), rest.end());
        return b;
    };
    const Case kCases[] = {
        {"ping of 125 bytes", ClientFrame(0x89, std::vector<uint8_t>(125, 7)), true, 0},
        {"ping of 126 bytes", ClientFrame(0x89, std::vector<uint8_t>(126, 7)), false, 1002},
        {"close of 125 bytes", ClientFrame(0x88, std::vector<uint8_t>(125, 0x03)), true, 0},
        {"close of 126 bytes", ClientFrame(0x88, std::vector<uint8_t>(126, 0x03)), false, 1002},
        {"message of exactly the limit", ClientFrame(0x82, std::vector<uint8_t>(kMax, 5)), true, 0},
        {"message one byte over", ClientFrame(0x82, std::vector<uint8_t>(kMax + 1, 5)), false, 1009},
        {"fragments adding up to the limit", fragments(kMax - 100, 100), true, 0},
        {"fragments one byte over", fragments(kMax - 100, 101), false, 1009},
    };
    for (const Case& k : kCases) {
        WsReader reader(kMax);
        std::vector<WsReader::Event> events;
        uint16_t code = 0;
        EXPECT_EQ(reader.Feed(k.bytes.data(), k.bytes.size(), events, code), k.ok) << k.what;
        if (!k.ok) {
            EXPECT_EQ(code, k.code) << k.what;
            continue;
        }
        ASSERT_EQ(events.size(), 1u) << k.what;
        EXPECT_EQ(events[0].data.size(), k.bytes[0] == 0x02           ? kMax
                                         : (k.bytes[1] & 0x7F) == 126 ? kMax
                                                                      : 125)
            << k.what;
    }
}

// Each frame kind and each way a frame may break the protocol, fed whole and byte by byte: the
// same events (kind and size, in order) and the same verdict either way.
TEST(WsReaderTest, EveryFrameKindGivesTheSameEventsWholeOrByteByByte) {
    using K = WsReader::Event::Kind;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        uint16_t code;
        std::vector<std::pair<K, size_t>> events;
    };
    auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> b;
        for (const auto& p : parts) b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    const std::vector<uint8_t> unmasked{0x82, 0x01, 0x00};
    const Case kCases[] = {
        {"a 16-bit length", ClientFrame(0x82, std::vector<uint8_t>(300, 1)), true, 0, {{K::kMessage, 300}}},
        {"a 64-bit length",
         ClientFrame(0x82, std::vector<uint8_t>(70000, 1)),
         true,
         0,
         {{K::kMessage, 70000}}},
        {"an empty message", ClientFrame(0x82, {}), true, 0, {{K::kMessage, 0}}},
        {"an unasked pong is ignored",
         join({ClientFrame(0x8A, {1}), ClientFrame(0x82, {2})}),
         true,
         0,
         {{K::kMessage, 1}}},
        {"ping, message and close in order",
         join({ClientFrame(0x89, {1, 2}), ClientFrame(0x82, {3}), ClientFrame(0x88, {0x03, 0xE8})}),
         true,
         0,
         {{K::kPing, 2}, {K::kMessage, 1}, {K::kClose, 2}}},
        {"an empty close", ClientFrame(0x88, {}), true, 0, {{K::kClose, 0}}},
        {"a close of one byte", ClientFrame(0x88, {3}), false, 1002, {}},
        {"a new message inside a fragmented one",
         join({ClientFrame(0x02, {1}), ClientFrame(0x82, {2})}),
         false,
         1002,
         {}},
        {"events before a break are kept",
         join({ClientFrame(0x82, {1}), ClientFrame(0x81, {'x'})}),
         false,
         1003,
         {{K::kMessage, 1}}},
        {"unmasked after a message",
         join({ClientFrame(0x82, {1}), unmasked}),
         false,
         1002,
         {{K::kMessage, 1}}},
        {"a fragmented close", ClientFrame(0x08, {}), false, 1002, {}},
        {"a 64-bit length over the limit",
         ClientFrame(0x82, std::vector<uint8_t>(80001, 1)),
         false,
         1009,
         {}},
        {"a 16-bit length on a ping", ClientFrame(0x89, std::vector<uint8_t>(200, 1)), false, 1002, {}},
    };
    for (const Case& k : kCases) {
        for (const bool byteByByte : {false, true}) {
            WsReader reader(80000);
            std::vector<WsReader::Event> events;
            uint16_t code = 0;
            bool ok = true;
            if (byteByByte) {
                for (size_t i = 0; i < k.bytes.size() && ok; ++i)
                    ok = reader.Feed(&k.bytes[i], 1, events, code);
            } else {
                ok = reader.Feed(k.bytes.data(), k.bytes.size(), events, code);
            }
            const std::string label = std::string(k.what) + (byteByByte ? " (byte by byte)" : "");
            EXPECT_EQ(ok, k.ok) << label;
            EXPECT_EQ(code, k.code) << label;
            ASSERT_EQ(events.size(), k.events.size()) << label;
            for (size_t i = 0; i < events.size(); ++i) {
                EXPECT_EQ(events[i].kind, k.events[i].first) << label << " event " << i;
                EXPECT_EQ(events[i].data.size(), k.events[i].second) << label << " event " << i;
            }
            if (ok) {
                EXPECT_EQ(reader.GetBufferedSize(), 0u) << label;
            }
        }
    }
}

// The handshake's verdict for each way a request may be whole, short or wrong.
TEST(WsHandshakeTest, AcceptsOnlyAWholeVersion13UpgradeWithAWellFormedKey) {
    const std::string good =
        "GET /ws HTTP/1.1\r\nHost: x\r\nUpgrade: WebSocket\r\nConnection: keep-alive, Upgrade\r\n"
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    struct Case {
        const char* what;
        std::string request;
        server::WsHandshake::Result result;
        const char* status;  // the answer's first line starts so
        const char* reason;
    };
    const std::string head = "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
    const Case kCases[] = {
        {"a whole upgrade", good, server::WsHandshake::kAccepted, "HTTP/1.1 101", ""},
        {"an upgrade with frame bytes after it", good + "\x82\x80", server::WsHandshake::kAccepted,
         "HTTP/1.1 101", ""},
        {"half a request", good.substr(0, 40), server::WsHandshake::kNeedMore, "", ""},
        {"not a GET", "PUT / HTTP/1.1\r\n\r\n", server::WsHandshake::kRefused, "HTTP/1.1 400",
         "not an HTTP/1.1 GET"},
        {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", server::WsHandshake::kRefused, "HTTP/1.1 400",
         "not an HTTP/1.1 GET"},
        {"a header line without a colon", head + "Oops\r\n\r\n", server::WsHandshake::kRefused,
         "HTTP/1.1 400", "malformed header line"},
        {"no upgrade", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", server::WsHandshake::kRefused, "HTTP/1.1 426",
         "not a WebSocket upgrade"},
        {"version 8",
         head + "Sec-WebSocket-Version: 8\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
         server::WsHandshake::kRefused, "HTTP/1.1 426", "unsupported WebSocket version"},
        {"a key with a bad character",
         head + "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZ*==\r\n\r\n",
         server::WsHandshake::kRefused, "HTTP/1.1 400", "bad Sec-WebSocket-Key"},
        {"a header block past the limit", "GET / HTTP/1.1\r\nX: " + std::string(8192, 'a') + "\r\n\r\n",
         server::WsHandshake::kRefused, "HTTP/1.1 431", "request header too large"},
        {"an endless header block", std::string(8192, 'a'), server::WsHandshake::kRefused, "HTTP/1.1 431",
         "request header too large"},
    };
    for (const Case& k : kCases) {
        std::string reply, reason;
        size_t consumed = 0;
        EXPECT_EQ(server::WsHandshake::Parse(k.request, reply, consumed, reason), k.result) << k.what;
        EXPECT_EQ(reply.compare(0, std::strlen(k.status), k.status), 0) << k.what << ": " << reply;
        EXPECT_EQ(reason, k.reason) << k.what;
        if (k.result == server::WsHandshake::kAccepted) {
            EXPECT_EQ(consumed, good.size()) << k.what;
            EXPECT_NE(reply.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos)
                << k.what;
        }
    }
}

TEST(WsEncodeFrameTest, UsesTheShortestLengthForm) {
    struct Case {
        size_t length;
        size_t header;
        uint8_t second;
    };
    const Case kCases[] = {{0, 2, 0}, {125, 2, 125}, {126, 4, 126}, {65535, 4, 126}, {65536, 10, 127}};
    for (const Case& k : kCases) {
        std::vector<uint8_t> payload(k.length, 0x11);
        std::vector<uint8_t> f = server::WsEncodeFrame(0x2, payload.data(), payload.size());
        ASSERT_EQ(f.size(), k.header + k.length) << k.length;
        EXPECT_EQ(f[0], 0x82) << k.length;
        EXPECT_EQ(f[1], k.second) << k.length;
        uint64_t told = k.second;
        if (k.header == 4) told = uint64_t(f[2]) << 8 | f[3];
        if (k.header == 10) {
            told = 0;
            for (int i = 0; i < 8; ++i) told = told << 8 | f[2 + size_t(i)];
        }
        EXPECT_EQ(told, k.length);
    }
}

// The real server without rate limits and a WebSocket listener in front of it, for the attacks.
struct UnlimitedBridge {
    server_test::TempFolder dir;
    server_test::RunningServer game{dir.path() + "/s.sqlite3", server::ServerOptions{},
                                    server::GameService::Limits{0, 0}};
    std::unique_ptr<server::WebSocketBridge> bridge;

    // Starts both; false, with the reason in error, when either fails.
    bool Start(const server::WebSocketOptions& o, std::string& error) {
        if (!game.Start()) {
            error = "the game server did not start";
            return false;
        }
        bridge = std::make_unique<server::WebSocketBridge>(game.server(), o);
        if (!bridge->Bind(error)) return false;
        bridge->Start();
        return true;
    }
    ~UnlimitedBridge() {
        if (bridge) bridge->Stop();
    }
};

// Connections trickling their handshake a byte at a time, from a few addresses, beside a browser
// from another address: one address holds at most its share, a full table makes room by
// closing the oldest incomplete connection, the browser is served all through, and the deadline
// from the accept closes every trickler however often its bytes come.
TEST(WebSocketAttackTest, SlowHandshakesNeitherHoldSlotsNorKeepABrowserOut) {
    server::WebSocketOptions o;
    o.requestTimeoutMs = 600;
    o.maxConnections = 48;
    o.maxConnectionsPerAddress = 8;
    UnlimitedBridge b;
    std::string error;
    ASSERT_TRUE(b.Start(o, error)) << error;
    server::WebSocketBridge& bridge = *b.bridge;
    const std::string request =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    // 64 tricklers from 8 addresses: more than the table holds.
    std::vector<std::unique_ptr<WsClient>> tricklers;
    for (int i = 0; i < 64; ++i) {
        const std::string source = "127.0.3." + std::to_string(1 + i % 8);
        tricklers.push_back(std::make_unique<WsClient>(bridge.GetPort(), source.c_str()));
        ASSERT_GE(tricklers.back()->fd(), 0);
        ASSERT_TRUE(tricklers.back()->Send(request.substr(0, 1)));
    }
    // A ninth from one address is closed at once.
    WsClient greedy(bridge.GetPort(), "127.0.3.1");
    EXPECT_TRUE(greedy.WaitClosed()) << "over the per-address cap";

    // A player's request over a WebSocket from source; true when answered.
    auto served = [&](const char* source) {
        WsClient c(bridge.GetPort(), source);
        if (c.Handshake().find("101 Switching Protocols") == std::string::npos) return false;
        auto greeting = c.ReadFrame();
        if (!greeting || greeting->opcode != 0x2) return false;
        CPacketSystemReqMakeAccount make(1);
        make.Create();
        CFrameCodec codec;
        const uint8_t filler[3] = {4, 5, 6};
        if (!c.Send(
                ClientFrame(0x82, codec.Encode(make.GetBytes().data(), make.GetBytes().size(), 3, filler))))
            return false;
        auto reply = c.ReadFrame();
        return reply && reply->opcode == 0x2;
    };
    // The attack outlasts the deadline twice; the browser is served on every try.
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    int asked = 0, answered = 0;
    for (size_t round = 1; Clock::now() - start < std::chrono::milliseconds(1300) && round < request.size();
         ++round) {
        for (auto& t : tricklers) t->Send(request.substr(round, 1));
        ++asked;
        if (served("127.0.0.9")) ++answered;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the trickle's pace
    }
    EXPECT_GT(asked, 5);
    EXPECT_EQ(answered, asked) << "browser requests served during the attack";
    EXPECT_GT(bridge.GetEvictedCount(), 0u) << "the full table made room";
    int closed = 0;
    for (auto& t : tricklers) closed += t->WaitClosed() ? 1 : 0;
    EXPECT_EQ(closed, 64) << "tricklers closed by the deadline";
}

// A peer that sends pings and never reads the pongs: the pong queue stops at its bound (the
// bridge then reads nothing more of that peer), its bytes count against the server's buffer
// cap, and the connection is closed when it makes no progress.
TEST(WebSocketAttackTest, PongsForAPeerThatDoesNotReadAreBoundedAndCounted) {
    server_test::TempFolder dir;
    server::ServerOptions options;
    options.requestTimeoutMs = 60000;
    server_test::RunningServer game(dir.path() + "/s.sqlite3", options);
    ASSERT_TRUE(game.Start());
    server::WebSocketOptions o;
    o.maxPayloadLength = 4096;
    o.idleTimeoutMs = 1000;
    server::WebSocketBridge bridge(game.server(), o);
    std::string error;
    ASSERT_TRUE(bridge.Bind(error)) << error;
    bridge.Start();
    WsClient c(bridge.GetPort());
    ASSERT_NE(c.Handshake().find("101 Switching Protocols"), std::string::npos);
    ASSERT_TRUE(c.ReadFrame());
    int rcv = 4096;
    setsockopt(c.fd(), SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);  // the pongs back up soon
    const std::vector<uint8_t> ping = ClientFrame(0x89, std::vector<uint8_t>(125, 0x61));
    // Up to 200 000 pings (26 MB), as fast as they are taken, until none is taken for a while:
    // a bridge that stops reading leaves most of them unsent.
    using Clock = std::chrono::steady_clock;
    size_t sent = 0;
    size_t most = 0;
    for (int stuck = 0; sent < 200000 && stuck < 300;) {
        if (send(c.fd(), ping.data(), ping.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == ssize_t(ping.size())) {
            ++sent;
            stuck = 0;
        } else {
            ++stuck;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        most = std::max(most, game.server().GetBufferedBytes());
    }
    EXPECT_GT(sent, 100u);
    EXPECT_LT(sent * ping.size(), size_t(20) << 20) << "pings taken from a peer that reads no pongs";
    // Held for this peer: counted, and bounded by the queue's limit and one read's worth.
    const size_t bound = 4096 + 16 + 1024 + 65536;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (bridge.GetConnectionCount() > 0 && Clock::now() < deadline) {
        most = std::max(most, game.server().GetBufferedBytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GT(most, 0u) << "the queued pongs count against the server's buffer cap";
    EXPECT_LE(most, bound);
    EXPECT_EQ(bridge.GetConnectionCount(), 0u) << "a peer that makes no progress is closed";
    EXPECT_EQ(game.server().GetBufferedBytes(), 0u);
    bridge.Stop();
}

// The same peer against the server program, its CPU time read from /proc: after the request
// deadline the server ends its side, and neither that ended side nor the stuck pongs may keep
// the bridge busy; the connection is closed once it has made no progress for the idle time.
TEST(WebSocketAttackTest, APeerThatStopsReadingCostsNoCpuAndIsClosed) {
    server_test::TempFolder dir;
    server_test::ServerProcess server(dir.path());
    ASSERT_TRUE(server.Start({"--request-timeout-ms", "1500", "--idle-timeout-ms", "1500"}, true));
    const std::string proc = "/proc/" + std::to_string(server.pid());
    auto cpuSeconds = [&] {
        std::ifstream in(proc + "/stat");
        std::string line;
        std::getline(in, line);
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) utime = std::stoull(field);
            if (i == 15) stime = std::stoull(field);
        }
        return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    };
    // The server's open descriptors: back to this count once the connection is gone on its side.
    auto openFds = [&] {
        std::error_code e;
        size_t n = 0;
        for (auto it = std::filesystem::directory_iterator(proc + "/fd", e);
             !e && it != std::filesystem::end(it); it.increment(e))
            ++n;
        return n;
    };
    const size_t idleFds = openFds();
    WsClient c(server.wsPort());
    ASSERT_NE(c.Handshake().find("101 Switching Protocols"), std::string::npos);
    ASSERT_TRUE(c.ReadFrame());
    int rcv = 4096;
    setsockopt(c.fd(), SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
    // 40 000 pings of 125 bytes, as fast as they are taken, until none is taken for a while.
    const std::vector<uint8_t> ping = ClientFrame(0x89, std::vector<uint8_t>(125, 0x62));
    size_t sent = 0;
    for (int stuck = 0; sent < 40000 && stuck < 300;) {
        if (send(c.fd(), ping.data(), ping.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == ssize_t(ping.size())) {
            ++sent;
            stuck = 0;
        } else {
            ++stuck;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ASSERT_GT(openFds(), idleFds);
    const double cpuBefore = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    // The peer never reads; the server ends the request at its deadline and the bridge lets go.
    const auto deadline = start + std::chrono::seconds(10);
    while (openFds() > idleFds && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuSeconds() - cpuBefore;
    EXPECT_EQ(openFds(), idleFds) << "the connection still open in the server after 10 s";
    EXPECT_LT(cpu, 0.5) << "server CPU seconds while the peer was stuck, over " << wall << " s";
    std::printf(
        "%zu pings never read: the server used %.3f CPU seconds over the %.2f s until it let the "
        "connection go\n",
        sent, cpu, wall);
}

}  // namespace

namespace {

// A full table whose oldest connections keep trickling while newcomers arrive: in one round the
// bridge both serves a trickler and evicts it to make room for a newcomer. Under AddressSanitizer
// a connection served after it was evicted in the same round is a use after free.
TEST(WebSocketAttackTest, AConnectionEvictedInARoundIsNotServedInIt) {
    server::WebSocketOptions o;
    o.maxConnections = 4;
    o.maxConnectionsPerAddress = 64;
    UnlimitedBridge b;
    std::string error;
    ASSERT_TRUE(b.Start(o, error)) << error;
    server::WebSocketBridge& bridge = *b.bridge;
    std::deque<std::unique_ptr<WsClient>> held;
    for (int i = 0; i < 300; ++i) {
        for (auto& c : held) c->Send("G");  // every held one has an event in the next round
        held.push_back(std::make_unique<WsClient>(bridge.GetPort(), "127.0.4.1"));
        ASSERT_GE(held.back()->fd(), 0);
        if (held.size() > 6) held.pop_front();
    }
    EXPECT_GT(bridge.GetEvictedCount(), 0u) << "the full table made room";
    held.clear();
    // Still serving: a handshake from another address is answered.
    WsClient c(bridge.GetPort(), "127.0.0.9");
    EXPECT_NE(c.Handshake().find("101 Switching Protocols"), std::string::npos);
}

}  // namespace
