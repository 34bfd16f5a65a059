// The request manager's pending changes against a scripted peer on loopback: what the player
// changed stays in the save until the server's close after the write confirms it, goes out at the
// next contact, after a relaunch, when the connection returns and on the retry, in the order made,
// once; reads of the player's own rows wait for it. Also how a connection the client gives up ends
// (at once, traced as the client's), and that an answer reaches only the listener registration its
// own request made. Main-thread work is run by the test's own frames.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/RefPtr.h"
#include "engine/base/Trace.h"
#include "engine/core/Director.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/services/UserDefault.h"
#include "net/CFrameCodec.h"
#include "net/CPacketAvatarReqInfo.h"
#include "net/CPacketAvatarResInfo.h"
#include "net/CPacketAvatarSetAvatarInfo.h"
#include "net/CPacketScoreResRanking.h"
#include "net/CPacketScoreSendScore.h"
#include "net/ScriptedPeer.h"
#include "net/SocketManager.h"
#include "persistence/CSettings.h"
#include "platform/HostBridge.h"
#include "platform/MyAPI.h"

namespace {

using nettest::Bytes;
using nettest::PacketKind;
using nettest::PeerConnection;
using nettest::ScriptedPeer;

constexpr float kFrame = 1.0f / 60;
const std::pair<int, int> kUpload{2, 1}, kScore{3, 1}, kRanking{3, 2};

// Answers the connection question as the test says; nothing else.
struct SwitchHost : HostBridge {
    bool online = true;
    std::optional<HostValue> CallStatic(const HostMethod& method, const std::vector<HostValue>&) override {
        if (method.id == HostMethodId::IsInternetConnection) return HostValue::Bool(online);
        return std::nullopt;
    }
};

struct RankingListener : SocketManagerDelegate {
    int calls = 0;
    void OnRecvScoreResRanking() override { ++calls; }
};

// What a well-behaved server does with one request: accept, read it, answer a ranking request,
// then close once the client has closed (writes) or at once.
void Serve(PeerConnection& c) {
    c.SendAccepted();
    Bytes request;
    if (!c.ReceivePayload(request)) return;
    if (PacketKind(request) == kRanking) {
        CPacketScoreResRanking answer;
        answer.AddInfo({"TOP", "top", 1, 100, 1});
        c.SendPacket(answer);
        c.WaitForClientClose();
    }
}

// A loopback port nobody listens on: connections are refused.
int RefusingPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

class SocketManagerPendingTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/dh-pending-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        eng::UserDefault::SetFilePathOverride(m_dir + "/UserDefault.xml");
        eng::UserDefault::Purge();
        srand48(11);
        eng::SetTraceSink([this](const std::string& body) {
            std::lock_guard<std::mutex> lock(m_traceLock);
            m_trace.push_back(body);
        });
        MyAPI::InstallHostBridge(&m_host);
        NewLaunch();
        m_settings->m_avatarInfo->m_accountID = "ACC";
        m_settings->m_avatarInfo->m_friendID = "MYFRIEND";
        m_settings->m_avatarInfo->m_nickname = "Ann";
        m_settings->m_avatarInfo->m_type = 12;
        m_settings->Save();
        SocketManagerBase::SetServerAddress("127.0.0.1", m_peer.GetPort());
    }
    void TearDown() override {
        m_manager = nullptr;
        eng::MainThreadQueue::Get().Drain();
        eng::SetTraceSink(nullptr);
        MyAPI::InstallHostBridge(nullptr);
        eng::UserDefault::Purge();
        eng::UserDefault::SetFilePathOverride("");
        for (const char* name : {"/UserDefault.xml", "/UserDefault.xml.bak"})
            std::remove((m_dir + name).c_str());
        rmdir(m_dir.c_str());
    }

    // The app starts again: settings read from the save, a new manager.
    void NewLaunch() {
        m_manager = nullptr;
        eng::MainThreadQueue::Get().Drain();
        eng::UserDefault::Purge();
        m_settings = std::make_unique<CSettings>();
        m_settings->Load();
        m_manager = eng::RefPtr<SocketManager>::Adopt(new SocketManager(m_settings.get()));
    }
    CAvatarInfo* Avatar() const { return m_settings->m_avatarInfo.get(); }

    // One game frame: the main-thread queue, then the manager's step (as the scene layers do).
    void Frame() {
        eng::Director::Get().MainLoop(kFrame);
        m_manager->tick(kFrame);
    }
    // Frames until done() holds, a millisecond apart; the guard only stops a broken run.
    bool FramesUntil(const std::function<bool()>& done, int guardMs = 5000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
        while (std::chrono::steady_clock::now() < deadline) {
            Frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    bool Settled() {
        return FramesUntil([&] { return m_manager->GetRequestCount() == 0; });
    }
    // The peer keeps what a connection sent once its script has ended.
    bool PeerFinished(int connections) {
        return FramesUntil([&] { return m_peer.WaitForFinished(connections, 0); });
    }
    std::vector<std::pair<int, int>> ReceivedKinds() const {
        std::vector<std::pair<int, int>> kinds;
        for (const Bytes& b : m_peer.GetReceived()) kinds.push_back(PacketKind(b));
        return kinds;
    }
    // Writes of different kinds go out side by side, each on its own connection, so the order in
    // which the peer accepts them is the network's: the first `count` kinds, sorted.
    std::vector<std::pair<int, int>> FirstKindsSorted(size_t count) const {
        std::vector<std::pair<int, int>> kinds = ReceivedKinds();
        kinds.resize(std::min(kinds.size(), count));
        std::sort(kinds.begin(), kinds.end());
        return kinds;
    }
    // The packet the peer received of one kind (the first of it).
    std::optional<Bytes> ReceivedOfKind(std::pair<int, int> kind) const {
        for (const Bytes& b : m_peer.GetReceived())
            if (PacketKind(b) == kind) return b;
        return std::nullopt;
    }
    size_t TraceCount(const std::string& needle) {
        std::lock_guard<std::mutex> lock(m_traceLock);
        size_t n = 0;
        for (const auto& line : m_trace) n += line.find(needle) != std::string::npos;
        return n;
    }

    ScriptedPeer m_peer;
    SwitchHost m_host;
    std::string m_dir;
    std::unique_ptr<CSettings> m_settings;
    eng::RefPtr<SocketManager> m_manager;
    std::mutex m_traceLock;
    std::vector<std::string> m_trace;
};

}  // namespace

// A write is confirmed only by the server's close after it was sent; every other end leaves the
// change pending (and the connection given up by the client ends at once).
TEST_F(SocketManagerPendingTest, OnlyTheServersCloseAfterTheWriteConfirmsIt) {
    struct Case {
        const char* name;
        std::function<void(PeerConnection&)> script;  // null: the port refuses
        bool confirmed;
    } const cases[] = {
        {"accepted, read, closed", Serve, true},
        {"closed before accepting", [](PeerConnection& c) { c.Close(); }, false},
        {"an impossible frame instead of the acceptance",
         [](PeerConnection& c) {
             Bytes header(16, 0x22);
             CFrameCodec::WriteLE32(&header[4], 0);
             c.SendRaw(header);
             c.WaitForClientClose();
         },
         false},
        {"refused", nullptr, false},
    };
    for (const Case& k : cases) {
        for (bool score : {false, true}) {
            SCOPED_TRACE(testing::Message() << k.name << (score ? ", score" : ", avatar"));
            m_settings->ClearPending(CSettingsBase::kPendingAvatarInfo);
            m_settings->ClearPending(CSettingsBase::kPendingScore);
            m_peer.SetDefaultScript(nullptr);
            if (k.script) {
                m_peer.AddScript(k.script);
                SocketManagerBase::SetServerAddress("127.0.0.1", m_peer.GetPort());
            } else {
                SocketManagerBase::SetServerAddress("127.0.0.1", RefusingPort());
            }
            if (score) {
                m_manager->SendScore(40);
            } else {
                ASSERT_TRUE(m_manager->SendAvatarInfo());
            }
            m_settings->Save();
            // Well within the 15 s a request may live: a refusal or an abandon ends at once.
            ASSERT_TRUE(Settled());
            const auto kind = score ? CSettingsBase::kPendingScore : CSettingsBase::kPendingAvatarInfo;
            EXPECT_EQ(m_settings->IsPending(kind), !k.confirmed);
            // And so the save says.
            NewLaunch();
            EXPECT_EQ(m_settings->IsPending(kind), !k.confirmed);
            if (score && !k.confirmed) {
                EXPECT_EQ(m_settings->m_pendingScoreValue, 40);
            }
        }
    }
}

TEST_F(SocketManagerPendingTest, TheClientsOwnAbandonIsTracedAsTheClients) {
    m_peer.AddScript([](PeerConnection& c) {
        Bytes header(16, 0x22);
        CFrameCodec::WriteLE32(&header[4], 0);  // a zero length: never a real packet
        c.SendRaw(header);
        c.WaitForClientClose();
    });
    m_manager->SendScore(3);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(TraceCount("\"event\":\"disconnect\",\"by\":\"client\""), 1u);
    EXPECT_EQ(TraceCount("\"event\":\"disconnect\",\"by\":\"server\""), 0u);
}

// Pending changes of an earlier launch go out at the first contact of the next one, before the
// read that made the contact, in the order they were made, and never again once confirmed.
TEST_F(SocketManagerPendingTest, ChangesOfAnEarlierLaunchGoFirstAndOnce) {
    SocketManagerBase::SetServerAddress("127.0.0.1", RefusingPort());
    m_manager->SendScore(70);
    Avatar()->m_nickname = "Bea";
    m_manager->SendAvatarInfo();
    m_settings->Save();
    ASSERT_TRUE(Settled());
    NewLaunch();
    ASSERT_EQ(m_settings->GetPendingOrder(),
              (std::vector<CSettingsBase::PendingKind>{CSettingsBase::kPendingScore,
                                                       CSettingsBase::kPendingAvatarInfo}));

    SocketManagerBase::SetServerAddress("127.0.0.1", m_peer.GetPort());
    m_peer.SetDefaultScript(Serve);
    RankingListener listener;
    m_manager->ReqRanking(&listener);
    EXPECT_EQ(TraceCount("\"event\":\"connect\""), 2u + 2u) << "the two writes connect; the read waits";
    ASSERT_TRUE(FramesUntil([&] { return listener.calls == 1; }));
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(PeerFinished(3));
    auto writes = std::vector<std::pair<int, int>>{kScore, kUpload};
    std::sort(writes.begin(), writes.end());
    EXPECT_EQ(FirstKindsSorted(2), writes) << "both writes before the read";
    ASSERT_EQ(ReceivedKinds().size(), 3u);
    EXPECT_EQ(ReceivedKinds()[2], kRanking);
    EXPECT_FALSE(m_manager->HasPendingChanges());
    const std::optional<Bytes> scoreBytes = ReceivedOfKind(kScore);
    const std::optional<Bytes> uploadBytes = ReceivedOfKind(kUpload);
    ASSERT_TRUE(scoreBytes && uploadBytes);
    CPacketScoreSendScore score;
    ASSERT_TRUE(score.SetPacket(scoreBytes->data(), scoreBytes->size()));
    EXPECT_EQ(score.GetScore(), 70);
    EXPECT_EQ(score.GetAccountID(), "ACC");
    CPacketAvatarSetAvatarInfo upload;
    ASSERT_TRUE(upload.SetPacket(uploadBytes->data(), uploadBytes->size()));
    EXPECT_EQ(upload.GetNickname(), "Bea");

    // Confirmed: another contact and another launch send nothing again.
    m_manager->ReqRanking(&listener);
    ASSERT_TRUE(FramesUntil([&] { return listener.calls == 2; }));
    NewLaunch();
    EXPECT_FALSE(m_manager->HasPendingChanges());
    m_manager->ReqRanking(&listener);
    ASSERT_TRUE(FramesUntil([&] { return listener.calls == 3; }));
    ASSERT_TRUE(PeerFinished(5));
    EXPECT_EQ(FirstKindsSorted(2), writes);
    const auto kinds = ReceivedKinds();
    ASSERT_EQ(kinds.size(), 5u);
    EXPECT_EQ(std::count(kinds.begin() + 2, kinds.end(), kRanking), 3);
}

// A rename while an upload is on its way is not sent beside it (the two could reach the store in
// either order) but right after it; the older upload's confirmation leaves the newer pending.
TEST_F(SocketManagerPendingTest, ANewerChangeFollowsTheOneOnItsWay) {
    std::mutex lock;
    bool release = false;
    m_peer.AddScript([&](PeerConnection& c) {
        c.SendAccepted();
        Bytes request;
        c.ReceivePayload(request);
        // Held open until the test lets it close.
        for (int i = 0; i < 5000; ++i) {
            {
                std::lock_guard<std::mutex> hold(lock);
                if (release) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    m_peer.SetDefaultScript(Serve);
    ASSERT_TRUE(m_manager->SendAvatarInfo());
    ASSERT_TRUE(FramesUntil([&] { return m_peer.GetConnectionCount() == 1 && m_manager->IsStateIdle(); }));
    Avatar()->m_nickname = "Cid";
    ASSERT_TRUE(m_manager->SendAvatarInfo());
    for (int i = 0; i < 20; ++i) Frame();
    EXPECT_EQ(m_peer.GetConnectionCount(), 1) << "no second upload beside the first";
    {
        std::lock_guard<std::mutex> hold(lock);
        release = true;
    }
    ASSERT_TRUE(
        FramesUntil([&] { return m_peer.WaitForFinished(2, 0) && m_manager->GetRequestCount() == 0; }));
    ASSERT_EQ(ReceivedKinds(), (std::vector<std::pair<int, int>>{kUpload, kUpload}));
    CPacketAvatarSetAvatarInfo second;
    ASSERT_TRUE(second.SetPacket(m_peer.GetReceived()[1].data(), m_peer.GetReceived()[1].size()));
    EXPECT_EQ(second.GetNickname(), "Cid");
    EXPECT_FALSE(m_manager->HasPendingChanges());
}

// A score whose connection is slow to be accepted, then the ranking: the ranking is not even
// connected before the score's connection has ended, so the server ranks the new score.
TEST_F(SocketManagerPendingTest, ARankingWaitsForTheScoreBeforeIt) {
    m_peer.AddScript([](PeerConnection& c) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Serve(c);
    });
    m_peer.SetDefaultScript(Serve);
    m_manager->SendScore(90);
    RankingListener listener;
    m_manager->ReqRanking(&listener);
    EXPECT_EQ(TraceCount("\"event\":\"connect\""), 1u);
    ASSERT_TRUE(FramesUntil([&] { return listener.calls == 1; }));
    ASSERT_TRUE(PeerFinished(2));
    EXPECT_EQ(ReceivedKinds(), (std::vector<std::pair<int, int>>{kScore, kRanking}));
    EXPECT_FALSE(m_manager->HasPendingChanges());
}

// Offline, nothing is sent; once the host's answer turns on, the next step sends what waits.
// A failed try is repeated after the retry interval, not before.
TEST_F(SocketManagerPendingTest, OfflineAndFailedChangesGoWhenTheConnectionReturns) {
    m_host.online = false;
    m_manager->SendScore(12);
    EXPECT_FALSE(m_manager->SendAvatarInfo());
    for (int i = 0; i < 200; ++i) Frame();
    EXPECT_EQ(TraceCount("\"event\":\"connect\""), 0u);

    // Online, but the server is away: one try, then a wait.
    m_host.online = true;
    SocketManagerBase::SetServerAddress("127.0.0.1", RefusingPort());
    ASSERT_TRUE(FramesUntil([&] { return TraceCount("\"event\":\"connect\"") >= 1; }));
    ASSERT_TRUE(Settled());
    const size_t tries = TraceCount("\"event\":\"connect\"");
    EXPECT_LE(tries, 2u) << "one connection per pending kind";
    const int retryFrames = int(SocketManagerBase::kPendingRetryInterval / kFrame);
    for (int i = 0; i < retryFrames - 10; ++i) Frame();
    EXPECT_EQ(TraceCount("\"event\":\"connect\""), tries) << "no new try within the interval";

    // The server is back: the next try delivers both.
    SocketManagerBase::SetServerAddress("127.0.0.1", m_peer.GetPort());
    m_peer.SetDefaultScript(Serve);
    ASSERT_TRUE(FramesUntil([&] { return !m_manager->HasPendingChanges(); }));
    ASSERT_TRUE(PeerFinished(2));
    auto writes = std::vector<std::pair<int, int>>{kScore, kUpload};
    std::sort(writes.begin(), writes.end());
    EXPECT_EQ(FirstKindsSorted(2), writes);
    EXPECT_EQ(ReceivedKinds().size(), 2u);
}

// A screen asks for avatars and goes away before the answer; a new screen made at the same
// address asks again. The first answer belongs to the gone screen and must not reach the new one,
// whose own answer must: taken by the old answer, the new screen would wait for ever (its
// "Loading..." never replaced) or show what it did not ask for.
TEST_F(SocketManagerPendingTest, AnAnswerReachesOnlyTheRegistrationOfItsOwnRequest) {
    auto answerWith = [](const char* friendID, int delayMs) {
        return [friendID, delayMs](PeerConnection& c) {
            c.SendAccepted();
            Bytes request;
            if (!c.ReceivePayload(request)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            CPacketAvatarResInfo answer;
            answer.AddInfo({friendID, friendID, 3, 1});
            c.SendPacket(answer);
            c.WaitForClientClose();
        };
    };
    m_peer.AddScript(answerWith("OLD", 100));
    m_peer.AddScript(answerWith("NEW", 0));
    struct Screen : SocketManagerDelegate {
        std::vector<std::string> heard;
        void OnRecvAvatarResInfo(const std::vector<AvatarResInfo>& list) override {
            for (const auto& e : list) heard.push_back(e.friendID);
        }
    } screen;  // one object stands for both screens: the same address
    m_manager->AvatarReqInfo({"F1"}, &screen);
    ASSERT_TRUE(FramesUntil([&] { return m_peer.GetConnectionCount() == 1; }));
    m_manager->Cancel(&screen);  // the first screen is destroyed
    m_manager->AvatarReqInfo({"F1", "F2"}, &screen);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(screen.heard, std::vector<std::string>{"NEW"});
}

// Without a game server set (no host, or a port outside 1..65535) nothing connects and the
// changes wait; once one is set, the next step sends them.
TEST_F(SocketManagerPendingTest, WithoutAServerNothingConnectsAndChangesWait) {
    struct Case {
        const char* host;
        int port;
    } const cases[] = {{"", 10015}, {"127.0.0.1", 0}, {"127.0.0.1", 65536}, {"127.0.0.1", -1}};
    m_peer.AddScript([](PeerConnection& c) { c.Close(); });  // the first score: closed unread
    m_manager->SendScore(8);
    ASSERT_TRUE(Settled());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.host << "' " << c.port);
        SocketManagerBase::SetServerAddress(c.host, c.port);
        EXPECT_FALSE(SocketManagerBase::HasServer());
        ASSERT_TRUE(m_manager->SendAvatarInfo()) << "pending, nothing to wait for";
        RankingListener listener;
        m_manager->ReqRanking(&listener);
        for (int i = 0; i < 200; ++i) Frame();
        EXPECT_EQ(m_manager->GetRequestCount(), 0u);
        m_manager->Cancel(&listener);
    }
    EXPECT_EQ(TraceCount("\"event\":\"connect\""), 1u) << "only the score posted with a server";
    // A server set again gets everything still pending.
    SocketManagerBase::SetServerAddress("127.0.0.1", m_peer.GetPort());
    EXPECT_TRUE(SocketManagerBase::HasServer());
    m_peer.SetDefaultScript(Serve);
    ASSERT_TRUE(FramesUntil([&] { return !m_manager->HasPendingChanges(); }));
}
