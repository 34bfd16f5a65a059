// HttpClient for the web build: GETs through the browser's fetch (emscripten's Fetch API), so a
// page reads its catalogue, icons and ad settings from its own origin. Completions reach their
// targets through the main-thread queue at the start of the next frame, as on the desktop, with
// the same trace events; the body cap and the time-out hold the same. file:// is not reachable
// from a page and fails with a clear error, without a transfer.
#include <emscripten/fetch.h>

#include <cstring>
#include <utility>

#include "engine/base/Trace.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/services/HttpClient.h"
#include "engine/services/HttpShared.h"

namespace eng {

struct HttpClient::Transfer {
    HttpClient* client = nullptr;
    HttpResponse response;
    std::weak_ptr<HttpResponseTarget*> target;
    size_t maxBodyBytes = 0;
};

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
    // Called by the browser on the main thread, between frames.
    auto finished = +[](emscripten_fetch_t* fetch) {
        auto* holder = static_cast<std::unique_ptr<Transfer>*>(fetch->userData);
        std::unique_ptr<Transfer> transfer = std::move(*holder);
        delete holder;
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
    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    std::strcpy(attr.requestMethod, "GET");
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
    attr.timeoutMSecs = static_cast<unsigned long>(m_transferTimeoutMs);
    attr.onsuccess = finished;
    attr.onerror = finished;
    attr.userData = new std::unique_ptr<Transfer>(std::move(transfer));
    emscripten_fetch(&attr, url.c_str());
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
