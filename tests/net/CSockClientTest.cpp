// The socket client against a scripted peer on loopback: frames both ways, chunked delivery,
// the server's close, hostile streams, refused connections and the host lookup rate.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/base/RefPtr.h"
#include "net/CPacketScoreReqRanking.h"
#include "net/CSockClient.h"
#include "net/CSockClientImpl.h"
#include "net/ScriptedPeer.h"

namespace {

using nettest::Bytes;
using nettest::PeerConnection;
using nettest::ScriptedPeer;

// Records what the worker delivers; the test thread waits on it.
class RecordingDelegate : public CSockClientDelegate {
public:
    void OnRecv(const uint8_t* bytes, size_t length) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_payloads.emplace_back(bytes, bytes + length);
        m_changed.notify_all();
    }
    void OnDisconnect() override {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_disconnects;
        m_changed.notify_all();
    }
    // Hang guard only; the conditions are what the tests check.
    bool WaitFor(std::function<bool()> pred, int guardMs = 5000) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(guardMs), pred);
    }
    std::vector<Bytes> Payloads() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_payloads;
    }
    int Disconnects() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_disconnects;
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Bytes> m_payloads;
    int m_disconnects = 0;
};

eng::RefPtr<CSockClient> Client(RecordingDelegate& delegate) {
    return eng::RefPtr<CSockClient>::Adopt(CSockClient::create(&delegate));
}

TEST(CSockClient, FramesGoBothWaysWhateverTheChunking) {
    ScriptedPeer peer;
    Bytes fromClient;
    peer.AddScript([&](PeerConnection& c) {
        // Three payloads: the first byte by byte, the next two in one write.
        const Bytes first = c.Frame({0, 0, 0, 1, 0, 0, 0, 1});
        for (uint8_t b : first) {
            c.SendRaw({b});
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        Bytes two = c.Frame(Bytes(3000, 0xAB));
        const Bytes third = c.Frame({9, 8, 7, 6, 5, 4, 3, 2, 1});
        two.insert(two.end(), third.begin(), third.end());
        c.SendRaw(two);
        c.ReceivePayload(fromClient);
    });
    RecordingDelegate delegate;
    auto client = Client(delegate);
    client->Connect("127.0.0.1", peer.GetPort());
    ASSERT_TRUE(delegate.WaitFor([&] { return delegate.m_payloads.size() >= 3; }));
    const auto payloads = delegate.Payloads();
    EXPECT_EQ(payloads[0], (Bytes{0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(payloads[1], Bytes(3000, 0xAB));
    EXPECT_EQ(payloads[2], (Bytes{9, 8, 7, 6, 5, 4, 3, 2, 1}));

    CPacketScoreReqRanking request("ab");
    request.Create();
    client->Send(request.GetData(), static_cast<size_t>(request.GetDataSize()));
    ASSERT_TRUE(peer.WaitForFinished(1));
    EXPECT_EQ(fromClient, (Bytes{0, 0, 0, 3, 0, 0, 0, 2, 0x61, 0x62, 0}));
}

TEST(CSockClient, ServerCloseIsReportedOnceAndLaterSendsAreDropped) {
    ScriptedPeer peer;
    peer.AddScript([](PeerConnection& c) {
        c.SendAccepted();
        c.Close();
    });
    RecordingDelegate delegate;
    auto client = Client(delegate);
    client->Connect("127.0.0.1", peer.GetPort());
    ASSERT_TRUE(delegate.WaitFor([&] { return delegate.m_disconnects > 0; }));
    EXPECT_EQ(delegate.Payloads().size(), 1u) << "the frame before the close still arrives";
    const Bytes payload = {0, 0, 0, 3, 0, 0, 0, 1, 0};
    client->Send(payload.data(), payload.size());  // no socket any more: dropped, no crash
    // Let the worker run a good number of further iterations: nothing more may be reported.
    const uint64_t start = CSockClientImpl::GetIterationCount();
    while (CSockClientImpl::GetIterationCount() < start + 30)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(delegate.Disconnects(), 1);
    // A client serves one connection: asking it to connect again reaches nobody.
    client->Connect("127.0.0.1", peer.GetPort());
    const uint64_t again = CSockClientImpl::GetIterationCount();
    while (CSockClientImpl::GetIterationCount() < again + 30)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(peer.GetConnectionCount(), 1);
    EXPECT_EQ(delegate.Disconnects(), 1);
}

// CloseWhenSent lets go of nothing: a large message queued just before it reaches the peer whole,
// then the peer sees the end of the stream; the peer's close is reported once.
TEST(CSockClient, CloseWhenSentWritesEverythingQueuedFirst) {
    ScriptedPeer peer;
    Bytes received;
    bool sawEnd = false;
    peer.AddScript([&](PeerConnection& c) {
        c.SendAccepted();
        c.ReceivePayload(received);
        sawEnd = c.WaitForClientClose();
    });
    RecordingDelegate delegate;
    auto client = Client(delegate);
    client->Connect("127.0.0.1", peer.GetPort());
    ASSERT_TRUE(delegate.WaitFor([&] { return !delegate.m_payloads.empty(); }));
    // Larger than one socket buffer, so part of it is still queued when the close is asked for.
    Bytes big(600 * 1024);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
    client->Send(big.data(), big.size());
    client->CloseWhenSent();
    ASSERT_TRUE(peer.WaitForFinished(1));
    EXPECT_EQ(received, big);
    EXPECT_TRUE(sawEnd);
    ASSERT_TRUE(delegate.WaitFor([&] { return delegate.m_disconnects > 0; }));
    EXPECT_TRUE(client->IsSendQueueEmpty());
    EXPECT_EQ(delegate.Disconnects(), 1);
}

TEST(CSockClient, HostileStreamsAbandonTheConnection) {
    struct Case {
        const char* name;
        uint32_t length;
    };
    const Case cases[] = {
        {"zero length", 0}, {"length over 1 MiB", (1u << 20) + 1}, {"length 4 GiB", 0xFFFFFFFFu}};
    for (const auto& k : cases) {
        ScriptedPeer peer;
        bool closedByClient = false;
        peer.AddScript([&](PeerConnection& c) {
            c.SendAccepted();
            Bytes header(16, 0x11);
            CFrameCodec::WriteLE32(&header[4], k.length);
            c.SendRaw(header);
            c.SendRaw(c.Frame({0, 0, 0, 1, 0, 0, 0, 1}));  // a good frame after it must not get through
            closedByClient = c.WaitForClientClose();
        });
        RecordingDelegate delegate;
        auto client = Client(delegate);
        client->Connect("127.0.0.1", peer.GetPort());
        ASSERT_TRUE(peer.WaitForFinished(1)) << k.name;
        EXPECT_TRUE(closedByClient) << k.name;
        EXPECT_EQ(delegate.Payloads().size(), 1u) << k.name << ": only the frame before the bad header";
        // Abandoning ends the connection for the delegate exactly as a server close would.
        ASSERT_TRUE(delegate.WaitFor([&] { return delegate.m_disconnects > 0; })) << k.name;
        EXPECT_EQ(delegate.Disconnects(), 1) << k.name;
    }
}

// A refused connect delivers nothing; the socket then reads as closed, which reaches the delegate
// as one disconnect (so a waiting request ends at once instead of at its time-out).
TEST(CSockClient, RefusedConnectionDeliversNothingAndEndsOnce) {
    int port;
    {
        ScriptedPeer closedAgain;  // a port that was free a moment ago and is closed now
        port = closedAgain.GetPort();
    }
    RecordingDelegate delegate;
    auto client = Client(delegate);
    client->Connect("127.0.0.1", port);
    ASSERT_TRUE(delegate.WaitFor([&] { return delegate.m_disconnects > 0; }));
    const uint64_t start = CSockClientImpl::GetIterationCount();
    while (CSockClientImpl::GetIterationCount() < start + 30)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(delegate.Payloads().empty());
    EXPECT_EQ(delegate.Disconnects(), 1);
    client = nullptr;  // joins the worker
}

TEST(CSockClient, FailedHostLookupIsNotRetriedEveryIteration) {
    RecordingDelegate delegate;
    auto client = Client(delegate);
    const uint64_t lookups = CSockClientImpl::GetLookupCount();
    const uint64_t start = CSockClientImpl::GetIterationCount();
    client->Connect("no such host", 10015);  // not a valid name: the lookup fails without a query
    while (CSockClientImpl::GetIterationCount() < start + 200)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const uint64_t iterations = CSockClientImpl::GetIterationCount() - start;
    const uint64_t made = CSockClientImpl::GetLookupCount() - lookups;
    EXPECT_GE(made, 1u);
    // At most one lookup a second: 200 iterations of 1 ms leave room for very few.
    EXPECT_LT(made * 50, iterations) << made << " lookups in " << iterations << " iterations";
}

}  // namespace
