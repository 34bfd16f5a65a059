// The best-score guard: scores of 1..999999 reach the shared request manager and, through it, a
// scripted server on loopback; anything else never starts a request.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Log.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/services/UserDefault.h"
#include "net/CPacketScoreSendScore.h"
#include "net/ScriptedPeer.h"
#include "net/SocketManager.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"
#include "title/MyAPILocal.h"

namespace {

using nettest::Bytes;
using nettest::PeerConnection;

class SendHighscoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        eng::SetLogToStderr(false);
        std::string tmpl = (std::filesystem::temp_directory_path() / "dh-highscore-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        eng::UserDefault::SetFilePathOverride(m_dir + "/" + eng::UserDefault::kFileName);
        eng::UserDefault::Purge();
        CSettings::sharedSettings()->m_avatarInfo->m_accountID = "ACC-HS";
        SocketManagerBase::SetServerAddress("127.0.0.1", m_peer.GetPort());
        // Every connection: accept, take one request, close.
        m_peer.SetDefaultScript([](PeerConnection& c) {
            c.SendAccepted();
            Bytes payload;
            c.ReceivePayload(payload);
            c.Close();
        });
    }
    void TearDown() override {
        // Let the shared manager see the last close before the peer goes away.
        PumpUntil([] { return SocketManager::sharedSocketManager()->IsStateIdle(); });
        eng::MainThreadQueue::Get().Drain();
        eng::UserDefault::Purge();
        eng::UserDefault::SetFilePathOverride("");
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
        eng::SetLogToStderr(true);
    }

    // Main-thread steps until done() holds; the guard only keeps a broken test from hanging.
    static bool PumpUntil(const std::function<bool()>& done, int guardMs = 30000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
        while (std::chrono::steady_clock::now() < deadline) {
            eng::MainThreadQueue::Get().Drain();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // The scores the server received, in order.
    std::vector<int> ReceivedScores() const {
        std::vector<int> scores;
        for (const Bytes& payload : m_peer.GetReceived()) {
            CPacketScoreSendScore packet;
            if (packet.SetPacket(payload.data(), payload.size())) {
                EXPECT_EQ(packet.GetAccountID(), "ACC-HS");
                scores.push_back(packet.GetScore());
            }
        }
        return scores;
    }

    nettest::ScriptedPeer m_peer;
    std::string m_dir;
};

TEST_F(SendHighscoreTest, OnlyScoresOfOneToNineHundredNinetyNineThousandAreSent) {
    struct Case {
        int score;
        bool sent;
    };
    const Case cases[] = {
        {0, false},          {1, true},        {-1, false},
        {999999, true},      {1000000, false}, {-2147483647 - 1, false},
        {2147483647, false}, {500, true},
    };
    SocketManager* manager = SocketManager::sharedSocketManager();
    ASSERT_TRUE(manager->IsStateIdle());
    std::vector<int> expected;
    int connections = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.score);
        MyAPILocal::SendHighscore(c.score);
        // A post starts at once: the manager waits for the connection with the score ready.
        EXPECT_EQ(manager->GetState(),
                  c.sent ? SocketManagerBase::kStateSendPacket : SocketManagerBase::kStateIdle);
        if (!c.sent) continue;
        expected.push_back(c.score);
        ++connections;
        ASSERT_TRUE(PumpUntil([&] { return m_peer.WaitForFinished(connections, 0); }));
        ASSERT_TRUE(PumpUntil([&] { return manager->IsStateIdle(); }));
    }
    EXPECT_EQ(m_peer.GetConnectionCount(), connections);
    EXPECT_EQ(ReceivedScores(), expected);
}

}  // namespace
