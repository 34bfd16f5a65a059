#include "net/CSockClientImpl.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "engine/base/Assert.h"
#include "engine/base/Log.h"
#include "net/CAutoUnlock.h"
#include "net/CSockClientBase.h"

namespace {

// A failed name lookup is not retried more often than this: a host that does not resolve must not
// turn into a thousand queries a second.
constexpr std::chrono::seconds kLookupRetryInterval{1};

std::atomic<uint64_t> g_iterations{0};
std::atomic<uint64_t> g_lookups{0};

bool ResolveIPv4(const std::string& host, int port, sockaddr_in& out) {
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
    if (inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1) return true;
    g_lookups.fetch_add(1, std::memory_order_relaxed);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
    out.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

}  // namespace

CSockClientImpl::~CSockClientImpl() {
    Destroy();
}

uint64_t CSockClientImpl::GetIterationCount() {
    return g_iterations.load(std::memory_order_relaxed);
}

uint64_t CSockClientImpl::GetLookupCount() {
    return g_lookups.load(std::memory_order_relaxed);
}

void CSockClientImpl::Create(CSockClientBase* owner) {
    DH_ASSERT(!m_thread.joinable(), "a socket client is created once");
    m_lock.Lock();
    m_owner = owner;
    m_lock.UnLock();
    m_thread = std::thread(&CSockClientImpl::ThreadMainEntry, this);
    m_started.Wait();
}

void CSockClientImpl::Connect(const std::string& host, int port) {
    m_lock.Lock();
    CAutoUnlock unlock(m_lock);
    m_host = host;
    m_port = port;
    m_connectRequested.SetEvent();
    Wake();
}

void CSockClientImpl::Send(const void* bytes, size_t length) {
    m_lock.Lock();
    CAutoUnlock unlock(m_lock);
    if (m_socket < 0 || length == 0) return;
    const auto* p = static_cast<const uint8_t*>(bytes);
    m_sendQueue.emplace_back(p, p + length);
    m_sendPending.SetEvent();
    Wake();
}

void CSockClientImpl::Disconnect() {
    m_lock.Lock();
    CAutoUnlock unlock(m_lock);
    if (m_socket >= 0) DisconnectCore();
}

void CSockClientImpl::DisconnectCore() {
    m_owner = nullptr;
    if (m_socket >= 0) close(m_socket);
    m_socket = -1;
    m_sendQueue.clear();
    m_sendOffset = 0;
    m_sendPending.ResetEvent();
}

void CSockClientImpl::Destroy() {
    if (!m_thread.joinable()) {
        m_lock.Lock();
        DisconnectCore();
        m_lock.UnLock();
        return;
    }
    DH_ASSERT(m_thread.get_id() != std::this_thread::get_id(),
              "a socket client must not be destroyed from its own worker");
    m_lock.Lock();
    DisconnectCore();
    m_lock.UnLock();
    m_quit.SetEvent();
    Wake();
    m_thread.join();
}

void CSockClientImpl::ThreadMainEntry(CSockClientImpl* self) {
    self->ThreadMain();
}

void CSockClientImpl::ThreadMain() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        int on = 1;
        ioctl(fd, FIONBIO, &on);
        m_lock.Lock();
        m_socket = fd;
        m_lock.UnLock();
    } else {
        eng::Log("[net] socket: %s", std::strerror(errno));
    }
    m_started.SetEvent();
    while (!m_quit.GetEvent()) {
        ThreadMainCore();
        Pause();
    }
}

void CSockClientImpl::Pause() {
    std::unique_lock<std::mutex> lock(m_wakeLock);
    m_wakeSignal.wait_for(lock, std::chrono::milliseconds(1), [this] { return m_wakeRequested; });
    m_wakeRequested = false;
}

void CSockClientImpl::Wake() {
    {
        std::lock_guard<std::mutex> lock(m_wakeLock);
        m_wakeRequested = true;
    }
    m_wakeSignal.notify_one();
}

void CSockClientImpl::HandleConnectRequest() {
    if (std::chrono::steady_clock::now() < m_nextLookup) return;
    const std::string host = m_host;
    const int port = m_port;
    // The lookup may take long: do it without the lock, so Send and Disconnect never wait on it.
    m_lock.UnLock();
    sockaddr_in address;
    const bool resolved = ResolveIPv4(host, port, address);
    m_lock.Lock();
    if (!resolved) {
        m_nextLookup = std::chrono::steady_clock::now() + kLookupRetryInterval;
        return;
    }
    // Disconnected meanwhile, or asked for another address: the next iteration decides.
    if (m_socket < 0 || host != m_host || port != m_port) return;
    m_address = address;
    // Non-blocking: completes in the background; a refusal shows up as a silent connection.
    connect(m_socket, reinterpret_cast<const sockaddr*>(&m_address), sizeof m_address);
    m_connectRequested.ResetEvent();
}

bool CSockClientImpl::FlushSendQueue() {
    while (!m_sendQueue.empty()) {
        const std::vector<uint8_t>& front = m_sendQueue.front();
        const ssize_t n =
            send(m_socket, front.data() + m_sendOffset, front.size() - m_sendOffset, MSG_NOSIGNAL);
        if (n > 0) {
            m_sendOffset += static_cast<size_t>(n);
            if (m_sendOffset == front.size()) {
                m_sendQueue.pop_front();
                m_sendOffset = 0;
            }
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return true;  // not ready yet: the rest goes out on a later iteration
        }
        eng::Log("[net] send failed (%s); connection abandoned",
                 n < 0 ? std::strerror(errno) : "no progress");
        DisconnectCore();
        return false;
    }
    m_sendPending.ResetEvent();
    return true;
}

void CSockClientImpl::ThreadMainCore() {
    g_iterations.fetch_add(1, std::memory_order_relaxed);
    m_lock.Lock();
    if (m_socket < 0) {
        m_lock.UnLock();
        return;
    }
    if (m_connectRequested.GetEvent()) {
        HandleConnectRequest();
        m_lock.UnLock();
        return;
    }
    if (m_sendPending.GetEvent() && !FlushSendQueue()) {
        m_lock.UnLock();
        return;
    }
    std::memset(m_recvBuffer, 0, sizeof m_recvBuffer);
    const ssize_t n = recv(m_socket, m_recvBuffer, sizeof m_recvBuffer, 0);
    CSockClientBase* owner = m_owner;
    m_lock.UnLock();
    if (owner == nullptr) return;
    if (n > 0) {
        owner->Recv(m_recvBuffer, static_cast<size_t>(n));
    } else if (n == 0) {
        owner->OnDisconnect();
    }
    // n < 0: nothing available yet, or an error the request's own time-out covers.
}
