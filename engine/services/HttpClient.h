// HttpClient: asynchronous GET over http://, https:// and file://. Transfers run on one
// background thread (libcurl multi); each completion is handed to the main-thread queue and so
// reaches its target at the start of the next frame. Send and the settings: main thread.
#pragma once

#include <cstddef>
#include <deque>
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

    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

private:
    struct Transfer;

    HttpClient();
    void Run();
    void Complete(std::unique_ptr<Transfer> transfer, HttpResponse response);

    mutable std::mutex m_lock;
    std::deque<std::unique_ptr<Transfer>> m_pending;
    size_t m_inFlight = 0;
    bool m_stop = false;
    std::thread m_thread;
    void* m_multi = nullptr;  // CURLM*, used by the transfer thread (and its wake-up call)

    long m_connectTimeoutMs = kDefaultConnectTimeoutMs;
    long m_transferTimeoutMs = kDefaultTransferTimeoutMs;
    size_t m_maxBodyBytes = kDefaultMaxBodyBytes;
};

}  // namespace eng
