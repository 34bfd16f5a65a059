/*
 * Plays the server side of a TCP conversation for the tests. One background thread accepts
 * connections on loopback and serves them one after the other: it takes the next queued script, or
 * the default one, and hands it a connection that frames what it sends and decodes what it
 * receives. Payloads gathered by a connection are copied to the shared list only after its script
 * has ended. One mutex guards the scripts, that list and the count of finished connections, on
 * which a condition variable lets the test wait.
 */
#include "ScriptedPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace nettest {

PeerConnection::PeerConnection(int fd, uint32_t seed) : m_fd(fd), m_rng(seed) {
    int on = 1;
    // Without this, small writes could be held back and merged, and a script that sends a frame
    // byte by byte would not test split delivery.
    setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

PeerConnection::~PeerConnection() {
    Close();
}

void PeerConnection::Close() {
    if (m_fd >= 0) close(m_fd);
    // The -1 makes a second call harmless: a script may close, then Run and the destructor do so
    // again.
    m_fd = -1;
}

Bytes PeerConnection::Frame(const Bytes& payload) {
    const uint8_t filler[3] = {uint8_t(m_rng()), uint8_t(m_rng()), uint8_t(m_rng())};
    return m_codec.Encode(payload.data(), payload.size(), static_cast<uint8_t>(m_rng()), filler);
}

bool PeerConnection::SendRaw(const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size() && m_fd >= 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; a SIGPIPE would
        // end the test process.
        const ssize_t n = send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return done == bytes.size();
}

bool PeerConnection::SendPacket(CPacketBase& packet) {
    packet.Create();
    return SendPayload(packet.GetBytes());
}

bool PeerConnection::SendAccepted() {
    CPacketBase accepted(CPacketBase::kCategorySystem, CPacketBase::kSystemConnectionAccepted);
    return SendPacket(accepted);
}

bool PeerConnection::ReceivePayload(Bytes& out, int guardMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    // Payloads already decoded are handed out first, so one that arrived just before the client
    // closed is still returned.
    while (m_pending.empty()) {
        if (m_clientClosed || m_fd < 0) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        uint8_t buffer[4096];
        const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            m_clientClosed = true;
            return false;
        }
        const auto result =
            m_codec.Feed(buffer, static_cast<size_t>(n), [this](const uint8_t* b, size_t len) {
                m_pending.emplace_back(b, b + len);
                m_received.emplace_back(b, b + len);
            });
        // Payloads that the callback took before the failure stay in m_pending for a later call.
        if (result != CFrameCodec::kFeedOk) return false;
    }
    out = std::move(m_pending.front());
    m_pending.pop_front();
    return true;
}

bool PeerConnection::WaitForClientClose(int guardMs) {
    Bytes ignored;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    while (!m_clientClosed) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_fd < 0) return false;
        // Reading is what reveals the close; payloads that turn up meanwhile are dropped here but
        // stay recorded in m_received.
        ReceivePayload(ignored, static_cast<int>(left.count()));
    }
    return true;
}

ScriptedPeer::ScriptedPeer() {
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) throw std::runtime_error("socket");
    int on = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reads back below.
    address.sin_port = 0;
    if (bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listenFd, 8) != 0)
        throw std::runtime_error("bind/listen");
    socklen_t len = sizeof address;
    getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &len);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread(&ScriptedPeer::Run, this);
}

ScriptedPeer::~ScriptedPeer() {
    m_stop = true;
    // The thread notices m_stop within 20 ms when idle, but a running script is waited for; the
    // socket it polls is closed only afterwards.
    m_thread.join();
    close(m_listenFd);
}

void ScriptedPeer::AddScript(Script script) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_scripts.push_back(std::move(script));
}

void ScriptedPeer::SetDefaultScript(Script script) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_defaultScript = std::move(script);
}

std::vector<Bytes> ScriptedPeer::GetReceived() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_received;
}

bool ScriptedPeer::WaitForFinished(int n, int guardMs) const {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(guardMs), [&] { return m_finished >= n; });
}

void ScriptedPeer::Run() {
    uint32_t seed = 99;
    while (!m_stop) {
        pollfd p{m_listenFd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++m_connections;
        Script script;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (!m_scripts.empty()) {
                script = std::move(m_scripts.front());
                m_scripts.pop_front();
            } else {
                script = m_defaultScript;
            }
        }
        PeerConnection connection(fd, seed++);
        if (script) script(connection);
        connection.Close();
        // Taking the lock after the script makes what the script wrote into the test's variables
        // visible to a test that WaitForFinished has released.
        std::lock_guard<std::mutex> lock(m_lock);
        for (const auto& payload : connection.GetReceived()) m_received.push_back(payload);
        ++m_finished;
        m_changed.notify_all();
    }
}

std::pair<int, int> PacketKind(const Bytes& payload) {
    if (payload.size() < 8) return {-1, -1};
    // Big-endian: the bytes 0, 0, 0, 3, 0, 0, 0, 2 give (3, 2).
    auto be = [&](size_t i) {
        return static_cast<int>(uint32_t(payload[i]) << 24 | uint32_t(payload[i + 1]) << 16 |
                                uint32_t(payload[i + 2]) << 8 | uint32_t(payload[i + 3]));
    };
    return {be(0), be(4)};
}

}  // namespace nettest
