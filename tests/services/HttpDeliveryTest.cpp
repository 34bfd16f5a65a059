// NextFrame delivery (the headless runner's): every request sent before a frame is delivered
// at that frame, in sending order, whatever the peer's speed; one still running at the bound is
// delivered as a failure and its late result dropped.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/MainThreadQueue.h"
#include "engine/services/FileUtils.h"
#include "engine/services/HttpClient.h"
#include "services/LocalHttpServer.h"
#include "services/TempDir.h"

using eng::HttpClient;
using eng::HttpResponse;
using eng::MainThreadQueue;
using testing_support::LocalHttpServer;
using testing_support::SilentServer;
using testing_support::TempDir;

namespace {

class Collector : public eng::HttpResponseTarget {
public:
    void onHttpRequestCompleted(const HttpResponse& response) override { responses.push_back(response); }
    std::vector<HttpResponse> responses;
};

class HttpDelivery : public ::testing::Test {
protected:
    void SetUp() override {
        HttpClient::Get().ResetLimits();
        HttpClient::Get().SetDelivery(HttpClient::Delivery::NextFrame);
        ASSERT_TRUE(eng::FileUtils::Get().WriteFile(m_dir / "a.txt", "alpha"));
        ASSERT_TRUE(eng::FileUtils::Get().WriteFile(m_dir / "b.txt", "bravo"));
    }
    void TearDown() override {
        // Nothing may stay held for the next test.
        HttpClient::Get().DeliverSent(std::chrono::milliseconds(5000));
        MainThreadQueue::Get().Drain();
        HttpClient::Get().SetDelivery(HttpClient::Delivery::Immediate);
        HttpClient::Get().ResetLimits();
    }
    // One frame as the runner runs it: deliver what was sent, then drain the queue.
    size_t Frame(std::chrono::milliseconds bound = std::chrono::milliseconds(5000)) {
        size_t n = HttpClient::Get().DeliverSent(bound);
        MainThreadQueue::Get().Drain();
        return n;
    }
    std::string FileUrl(const std::string& name) const { return "file://" + (m_dir / name); }

    TempDir m_dir;
};

}  // namespace

TEST_F(HttpDelivery, EveryKindOfRequestArrivesOnTheNextFrameInSendingOrder) {
    LocalHttpServer server(m_dir.path());
    ASSERT_GT(server.Port(), 0);
    Collector target;
    // An HTTP transfer (slow: a real server process), a file, a missing file and a bad scheme.
    HttpClient::Get().Send(server.Url("a.txt"), "http", &target);
    HttpClient::Get().Send(FileUrl("b.txt"), "file", &target);
    HttpClient::Get().Send(FileUrl("missing.txt"), "missing", &target);
    HttpClient::Get().Send("gopher://x/", "scheme", &target);
    // However long the transfers take, nothing arrives before the frame hands them over.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    MainThreadQueue::Get().Drain();
    EXPECT_TRUE(target.responses.empty());
    EXPECT_EQ(HttpClient::Get().InFlight(), 4u);

    EXPECT_EQ(Frame(), 4u);
    ASSERT_EQ(target.responses.size(), 4u);
    const char* tags[] = {"http", "file", "missing", "scheme"};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(target.responses[i].tag, tags[i]);
    EXPECT_TRUE(target.responses[0].succeeded);
    EXPECT_EQ(target.responses[0].body, "alpha");
    EXPECT_TRUE(target.responses[1].succeeded);
    EXPECT_EQ(target.responses[1].body, "bravo");
    EXPECT_FALSE(target.responses[2].succeeded);
    EXPECT_FALSE(target.responses[3].succeeded);
    EXPECT_EQ(HttpClient::Get().InFlight(), 0u);
    EXPECT_EQ(Frame(), 0u) << "each completion is delivered once";
}

TEST_F(HttpDelivery, ARequestSentAfterAFrameWaitsForTheFrameAfterIt) {
    Collector target;
    HttpClient::Get().Send(FileUrl("a.txt"), "first", &target);
    EXPECT_EQ(Frame(), 1u);
    HttpClient::Get().Send(FileUrl("b.txt"), "second", &target);
    ASSERT_EQ(target.responses.size(), 1u);
    EXPECT_EQ(target.responses[0].tag, "first");
    EXPECT_EQ(Frame(), 1u);
    ASSERT_EQ(target.responses.size(), 2u);
    EXPECT_EQ(target.responses[1].tag, "second");
}

TEST_F(HttpDelivery, ATransferStillRunningAtTheBoundIsDeliveredAsAFailureOnce) {
    SilentServer silent;
    ASSERT_GT(silent.Port(), 0);
    Collector target;
    HttpClient::Get().SetTransferTimeoutMs(400);  // the transfer's own end comes later
    HttpClient::Get().Send("http://127.0.0.1:" + std::to_string(silent.Port()) + "/", "silent", &target);
    HttpClient::Get().Send(FileUrl("a.txt"), "file", &target);
    EXPECT_EQ(Frame(std::chrono::milliseconds(50)), 2u);
    ASSERT_EQ(target.responses.size(), 2u);
    EXPECT_EQ(target.responses[0].tag, "silent");
    EXPECT_FALSE(target.responses[0].succeeded);
    EXPECT_NE(target.responses[0].error.find("timed out"), std::string::npos) << target.responses[0].error;
    EXPECT_TRUE(target.responses[1].succeeded) << "a finished request is not held back by a slow one";
    EXPECT_EQ(HttpClient::Get().InFlight(), 0u);
    // The transfer's own timeout ends it later: that late result is dropped, never delivered.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(Frame(), 0u);
    EXPECT_EQ(target.responses.size(), 2u);
}

TEST_F(HttpDelivery, SwitchingToImmediateReleasesHeldCompletions) {
    // A held request, finished or not when the runner switches to real time, is delivered as
    // on a device: without a DeliverSent call.
    Collector target;
    HttpClient::Get().Send(FileUrl("a.txt"), "early", &target);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // lets it finish (either way is fine)
    HttpClient::Get().SetDelivery(HttpClient::Delivery::Immediate);
    HttpClient::Get().Send(FileUrl("b.txt"), "late", &target);
    for (int i = 0; i < 1000 && target.responses.size() < 2; ++i) {
        MainThreadQueue::Get().Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(target.responses.size(), 2u);
    EXPECT_EQ(target.responses[0].body, "alpha");
    EXPECT_EQ(target.responses[1].body, "bravo");
    EXPECT_EQ(HttpClient::Get().InFlight(), 0u);
}
