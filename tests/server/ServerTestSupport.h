// Shared pieces of the server tests: a temporary folder, a real server (SQLite file, rules,
// epoll loop on its own thread, on a free loopback port) that can be stopped and started again
// on the same file, and a blocking raw client that speaks frames with the protocol's codec.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/CFrameCodec.h"
#include "net/CPacketAvatarReqInfo.h"
#include "net/CPacketAvatarResInfo.h"
#include "net/CPacketBase.h"
#include "server/GameServer.h"
#include "server/GameService.h"
#include "server/SqliteServerStore.h"

namespace server_test {

class TempFolder {
public:
    TempFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "dh-server-XXXXXX").string();
        char* made = ::mkdtemp(tmpl.data());
        m_path = made ? std::string(made) : std::string();
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// The whole server on a thread: Start opens the database file and listens on a free port.
class RunningServer {
public:
    explicit RunningServer(std::string dbPath, server::ServerOptions options = {},
                           server::GameService::Limits limits = {})
        : m_dbPath(std::move(dbPath)), m_options(std::move(options)), m_limits(limits) {
        m_options.address = "127.0.0.1";
        m_options.port = 0;
    }
    ~RunningServer() { Stop(); }

    // prepare runs on the store before the loops start (seeding), so it races nothing.
    bool Start(const std::function<bool(server::SqliteServerStore&)>& prepare = nullptr) {
        std::string error;
        m_store = server::SqliteServerStore::Open(m_dbPath, error);
        if (!m_store) return false;
        if (prepare && !prepare(*m_store)) return false;
        m_service = std::make_unique<server::GameService>(*m_store, 12345);
        m_service->SetLimits(m_limits);
        m_server = std::make_unique<server::GameServer>(*m_service, m_options);
        if (!m_server->Bind(error)) return false;
        m_thread = std::thread([this] { m_server->Run(); });
        return true;
    }
    void Stop() {
        if (!m_server) return;
        m_server->RequestStop();
        m_thread.join();
        m_server.reset();
        m_service.reset();
        m_store.reset();
    }
    // Stops the loops but keeps the store open (its pending writes committed).
    void StopServing() {
        if (!m_server) return;
        m_server->RequestStop();
        m_thread.join();
        m_server.reset();
    }
    int port() const { return m_server ? m_server->GetPort() : 0; }
    server::GameServer& server() { return *m_server; }
    // The store, for checks after Stop's last commit; only while no loop runs.
    server::SqliteServerStore& store() { return *m_store; }

private:
    std::string m_dbPath;
    server::ServerOptions m_options;
    server::GameService::Limits m_limits;
    std::unique_ptr<server::SqliteServerStore> m_store;
    std::unique_ptr<server::GameService> m_service;
    std::unique_ptr<server::GameServer> m_server;
    std::thread m_thread;
};

// A blocking TCP connection to 127.0.0.1:port, made from `source` (an address of 127.0.0.0/8;
// null: the kernel's choice); -1 when it cannot be made.
inline int ConnectLoopback(int port, const char* source = nullptr) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (source) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, source, &from.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            close(fd);
            return -1;
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A blocking loopback client with a receive time-out, framing with the protocol's codec.
class RawClient {
public:
    // source: a loopback address of 127.0.0.0/8 to connect from (127.0.0.1 by default), so
    // tests can play clients of different addresses.
    explicit RawClient(int port, const char* source = nullptr) { m_fd = ConnectLoopback(port, source); }
    ~RawClient() {
        if (m_fd >= 0) close(m_fd);
    }
    bool IsConnected() const { return m_fd >= 0; }

    bool SendRaw(const void* bytes, size_t n) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        while (n > 0) {
            ssize_t k = send(m_fd, p, n, MSG_NOSIGNAL);
            if (k <= 0) return false;
            p += k;
            n -= size_t(k);
        }
        return true;
    }
    std::vector<uint8_t> Frame(const void* payload, size_t n) {
        const uint8_t filler[3] = {7, 8, 9};
        return m_codec.Encode(payload, n, uint8_t(n * 31 + 5), filler);
    }
    bool SendPayload(const std::vector<uint8_t>& payload) {
        auto frame = Frame(payload.data(), payload.size());
        return SendRaw(frame.data(), frame.size());
    }
    bool SendPacket(CPacketBase& packet) {
        packet.Create();
        return SendPayload(packet.GetBytes());
    }

    // The next whole payload, or nothing when the server closed or timeoutMs passed first.
    std::optional<std::vector<uint8_t>> ReadPayload(int timeoutMs = 5000) {
        while (m_ready.empty()) {
            if (!ReadChunk(timeoutMs)) return std::nullopt;
        }
        auto p = std::move(m_ready.front());
        m_ready.erase(m_ready.begin());
        return p;
    }
    // True when the server closed the connection (before timeoutMs), discarding what arrives.
    bool WaitClosed(int timeoutMs = 5000) {
        while (!m_closed) {
            if (!ReadChunk(timeoutMs)) return m_closed;
        }
        return true;
    }
    bool IsClosed() const { return m_closed; }
    // How the connection ended: an orderly close (the server's "done"), a reset (the server
    // gave up on the request), or nothing yet within timeoutMs. Frames arriving are kept.
    enum class End { kNotYet, kOrderly, kReset };
    End WaitEnd(int timeoutMs = 5000) {
        while (!m_closed) {
            if (!ReadChunk(timeoutMs) && !m_closed) return End::kNotYet;
        }
        return m_reset ? End::kReset : End::kOrderly;
    }
    // Ends the sending side, as the game's client does once its request is out.
    void ShutdownSending() { shutdown(m_fd, SHUT_WR); }

private:
    bool ReadChunk(int timeoutMs) {
        if (m_closed || m_fd < 0) return false;
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        uint8_t buffer[4096];
        ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            m_closed = true;
            m_reset = n < 0 && errno == ECONNRESET;
            return false;
        }
        m_codec.Feed(buffer, size_t(n), [this](const uint8_t* payload, size_t length) {
            m_ready.emplace_back(payload, payload + length);
        });
        return true;
    }

    int m_fd = -1;
    bool m_closed = false;
    bool m_reset = false;
    CFrameCodec m_codec;
    std::vector<std::vector<uint8_t>> m_ready;
};

// Category and command of a payload.
inline std::pair<int, int> KindOf(const std::vector<uint8_t>& payload) {
    CPacketBase header;
    if (!header.SetPacket(payload.data(), payload.size())) return {-1, -1};
    return {header.GetCategory(), header.GetCommand()};
}

// What the server at port holds for a friend ID, asked on a connection of our own (so a
// request manager's connection is left alone); nothing when the ID is unknown or the exchange fails.
inline std::optional<AvatarResInfo> ServerAvatar(int port, const std::string& friendID) {
    RawClient c(port);
    if (!c.ReadPayload()) return std::nullopt;
    CPacketAvatarReqInfo request;
    request.AddFriendID(friendID);
    if (!c.SendPacket(request)) return std::nullopt;
    auto answer = c.ReadPayload();
    CPacketAvatarResInfo response;
    if (!answer || !response.SetPacket(answer->data(), answer->size()) || response.GetAvatarResInfo().empty())
        return std::nullopt;
    return response.GetAvatarResInfo()[0];
}

}  // namespace server_test
