/*
 * Runs downloads on one libcurl multi handle driven by a single background thread, and hands the
 * results to the main thread. Send queues a Transfer in m_pending and wakes Run, which starts it,
 * collects its outcome and passes it to Complete. Complete either posts the result at once or, in
 * NextFrame mode, parks it in m_held until DeliverSent takes it. m_lock guards the queue, the held
 * map, the counters and the settings; it is released before each Post. The easy handles are
 * created, used and freed on the transfer thread alone.
 */
#include "engine/services/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/base/Log.h"
#include "engine/base/Trace.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/services/HttpShared.h"

namespace eng {

namespace {

bool SupportedUrl(const std::string& url) {
    return HasUrlScheme(url, "http://") || HasUrlScheme(url, "https://") || HasUrlScheme(url, "file://");
}

// Lets unique_ptr own an easy handle. libcurl wants a handle removed from its multi handle before
// this cleanup runs, which Run sees to.
struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

}  // namespace

// One request on its way from Send through m_pending and Run's active list to Complete. It stays
// at one heap address throughout, because libcurl keeps raw pointers to it and to its errorBuffer.
struct HttpClient::Transfer {
    HttpResponse response;
    uint64_t sequence = 0;  // non-zero: held for NextFrame delivery
    std::weak_ptr<HttpResponseTarget*> target;
    // The three bounds are copied from the client under m_lock in Send, so the transfer thread
    // reads them without locking and later setting changes leave this request alone.
    long connectTimeoutMs = 0;
    long transferTimeoutMs = 0;
    size_t maxBodyBytes = 0;
    bool overCap = false;
    EasyHandle easy;  // made on the transfer thread; out of the multi handle before it goes
    char errorBuffer[CURL_ERROR_SIZE] = {};

    static size_t Write(char* data, size_t size, size_t count, void* user) {
        Transfer* self = static_cast<Transfer*>(user);
        size_t bytes = size * count;
        // A body of exactly maxBodyBytes passes. With a cap of 12 and 10 bytes held, a chunk of 3
        // would make 13, so it is refused whole and overCap tells Run why the write failed.
        if (self->response.body.size() + bytes > self->maxBodyBytes) {
            self->overCap = true;
            return 0;  // aborts the transfer with a write error
        }
        self->response.body.append(data, bytes);
        return bytes;
    }
};

HttpClient& HttpClient::Get() {
    static HttpClient client;
    return client;
}

HttpClient::HttpClient() {
    // The queue must outlive the client, whose thread posts into it until it stops.
    MainThreadQueue::Get();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_multi = curl_multi_init();
}

HttpClient::~HttpClient() {
    {
        // The flag is set under the lock because Run reads it under the same lock at the top of
        // each round.
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    // The thread exists only once Send has queued a first transfer. The wake-up ends its poll
    // early, so the join need not wait out the poll's timeout.
    if (m_thread.joinable()) {
        curl_multi_wakeup(static_cast<CURLM*>(m_multi));
        m_thread.join();
    }
    // Requests still queued are dropped without a completion. The multi handle goes last, after
    // the thread that used it has ended.
    m_pending.clear();
    curl_multi_cleanup(static_cast<CURLM*>(m_multi));
}

void HttpClient::SetConnectTimeoutMs(long ms) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_connectTimeoutMs = ms;
}

void HttpClient::SetTransferTimeoutMs(long ms) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_transferTimeoutMs = ms;
}

void HttpClient::SetMaxBodyBytes(size_t bytes) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_maxBodyBytes = bytes;
}

void HttpClient::ResetLimits() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_connectTimeoutMs = kDefaultConnectTimeoutMs;
    m_transferTimeoutMs = kDefaultTransferTimeoutMs;
    m_maxBodyBytes = kDefaultMaxBodyBytes;
}

size_t HttpClient::InFlight() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_inFlight;
}

// Switching to Immediate releases the finished held requests here. Unfinished ones stay in m_held,
// and Complete posts each when it ends, since it looks at the mode at that moment.
void HttpClient::SetDelivery(Delivery mode) {
    std::map<uint64_t, Held> finished;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_delivery = mode;
        if (mode != Delivery::Immediate) return;
        // Held requests now go as soon as they are done: the finished ones at once.
        for (auto it = m_held.begin(); it != m_held.end();) {
            if (it->second.finished) {
                finished.emplace(it->first, std::move(it->second));
                it = m_held.erase(it);
            } else {
                ++it;
            }
        }
        m_inFlight -= finished.size();
    }
    // Posted after the lock is released, in sending order because the map is sorted by sequence.
    for (auto& entry : finished) Post(std::move(entry.second.response), std::move(entry.second.target));
}

HttpClient::Delivery HttpClient::GetDelivery() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_delivery;
}

size_t HttpClient::DeliverSent(std::chrono::milliseconds bound) {
    std::map<uint64_t, Held> due;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_held.empty()) return 0;
        // Fixes the cut-off before waiting: with requests 4 and 5 held and 6 next, upTo is 6, so a
        // request numbered 6 or higher is neither waited for nor taken.
        const uint64_t upTo = m_nextSequence;  // requests sent before this call
        auto allFinished = [&] {
            for (const auto& entry : m_held) {
                if (entry.first >= upTo) break;
                if (!entry.second.finished) return false;
            }
            return true;
        };
        // The wait gives up m_lock while sleeping, so Complete can file results. Its return value
        // is not needed, as the loop below checks each entry's finished flag itself.
        m_finished.wait_until(lock, std::chrono::steady_clock::now() + bound, allFinished);
        for (auto it = m_held.begin(); it != m_held.end() && it->first < upTo;) {
            Held& held = it->second;
            if (!held.finished) {
                // Delivered now as the failure it would become; the transfer's own late
                // completion finds no entry and is dropped.
                held.response.succeeded = false;
                held.response.status = 0;
                held.response.body.clear();
                held.response.error = "timed out after " + std::to_string(bound.count()) + " ms";
            }
            due.emplace(it->first, std::move(held));
            it = m_held.erase(it);
        }
        // The entries leave the count here. A late completion returns early in Complete without
        // counting down, so each request is subtracted once.
        m_inFlight -= due.size();
    }
    for (auto& entry : due) Post(std::move(entry.second.response), std::move(entry.second.target));
    return due.size();
}

void HttpClient::Post(HttpResponse response, std::weak_ptr<HttpResponseTarget*> target) {
    MainThreadQueue::Get().Post([response = std::move(response), target = std::move(target)]() {
        // Runs when the queue executes the closure, so a target destroyed since Send is noticed
        // here. A null target left the weak_ptr empty and takes the same path: traced, but not
        // called.
        std::shared_ptr<HttpResponseTarget*> alive = target.lock();
        TraceHttpCompletion(response, static_cast<bool>(alive));
        if (alive) (*alive)->onHttpRequestCompleted(response);
    });
}

void HttpClient::Send(const std::string& url, const std::string& tag, HttpResponseTarget* target) {
    TraceEvent("http").Add("phase", "request").Add("url", url).Add("tag", tag);
    auto transfer = std::make_unique<Transfer>();
    transfer->response.url = url;
    transfer->response.tag = tag;
    if (target) transfer->target = target->m_handle;

    std::unique_lock<std::mutex> lock(m_lock);
    ++m_inFlight;
    if (m_delivery == Delivery::NextFrame) {
        // Numbering starts at 1, which leaves 0 to mean a request that is not held.
        transfer->sequence = m_nextSequence++;
        // The entry exists before the transfer starts and already carries the url and tag, so
        // DeliverSent can report a timeout without the Transfer itself.
        Held& held = m_held[transfer->sequence];
        held.response = transfer->response;
        held.target = transfer->target;
    }
    if (!SupportedUrl(url)) {
        // Complete locks m_lock itself and std::mutex is not recursive, so the lock must be
        // released first.
        lock.unlock();
        HttpResponse response = transfer->response;
        response.error = "unsupported URL scheme";
        Complete(std::move(transfer), std::move(response));
        return;
    }
    transfer->connectTimeoutMs = m_connectTimeoutMs;
    transfer->transferTimeoutMs = m_transferTimeoutMs;
    transfer->maxBodyBytes = m_maxBodyBytes;
    m_pending.push_back(std::move(transfer));
    // Started on first use, with the lock held; Run's first step waits for that lock and then
    // finds this transfer queued.
    if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
    lock.unlock();
    curl_multi_wakeup(static_cast<CURLM*>(m_multi));
}

// Ends a request, whether Send refused it or Run finished it. The response comes separately
// because the Transfer, with its easy handle, is destroyed before anything is delivered.
void HttpClient::Complete(std::unique_ptr<Transfer> transfer, HttpResponse response) {
    const uint64_t sequence = transfer->sequence;
    std::weak_ptr<HttpResponseTarget*> target = std::move(transfer->target);
    transfer.reset();
    if (sequence != 0) {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_held.find(sequence);
        if (it == m_held.end()) return;  // already delivered as timed out
        if (m_delivery == Delivery::NextFrame) {
            it->second.response = std::move(response);
            it->second.finished = true;
            m_finished.notify_all();
            return;
        }
        // The request was sent as held, but delivery has since become Immediate, so its entry is
        // removed and the result posted directly.
        target = std::move(it->second.target);
        m_held.erase(it);
    }
    Post(std::move(response), std::move(target));
    std::lock_guard<std::mutex> lock(m_lock);
    --m_inFlight;
}

// Transfers live in `active` while libcurl runs them; curl only borrows their address (write
// callback data and CURLINFO_PRIVATE) to find them again.
void HttpClient::Run() {
    CURLM* multi = static_cast<CURLM*>(m_multi);
    std::vector<std::unique_ptr<Transfer>> active;
    // Takes ownership of a finished transfer out of the list. The pointer must be in it, which
    // holds because each handle added to the multi handle is pushed to active straight away.
    auto takeActive = [&active](Transfer* t) {
        auto it = std::find_if(active.begin(), active.end(),
                               [t](const std::unique_ptr<Transfer>& owned) { return owned.get() == t; });
        std::unique_ptr<Transfer> owned = std::move(*it);
        active.erase(it);
        return owned;
    };
    for (;;) {
        std::deque<std::unique_ptr<Transfer>> incoming;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_stop) break;
            // Swapping empties the queue in one step, so Send is not blocked while the handles are
            // set up.
            incoming.swap(m_pending);
        }
        for (auto& owned : incoming) {
            Transfer* t = owned.get();
            t->easy.reset(curl_easy_init());
            CURL* easy = t->easy.get();
            // A transfer libcurl cannot take (no memory, a broken library) fails, delivered as usual.
            auto failToStart = [&](const char* what) {
                // A copy, because Complete destroys the Transfer that t points to.
                HttpResponse response = t->response;
                response.error = std::string("could not start the transfer (") + what + " failed)";
                Complete(std::move(owned), std::move(response));
            };
            if (!easy) {
                failToStart("curl_easy_init");
                continue;
            }
            curl_easy_setopt(easy, CURLOPT_URL, t->response.url.c_str());
            curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,file");
            // Redirects stay on the web: a server must never steer us to a local file.
            curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
            curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
            // Keeps libcurl from using signals for timeouts, which does not suit a program with
            // several threads.
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, t->connectTimeoutMs);
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, t->transferTimeoutMs);
            // Stops a transfer early when its size is announced up front; Transfer::Write enforces
            // the same cap when it is not.
            curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t->maxBodyBytes));
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::Write);
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, t);
            curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorBuffer);
            curl_easy_setopt(easy, CURLOPT_PRIVATE, t);
            if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
                failToStart("curl_multi_add_handle");
                continue;
            }
            active.push_back(std::move(owned));
        }

        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Transfer* t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
            // Read before the handle is removed, since the message does not survive
            // curl_multi_remove_handle.
            CURLcode code = msg->data.result;
            curl_multi_remove_handle(multi, msg->easy_handle);
            // From here owned keeps t alive until Complete takes it, so the reads through t below
            // stay valid.
            std::unique_ptr<Transfer> owned = takeActive(t);
            HttpResponse response = std::move(t->response);
            long status = 0;
            curl_easy_getinfo(t->easy.get(), CURLINFO_RESPONSE_CODE, &status);
            response.status = status;
            const bool isFile = HasUrlScheme(response.url, "file://");
            if (t->overCap || code == CURLE_FILESIZE_EXCEEDED) {
                response.error = "body larger than " + std::to_string(t->maxBodyBytes) + " bytes";
                response.body.clear();  // never a truncated body
            } else if (code != CURLE_OK) {
                response.error = t->errorBuffer[0] ? t->errorBuffer : curl_easy_strerror(code);
                response.body.clear();
            } else if (!isFile && (status < 200 || status > 299)) {
                response.error = "HTTP status " + std::to_string(status);
            } else {
                response.succeeded = true;
            }
            Complete(std::move(owned), std::move(response));
        }
        // Sleeps until there is socket activity, a wake-up or one second has passed. A wake-up
        // sent just before the call still counts, so a new request is not left waiting.
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Transfers cut off by the stop get no completion. They are detached here, before the active
    // list frees their easy handles.
    for (const auto& t : active) curl_multi_remove_handle(multi, t->easy.get());
}

}  // namespace eng
