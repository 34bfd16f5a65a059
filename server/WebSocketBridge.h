// WebSocketBridge: the game server's WebSocket listener, for browsers, which cannot open TCP.
// Each WebSocket connection (RFC 6455, binary messages only) gets its own stream socket pair whose
// other end the game server adopts as a connection from the browser's own address, so one
// WebSocket carries one request exactly as a TCP connection does, and every limit and check of the
// TCP side (connections per address, the handler's per-address rate limits, request deadline,
// buffer cap, frame checks, idle time-out, refused requests) applies unchanged, per browser. Each binary
// message from the browser is passed on as it is; the server's byte stream is cut into its frames and each
// frame goes back as one binary message. When the server closes its side after an orderly end, the
// WebSocket is closed normally (1000); when the server ends the request abnormally (a reset, or the abort
// mark it writes on a socket pair, which has no reset: a write it took was not stored), it is closed
// with 1011, so a request without an answer is never taken for stored.
// On its own side the bridge holds the same rules from the accept on: a deadline for the handshake and
// the request, connections per address, a full table making room by closing the oldest incomplete
// connection, an idle clock moved only by progress, outgoing queues (pongs too) bounded and counted
// in the server's buffer cap, and the handshake's and a message's size. A peer that stops reading
// gets no more of its input read; the server's end of a finished request is closed, never polled
// again. One thread runs the loop (Start/Stop); the counters may be read from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <string>
#include <thread>
#include <unordered_map>

namespace server {

class GameServer;

struct WebSocketOptions {
    std::string address = "127.0.0.1";
    int port = 0;  // 0 picks a free port (see GetPort)
    // Time from the accept for the handshake and the whole request (the first binary message);
    // bytes trickling in do not extend it.
    int requestTimeoutMs = 5000;
    // Time a connection may make no progress (nothing read from the browser while the bridge
    // is reading, nothing sent either way), closing ones included.
    int idleTimeoutMs = 10000;
    // When full, the oldest connection still without its whole request is closed to make room.
    size_t maxConnections = 4096;
    // Counted from the accept, before the handshake: more are closed at once.
    size_t maxConnectionsPerAddress = 32;
    uint32_t maxPayloadLength = 64 * 1024;  // a frame's payload, as on TCP
};

class WebSocketBridge {
public:
    // game (not owned) must outlive the bridge, and be bound before Start.
    WebSocketBridge(GameServer& game, WebSocketOptions options);
    ~WebSocketBridge();
    WebSocketBridge(const WebSocketBridge&) = delete;
    WebSocketBridge& operator=(const WebSocketBridge&) = delete;

    bool Bind(std::string& error);
    int GetPort() const { return m_port; }
    // Serves on a thread of its own until Stop.
    void Start();
    void Stop();
    size_t GetConnectionCount() const { return m_connections.load(); }
    uint64_t GetRefusedCount() const { return m_refused.load(); }
    uint64_t GetEvictedCount() const { return m_evicted.load(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Connection;
    struct PollSet;

    // The loop, one round at a time: poll, accept, serve each ready end, keep the buffer cap,
    // then flush and close what is done, late or idle.
    void Run();
    void BuildPollSet(PollSet& set);
    void AcceptAll(Clock::time_point now);
    // Closes the oldest connection still without its whole request; false when there is none.
    bool MakeRoom();
    // One ready end of c (fd is its browser end or its server end) with its poll events.
    void Serve(Connection& c, int fd, short ev, Clock::time_point now);
    // Bytes from the browser: the handshake until it is done, then frames.
    void FromBrowser(Connection& c, const uint8_t* bytes, size_t n);
    // True once the handshake is accepted and the server's end made; used is then how many of
    // bytes the request took.
    bool TakeHandshake(Connection& c, const uint8_t* bytes, size_t n, size_t& used);
    // The server's stream, cut into its frames, each queued for the browser as a message.
    void FromServer(Connection& c, const uint8_t* bytes, size_t n);
    void DropOverBufferCap();
    void Sweep();
    // What a connection holds, of a request not yet passed on and of what waits for the browser,
    // counts against the game server's buffer cap, as a TCP connection's buffers do.
    void Account(Connection& c);
    std::list<Connection>::iterator Erase(std::list<Connection>::iterator it);

    GameServer& m_game;
    WebSocketOptions m_options;
    size_t m_maxMessage;  // a whole frame of the largest payload
    // Bytes queued for the browser past which the bridge reads nothing more from either side of
    // that connection (a whole answer and its close fit).
    size_t m_maxQueued;
    // The loop thread's own: oldest accept first, and the connections per browser address.
    std::list<Connection> m_conns;
    std::unordered_map<std::string, size_t> m_perAddress;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_connections{0};
    std::atomic<uint64_t> m_refused{0};
    std::atomic<uint64_t> m_evicted{0};
};

}  // namespace server
