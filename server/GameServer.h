// GameServer: the TCP front of the game server. One thread runs an epoll loop over the listening
// socket and every connection; each connection gets the greeting frame on accept, then its
// received bytes are cut into frames with the protocol's codec, and each request payload goes to
// the RequestHandler. A connection closes after its answer has been sent, after idleTimeoutMs
// without traffic, or at once on a broken frame (oversized or zero length, bad CRC) or a request
// the handler refuses. Nothing a peer sends can stop the loop.
// Bind and Run on one thread; RequestStop from any thread (or a signal handler).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>

#include "server/RequestHandler.h"

namespace server {

struct ServerOptions {
    std::string address = "127.0.0.1";
    int port = 10015;  // 0 picks a free port (see GetPort)
    int idleTimeoutMs = 10000;
    size_t maxConnections = 4096;
    // No game packet comes near this; a frame announcing more is refused.
    uint32_t maxPayloadLength = 64 * 1024;
};

class GameServer {
public:
    GameServer(RequestHandler& handler, ServerOptions options);
    ~GameServer();
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    // Creates the listening socket; false with a reason in error.
    bool Bind(std::string& error);
    int GetPort() const { return m_port; }
    // Serves until RequestStop; returns after closing every connection.
    void Run();
    // Async-signal-safe.
    void RequestStop();

    size_t GetConnectionCount() const { return m_connectionCount.load(); }
    uint64_t GetRefusedFrameCount() const { return m_refusedFrames.load(); }

private:
    struct Connection;
    using Clock = std::chrono::steady_clock;

    void AcceptAll();
    void OnReadable(Connection& c);
    void OnWritable(Connection& c);
    bool FeedFrames(Connection& c, const uint8_t* bytes, size_t n);
    void QueueFrame(Connection& c, const std::vector<uint8_t>& payload);
    bool Flush(Connection& c);
    void Touch(Connection& c);
    void Close(int fd);
    int NextTimeoutMs();
    void ExpireIdle();

    RequestHandler& m_handler;
    ServerOptions m_options;
    int m_listenFd = -1;
    int m_epollFd = -1;
    int m_wakeFd = -1;
    int m_reserveFd = -1;  // released to accept-and-close when out of descriptors
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::unordered_map<int, std::unique_ptr<Connection>> m_connections;
    std::list<int> m_idleOrder;  // least recently active first
    std::atomic<size_t> m_connectionCount{0};
    std::atomic<uint64_t> m_refusedFrames{0};
    std::mt19937 m_random;  // mask selectors and filler bytes of sent frames
};

}  // namespace server
