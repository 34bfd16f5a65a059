// The page collection's world-ranking request: 2 s after the title scene opens when online, only
// once the player has a friend ID, never offline. Observed as the request manager's connection
// attempts (to a loopback port nobody listens on); the socket client's worker thread runs.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/SocketManagerBase.h"
#include "tests/title/TitleFixture.h"

namespace {
// A loopback port that was free a moment ago and has no listener.
int UnusedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
}
}  // namespace

class TitleRankingTest : public TitleTest {
protected:
    void SetUp() override {
        TitleTest::SetUp();
        m_port = UnusedPort();
        ASSERT_NE(m_port, 0);
        m_savedHost = SocketManagerBase::GetServerHost();
        m_savedPort = SocketManagerBase::GetServerPort();
        SocketManagerBase::SetServerAddress("127.0.0.1", m_port);
    }
    void TearDown() override {
        TitleTest::TearDown();
        SocketManagerBase::SetServerAddress(m_savedHost, m_savedPort);
    }
    size_t Connects() const { return TraceWith("\"event\":\"connect\"").size(); }
    // Opens the title scene and returns the connections its first frame made: with a friend ID
    // the world-ranking page asks for the player's avatar info there (the player has a
    // nickname), which is not the page collection's ranking request counted below; without one
    // it asks nothing yet.
    size_t OpenTitleCountingFirstFrame() {
        // The player has an account, so the avatar page never asks for one: the connections
        // counted are the ranking page's and the collection's alone, whatever the worker's timing.
        CSettings::sharedSettings()->m_avatarInfo->m_accountID = "0123456789abcdef";
        const bool hasFriendID = !CSettings::sharedSettings()->m_avatarInfo->m_friendID.empty();
        OpenTitle();
        const size_t first = Connects();
        EXPECT_EQ(first, hasFriendID ? 1u : 0u) << "the ranking page's avatar info request";
        return first;
    }

    int m_port = 0;
    std::string m_savedHost;
    int m_savedPort = 0;
};

TEST_F(TitleRankingTest, RequestedTwoSecondsAfterTheSceneOpens) {
    CSettings::sharedSettings()->m_avatarInfo->m_friendID = "12345678";
    const size_t first = OpenTitleCountingFirstFrame();
    Frames(116);
    EXPECT_EQ(Connects() - first, 0u);
    EXPECT_GT(Collection()->GetRankingCountdown(), 0);
    Frames(6);
    EXPECT_EQ(Connects() - first, 1u);
    EXPECT_EQ(Collection()->GetRankingCountdown(), 0);
    Frames(300);
    EXPECT_EQ(Connects() - first, 1u) << "once per title scene";
}

TEST_F(TitleRankingTest, WaitsForAnAccountAndAsksWithinTwoSecondsOfIt) {
    const size_t first = OpenTitleCountingFirstFrame();
    Frames(300);
    EXPECT_EQ(Connects() - first, 0u);
    EXPECT_GT(Collection()->GetRankingCountdown(), 0) << "still waiting";
    CSettings::sharedSettings()->m_avatarInfo->m_friendID = "12345678";
    Frames(1);
    EXPECT_EQ(Connects() - first, 1u) << "the ranking page's nickname check, once there is a friend ID";
    Frames(120);
    EXPECT_EQ(Connects() - first, 2u) << "and the world ranking";
}

TEST_F(TitleRankingTest, NeverRequestedWhenOfflineAtCreation) {
    m_host.Has("IsInternetConnection", HostValue::Bool(false));
    CSettings::sharedSettings()->m_avatarInfo->m_friendID = "12345678";
    const size_t first = OpenTitleCountingFirstFrame();
    EXPECT_EQ(Collection()->GetRankingCountdown(), 0);
    Frames(300);
    EXPECT_EQ(Connects() - first, 0u);
}
