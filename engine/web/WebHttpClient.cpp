// HttpClient for the web build: GETs through the browser's fetch (emscripten's Fetch API), so a
// page reads its catalogue, icons and ad settings from its own origin. Completions reach their
// targets through the main-thread queue at the start of the next frame, as on the desktop, with
// the same trace events. The limits hold as on the desktop while the body arrives: a transfer
// whose announced or received size passes the body cap is ended there, one with no answer (no
// headers) within the connect time-out is ended then, and the whole transfer has its time-out.
// file:// is not reachable from a page and fails with a clear error, without a transfer.
#include <emscripten.h>
#include <emscripten/fetch.h>
#include <emscripten/html5.h>

#include <cstring>
#include <unordered_map>
#include <utility>

#include "engine/base/Trace.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/services/HttpClient.h"
#include "engine/services/HttpShared.h"

// emscripten's fetch close forgets a running request without stopping the browser's: the request
// is aborted here first (its id is the fetch's), so a cut-off body stops arriving. Its own
// readyState tells whether the server has answered (the fetch record's is not kept up to date).
// (JavaScript, which clang-format would break.)
// clang-format off
EM_JS(void, dh_web_fetch_abort, (unsigned id), {
    if (typeof Fetch !== "undefined" && Fetch.xhrs && Fetch.xhrs[id - 1]) Fetch.xhrs[id - 1].abort();
});
EM_JS(int, dh_web_fetch_answered, (unsigned id), {
    const xhr = typeof Fetch !== "undefined" && Fetch.xhrs ? Fetch.xhrs[id - 1] : null;
    return xhr && xhr.readyState >= 2 ? 1 : 0;  // HEADERS_RECEIVED
});
// clang-format on

namespace eng {

struct HttpClient::Transfer {
    HttpClient* client = nullptr;
    HttpResponse response;
    std::weak_ptr<HttpResponseTarget*> target;
    size_t maxBodyBytes = 0;
    long connectTimeoutMs = 0;
    uint64_t id = 0;
};

namespace {

// The browser's running fetches by transfer id, so a timer that fires late finds nothing to end.
std::unordered_map<uint64_t, emscripten_fetch_t*>& Running() {
    static std::unordered_map<uint64_t, emscripten_fetch_t*> running;
    return running;
}
uint64_t g_nextTransferId = 1;

}  // namespace

HttpClient& HttpClient::Get() {
    static HttpClient* client = new HttpClient();
    return *client;
}

HttpClient::HttpClient() = default;

// No transfer thread and no libcurl handle in a page: the browser runs the transfers.
HttpClient::~HttpClient() {
    m_stop = true;
    m_multi = nullptr;
}

void HttpClient::SetConnectTimeoutMs(long ms) {
    m_connectTimeoutMs = ms;
}

void HttpClient::SetTransferTimeoutMs(long ms) {
    m_transferTimeoutMs = ms;
}

void HttpClient::SetMaxBodyBytes(size_t bytes) {
    m_maxBodyBytes = bytes;
}

void HttpClient::ResetLimits() {
    m_connectTimeoutMs = kDefaultConnectTimeoutMs;
    m_transferTimeoutMs = kDefaultTransferTimeoutMs;
    m_maxBodyBytes = kDefaultMaxBodyBytes;
}

size_t HttpClient::InFlight() const {
    return m_inFlight;
}

void HttpClient::Send(const std::string& url, const std::string& tag, HttpResponseTarget* target) {
    TraceEvent("http").Add("phase", "request").Add("url", url).Add("tag", tag);
    auto transfer = std::make_unique<Transfer>();
    transfer->client = this;
    transfer->response.url = url;
    transfer->response.tag = tag;
    transfer->maxBodyBytes = m_maxBodyBytes;
    if (target) transfer->target = target->m_handle;
    ++m_inFlight;
    if (!HasUrlScheme(url, "http://") && !HasUrlScheme(url, "https://")) {
        HttpResponse response = transfer->response;
        response.error = HasUrlScheme(url, "file://") ? "file:// is not reachable from a web page"
                                                      : "unsupported URL scheme";
        Complete(std::move(transfer), std::move(response));
        return;
    }
    // Ends a running fetch early with `error`: the browser's request is aborted, its callbacks
    // find nothing more to do, and the target gets the failure as from any other transfer.
    static void (*const endEarly)(emscripten_fetch_t*, const std::string&) =
        +[](emscripten_fetch_t* fetch, const std::string& error) {
            auto* holder = static_cast<std::unique_ptr<Transfer>*>(fetch->userData);
            if (!holder) return;
            std::unique_ptr<Transfer> transfer = std::move(*holder);
            delete holder;
            fetch->userData = nullptr;
            Running().erase(transfer->id);
            HttpResponse response = std::move(transfer->response);
            response.status = dh_web_fetch_answered(fetch->id) ? fetch->status : 0;
            response.error = error;
            dh_web_fetch_abort(fetch->id);
            emscripten_fetch_close(fetch);
            HttpClient* client = transfer->client;
            client->Complete(std::move(transfer), std::move(response));
        };
    // Called by the browser on the main thread, between frames.
    auto finished = +[](emscripten_fetch_t* fetch) {
        auto* holder = static_cast<std::unique_ptr<Transfer>*>(fetch->userData);
        if (!holder) return;  // already ended (cap or time-out)
        std::unique_ptr<Transfer> transfer = std::move(*holder);
        delete holder;
        fetch->userData = nullptr;
        Running().erase(transfer->id);
        HttpResponse response = std::move(transfer->response);
        response.status = fetch->status;
        if (fetch->status >= 200 && fetch->status <= 299) {
            if (size_t(fetch->numBytes) > transfer->maxBodyBytes) {
                response.error = "body larger than " + std::to_string(transfer->maxBodyBytes) + " bytes";
            } else {
                response.body.assign(fetch->data, size_t(fetch->numBytes));
                response.succeeded = true;
            }
        } else if (fetch->status == 0) {
            response.error = fetch->statusText[0] ? fetch->statusText : "no answer";
        } else {
            response.error = "HTTP status " + std::to_string(fetch->status);
            response.body.assign(fetch->data ? fetch->data : "", fetch->data ? size_t(fetch->numBytes) : 0);
        }
        emscripten_fetch_close(fetch);
        HttpClient* client = transfer->client;
        client->Complete(std::move(transfer), std::move(response));
    };
    // While the body arrives: past the cap (announced or received) the transfer ends at once.
    auto progress = +[](emscripten_fetch_t* fetch) {
        auto* holder = static_cast<std::unique_ptr<Transfer>*>(fetch->userData);
        if (!holder) return;
        const size_t cap = (*holder)->maxBodyBytes;
        const uint64_t received = fetch->dataOffset + fetch->numBytes;
        if (received <= cap && (fetch->totalBytes == 0 || fetch->totalBytes <= cap)) return;
        endEarly(fetch, "body larger than " + std::to_string(cap) + " bytes");
    };
    // No answer within the connect time-out: the browser has no connect phase of its own to
    // time, so the wait for the response's headers stands for it.
    auto connectTimer = +[](void* userData) {
        const uint64_t id = uint64_t(reinterpret_cast<uintptr_t>(userData));
        auto it = Running().find(id);
        if (it == Running().end()) return;
        emscripten_fetch_t* fetch = it->second;
        if (dh_web_fetch_answered(fetch->id)) return;
        auto* holder = static_cast<std::unique_ptr<Transfer>*>(fetch->userData);
        const long ms = holder ? (*holder)->connectTimeoutMs : 0;
        endEarly(fetch, "no answer within the connect time-out of " + std::to_string(ms) + " ms");
    };
    transfer->connectTimeoutMs = m_connectTimeoutMs;
    transfer->id = g_nextTransferId++;
    const uint64_t id = transfer->id;
    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    std::strcpy(attr.requestMethod, "GET");
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
    attr.timeoutMSecs = static_cast<unsigned long>(m_transferTimeoutMs);
    attr.onsuccess = finished;
    attr.onerror = finished;
    attr.onprogress = progress;
    attr.userData = new std::unique_ptr<Transfer>(std::move(transfer));
    emscripten_fetch_t* fetch = emscripten_fetch(&attr, url.c_str());
    if (fetch && fetch->userData) Running()[id] = fetch;
    if (m_connectTimeoutMs > 0)
        emscripten_set_timeout(connectTimer, double(m_connectTimeoutMs),
                               reinterpret_cast<void*>(uintptr_t(id)));
}

void HttpClient::Complete(std::unique_ptr<Transfer> transfer, HttpResponse response) {
    std::weak_ptr<HttpResponseTarget*> target = std::move(transfer->target);
    transfer.reset();
    MainThreadQueue::Get().Post([response = std::move(response), target = std::move(target)]() {
        std::shared_ptr<HttpResponseTarget*> alive = target.lock();
        TraceHttpCompletion(response, static_cast<bool>(alive));
        if (alive) (*alive)->onHttpRequestCompleted(response);
    });
    --m_inFlight;
}

void HttpClient::Run() {}

// A page cannot block its only thread to wait for a transfer, so the browser's completions are
// always handed over as they come (the device's way); the mode is kept for callers that read it.
void HttpClient::SetDelivery(Delivery mode) {
    m_delivery = mode;
}

HttpClient::Delivery HttpClient::GetDelivery() const {
    return m_delivery;
}

size_t HttpClient::DeliverSent(std::chrono::milliseconds) {
    return 0;
}

}  // namespace eng
