// HttpClient: asynchronous GET over http://, https:// and file://. Transfers run on one
// background thread (libcurl multi). Two ways to deliver completions:
//  - Immediate (the device's way): each completion is handed to the main-thread queue as soon as
//    it is done, and so reaches its target at the start of the frame after that.
//  - NextFrame (the headless runner's): completions are held until the frame loop calls
//    DeliverSent before its next frame, which waits (bounded) for every transfer sent so far and
//    hands them over in the order they were sent. A transfer started in frame N is then always
//    delivered in frame N + 1, however fast the machine or the peer is.
// Send, the settings and DeliverSent: main thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace eng {

struct HttpResponse {
    std::string url;
    std::string tag;
    // The transfer worked and the status is 2xx, or a file:// read worked.
    bool succeeded = false;
    long status = 0;  // HTTP status; 0 for file:// and when no answer came
    std::string body;
    std::string error;  // empty on success
};

// Receives completions. Destroying a target revokes it: completions still in flight are dropped,
// never delivered to a dead object. Create, use and destroy it on the main thread.
class HttpResponseTarget {
public:
    HttpResponseTarget();
    virtual ~HttpResponseTarget();
    HttpResponseTarget(const HttpResponseTarget&) = delete;
    HttpResponseTarget& operator=(const HttpResponseTarget&) = delete;

    virtual void onHttpRequestCompleted(const HttpResponse& response) = 0;

private:
    friend class HttpClient;
    std::shared_ptr<HttpResponseTarget*> m_handle;
};

class HttpClient {
public:
    static constexpr long kDefaultConnectTimeoutMs = 10 * 1000;
    static constexpr long kDefaultTransferTimeoutMs = 60 * 1000;
    static constexpr size_t kDefaultMaxBodyBytes = 16 * 1024 * 1024;

    static HttpClient& Get();

    // Starts a GET; target may be null (the result is only traced). A URL of another scheme
    // fails without a transfer, delivered the same way.
    void Send(const std::string& url, const std::string& tag, HttpResponseTarget* target);

    // Bounds for requests sent from now on. A body over the cap is a failure, never truncated.
    void SetConnectTimeoutMs(long ms);
    void SetTransferTimeoutMs(long ms);
    void SetMaxBodyBytes(size_t bytes);
    void ResetLimits();

    // Requests sent whose completions have not yet been handed to the main-thread queue.
    size_t InFlight() const;

    enum class Delivery { Immediate, NextFrame };
    // Applies to requests sent from now on; requests already held stay held until DeliverSent.
    void SetDelivery(Delivery mode);
    Delivery GetDelivery() const;
    // NextFrame delivery: waits until every request sent so far has finished or `bound` has
    // passed, then hands their completions to the main-thread queue in sending order. A request
    // still running at the bound is delivered as a failure ("timed out") and its late result is
    // dropped. Returns the number handed over.
    size_t DeliverSent(std::chrono::milliseconds bound);

    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

private:
    struct Transfer;

    HttpClient();
    void Run();
    void Complete(std::unique_ptr<Transfer> transfer, HttpResponse response);

    // A NextFrame request between its Send and its delivery.
    struct Held {
        HttpResponse response;  // filled in when finished
        std::weak_ptr<HttpResponseTarget*> target;
        bool finished = false;
    };

    void Post(HttpResponse response, std::weak_ptr<HttpResponseTarget*> target);

    mutable std::mutex m_lock;
    std::condition_variable m_finished;
    std::deque<std::unique_ptr<Transfer>> m_pending;
    size_t m_inFlight = 0;
    Delivery m_delivery = Delivery::Immediate;
    uint64_t m_nextSequence = 1;
    std::map<uint64_t, Held> m_held;  // by sending order
    bool m_stop = false;
    std::thread m_thread;
    void* m_multi = nullptr;  // CURLM*, used by the transfer thread (and its wake-up call)

    long m_connectTimeoutMs = kDefaultConnectTimeoutMs;
    long m_transferTimeoutMs = kDefaultTransferTimeoutMs;
    size_t m_maxBodyBytes = kDefaultMaxBodyBytes;
};

}  // namespace eng
