#include "net/CSockClientImpl.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/base/Assert.h"
#include "engine/base/Log.h"
#include "net/CAutoUnlock.h"
#include "net/CSockClientBase.h"

namespace {

// A failed name lookup is not retried more often than this: a host that does not resolve must not
// turn into a thousand queries a second.
constexpr std::chrono::seconds kLookupRetryInterval{1};
// The longest pause between two iterations.
constexpr int kPauseMs = 1;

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

std::unique_ptr<CSockTransport> CreateSockTransport() {
    return std::make_unique<CSockClientImpl>();
}

CSockClientImpl::CSockClientImpl() {
    if (pipe2(m_wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        // Without it the worker still runs, on its plain 1 ms pause.
        eng::Log("[net] wake-up pipe: %s", std::strerror(errno));
        m_wakePipe[0] = m_wakePipe[1] = -1;
    }
}

CSockClientImpl::~CSockClientImpl() {
    Destroy();
    for (int& fd : m_wakePipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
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

void CSockClientImpl::CloseWhenSent() {
    m_lock.Lock();
    CAutoUnlock unlock(m_lock);
    if (m_socket < 0) return;
    m_closeWhenSent = true;
    m_sendPending.SetEvent();  // the worker looks at the queue (and the close) at once
    Wake();
}

bool CSockClientImpl::IsSendQueueEmpty() const {
    m_lock.Lock();
    CAutoUnlock unlock(m_lock);
    return m_socket < 0 || m_sendQueue.empty();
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
    bool socketWoke = false;
    while (!m_quit.GetEvent()) {
        const bool active = ThreadMainCore();
        // A socket that woke the pause but then gave nothing (an error state that stays ready)
        // is left out of the next pause, so it can never turn the worker into a busy loop.
        const bool spurious = socketWoke && !active;
        socketWoke = Pause(m_connectIssued && !spurious);
    }
}

bool CSockClientImpl::Pause(bool watchSocket) {
    pollfd fds[2];
    nfds_t count = 0;
    if (m_wakePipe[0] >= 0) fds[count++] = pollfd{m_wakePipe[0], POLLIN, 0};
    int socketIndex = -1;
    if (watchSocket) {
        m_lock.Lock();
        const int fd = m_socket;
        const bool sending = !m_sendQueue.empty();
        m_lock.UnLock();
        // The descriptor may be closed by Disconnect while we wait: at worst one early wake-up,
        // and the next iteration finds no socket.
        if (fd >= 0) {
            socketIndex = static_cast<int>(count);
            fds[count++] = pollfd{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
        }
    }
    if (count == 0) {
        usleep(kPauseMs * 1000);
        return false;
    }
    if (poll(fds, count, kPauseMs) <= 0) return false;
    if (m_wakePipe[0] >= 0 && fds[0].revents != 0) {
        uint8_t drain[64];
        while (read(m_wakePipe[0], drain, sizeof drain) > 0) {
        }
    }
    return socketIndex >= 0 && fds[socketIndex].revents != 0;
}

void CSockClientImpl::Wake() {
    if (m_wakePipe[1] < 0) return;
    const uint8_t one = 1;
    // A full pipe already holds a wake-up: nothing lost.
    if (write(m_wakePipe[1], &one, 1) < 0) {
    }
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
    // Non-blocking: completes in the background; a refusal shows up as an error on the socket.
    // A connect that fails at once (refused on the spot) leaves the error on the socket, where
    // the next read finds it and abandons the connection.
    connect(m_socket, reinterpret_cast<const sockaddr*>(&m_address), sizeof m_address);
    m_connectIssued = true;
    m_connectRequested.ResetEvent();
}

bool CSockClientImpl::FlushSendQueue(bool& progressed) {
    while (!m_sendQueue.empty()) {
        const std::vector<uint8_t>& front = m_sendQueue.front();
        const ssize_t n =
            send(m_socket, front.data() + m_sendOffset, front.size() - m_sendOffset, MSG_NOSIGNAL);
        if (n > 0) {
            progressed = true;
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
    if (m_closeWhenSent && !m_writeClosed) {
        // Everything is out: the server reads it all, then the end of the stream.
        if (shutdown(m_socket, SHUT_WR) != 0)
            eng::Log("[net] closing the sending side failed (%s)", std::strerror(errno));
        m_writeClosed = true;
    }
    return true;
}

bool CSockClientImpl::ThreadMainCore() {
    g_iterations.fetch_add(1, std::memory_order_relaxed);
    m_lock.Lock();
    if (m_socket < 0) {
        m_lock.UnLock();
        return false;
    }
    if (m_connectRequested.GetEvent()) {
        HandleConnectRequest();
        m_lock.UnLock();
        return false;
    }
    bool sent = false;
    if (m_sendPending.GetEvent()) {
        CSockClientBase* ownerBeforeSend = m_owner;
        if (!FlushSendQueue(sent)) {
            m_lock.UnLock();
            // Abandoned: the socket is gone, so the request ends.
            if (ownerBeforeSend != nullptr) ownerBeforeSend->OnAbandon();
            return true;
        }
    }
    if (!m_connectIssued) {
        // Nothing to read before the connect has been started.
        m_lock.UnLock();
        return sent;
    }
    std::memset(m_recvBuffer, 0, sizeof m_recvBuffer);
    const ssize_t n = recv(m_socket, m_recvBuffer, sizeof m_recvBuffer, 0);
    const int error = n < 0 ? errno : 0;
    CSockClientBase* owner = m_owner;
    const bool failed = n < 0 && error != EAGAIN && error != EWOULDBLOCK && error != EINTR;
    if (failed) {
        // Refused, reset or otherwise dead: nothing will ever come, so the request ends now
        // instead of at its time-out. Told to the owner (and noted on the main thread), not
        // logged here: the worker writes no diagnostics for what every refused connect does.
        DisconnectCore();
    }
    m_lock.UnLock();
    if (owner != nullptr) {
        if (n > 0) {
            owner->Recv(m_recvBuffer, static_cast<size_t>(n));
        } else if (n == 0) {
            owner->OnDisconnect();
        } else if (failed) {
            owner->OnAbandon();
        }
    }
    // n < 0 otherwise: nothing available yet.
    return sent || n >= 0 || failed;
}
