// GameServer: the TCP front of the game server. A few threads each run an epoll loop over the
// one listening socket and the connections they accepted; each connection gets the greeting
// frame on accept, then its bytes are collected until its one request frame is whole, and the
// request payload goes to the RequestHandler. A connection closes after its answer has been
// sent, right after a request without an answer, at once on a broken frame (oversized or zero
// length, bad CRC) or a request the handler refuses, when its whole request has not arrived
// within requestTimeoutMs of the accept, or when its answer stalls for idleTimeoutMs.
//
// Limits against hostile peers: connections per address, connections in all (when full, the
// oldest connection still without a whole request makes room), and bytes buffered by all
// connections (over it, the oldest incomplete requests are dropped). Nothing a peer sends can
// stop a loop.
//
// Writes are group-committed: a committer thread makes all writes applied since its last commit
// durable in one transaction, and answers wait for the commit that covers them. So does the
// close that ends a request without an answer (it tells the client its write is stored). When
// that commit fails, nobody in it is answered: answers are dropped (the connection closes without
// one) and answerless requests end with a reset instead of an orderly close.
//
// A server has one request handler shared by its loops (taking turns), or one per loop (each
// with its own store connection, as PostgreSQL allows): then requests run in parallel, each
// handler with its own committer.
//
// Bind and Run on one thread; RequestStop and the counters from any thread (or a signal
// handler, for RequestStop). A second listener (another transport) hands its connections over with
// Adopt, as one end of a socket pair carrying the peer's real address, so every limit above
// applies to them unchanged and per that address.
//
// Its parts: the event loops (GameServer::Loop, GameServerLoop.h), the handlers with their lock and
// group-commit state (HandlerSlot.h) and the listening socket (TcpListener.h).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/HandlerSlot.h"
#include "server/RequestHandler.h"
#include "server/ServerLog.h"
#include "server/TcpListener.h"

namespace server {

struct ServerOptions {
    std::string address = "127.0.0.1";
    int port = 10015;  // 0 picks a free port (see GetPort)
    // Time a connection has to deliver its whole request after the accept (not restarted by
    // bytes trickling in).
    int requestTimeoutMs = 5000;
    // Time an answer being sent may make no progress.
    int idleTimeoutMs = 10000;
    size_t maxConnections = 4096;
    size_t maxConnectionsPerAddress = 32;
    // Bytes of incomplete requests all connections together may hold.
    size_t maxBufferedBytes = 8u << 20;
    // No game packet comes near this; a frame announcing more is refused.
    uint32_t maxPayloadLength = 64 * 1024;
    // Event loops sharing the listening socket, each serving the connections it accepted. The
    // request handler still runs one request at a time.
    int loops = 4;
    // Share one transaction and one sync among concurrent writes (see RequestHandler).
    bool groupCommit = true;
};

// The default loop count of a server on PostgreSQL: each loop has a database connection of its
// own and waits on its round trips, so more loops serve more requests at once (with SQLite the
// loops take turns on one connection, and the ServerOptions default stands).
constexpr int kPostgresLoops = 8;

class GameServer {
public:
    GameServer(RequestHandler& handler, ServerOptions options);
    // Loop i uses handlers[i % handlers.size()] (not owned; at least one).
    GameServer(std::vector<RequestHandler*> handlers, ServerOptions options);
    ~GameServer();
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    // Creates the listening sockets; false with a reason in error.
    bool Bind(std::string& error);
    int GetPort() const { return m_port; }
    // Serves until RequestStop (loop 0 on the calling thread, the others and the committer on
    // threads of their own); returns after closing every connection and a last commit.
    void Run();
    // Async-signal-safe.
    void RequestStop();
    // Takes fd (a connected stream socket, e.g. one end of a socketpair) as a connection from
    // address:port, as if the listener had accepted it: the per-address cap, the connection
    // table, the request deadline, the buffer cap and the handler's per-address limits all apply
    // to that address. Any thread. The fd is always taken over: on refusal (address over its
    // cap, table full, server stopping) it is closed, so the other end sees the close.
    void Adopt(int fd, const std::string& address, uint16_t port);

    size_t GetConnectionCount() const;
    uint64_t GetRefusedFrameCount() const { return m_refusedFrames.load(); }
    uint64_t GetEvictedCount() const { return m_evicted.load(); }
    uint64_t GetCommitCount() const { return m_commits.load(); }
    size_t GetBufferedBytes() const { return size_t(std::max<int64_t>(0, m_buffered.load())); }
    const ServerOptions& GetOptions() const { return m_options; }

    // Shared limits. AdmitAddress is false when the address has its share of connections.
    bool AdmitAddress(const std::string& address);
    void ReleaseAddress(const std::string& address);
    void AddBuffered(int64_t delta) { m_buffered.fetch_add(delta); }
    bool IsOverBufferCap() const { return m_buffered.load() > int64_t(m_options.maxBufferedBytes); }

    // What an answer waits for (see HandlerSlot).
    using Ticket = WriteTicket;
    // Runs one request through handler number slot (see the constructors); ticket tells what its
    // answer waits for (see IsDurable).
    Reply HandleRequest(size_t slot, const uint8_t* payload, size_t length, const char* peer, Ticket& ticket);
    // Whether every commit the ticket waits for is done; failed is set when one of them failed
    // (the answer must then not go out).
    bool IsDurable(size_t slot, const Ticket& ticket, bool& failed) const;
    size_t GetHandlerCount() const { return m_slots.size(); }

private:
    class Loop;
    friend class Loop;

    // Takes one place of the connection table; false when it is full.
    bool ReserveSlot();
    // Has the loop with the oldest incomplete connection close it, and takes its place at
    // once; false when no loop has one.
    bool MakeRoomElsewhere();
    // After each commit of a handler's committer: counts it, logs a failure (one line a second
    // at most) and wakes the loops, whose answers may wait for it.
    void OnCommitted(bool ok, uint64_t writes);
    void WakeLoops();

    std::vector<std::unique_ptr<HandlerSlot>> m_slots;
    ServerOptions m_options;
    std::vector<uint8_t> m_greeting;
    std::vector<std::unique_ptr<Loop>> m_loops;
    TcpListener m_listener;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_refusedFrames{0};
    std::atomic<uint64_t> m_evicted{0};
    std::atomic<uint64_t> m_commits{0};
    std::atomic<int64_t> m_buffered{0};
    std::atomic<size_t> m_total{0};  // connections open in all loops
    std::atomic<size_t> m_nextAdopter{0};
    LogLimiter m_failureLog;  // failed commits, one line a second

    std::mutex m_addressLock;
    std::unordered_map<std::string, size_t> m_perAddress;
};

}  // namespace server
