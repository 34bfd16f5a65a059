/*
 * Drives the shared HttpClient with loopback servers and file URLs, and checks what reaches the
 * response target. A request goes out through Send, its completion is posted to MainThreadQueue,
 * and the target is called when the test thread drains that queue. Most tests use Fetch, which
 * does all of this for one request; those about timing, counts or lifetime hold their own Recorder
 * and pump by hand. Limits and queued work are shared by the process, so the fixture resets the
 * limits before and after each test and lets running requests end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "engine/core/MainThreadQueue.h"
#include "engine/services/FileUtils.h"
#include "engine/services/HttpClient.h"
#include "services/LocalHttpServer.h"
#include "services/TempDir.h"
#include "services/TraceCapture.h"
#include "tests/support/TestPaths.h"

using eng::HttpClient;
using eng::HttpResponse;
using eng::MainThreadQueue;
using testing_support::ClosedPort;
using testing_support::LocalHttpServer;
using testing_support::SilentServer;
using testing_support::TempDir;
using testing_support::TraceCapture;

namespace {

// Keeps a copy of every response with a flag telling whether the call came on the thread that
// built the Recorder. It must therefore be created on the thread that drains the queue, or the
// flags mean nothing.
class Recorder : public eng::HttpResponseTarget {
public:
    void onHttpRequestCompleted(const HttpResponse& response) override {
        responses.push_back(response);
        onMainThread.push_back(std::this_thread::get_id() == mainThread);
    }
    std::vector<HttpResponse> responses;
    std::vector<bool> onMainThread;
    std::thread::id mainThread = std::this_thread::get_id();
};

// Runs frames (queue drains) until `done` holds; the deadline only keeps a broken build from
// hanging, it is not what the tests measure.
bool PumpUntil(const std::function<bool()>& done, double seconds = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the first drain, so if it already holds the function returns
    // true without running a frame.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        MainThreadQueue::Get().Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        HttpClient::Get().ResetLimits();
        eng::FileUtils& files = eng::FileUtils::Get();
        ASSERT_TRUE(files.WriteFile(m_dir / "hello.txt", "hello, world\n"));
        ASSERT_TRUE(files.WriteFile(m_dir / "empty.txt", ""));
    }
    void TearDown() override {
        // Waits out requests that a test left running, for example after a failed ASSERT. InFlight
        // can reach 0 while a completion still sits in the queue, hence the separate Drain that
        // follows; without it that work would run inside the next test.
        PumpUntil([] { return HttpClient::Get().InFlight() == 0; });
        MainThreadQueue::Get().Drain();
        HttpClient::Get().ResetLimits();
    }
    // Sends one request and runs frames until its completion arrived.
    HttpResponse Fetch(const std::string& url, const std::string& tag = "t") {
        Recorder target;
        HttpClient::Get().Send(url, tag, &target);
        // EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
        // On a timeout the failure is recorded and the caller gets a default HttpResponse.
        EXPECT_TRUE(PumpUntil([&] { return !target.responses.empty(); })) << url;
        return target.responses.empty() ? HttpResponse{} : target.responses.front();
    }
    std::string FileUrl(const std::string& name) const { return "file://" + (m_dir / name); }

    TempDir m_dir;
};

TEST_F(HttpClientTest, HttpOutcomes) {
    LocalHttpServer server(m_dir.path());
    ASSERT_NE(server.Port(), 0) << "python3 -m http.server did not start";
    struct Case {
        std::string url;
        bool succeeded;
        long status;
        std::string body;  // checked on success
    };
    // Status tells the two failures apart: 404 means the server answered, 0 means no HTTP answer
    // came because the connection was refused. Both must carry an error text.
    const Case kCases[] = {
        {server.Url("hello.txt"), true, 200, "hello, world\n"},
        {server.Url("empty.txt"), true, 200, ""},
        {server.Url("missing.txt"), false, 404, ""},
        {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/hello.txt", false, 0, ""},
    };
    for (const auto& c : kCases) {
        HttpResponse r = Fetch(c.url, "tag-" + c.url);
        EXPECT_EQ(r.succeeded, c.succeeded) << c.url << " " << r.error;
        EXPECT_EQ(r.status, c.status) << c.url;
        EXPECT_EQ(r.tag, "tag-" + c.url);
        EXPECT_EQ(r.url, c.url);
        if (c.succeeded) {
            EXPECT_EQ(r.body, c.body);
            EXPECT_TRUE(r.error.empty()) << r.error;
        } else {
            EXPECT_FALSE(r.error.empty()) << c.url;
        }
    }
}

TEST_F(HttpClientTest, FileUrls) {
    HttpResponse ok = Fetch(FileUrl("hello.txt"));
    EXPECT_TRUE(ok.succeeded) << ok.error;
    EXPECT_EQ(ok.body, "hello, world\n");
    // A file URL has no HTTP status, so 0 goes with success here; callers have to look at
    // succeeded, not at status.
    EXPECT_EQ(ok.status, 0);

    HttpResponse missing = Fetch(FileUrl("nothing-here.txt"));
    EXPECT_FALSE(missing.succeeded);
    EXPECT_FALSE(missing.error.empty());

    HttpResponse scheme = Fetch("ftp://127.0.0.1/file");
    EXPECT_FALSE(scheme.succeeded);
    EXPECT_FALSE(scheme.error.empty());
}

TEST_F(HttpClientTest, BodyOverTheCapIsAFailure) {
    const std::string exact(1024, 'a');
    ASSERT_TRUE(eng::FileUtils::Get().WriteFile(m_dir / "exact.bin", exact));
    // One byte past the cap set below: 1024 bytes must pass and 1025 must fail, over HTTP and from
    // a file alike.
    ASSERT_TRUE(eng::FileUtils::Get().WriteFile(m_dir / "over.bin", exact + "b"));
    LocalHttpServer server(m_dir.path());
    ASSERT_NE(server.Port(), 0);
    HttpClient::Get().SetMaxBodyBytes(1024);
    for (const std::string& url : {server.Url("exact.bin"), FileUrl("exact.bin")}) {
        HttpResponse r = Fetch(url);
        EXPECT_TRUE(r.succeeded) << url << " " << r.error;
        EXPECT_EQ(r.body, exact) << url;
    }
    for (const std::string& url : {server.Url("over.bin"), FileUrl("over.bin")}) {
        HttpResponse r = Fetch(url);
        EXPECT_FALSE(r.succeeded) << url;
        EXPECT_TRUE(r.body.empty()) << url << ": no truncated body";
        EXPECT_NE(r.error.find("larger"), std::string::npos) << r.error;
    }
}

TEST_F(HttpClientTest, DefaultCapIsSixteenMebibytes) {
    const size_t cap = HttpClient::kDefaultMaxBodyBytes;
    ASSERT_EQ(cap, 16u * 1024 * 1024);
    // SetUp has reset the limits, so the default cap applies: 16777216 bytes, and the file has
    // 16777217.
    ASSERT_TRUE(eng::FileUtils::Get().WriteFile(m_dir / "big.bin", std::string(cap + 1, 'x')));
    HttpResponse r = Fetch(FileUrl("big.bin"));
    EXPECT_FALSE(r.succeeded);
    EXPECT_TRUE(r.body.empty());
}

TEST_F(HttpClientTest, RedirectsStayOnTheWeb) {
    // The server's constructor blocks until it reads the port from the script's output; -u turns
    // off Python's buffering so that the line arrives at once.
    LocalHttpServer server({"python3", "-u", DH_SOURCE_DIR + "/tests/services/fixtures/redirect_server.py"});
    ASSERT_NE(server.Port(), 0);
    HttpResponse followed = Fetch(server.Url("to-hello"));
    EXPECT_TRUE(followed.succeeded) << followed.error;
    EXPECT_EQ(followed.body, "hello");

    HttpResponse toFile = Fetch(server.Url("to-file?" + (m_dir / "hello.txt")));
    EXPECT_FALSE(toFile.succeeded);
    // Searches for the text of hello.txt instead of expecting an empty body, so the check fails
    // just when the file's content came through.
    EXPECT_EQ(toFile.body.find("hello, world"), std::string::npos)
        << "a local file leaked through a redirect";
}

TEST_F(HttpClientTest, SilentServerTimesOut) {
    SilentServer silent;
    ASSERT_NE(silent.Port(), 0);
    HttpClient::Get().SetTransferTimeoutMs(300);
    HttpResponse r = Fetch("http://127.0.0.1:" + std::to_string(silent.Port()) + "/never");
    EXPECT_FALSE(r.succeeded);
    EXPECT_EQ(r.status, 0);
    // Leaving out the first letter lets both "Timed out" and "timed out" match.
    EXPECT_NE(r.error.find("imed out"), std::string::npos) << r.error;
}

TEST_F(HttpClientTest, CompletionWaitsForTheNextFrameOnTheMainThread) {
    Recorder target;
    HttpClient::Get().Send(FileUrl("hello.txt"), "frame", &target);
    // Let the transfer thread finish and post, without running a frame.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits without draining, since a Drain here would deliver the completion and defeat the check
    // below.
    while (HttpClient::Get().InFlight() != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(HttpClient::Get().InFlight(), 0u);
    EXPECT_TRUE(target.responses.empty()) << "delivered outside a frame";
    // Holds only if the completion is posted before InFlight drops to 0, and if the queue was
    // empty when the test began, which TearDown sees to.
    EXPECT_EQ(MainThreadQueue::Get().Pending(), 1u);

    MainThreadQueue::Get().Drain();
    ASSERT_EQ(target.responses.size(), 1u);
    EXPECT_TRUE(target.onMainThread.front());
    EXPECT_EQ(target.responses.front().tag, "frame");
}

TEST_F(HttpClientTest, ManyRequestsAllCompleteOnce) {
    LocalHttpServer server(m_dir.path());
    ASSERT_NE(server.Port(), 0);
    Recorder target;
    const int kCount = 24;
    for (int i = 0; i < kCount; ++i) {
        // Odd numbers go over HTTP and even ones to the file, 12 of each, so completions may
        // arrive in any order. The number travels as the tag to identify each one.
        HttpClient::Get().Send(i % 2 ? server.Url("hello.txt") : FileUrl("hello.txt"), std::to_string(i),
                               &target);
    }
    ASSERT_TRUE(PumpUntil([&] { return target.responses.size() >= kCount; }));
    // One more frame after the count is reached, so that a duplicate still in the queue would show
    // up in the size check.
    MainThreadQueue::Get().Drain();
    ASSERT_EQ(target.responses.size(), static_cast<size_t>(kCount));
    std::vector<int> seen(kCount, 0);
    for (const auto& r : target.responses) {
        EXPECT_TRUE(r.succeeded) << r.url << " " << r.error;
        ++seen.at(std::stoi(r.tag));
    }
    // The total alone could hide one lost request and one doubled; a count of 1 for every tag
    // rules that out.
    EXPECT_EQ(seen, std::vector<int>(kCount, 1));
}

TEST_F(HttpClientTest, DestroyedTargetIsNeverCalled) {
    SilentServer silent;
    ASSERT_NE(silent.Port(), 0);
    HttpClient::Get().SetTransferTimeoutMs(200);
    // Created before the requests are sent, because the wait below counts their request events
    // too.
    TraceCapture trace;
    {
        Recorder doomed;  // destroyed while its request hangs
        HttpClient::Get().Send("http://127.0.0.1:" + std::to_string(silent.Port()) + "/x", "gone", &doomed);
        // No frame runs before the block ends, so even this quick file request is still
        // undelivered when its target goes away.
        HttpClient::Get().Send(FileUrl("hello.txt"), "gone-file", &doomed);
    }
    ASSERT_TRUE(PumpUntil([&] { return trace.Named("http").size() >= 4; }));
    // Two requests, two completions, neither delivered (a call would touch freed memory).
    int undelivered = 0;
    for (const auto& e : trace.Named("http")) {
        if (e.find("\"delivered\":false") != std::string::npos) ++undelivered;
    }
    EXPECT_EQ(undelivered, 2);
}

TEST_F(HttpClientTest, RequestsAndCompletionsAreTraced) {
    LocalHttpServer server(m_dir.path());
    ASSERT_NE(server.Port(), 0);
    TraceCapture trace;
    // Fetch returns only after its completion, so the events come in a fixed order: request and
    // complete for the first, then the same for the second.
    Fetch(server.Url("hello.txt"), "greeting");
    Fetch(server.Url("missing.txt"), "absent");
    const auto events = trace.Named("http");
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], "\"event\":\"http\",\"phase\":\"request\",\"url\":\"" + server.Url("hello.txt") +
                             "\",\"tag\":\"greeting\"");
    // The 13 bytes are the 12 characters of "hello, world" and the newline.
    EXPECT_EQ(events[1], "\"event\":\"http\",\"phase\":\"complete\",\"url\":\"" + server.Url("hello.txt") +
                             "\",\"tag\":\"greeting\",\"ok\":true,\"status\":200,\"bytes\":13,"
                             "\"delivered\":true");
    EXPECT_NE(events[3].find("\"tag\":\"absent\",\"ok\":false,\"status\":404"), std::string::npos)
        << events[3];
}

}  // namespace
