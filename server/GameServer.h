// GameServer: the TCP front of the game server. A few threads each run an epoll loop over the
// one listening socket and the connections they accepted; each connection gets the greeting
// frame on accept, then its received bytes are cut into frames with the protocol's codec, and
// each request payload goes to the RequestHandler. A connection closes after its answer has been
// sent, after idleTimeoutMs without traffic, or at once on a broken frame (oversized or zero
// length, bad CRC) or a request the handler refuses. Nothing a peer sends can stop a loop.
// Bind and Run on one thread; RequestStop and the counters from any thread (or a signal
// handler, for RequestStop).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/RequestHandler.h"

namespace server {

struct ServerOptions {
    std::string address = "127.0.0.1";
    int port = 10015;  // 0 picks a free port (see GetPort)
    int idleTimeoutMs = 10000;
    size_t maxConnections = 4096;
    // No game packet comes near this; a frame announcing more is refused.
    uint32_t maxPayloadLength = 64 * 1024;
    // Event loops sharing the listening socket, each serving the connections it accepted. The
    // request handler still runs one request at a time.
    int loops = 4;
};

class GameServer {
public:
    GameServer(RequestHandler& handler, ServerOptions options);
    ~GameServer();
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    // Creates the listening sockets; false with a reason in error.
    bool Bind(std::string& error);
    int GetPort() const { return m_port; }
    // Serves until RequestStop (loop 0 on the calling thread, the others on threads of their
    // own); returns after closing every connection.
    void Run();
    // Async-signal-safe.
    void RequestStop();

    size_t GetConnectionCount() const;
    uint64_t GetRefusedFrameCount() const { return m_refusedFrames.load(); }

private:
    class Loop;
    friend class Loop;

    // The handler is single-threaded: the loops take turns.
    Reply Handle(const uint8_t* payload, size_t length, const char* peer);

    RequestHandler& m_handler;
    ServerOptions m_options;
    std::mutex m_handlerLock;
    std::vector<uint8_t> m_greeting;
    std::vector<std::unique_ptr<Loop>> m_loops;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_refusedFrames{0};
};

}  // namespace server
