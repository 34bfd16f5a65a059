// The friend-ID check's reply wait against a scripted game server that stays silent: ten seconds
// of frames end the wait with the connection-failure message, and an answer that arrives after
// that reaches nobody (no friend is added, the message stays).
#include <unistd.h>

#include <atomic>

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

    nettest::ScriptedPeer m_peer;
    std::string m_savedHost;
    int m_savedPort = 0;
};

TEST_F(FriendIDReplyWaitTest, TenSilentSecondsFailTheCheckAndALateAnswerIsIgnored) {
    std::atomic<bool> timedOut{false};
    m_peer.AddScript([&](nettest::PeerConnection& c) {
        c.SendAccepted();
        nettest::Bytes request;
        c.ReceivePayload(request);
        // Bounded: the test sets the flag after its ten seconds of frames.
        for (int i = 0; i < 2500 && !timedOut; ++i) ::usleep(2000);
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

    // The answer now comes; frames go on until the main thread has taken it in.
    timedOut = true;
    for (int i = 0; i < 500 && !AnswerReceived(); ++i) {
        Frames(1);
        ::usleep(2000);
    }
    ASSERT_TRUE(AnswerReceived()) << "the late answer arrived";
    Frames(2);
    EXPECT_TRUE(Avatar()->m_rankingFriendID.empty()) << "a late answer adds no friend";
    ASSERT_NE(entry->GetOpenOverlay(), nullptr);
    EXPECT_EQ(entry->GetOpenOverlay()->GetTextLabel()->GetString(), m_host.Text("avatarMessage6"));
    m_peer.WaitForFinished(1);
}

}  // namespace
