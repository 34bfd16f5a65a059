// The request manager end to end: every request from connect to close against a scripted peer on
// loopback that plays the server, the records and the save it leaves, the listeners it calls,
// and the peer misbehaving (closing without an answer, malformed answers, late answers).
// Payloads reach the manager through the main-thread queue, which the tests drain themselves.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/RefPtr.h"
#include "engine/base/Trace.h"
#include "engine/core/Director.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/services/UserDefault.h"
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
#include "net/ScriptedPeer.h"
#include "net/SocketManager.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"
#include "tests/support/TestHost.h"

namespace {

using nettest::Bytes;
using nettest::PacketKind;
using nettest::PeerConnection;
using nettest::ScriptedPeer;

// Records every callback.
struct Listener : SocketManagerDelegate {
    int friendCalls = 0;
    int friendResult = 0;
    bool friendNicknameNull = false;
    std::string friendNickname;
    int avatarCalls = 0;
    std::vector<AvatarResInfo> avatars;
    int rankingCalls = 0;
    int challengerCalls = 0;
    std::function<void()> then;  // run at the end of every callback

    void OnRecvSystemResCheckFriendID(int result, const char* nickname) override {
        // Declared first, so its destructor runs as the callback returns: `then` finds the
        // counters and copies below already set, and may start another request.
        Then after{then};
        ++friendCalls;
        friendResult = result;
        friendNicknameNull = nickname == nullptr;
        // A std::string must not be built from null, so a missing nickname is stored as empty and
        // told apart by friendNicknameNull.
        friendNickname = nickname ? nickname : "";
    }
    void OnRecvAvatarResInfo(const std::vector<AvatarResInfo>& list) override {
        Then after{then};
        ++avatarCalls;
        avatars = list;
    }
    void OnRecvScoreResRanking() override {
        Then after{then};
        ++rankingCalls;
    }
    void OnRecvGameResChallengerInfo() override {
        Then after{then};
        ++challengerCalls;
    }
    int Calls() const { return friendCalls + avatarCalls + rankingCalls + challengerCalls; }

private:
    struct Then {
        // A reference, not a copy: `then` must not be reassigned while it runs. It is called from
        // a destructor, which is noexcept by default, so an exception thrown by it would end the
        // process.
        const std::function<void()>& fn;
        ~Then() {
            if (fn) fn();
        }
    };
};

// A host that reports no internet connection and nothing else; the test installs it.
struct OfflineHost : TestHost {
    OfflineHost() : TestHost(false) { Has("IsInternetConnection", HostValue::Bool(false)); }
};

// Expects the next payload to be a packet of the given kind and parses it into `packet`.
template <class Packet>
bool ReceiveAs(PeerConnection& c, Packet& packet) {
    Bytes payload;
    if (!c.ReceivePayload(payload)) return false;
    // The expected kind comes from `packet` itself, so the caller picks it by type. The kind is
    // compared before parsing, and a payload of under 8 bytes has the kind (-1, -1), so a wrong or
    // short payload gives false and leaves `packet` as it was.
    return PacketKind(payload) == std::make_pair(packet.GetCategory(), packet.GetCommand()) &&
           packet.SetPacket(payload.data(), payload.size());
}

// The peer's scripts for a server's usual turns; each begins with the acceptance. What a script
// writes through a pointer is read by the test after FinishConnections, which waits for it.

// One request read (parsed into *request when given; *asked tells whether it was that packet),
// `answer` sent, the client's close awaited (*closed: whether it came).
template <class Answer, class Request = CPacketBase>
ScriptedPeer::Script Answers(Answer answer, Request* request = nullptr, bool* asked = nullptr,
                             bool* closed = nullptr) {
    return [answer, request, asked, closed](PeerConnection& c) mutable {
        c.SendAccepted();
        bool parsed = false;
        if (request) {
            parsed = ReceiveAs(c, *request);
        } else {
            Bytes payload;
            c.ReceivePayload(payload);
        }
        if (asked) *asked = parsed;
        c.SendPacket(answer);
        const bool wasClosed = c.WaitForClientClose();
        if (closed) *closed = wasClosed;
    };
}
// Nothing more: the client's close awaited; whether it closed and how many payloads it sent.
ScriptedPeer::Script AcceptsOnly(bool* closed = nullptr, size_t* received = nullptr) {
    return [closed, received](PeerConnection& c) {
        c.SendAccepted();
        const bool wasClosed = c.WaitForClientClose();
        if (closed) *closed = wasClosed;
        if (received) *received = c.GetReceived().size();
    };
}
// One request read (parsed into *request when given, *asked telling whether it was that packet),
// then closed by the server without an answer.
template <class Request = CPacketBase>
ScriptedPeer::Script ReadsAndCloses(Request* request = nullptr, bool* asked = nullptr) {
    return [request, asked](PeerConnection& c) {
        c.SendAccepted();
        bool parsed = false;
        if (request) {
            parsed = ReceiveAs(c, *request);
        } else {
            Bytes payload;
            c.ReceivePayload(payload);
        }
        if (asked) *asked = parsed;
        c.Close();
    };
}

class SocketManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be an array and not a
        // pointer to a literal.
        char dir[] = "/tmp/dh-net-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        // Set before the settings and the manager exist, so that what they load and save stays in
        // this test's directory.
        eng::UserDefault::SetFilePathOverride(m_dir + "/UserDefault.xml");
        eng::UserDefault::Purge();
        // A fixed seed makes the drand48 family give the same numbers in every run.
        srand48(7);
        eng::SetTraceSink([this](const std::string& body) {
            std::lock_guard<std::mutex> lock(m_traceLock);
            m_trace.push_back(body);
        });
        m_settings = std::make_unique<CSettings>();
        // Points into m_settings, which holds the record; it stays usable only as long as
        // m_settings does.
        m_avatar = m_settings->m_avatarInfo.get();
        m_manager = eng::RefPtr<SocketManager>::Adopt(new SocketManager(m_settings.get()));
        // The peer was built with the fixture, so its port is known by now. The address is set
        // through the class rather than the manager, so each test must set it for its own peer.
        SocketManagerBase::SetServerAddress("127.0.0.1", m_peer.GetPort());
    }
    void TearDown() override {
        // The manager goes first; the drain then runs what is still queued, while the trace sink
        // and the store path of this test are in place, so nothing of it is left for the next
        // test.
        m_manager = nullptr;
        eng::MainThreadQueue::Get().Drain();
        // The sink captures this fixture, so it has to be gone before the fixture is.
        eng::SetTraceSink(nullptr);
        MyAPI::InstallHostBridge(nullptr);
        eng::UserDefault::Purge();
        eng::UserDefault::SetFilePathOverride("");
        // rmdir removes only an empty directory, so the files go first; a file that was not
        // written just makes remove fail.
        std::remove((m_dir + "/UserDefault.xml").c_str());
        std::remove((m_dir + "/UserDefault.xml.bak").c_str());
        rmdir(m_dir.c_str());
    }

    // Runs main-thread frames until done() holds. The guard only stops a broken test from hanging.
    bool PumpUntil(const std::function<bool()>& done, int guardMs = 30000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
        while (std::chrono::steady_clock::now() < deadline) {
            eng::MainThreadQueue::Get().Drain();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Pumps until the peer has finished n connections, and once more for what they sent last.
    bool FinishConnections(int n) {
        return PumpUntil([&] { return m_peer.WaitForFinished(n, 0); }) &&
               PumpUntil([&] { return eng::MainThreadQueue::Get().Pending() == 0; });
    }
    void GiveAccount() {
        m_avatar->m_accountID = "ACC";
        m_avatar->m_friendID = "MYFRIEND";
        m_avatar->m_nickname = "Me";
        m_avatar->m_type = 12;
    }
    // What a fresh settings object reads back from the store file.
    std::unique_ptr<CSettings> Reloaded() {
        auto settings = std::make_unique<CSettings>();
        settings->Load();
        return settings;
    }
    std::vector<std::string> Trace() {
        std::lock_guard<std::mutex> lock(m_traceLock);
        return m_trace;
    }
    size_t TraceCount(const std::string& needle) {
        size_t n = 0;
        for (const auto& line : Trace()) n += line.find(needle) != std::string::npos;
        return n;
    }
    bool TraceHas(const std::string& needle) {
        for (const auto& line : Trace())
            if (line.find(needle) != std::string::npos) return true;
        return false;
    }

    // Members are destroyed in reverse order, so the peer, declared first, outlives the rest, and
    // m_settings outlives the manager that was given a raw pointer to it.
    ScriptedPeer m_peer;
    std::string m_dir;
    std::unique_ptr<CSettings> m_settings;
    CAvatarInfo* m_avatar = nullptr;
    eng::RefPtr<SocketManager> m_manager;
    std::mutex m_traceLock;
    std::vector<std::string> m_trace;
};

TEST_F(SocketManagerTest, MakeNewAccountStoresSavesAndCloses) {
    CPacketSystemReqMakeAccount request(0);
    bool asked = false, clientClosed = false;
    m_peer.AddScript(Answers(CPacketSystemResMakeAccount("ACC-1", "FR-1"), &request, &asked, &clientClosed));
    ASSERT_TRUE(m_manager->MakeNewAccount());
    EXPECT_FALSE(m_manager->IsStateIdle());
    ASSERT_TRUE(FinishConnections(1));
    ASSERT_TRUE(asked);
    EXPECT_EQ(request.GetOSType(), 1);
    EXPECT_TRUE(clientClosed);
    EXPECT_EQ(m_avatar->m_accountID, "ACC-1");
    EXPECT_EQ(m_avatar->m_friendID, "FR-1");
    EXPECT_TRUE(m_manager->IsStateIdle());
    auto reloaded = Reloaded();
    EXPECT_EQ(reloaded->m_avatarInfo->m_accountID, "ACC-1");
    EXPECT_EQ(reloaded->m_avatarInfo->m_friendID, "FR-1");
    // The runner's trace shows the conversation.
    EXPECT_TRUE(TraceHas("\"event\":\"connect\""));
    EXPECT_TRUE(TraceHas("\"event\":\"frame-recv\",\"category\":1,\"command\":1,\"length\":8"));
    EXPECT_TRUE(TraceHas("\"event\":\"frame-sent\",\"category\":1,\"command\":4,\"length\":12"));
    EXPECT_TRUE(TraceHas("\"event\":\"frame-recv\",\"category\":1,\"command\":5"));
    EXPECT_TRUE(TraceHas("\"event\":\"disconnect\",\"by\":\"client\""));
}

// The requests that need an account, without one: connected, accepted, nothing sent, closed.
TEST_F(SocketManagerTest, WithoutAccountRequestPacketsAreDiscarded) {
    struct Case {
        const char* name;
        std::function<void(SocketManager&, Listener&)> start;
    };
    const std::vector<Case> cases = {
        {"score", [](SocketManager& m, Listener&) { m.SendScore(50); }},
        {"ranking", [](SocketManager& m, Listener& l) { m.ReqRanking(&l); }},
        {"icon tap", [](SocketManager& m, Listener&) { m.SendAppIconClick(1, 2); }},
        {"challengers", [](SocketManager& m, Listener& l) { m.ReqChallengerInfo(&l); }},
        {"friend ID", [](SocketManager& m, Listener& l) { ASSERT_TRUE(m.ReqCheckFriendID("X", &l)); }},
    };
    int finished = 0;
    for (const auto& k : cases) {
        Listener listener;
        bool clientClosed = false;
        size_t received = 1;
        m_peer.AddScript(AcceptsOnly(&clientClosed, &received));
        k.start(*m_manager, listener);
        ASSERT_TRUE(FinishConnections(++finished)) << k.name;
        EXPECT_TRUE(clientClosed) << k.name;
        EXPECT_EQ(received, 0u) << k.name;
        EXPECT_TRUE(m_manager->IsStateIdle()) << k.name;
        m_manager->Cancel(&listener);
    }
    EXPECT_EQ(m_peer.GetConnectionCount(), static_cast<int>(cases.size()));
}

// Requests without an answer: the packet goes out, the server closes, the manager is idle.
TEST_F(SocketManagerTest, RequestsWithoutAnswerSendTheirPacket) {
    GiveAccount();
    // The server reads each request and ends the conversation.
    CPacketScoreSendScore score;
    CPacketSystemSendAppIconClick tap;
    CPacketAvatarSetAvatarInfo avatar;
    bool asked[3] = {};
    m_peer.AddScript(ReadsAndCloses(&score, &asked[0]));
    m_peer.AddScript(ReadsAndCloses(&tap, &asked[1]));
    m_peer.AddScript(ReadsAndCloses(&avatar, &asked[2]));
    m_manager->SendScore(300);
    ASSERT_TRUE(FinishConnections(1));
    m_manager->SendAppIconClick(2, 7);
    ASSERT_TRUE(FinishConnections(2));
    ASSERT_TRUE(m_manager->SendAvatarInfo());
    ASSERT_TRUE(FinishConnections(3));

    ASSERT_TRUE(asked[0]) << "a score packet";
    EXPECT_EQ(score.GetAccountID(), "ACC");
    EXPECT_EQ(score.GetScore(), 300);

    ASSERT_TRUE(asked[1]) << "an icon tap packet";
    EXPECT_EQ(tap.GetScreenType(), 2);
    EXPECT_EQ(tap.GetAppNo(), 7);
    EXPECT_EQ(tap.GetOSType(), 1);

    ASSERT_TRUE(asked[2]) << "an avatar packet";
    EXPECT_EQ(avatar.GetAccountID(), "ACC");
    EXPECT_EQ(avatar.GetNickname(), "Me");
    EXPECT_EQ(avatar.GetType(), 12);
    // The server's close of the last connection reaches the manager.
    EXPECT_TRUE(PumpUntil([&] { return TraceHas("\"event\":\"disconnect\",\"by\":\"server\""); }));
    EXPECT_TRUE(m_manager->IsStateIdle());
}

TEST_F(SocketManagerTest, AvatarSentAfterAccountCreationOnASecondConnection) {
    // No account yet: the avatar is reserved.
    m_peer.AddScript(AcceptsOnly());
    ASSERT_TRUE(m_manager->SendAvatarInfo());
    ASSERT_TRUE(FinishConnections(1));
    EXPECT_TRUE(m_settings->m_reserveSendAvatarInfoFirst);
    EXPECT_TRUE(m_manager->IsStateIdle());

    m_avatar->m_nickname = "Newbie";
    m_avatar->m_type = 33;
    m_peer.AddScript(Answers(CPacketSystemResMakeAccount("A2", "F2")));
    CPacketAvatarSetAvatarInfo avatar;
    bool avatarReceived = false;
    m_peer.AddScript(ReadsAndCloses(&avatar, &avatarReceived));
    ASSERT_TRUE(m_manager->MakeNewAccount());
    ASSERT_TRUE(FinishConnections(3));
    EXPECT_TRUE(avatarReceived);
    EXPECT_EQ(avatar.GetAccountID(), "A2");
    EXPECT_EQ(avatar.GetNickname(), "Newbie");
    EXPECT_EQ(avatar.GetType(), 33);
    EXPECT_FALSE(m_settings->m_reserveSendAvatarInfoFirst);
    EXPECT_EQ(m_peer.GetConnectionCount(), 3);
}

TEST_F(SocketManagerTest, RankingIsStoredWithOwnNicknameSavedAndReported) {
    GiveAccount();
    CPacketScoreReqRanking request;
    CPacketScoreResRanking answer;
    answer.AddInfo({"OTHER", "Them", 3, 900, 1});
    answer.AddInfo({"MYFRIEND", "server-side name", 12, 500, 2});
    m_peer.AddScript(Answers(answer, &request));
    m_avatar->AddScoreRankingInfo(ScoreRankingInfo{1, 1, 1, "OLD", "old"});
    Listener listener;
    m_manager->ReqRanking(&listener);
    ASSERT_TRUE(FinishConnections(1));
    EXPECT_EQ(request.GetAccountID(), "ACC");
    EXPECT_EQ(listener.rankingCalls, 1);
    ASSERT_EQ(m_avatar->GetScoreRankingInfoCount(), 2);
    EXPECT_EQ(m_avatar->GetScoreRankingInfo(0)->friendID, "OTHER");
    EXPECT_EQ(m_avatar->GetScoreRankingInfo(0)->nickName, "Them");
    EXPECT_EQ(m_avatar->GetScoreRankingInfo(0)->score, 900);
    EXPECT_EQ(m_avatar->GetScoreRankingInfo(1)->nickName, "Me");
    EXPECT_EQ(m_avatar->GetScoreRankingInfo(1)->rank, 2);
    EXPECT_EQ(m_avatar->GetScoreRankingInfo(1)->avatarType, 12);
    auto reloaded = Reloaded();
    ASSERT_EQ(reloaded->m_avatarInfo->GetScoreRankingInfoCount(), 2);
    EXPECT_EQ(reloaded->m_avatarInfo->GetScoreRankingInfo(1)->nickName, "Me");
}

TEST_F(SocketManagerTest, CancelledListenerIsNotCalledButTheRankingIsStoredAndSaved) {
    GiveAccount();
    CPacketScoreResRanking answer;
    answer.AddInfo({"X", "x", 1, 10, 1});
    m_peer.AddScript(Answers(answer));
    Listener listener;
    m_manager->ReqRanking(&listener);
    m_manager->Cancel(&listener);
    ASSERT_TRUE(FinishConnections(1));
    EXPECT_EQ(listener.Calls(), 0);
    EXPECT_EQ(m_avatar->GetScoreRankingInfoCount(), 1);
    EXPECT_EQ(Reloaded()->m_avatarInfo->GetScoreRankingInfoCount(), 1);
}

TEST_F(SocketManagerTest, AvatarInfoGoesToTheListenerOnly) {
    GiveAccount();
    CPacketAvatarReqInfo request;
    CPacketAvatarResInfo answer;
    answer.AddInfo({"F1", "One", 4, 40});
    answer.AddInfo({"F2", "Two", 5, 50});
    m_peer.AddScript(Answers(answer, &request));
    Listener listener;
    m_manager->AvatarReqInfo({"F1", "F2", "F3"}, &listener);
    ASSERT_TRUE(FinishConnections(1));
    EXPECT_EQ(request.GetFriendID(), (std::vector<std::string>{"F1", "F2", "F3"}));
    ASSERT_EQ(listener.avatarCalls, 1);
    ASSERT_EQ(listener.avatars.size(), 2u);
    EXPECT_EQ(listener.avatars[1], (AvatarResInfo{"F2", "Two", 5, 50}));
    EXPECT_TRUE(m_avatar->m_avatarInfoCache.empty()) << "nothing is stored by the manager";
}

TEST_F(SocketManagerTest, CheckFriendIDAnswerOrServerClose) {
    GiveAccount();
    CPacketSystemReqCheckFriendID request;
    m_peer.AddScript(Answers(CPacketSystemResCheckFriendID("Bob", 1), &request));
    Listener found;
    ASSERT_TRUE(m_manager->ReqCheckFriendID("BOBID", &found));
    ASSERT_TRUE(FinishConnections(1));
    EXPECT_EQ(request.GetFriendID(), "BOBID");
    EXPECT_EQ(found.friendCalls, 1);
    EXPECT_EQ(found.friendResult, 1);
    EXPECT_EQ(found.friendNickname, "Bob");

    // No such friend ID: result 0 with an empty (not a missing) nickname.
    m_peer.AddScript(Answers(CPacketSystemResCheckFriendID("", 0)));
    Listener missing;
    ASSERT_TRUE(m_manager->ReqCheckFriendID("NOBODY", &missing));
    ASSERT_TRUE(FinishConnections(2));
    EXPECT_EQ(missing.friendCalls, 1);
    EXPECT_EQ(missing.friendResult, 0);
    EXPECT_FALSE(missing.friendNicknameNull);
    EXPECT_EQ(missing.friendNickname, "");

    // The server reads the request and closes without a word: the listener hears -1, no nickname.
    m_peer.AddScript(ReadsAndCloses());
    Listener abandoned;
    ASSERT_TRUE(m_manager->ReqCheckFriendID("GONE", &abandoned));
    ASSERT_TRUE(FinishConnections(3));
    ASSERT_TRUE(PumpUntil([&] { return abandoned.friendCalls > 0; }));
    EXPECT_EQ(abandoned.friendResult, -1);
    EXPECT_TRUE(abandoned.friendNicknameNull);
    EXPECT_EQ(found.friendCalls, 1);
    EXPECT_TRUE(m_manager->IsStateIdle());
}

TEST_F(SocketManagerTest, ChallengersAreAppendedSavedAndReported) {
    GiveAccount();
    m_avatar->AddChallengerInfo(ChallengerInfo{1, 11, "KEPT", "kept"});
    CPacketGameReqChallenger request;
    CPacketGameResChallenger answer;
    answer.AddResInfo({7, 70, "C1", "First"});
    answer.AddResInfo({8, 80, "C2", "Second"});
    m_peer.AddScript(Answers(answer, &request));
    Listener listener;
    m_manager->ReqChallengerInfo(&listener);
    ASSERT_TRUE(FinishConnections(1));
    EXPECT_EQ(request.GetFriendID(), "MYFRIEND");
    EXPECT_EQ(listener.challengerCalls, 1);
    ASSERT_EQ(m_avatar->GetChallengerInfoCount(), 3);
    EXPECT_EQ(m_avatar->GetChallengerInfo(0)->friendID, "KEPT");
    EXPECT_EQ(m_avatar->GetChallengerInfo(1)->nickName, "First");
    EXPECT_EQ(m_avatar->GetChallengerInfo(2)->avatarType, 8);
    EXPECT_EQ(m_avatar->GetChallengerInfo(2)->score, 80);
    EXPECT_EQ(Reloaded()->m_avatarInfo->GetChallengerInfoCount(), 3);
}

TEST_F(SocketManagerTest, TwoListenersForDifferentKindsEachGetTheirOwn) {
    GiveAccount();
    Listener rankingListener;
    Listener challengerListener;
    m_manager->AddDelegate(&rankingListener, CPacketBase::kCategoryScore, CPacketBase::kScoreReqRanking);
    CPacketGameResChallenger challengers;
    challengers.AddResInfo({1, 2, "C", "c"});
    m_peer.AddScript(Answers(challengers));
    m_manager->ReqChallengerInfo(&challengerListener);
    ASSERT_TRUE(FinishConnections(1));
    EXPECT_EQ(challengerListener.challengerCalls, 1);
    EXPECT_EQ(rankingListener.Calls(), 0);

    m_peer.AddScript(Answers(CPacketScoreResRanking()));
    m_manager->ReqRanking(&rankingListener);
    ASSERT_TRUE(FinishConnections(2));
    EXPECT_EQ(rankingListener.rankingCalls, 1);
    EXPECT_EQ(rankingListener.Calls(), 1);
    EXPECT_EQ(challengerListener.Calls(), 1);
}

// An answer already waiting in the queue when another request starts still reaches its
// listener and the record: a new request never replaces a connection that awaits its answer.
TEST_F(SocketManagerTest, AnAnswerStillArrivesWhenAnotherRequestStarts) {
    GiveAccount();
    CPacketScoreResRanking late;
    late.AddInfo({"LATE", "late", 1, 1, 1});
    m_peer.AddScript(Answers(late));
    Listener listener;
    m_manager->ReqRanking(&listener);
    // Let the ranking request go out, then hold the queue once the answer is waiting in it.
    ASSERT_TRUE(PumpUntil([&] { return m_manager->IsStateIdle(); }));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (eng::MainThreadQueue::Get().Pending() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(eng::MainThreadQueue::Get().Pending(), 0u);
    CPacketScoreSendScore score;
    bool scoreReceived = false;
    m_peer.AddScript(ReadsAndCloses(&score, &scoreReceived));
    m_manager->SendScore(5);
    ASSERT_TRUE(FinishConnections(2));
    EXPECT_EQ(listener.rankingCalls, 1);
    ASSERT_EQ(m_avatar->GetScoreRankingInfoCount(), 1);
    EXPECT_EQ(m_avatar->GetScoreRankingInfo(0)->friendID, "LATE");
    EXPECT_TRUE(scoreReceived);
    EXPECT_EQ(score.GetScore(), 5);
    EXPECT_EQ(m_manager->GetRequestCount(), 0u);
}

TEST_F(SocketManagerTest, MalformedAnswersChangeNothing) {
    GiveAccount();
    m_avatar->AddScoreRankingInfo(ScoreRankingInfo{1, 1, 1, "KEEP", "keep"});
    m_peer.AddScript([](PeerConnection& c) {
        c.SendAccepted();
        Bytes request;
        c.ReceivePayload(request);
        // Count 5 with one record: refused as a whole.
        CPacketScoreResRanking one;
        one.AddInfo({"A", "a", 1, 1, 1});
        // Create lays out the bytes so that one can be changed; SendPacket would call Create
        // again, hence SendPayload.
        one.Create();
        Bytes bad = one.GetBytes();
        // The count fills bytes 8 to 11 behind the 8-byte header, high byte first, so byte 11
        // turns 1 into 5.
        bad[11] = 5;
        c.SendPayload(bad);
        c.SendPayload({0, 0, 0});  // shorter than a packet header
        c.Close();
    });
    Listener listener;
    m_manager->ReqRanking(&listener);
    ASSERT_TRUE(FinishConnections(1));
    EXPECT_EQ(listener.Calls(), 0);
    ASSERT_EQ(m_avatar->GetScoreRankingInfoCount(), 1);
    EXPECT_EQ(m_avatar->GetScoreRankingInfo(0)->friendID, "KEEP");
    // No valid answer came, so the listener may still be registered and has to be withdrawn before
    // it goes out of scope.
    m_manager->Cancel(&listener);
}

TEST_F(SocketManagerTest, MakeNewAccountWithAnAccountAsksNothingAndCloses) {
    GiveAccount();
    bool clientClosed = false;
    size_t received = 1;
    m_peer.AddScript(AcceptsOnly(&clientClosed, &received));
    ASSERT_TRUE(m_manager->MakeNewAccount());
    ASSERT_TRUE(FinishConnections(1));
    EXPECT_TRUE(clientClosed);
    EXPECT_EQ(received, 0u);
    EXPECT_TRUE(m_manager->IsStateIdle());
    EXPECT_EQ(m_avatar->m_accountID, "ACC");
}

// Requests started in one frame each keep their own packet and connection: every packet
// reaches the server, whatever was started after it.
TEST_F(SocketManagerTest, RequestsStartedInOneFrameAllReachTheServer) {
    GiveAccount();
    // The peer serves one connection after the other; each script answers what it is asked.
    std::mutex lock;
    std::vector<Bytes> got;
    auto serve = [&](PeerConnection& c) {
        c.SendAccepted();
        Bytes request;
        if (!c.ReceivePayload(request)) return;
        {
            // Guards the writes; the reads further down need no lock, as they come after all four
            // scripts have ended.
            std::lock_guard<std::mutex> hold(lock);
            got.push_back(request);
        }
        if (PacketKind(request) == std::make_pair(3, 2)) {
            CPacketScoreResRanking answer;
            answer.AddInfo({"TOP", "top", 1, 100, 1});
            c.SendPacket(answer);
        } else if (PacketKind(request) == std::make_pair(2, 2)) {
            CPacketAvatarResInfo answer;
            answer.AddInfo({"MYFRIEND", "Me", 12, 0});
            c.SendPacket(answer);
        }
        // The score and the avatar upload get no answer, so here the client is expected to close
        // once its packet is out.
        c.WaitForClientClose();
    };
    for (int i = 0; i < 4; ++i) m_peer.AddScript(serve);
    Listener ranking, avatars;
    // One frame: the avatar upload, the score, the ranking and an avatar info request.
    ASSERT_TRUE(m_manager->SendAvatarInfo());
    m_manager->SendScore(10);
    m_manager->ReqRanking(&ranking);
    m_manager->AvatarReqInfo({"MYFRIEND"}, &avatars);
    EXPECT_EQ(m_manager->GetRequestCount(), 4u);
    ASSERT_TRUE(FinishConnections(4));
    ASSERT_TRUE(PumpUntil([&] { return m_manager->GetRequestCount() == 0; }));
    std::vector<std::pair<int, int>> kinds;
    for (const Bytes& b : got) kinds.push_back(PacketKind(b));
    // The four connections reach the peer in no fixed order, so the kinds are compared sorted, by
    // category and then command.
    std::sort(kinds.begin(), kinds.end());
    const std::vector<std::pair<int, int>> expected = {{2, 1}, {2, 2}, {3, 1}, {3, 2}};
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(ranking.rankingCalls, 1);
    EXPECT_EQ(ranking.Calls(), 1);
    EXPECT_EQ(avatars.avatarCalls, 1);
    EXPECT_EQ(avatars.Calls(), 1);
    // The upload carried the record as it was.
    for (const Bytes& b : got) {
        if (PacketKind(b) != std::make_pair(2, 1)) continue;
        CPacketAvatarSetAvatarInfo avatar;
        ASSERT_TRUE(avatar.SetPacket(b.data(), b.size()));
        EXPECT_EQ(avatar.GetNickname(), "Me");
        EXPECT_EQ(avatar.GetType(), 12);
    }
}

// A listener may start the next request from its callback: the answered request is finished
// (idle, closed) before the listener runs, so the new one keeps its state and its connection.
TEST_F(SocketManagerTest, AListenerMayStartTheNextRequestFromItsCallback) {
    GiveAccount();
    m_peer.AddScript(Answers(CPacketSystemResCheckFriendID("Ann", 1)));
    CPacketScoreSendScore score;
    bool scoreReceived = false;
    m_peer.AddScript(ReadsAndCloses(&score, &scoreReceived));
    Listener listener;
    listener.then = [&] { m_manager->SendScore(77); };
    ASSERT_TRUE(m_manager->ReqCheckFriendID("ANNID", &listener));
    ASSERT_TRUE(FinishConnections(2));
    EXPECT_EQ(listener.friendCalls, 1);
    EXPECT_TRUE(scoreReceived);
    EXPECT_EQ(score.GetScore(), 77);
    EXPECT_EQ(m_peer.GetConnectionCount(), 2);
}

// The server closing before it accepted: the friend ID listener hears -1, the manager is idle.
TEST_F(SocketManagerTest, ServerCloseBeforeAcceptanceEndsTheRequest) {
    GiveAccount();
    m_peer.AddScript([](PeerConnection& c) { c.Close(); });
    Listener listener;
    ASSERT_TRUE(m_manager->ReqCheckFriendID("X", &listener));
    ASSERT_TRUE(FinishConnections(1));
    ASSERT_TRUE(PumpUntil([&] { return listener.friendCalls > 0; }));
    EXPECT_EQ(listener.friendResult, -1);
    EXPECT_TRUE(listener.friendNicknameNull);
    EXPECT_TRUE(m_manager->IsStateIdle());
    EXPECT_TRUE(m_manager->IsEnableConnect());
}

// A hostile frame before the acceptance abandons the connection; the request must end as on a
// server close, or the manager would stay busy and refuse every later request that checks.
TEST_F(SocketManagerTest, AbandonedConnectionBeforeAcceptanceEndsTheRequest) {
    GiveAccount();
    m_peer.AddScript([](PeerConnection& c) {
        Bytes header(16, 0x22);
        // The length sits in bytes 4 to 7 of the header, low byte first.
        CFrameCodec::WriteLE32(&header[4], 0);  // a zero length: never a real packet
        c.SendRaw(header);
        c.WaitForClientClose();
    });
    Listener listener;
    ASSERT_TRUE(m_manager->ReqCheckFriendID("X", &listener));
    ASSERT_TRUE(FinishConnections(1));
    ASSERT_TRUE(PumpUntil([&] { return listener.friendCalls > 0; }));
    EXPECT_EQ(listener.friendResult, -1);
    EXPECT_TRUE(m_manager->IsStateIdle());
    EXPECT_TRUE(m_manager->IsEnableConnect());
}

TEST_F(SocketManagerTest, OfflineRequestsThatCheckFirstChangeNothing) {
    OfflineHost offline;
    // The bridge is a local variable, so it must not stay installed beyond this test; it is taken
    // out again below.
    MyAPI::InstallHostBridge(&offline);
    Listener listener;
    EXPECT_FALSE(m_manager->MakeNewAccount());
    EXPECT_FALSE(m_manager->SendAvatarInfo());
    EXPECT_FALSE(m_manager->ReqCheckFriendID("X", &listener));
    EXPECT_TRUE(m_manager->IsStateIdle());
    // A refused check must not leave the listener registered, or it would receive an answer to
    // something it never asked.
    EXPECT_EQ(m_manager->GetDelegate(CPacketBase::kCategorySystem, CPacketBase::kSystemReqCheckFriendID),
              nullptr);
    // Online, another request under way does not stop them; a second one of the same kind does.
    MyAPI::InstallHostBridge(nullptr);
    // As a default script it serves as many connections as are made. Without the acceptance the
    // requests stay where they are, which keeps the states below steady.
    m_peer.SetDefaultScript([](PeerConnection& c) { c.WaitForClientClose(); });  // never accepts
    m_manager->SendScore(1);
    EXPECT_EQ(m_manager->GetState(), SocketManagerBase::kStateSendPacket);
    EXPECT_TRUE(m_manager->IsEnableConnect());
    EXPECT_TRUE(m_manager->MakeNewAccount());
    // The state is that of the newest request; the score request before it is still under way.
    EXPECT_EQ(m_manager->GetState(), SocketManagerBase::kStateMakeAccount);
    EXPECT_FALSE(m_manager->MakeNewAccount()) << "one account request at a time";
    EXPECT_TRUE(m_manager->ReqCheckFriendID("X", &listener));
    EXPECT_FALSE(m_manager->ReqCheckFriendID("Y", &listener)) << "one friend ID check at a time";
    // An upload still waiting for its connection takes the newest avatar: no second connection.
    EXPECT_TRUE(m_manager->SendAvatarInfo());
    // Taken just before the second upload, so the comparison does not depend on how many requests
    // the test started earlier.
    const size_t live = m_manager->GetRequestCount();
    EXPECT_TRUE(m_manager->SendAvatarInfo());
    EXPECT_EQ(m_manager->GetRequestCount(), live);
    EXPECT_FALSE(m_manager->IsStateIdle());
    m_manager->Cancel(&listener);
}

// The number of live requests is bounded: at the bound the checking requests refuse, the others
// end the oldest request (a friend ID check so ended tells its listener -1).
TEST_F(SocketManagerTest, LiveRequestsAreBounded) {
    GiveAccount();
    m_peer.SetDefaultScript([](PeerConnection& c) { c.WaitForClientClose(); });  // never accepts
    Listener listener;
    ASSERT_TRUE(m_manager->ReqCheckFriendID("OLDEST", &listener));
    // Starts at 1 because the friend ID check already holds one place.
    for (size_t i = 1; i < SocketManagerBase::kMaxRequests; ++i) m_manager->SendScore(int(i));
    EXPECT_EQ(m_manager->GetRequestCount(), SocketManagerBase::kMaxRequests);
    EXPECT_FALSE(m_manager->IsEnableConnect());
    EXPECT_FALSE(m_manager->MakeNewAccount());
    // Turning a request down leaves the live ones alone, so the oldest has heard nothing yet.
    EXPECT_EQ(listener.friendCalls, 0);
    m_manager->SendScore(99);
    EXPECT_EQ(m_manager->GetRequestCount(), SocketManagerBase::kMaxRequests);
    // No drain lies between the call and this check, so the listener was called from within
    // SendScore itself.
    EXPECT_EQ(listener.friendCalls, 1);
    EXPECT_EQ(listener.friendResult, -1);
}

// Account answers are taken only as the answer to make-account, and only with an account ID and
// a friend ID that the game can hold (checked by limits, not by one server's format).
TEST_F(SocketManagerTest, AccountAnswersAreCheckedBeforeTheyReplaceAnything) {
    struct Case {
        const char* name;
        std::string accountID;
        std::string friendID;
        bool taken;
    };
    // The last row holds both limits: its friend ID has 10 characters, with a space and
    // punctuation among them, while 11 are refused above. Its account ID is kMaxStringLength long.
    const std::vector<Case> cases = {
        {"empty account ID", "", "F1", false},
        {"empty friend ID", "A1", "", false},
        {"friend ID of 1000 characters", "A1", std::string(1000, 'F'), false},
        {"friend ID of 11 characters", "A1", "ABCDEFGHIJK", false},
        {"friend ID with a control character", "A1", "AB\x01", false},
        {"longest friend ID, longest account ID", std::string(CPacketBase::kMaxStringLength, 'a'),
         "ab-DE 7.~J", true},
    };
    int connections = 0;
    size_t refused = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // With an account in the record MakeNewAccount would ask nothing, so whatever an earlier
        // pass left there is cleared.
        m_avatar->m_accountID.clear();
        m_avatar->m_friendID.clear();
        m_peer.AddScript([&](PeerConnection& c) {
            c.SendAccepted();
            Bytes request;
            c.ReceivePayload(request);
            CPacketSystemResMakeAccount answer(k.accountID, k.friendID);
            c.SendPacket(answer);
            c.Close();
        });
        ASSERT_TRUE(m_manager->MakeNewAccount());
        ASSERT_TRUE(FinishConnections(++connections));
        ASSERT_TRUE(PumpUntil([&] { return m_manager->GetRequestCount() == 0; }));
        EXPECT_EQ(m_avatar->m_accountID, k.taken ? k.accountID : "");
        EXPECT_EQ(m_avatar->m_friendID, k.taken ? k.friendID : "");
        // The assignment gives the new total: the five refused rows make it 1 to 5 and the last
        // row leaves it at 5. An empty account ID is expected to leave the same trace text.
        EXPECT_EQ(TraceCount("unusable friend ID"), refused += k.taken ? 0 : 1);
    }

    // An account answer on a connection that asked for something else replaces nothing.
    GiveAccount();
    m_peer.AddScript([](PeerConnection& c) {
        c.SendAccepted();
        Bytes request;
        c.ReceivePayload(request);
        // Sent ahead of the real answer, which must still get through: the stray is passed over
        // and the connection goes on.
        CPacketSystemResMakeAccount stray("EVIL", "EVIL");
        c.SendPacket(stray);
        CPacketScoreResRanking answer;
        answer.AddInfo({"TOP", "top", 1, 100, 1});
        c.SendPacket(answer);
        c.WaitForClientClose();
    });
    Listener listener;
    m_manager->ReqRanking(&listener);
    ASSERT_TRUE(FinishConnections(++connections));
    EXPECT_EQ(m_avatar->m_accountID, "ACC");
    EXPECT_EQ(m_avatar->m_friendID, "MYFRIEND");
    EXPECT_EQ(listener.rankingCalls, 1);
    EXPECT_TRUE(TraceHas("answer (1, 5) on connection"));
}

// Huge lists keep what the screens can show, and say so.
TEST_F(SocketManagerTest, HugeRankingAndChallengerAnswersKeepWhatTheScreensShow) {
    GiveAccount();
    constexpr int kRows = 10000;
    // The two connections may reach the peer in either order: each is answered by what it asks.
    auto serve = [](PeerConnection& c) {
        c.SendAccepted();
        Bytes request;
        if (!c.ReceivePayload(request)) return;
        if (PacketKind(request) == std::make_pair(3, 2)) {
            CPacketScoreResRanking answer;
            // Each row differs in friend ID, score and rank, so the test can tell which rows were
            // kept and in which order.
            for (int i = 0; i < kRows; ++i)
                answer.AddInfo({"R" + std::to_string(i), "r", 1, kRows - i, i + 1});
            c.SendPacket(answer);
        } else {
            CPacketGameResChallenger answer;
            for (int i = 0; i < kRows; ++i) answer.AddResInfo({1, i, "C" + std::to_string(i), "c"});
            c.SendPacket(answer);
        }
        c.WaitForClientClose();
    };
    m_peer.AddScript(serve);
    m_peer.AddScript(serve);
    Listener ranking, challengers;
    m_manager->ReqRanking(&ranking);
    m_manager->ReqChallengerInfo(&challengers);
    ASSERT_TRUE(FinishConnections(2));
    ASSERT_TRUE(PumpUntil([&] { return ranking.rankingCalls == 1 && challengers.challengerCalls == 1; }));
    ASSERT_EQ(m_avatar->GetScoreRankingInfoCount(), SocketManagerBase::kMaxRankingRows);
    // Index 12 is the last of 13 rows, so R12 shows that the first rows were kept, in their order.
    EXPECT_EQ(m_avatar->GetScoreRankingInfo(12)->friendID, "R12");
    EXPECT_EQ(m_avatar->GetChallengerInfoCount(), SocketManagerBase::kMaxChallengers);
    EXPECT_TRUE(TraceHas("ranking answer of 10000 rows: the first 13 kept"));
    EXPECT_TRUE(TraceHas("challenger answer of 10000 rows"));
    auto reloaded = Reloaded();
    // The lists are cut before the save, so the store is bounded in the same way.
    EXPECT_EQ(reloaded->m_avatarInfo->GetScoreRankingInfoCount(), SocketManagerBase::kMaxRankingRows);
    EXPECT_EQ(reloaded->m_avatarInfo->GetChallengerInfoCount(), SocketManagerBase::kMaxChallengers);
}

// A request whose server never answers ends after its time-out in game time: a friend ID check
// hears -1, the connection closes, and the manager has room again.
TEST_F(SocketManagerTest, ARequestWithoutAnswerEndsAfterItsTimeOut) {
    GiveAccount();
    bool clientClosed = false;
    m_peer.AddScript([&](PeerConnection& c) {
        c.SendAccepted();
        Bytes request;
        c.ReceivePayload(request);
        // Longer than the usual 5 seconds, so the script does not give up while the test still
        // runs its frames.
        clientClosed = c.WaitForClientClose(20000);  // answers nothing
    });
    Listener listener;
    ASSERT_TRUE(m_manager->ReqCheckFriendID("SILENT", &listener));
    // Sent: the peer has the request.
    ASSERT_TRUE(PumpUntil([&] { return m_manager->IsStateIdle(); }));
    // Draining the queue outside frames ages nothing.
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(listener.friendCalls, 0);
    eng::Director& director = eng::Director::Get();
    director.Reset();
    // 60 frames to a second of game time and 2 to spare for rounding: a time-out of 10 seconds
    // would make 602.
    const int frames = int(SocketManagerBase::kRequestTimeout * 60) + 2;
    for (int i = 0; i < frames && listener.friendCalls == 0; ++i) director.MainLoop(1.0f / 60);
    EXPECT_EQ(listener.friendCalls, 1);
    EXPECT_EQ(listener.friendResult, -1);
    EXPECT_EQ(m_manager->GetRequestCount(), 0u);
    ASSERT_TRUE(FinishConnections(1));
    EXPECT_TRUE(clientClosed);
    EXPECT_TRUE(TraceHas("timed out"));
}

// The time-out ends a request on the frame that brings its age to exactly kRequestTimeout, not a
// frame later (frames of 0.5 s add up to 15 s exactly).
TEST_F(SocketManagerTest, ARequestEndsOnTheFrameItsAgeReachesExactlyItsTimeOut) {
    static_assert(SocketManagerBase::kRequestTimeout == 15.0f, "rows below count 0.5 s frames to 15 s");
    GiveAccount();
    bool clientClosed = false;
    m_peer.AddScript([&](PeerConnection& c) {
        c.SendAccepted();
        Bytes request;
        c.ReceivePayload(request);
        clientClosed = c.WaitForClientClose(20000);  // answers nothing
    });
    Listener listener;
    ASSERT_TRUE(m_manager->ReqCheckFriendID("SILENT", &listener));
    ASSERT_TRUE(PumpUntil([&] { return m_manager->IsStateIdle(); }));  // sent
    eng::Director& director = eng::Director::Get();
    director.Reset();
    int frames = 0;
    for (; frames < 40 && listener.friendCalls == 0; ++frames) director.MainLoop(0.5f);
    EXPECT_EQ(listener.friendCalls, 1);
    EXPECT_EQ(frames, 30) << "15 s of 0.5 s frames";
    ASSERT_TRUE(FinishConnections(1));
    EXPECT_TRUE(clientClosed);
}

// Does without the fixture, since no peer is needed, and so prepares and removes its own store
// directory.
TEST(SocketManagerRegistry, OneKindPerListenerFirstInOrder) {
    // The registry alone: no connection involved.
    char dir[] = "/tmp/dh-net-reg-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    eng::UserDefault::SetFilePathOverride(std::string(dir) + "/UserDefault.xml");
    eng::UserDefault::Purge();
    {
        // The inner block destroys the manager and the settings before the store path is reset.
        CSettings settings;
        auto manager = eng::RefPtr<SocketManager>::Adopt(new SocketManager(&settings));
        Listener a, b;
        manager->AddDelegate(&a, 3, 2);
        manager->AddDelegate(&a, 4, 1);  // replaces a's kind
        manager->AddDelegate(&b, 4, 1);
        EXPECT_EQ(manager->GetDelegate(3, 2), nullptr);
        // GetDelegate hands a listener out once: each call removes the one it returns, so the
        // second call gives the other listener and the third null.
        SocketManagerDelegate* first = manager->GetDelegate(4, 1);
        SocketManagerDelegate* second = manager->GetDelegate(4, 1);
        // std::less gives a total order even for pointers to unrelated objects, which a plain <
        // does not promise; the lower address comes first.
        EXPECT_EQ(first, std::less<SocketManagerDelegate*>()(&a, &b) ? &a : &b);
        EXPECT_NE(first, second);
        EXPECT_NE(second, nullptr);
        EXPECT_EQ(manager->GetDelegate(4, 1), nullptr);
        manager->AddDelegate(&a, 1, 6);
        manager->Cancel(&a);
        // Cancelling a listener that is no longer registered must do nothing.
        manager->Cancel(&a);
        EXPECT_EQ(manager->GetDelegate(1, 6), nullptr);
    }
    eng::UserDefault::Purge();
    eng::UserDefault::SetFilePathOverride("");
    std::remove((std::string(dir) + "/UserDefault.xml").c_str());
    rmdir(dir);
}

}  // namespace
