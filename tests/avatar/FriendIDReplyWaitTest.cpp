// The friend-ID check's reply wait against a scripted game server that stays silent: ten seconds
// of frames end the wait with the connection-failure message, and an answer that arrives after
// that reaches nobody (no friend is added, the message stays).
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "avatar/TitleNodeAvatarFriendID.h"
#include "avatar/TitleNodeAvatarMessage.h"
#include "net/CPacketSystemResCheckFriendID.h"
#include "net/SocketManager.h"
#include "tests/avatar/AvatarFixture.h"
#include "tests/net/ScriptedPeer.h"

namespace {

constexpr float kFriendButtonY = 272;

class FriendIDReplyWaitTest : public AvatarTest {
protected:
    void SetUp() override {
        AvatarTest::SetUp();
        m_savedHost = SocketManagerBase::GetServerHost();
        m_savedPort = SocketManagerBase::GetServerPort();
        SocketManagerBase::SetServerAddress("127.0.0.1", m_peer.GetPort());
    }
    void TearDown() override {
        m_released = 1 << 20;  // a test that failed early lets every silent connection go
        m_timedOut = true;
        AvatarTest::TearDown();
        SocketManagerBase::SetServerAddress(m_savedHost, m_savedPort);
    }

    // The check's answer has been handed to the main thread (traced there).
    bool AnswerReceived() const {
        for (const std::string& line : m_trace)
            if (line.find("\"event\":\"frame-recv\"") != std::string::npos &&
                line.find("\"command\":7,") != std::string::npos)
                return true;
        return false;
    }

    // The friend-ID entry opened over a fresh avatar page, the ID typed and entered, and the check
    // just sent: its wait has run no time yet (the entry starts its wait in the frame's action
    // step, after the frame's ticks, so a frame of no time takes it there).
    TitleNodeAvatarFriendID* EnterFriendID(const std::string& id) {
        m_page = nullptr;
        eng::Director::Get().Reset();
        OpenPage();
        Frames(30);
        Tap(160, kFriendButtonY);
        auto* entry = dynamic_cast<TitleNodeAvatarFriendID*>(Idle()->GetOpenOverlay());
        if (!entry) return nullptr;
        if (!eng::EditBox::InsertText(id) || !eng::EditBox::PressReturn()) return nullptr;
        for (int i = 0; i < 10 && !entry->IsWaitingReply(); ++i) eng::Director::Get().MainLoop(0);
        return entry->IsWaitingReply() ? entry : nullptr;
    }

    // Frames of no time until the manager holds no request (false after a generous deadline).
    static bool RequestsEnd() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (SocketManager::sharedSocketManager()->GetRequestCount() > 0) {
            if (std::chrono::steady_clock::now() > end) return false;
            eng::Director::Get().MainLoop(0);
            ::usleep(1000);
        }
        return true;
    }

    // Connections the silent peer took and let go, and the end of the first test's silence;
    // before the peer, whose thread reads them.
    std::atomic<int> m_accepted{0}, m_released{0};
    std::atomic<bool> m_timedOut{false};
    nettest::ScriptedPeer m_peer;
    std::string m_savedHost;
    int m_savedPort = 0;
};

TEST_F(FriendIDReplyWaitTest, TenSilentSecondsFailTheCheckAndALateAnswerIsIgnored) {
    m_peer.AddScript([this](nettest::PeerConnection& c) {
        c.SendAccepted();
        nettest::Bytes request;
        c.ReceivePayload(request);
        // Silent until the test has run its ten seconds of frames, however long they take
        // (bounded, and let go at the end in any case).
        for (int i = 0; i < 30000 && !m_timedOut; ++i) ::usleep(2000);
        CPacketSystemResCheckFriendID answer("kai", 1);
        c.SendPacket(answer);
        c.WaitForClientClose();
    });
    GivePlayer("amy");
    OpenPage();
    Frames(30);
    Tap(160, kFriendButtonY);
    auto* entry = dynamic_cast<TitleNodeAvatarFriendID*>(Idle()->GetOpenOverlay());
    ASSERT_NE(entry, nullptr);
    ASSERT_NO_FATAL_FAILURE(TypeAndEnter("SX22"));
    ASSERT_TRUE(entry->IsWaitingReply());

    int frames = 0;
    for (; frames < 700 && entry->IsWaitingReply(); ++frames) Frames(1);
    EXPECT_NEAR(frames, 600, 2) << "ten seconds of 1/60 s frames";
    ASSERT_NE(entry->GetOpenOverlay(), nullptr);
    EXPECT_EQ(entry->GetOpenOverlay()->GetTextLabel()->GetString(), m_host.Text("avatarMessage6"));

    // The answer now comes; frames of no time go on until the main thread has taken it in, so
    // the request's own time-out cannot end the connection first, however slow the peer.
    m_timedOut = true;
    ASSERT_TRUE(TestDriver::FramesUntilDeadline([&] { return AnswerReceived(); }, 30, 0))
        << "the late answer arrived";
    Frames(2);
    EXPECT_TRUE(Avatar()->m_rankingFriendID.empty()) << "a late answer adds no friend";
    ASSERT_NE(entry->GetOpenOverlay(), nullptr);
    EXPECT_EQ(entry->GetOpenOverlay()->GetTextLabel()->GetString(), m_host.Text("avatarMessage6"));
    m_peer.WaitForFinished(1);
}

// The wait ends in the frame that brings it to exactly 10 s, not a frame later: frames of
// 0.5 s and 2.5 s add up to 10 s exactly in float.
TEST_F(FriendIDReplyWaitTest, TheWaitEndsOnTheFrameThatReachesExactlyTenSeconds) {
    // A server that takes each check and stays silent until the test lets that connection go
    // (bounded, and let go at the end in any case).
    m_peer.SetDefaultScript([this](nettest::PeerConnection& c) {
        const int me = m_accepted++;
        c.SendAccepted();
        nettest::Bytes request;
        c.ReceivePayload(request);
        for (int i = 0; i < 15000 && m_released <= me; ++i) ::usleep(2000);
    });
    struct Case {
        float frame;  // seconds
        int frames;
        bool waiting;
    } const cases[] = {
        {0.5f, 19, true},
        {0.5f, 20, false},
        {2.5f, 3, true},
        {2.5f, 4, false},
    };
    GivePlayer("amy");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames of " << c.frame << " s");
        TitleNodeAvatarFriendID* entry = EnterFriendID("SX22");
        ASSERT_NE(entry, nullptr);
        for (int i = 0; i < c.frames; ++i) eng::Director::Get().MainLoop(c.frame);
        EXPECT_EQ(entry->IsWaitingReply(), c.waiting);
        if (c.waiting) {
            EXPECT_EQ(entry->GetOpenOverlay(), nullptr) << "no message while the check waits";
        } else {
            ASSERT_NE(entry->GetOpenOverlay(), nullptr);
            EXPECT_EQ(entry->GetOpenOverlay()->GetTextLabel()->GetString(), m_host.Text("avatarMessage6"));
        }
        // The server closes this check's connection; the next row starts once it has ended (one
        // friend-ID check at a time), frames of no time carrying the close to the manager.
        ++m_released;
        ASSERT_TRUE(RequestsEnd()) << "the silent check's connection never ended";
    }
}

}  // namespace
