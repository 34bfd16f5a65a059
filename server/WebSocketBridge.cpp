#include "server/WebSocketBridge.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "net/CFrameCodec.h"
#include "server/GameServer.h"
#include "server/ServerLog.h"
#include "server/WebSocketFrames.h"

namespace server {

namespace {

// The server could not complete the request: a write it took was not stored.
constexpr uint16_t kWsCloseInternal = 1011;

void SetNonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
}

// Writes what it can; false when the socket is broken. progressed is set when bytes went out.
bool Flush(int fd, std::vector<uint8_t>& pending, bool& progressed) {
    size_t sent = 0;
    bool ok = true;
    while (sent < pending.size()) {
        ssize_t n = send(fd, pending.data() + sent, pending.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = errno == EAGAIN || errno == EWOULDBLOCK;
            break;
        }
        sent += size_t(n);
    }
    if (sent) {
        progressed = true;
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(sent));
    }
    return ok;
}

// A socket pair for one WebSocket: the bridge's end is returned, the other goes to the game
// server as a connection from address:port; -1 when no pair could be made.
int HandToGame(GameServer& game, const std::string& address, uint16_t port) {
    int pair[2];
    // Both ends are non-blocking, since the loop's single thread must not wait on one connection.
    // The pair is a byte stream, so message boundaries are lost on it and Run has to cut the
    // answers apart again.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    game.Adopt(pair[1], address, port);
    return pair[0];
}

}  // namespace

struct WebSocketBridge::Connection {
    int ws = -1;
    int tcp = -1;            // the bridge's end of the socket pair to the game server; -1 once it ended
    bool tcpHungUp = false;  // the server's end closed while the browser's queue was full: read later
    bool open = false;       // handshake done
    bool closing = false;    // close once toWs is flushed
    bool requestIn = false;  // the first whole message went to the game server
    std::string handshake;
    std::unique_ptr<WsReader> reader;
    std::vector<uint8_t> toWs, toTcp, fromTcp;
    Clock::time_point accepted = Clock::now();
    Clock::time_point last = accepted;  // the last progress
    std::string peer;                   // the browser's address
    uint16_t peerPort = 0;
    size_t accounted = 0;  // bytes counted in the game server's buffered total

    ~Connection() {
        if (ws >= 0) close(ws);
        if (tcp >= 0) close(tcp);
    }
    void CloseWith(uint16_t code) {
        const uint8_t body[2] = {uint8_t(code >> 8), uint8_t(code)};
        std::vector<uint8_t> frame = WsEncodeFrame(0x8, body, 2);
        toWs.insert(toWs.end(), frame.begin(), frame.end());
        closing = true;
    }
    // Given up on (no progress, late, over a cap): a reset, so neither this side's kernel nor
    // the peer waits on bytes it will never take.
    void Reset() {
        linger reset{1, 0};
        setsockopt(ws, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    // The server's end is done and never polled again. orderly: it closed after the request
    // ended as it should (a normal close); otherwise it reset or marked an abort, and the browser
    // is told the request failed, so a write without an answer is never taken as stored.
    void EndServerSide(bool orderly) {
        if (tcp >= 0) close(tcp);
        tcp = -1;
        tcpHungUp = false;
        if (!closing) CloseWith(orderly ? uint16_t(kWsCloseNormal) : kWsCloseInternal);
    }
    // Nothing more to send: the browser went away or broke the connection.
    void Drop() {
        closing = true;
        toWs.clear();
    }
};

// One round's poll set: the listener, the wake pipe, then each connection's browser end and its
// server end while that is open.
struct WebSocketBridge::PollSet {
    std::vector<pollfd> fds;
    std::vector<Connection*> owners;  // per pollfd: null for the listener and the wake pipe
};

WebSocketBridge::WebSocketBridge(GameServer& game, WebSocketOptions options)
    : m_game(game),
      m_options(std::move(options)),
      m_maxMessage(size_t(m_options.maxPayloadLength) + CFrameCodec::kHeaderSize),
      m_maxQueued(m_maxMessage + 1024) {}

WebSocketBridge::~WebSocketBridge() {
    // The thread polls these descriptors, so it has to be joined before they are closed.
    Stop();
    if (m_listenFd >= 0) close(m_listenFd);
    for (int fd : m_wakePipe)
        if (fd >= 0) close(fd);
}

bool WebSocketBridge::Bind(std::string& error) {
    m_listenFd = socket(AF_INET, SOCK_STREAM, 0);
    if (m_listenFd < 0) {
        error = std::strerror(errno);
        return false;
    }
    int one = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(m_options.port));
    if (inet_pton(AF_INET, m_options.address.c_str(), &addr.sin_addr) != 1) {
        error = "bad WebSocket address " + m_options.address;
        return false;
    }
    if (bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(m_listenFd, 128) != 0) {
        error = "WebSocket port: " + std::string(std::strerror(errno));
        return false;
    }
    socklen_t len = sizeof addr;
    // With port 0 the system chooses the port, so the real one is read back for GetPort.
    getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // Run accepts until accept fails; on a blocking listener that last call would hang the whole
    // loop.
    SetNonBlocking(m_listenFd);
    if (pipe(m_wakePipe) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

void WebSocketBridge::Start() {
    if (m_listenFd < 0 || m_thread.joinable()) return;
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
}

void WebSocketBridge::Stop() {
    if (!m_thread.joinable()) return;
    m_stop = true;
    const char byte = 1;
    if (write(m_wakePipe[1], &byte, 1) < 0) {
        // The loop also wakes on its own within its poll time-out.
    }
    m_thread.join();
}

void WebSocketBridge::Run() {
    PollSet set;
    while (!m_stop) {
        BuildPollSet(set);
        // Deadlines are looked at on every round, at least every 100 ms.
        if (poll(set.fds.data(), set.fds.size(), 100) < 0 && errno != EINTR) break;
        const Clock::time_point now = Clock::now();
        for (size_t i = 2; i < set.fds.size(); ++i) {
            if (set.fds[i].revents) Serve(*set.owners[i], set.fds[i].fd, set.fds[i].revents, now);
        }
        // Newcomers after the round's connections are served: making room for one erases a
        // connection the poll set still names.
        if (set.fds[0].revents & POLLIN) AcceptAll(now);
        DropOverBufferCap();
        Sweep();
        m_connections = m_conns.size();
        if (set.fds[1].revents & POLLIN) {
            char drain[16];
            if (read(m_wakePipe[0], drain, sizeof drain) < 0) {
                // Woken for the stop flag only.
            }
        }
    }
    while (!m_conns.empty()) Erase(m_conns.begin());
    m_connections = 0;
}

void WebSocketBridge::BuildPollSet(PollSet& set) {
    set.fds.clear();
    set.owners.clear();
    set.fds.push_back(pollfd{m_listenFd, POLLIN, 0});
    set.owners.push_back(nullptr);
    set.fds.push_back(pollfd{m_wakePipe[0], POLLIN, 0});
    set.owners.push_back(nullptr);
    for (Connection& c : m_conns) {
        // Past m_maxQueued bytes queued for the browser, nothing more is read from either side of
        // the connection until the browser takes some.
        const bool roomForWs = c.toWs.size() < m_maxQueued;
        short wsEvents = short((c.toWs.empty() ? 0 : POLLOUT) | (roomForWs && !c.closing ? POLLIN : 0));
        set.fds.push_back(pollfd{c.ws, wsEvents, 0});
        set.owners.push_back(&c);
        // A server end that hung up is left out until there is room to read what it left.
        if (c.tcp >= 0 && (!c.tcpHungUp || roomForWs)) {
            set.fds.push_back(
                pollfd{c.tcp, short((c.toTcp.empty() ? 0 : POLLOUT) | (roomForWs ? POLLIN : 0)), 0});
            set.owners.push_back(&c);
        }
    }
}

void WebSocketBridge::Account(Connection& c) {
    const size_t held = c.reader->GetBufferedSize() + c.toTcp.size() + c.toWs.size() + c.fromTcp.size();
    m_game.AddBuffered(int64_t(held) - int64_t(c.accounted));
    c.accounted = held;
}

std::list<WebSocketBridge::Connection>::iterator WebSocketBridge::Erase(std::list<Connection>::iterator it) {
    m_game.AddBuffered(-int64_t(it->accounted));
    auto a = m_perAddress.find(it->peer);
    if (a != m_perAddress.end() && --a->second == 0) m_perAddress.erase(a);
    return m_conns.erase(it);
}

bool WebSocketBridge::MakeRoom() {
    for (auto it = m_conns.begin(); it != m_conns.end(); ++it) {
        if (it->requestIn) continue;
        Log(LogLevel::kDebug, "ws", "%s: closed to make room", it->peer.c_str());
        ++m_evicted;
        it->Reset();
        Erase(it);
        return true;
    }
    return false;
}

void WebSocketBridge::AcceptAll(Clock::time_point now) {
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = accept(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &len);
        if (fd < 0) break;
        char ip[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
        auto known = m_perAddress.find(ip);
        if (known != m_perAddress.end() && known->second >= m_options.maxConnectionsPerAddress) {
            Log(LogLevel::kDebug, "ws", "%s: too many connections from this address; refusing", ip);
            close(fd);
            ++m_refused;
            continue;
        }
        if (m_conns.size() >= m_options.maxConnections && !MakeRoom()) {
            Log(LogLevel::kError, "ws", "connection limit %zu reached; refusing", m_options.maxConnections);
            close(fd);
            ++m_refused;
            continue;
        }
        ++m_perAddress[ip];
        SetNonBlocking(fd);
        m_conns.emplace_back();
        Connection& c = m_conns.back();
        c.ws = fd;
        c.reader = std::make_unique<WsReader>(m_maxMessage);
        c.peer = ip;
        c.peerPort = ntohs(peer.sin_port);
        c.accepted = c.last = now;
    }
}

void WebSocketBridge::Serve(Connection& c, int fd, short ev, Clock::time_point now) {
    const bool isWs = fd == c.ws;
    if (!isWs && fd != c.tcp) return;  // the server's end was closed earlier in this round
    if (ev & (POLLERR | POLLHUP | POLLNVAL) && !(ev & POLLIN)) {
        if (isWs) {
            c.Drop();
        } else if (ev & (POLLERR | POLLNVAL)) {
            c.EndServerSide(false);  // reset: the request did not end as it should
        } else {
            // The server closed while the browser's queue was full: what it wrote last
            // (the rest of an answer, the abort mark) is read once there is room, and
            // only that tells how the request ended.
            c.tcpHungUp = true;
        }
        return;
    }
    if (ev & POLLOUT) {
        bool progressed = false;
        if (!Flush(fd, isWs ? c.toWs : c.toTcp, progressed)) {
            // The server's end is gone: how the request ended is read from it.
            if (isWs)
                c.Drop();
            else
                c.toTcp.clear();
        }
        if (progressed) c.last = now;
        Account(c);
    }
    if (!(ev & POLLIN) || (isWs && c.closing)) return;
    uint8_t buf[65536];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            if (isWs)
                c.Drop();
            else
                c.EndServerSide(false);  // reset by the server
        }
        return;
    }
    if (n == 0) {
        if (isWs)
            c.Drop();  // the browser went away
        else
            c.EndServerSide(true);  // the server ended the request
        return;
    }
    c.last = now;
    if (isWs)
        FromBrowser(c, buf, size_t(n));
    else
        FromServer(c, buf, size_t(n));
}

void WebSocketBridge::FromServer(Connection& c, const uint8_t* bytes, size_t n) {
    if (c.closing) return;  // nothing follows a close frame
    // The server's stream, cut into frames: one binary message each.
    c.fromTcp.insert(c.fromTcp.end(), bytes, bytes + n);
    size_t at = 0;
    while (c.fromTcp.size() - at >= CFrameCodec::kHeaderSize) {
        const uint32_t len = CFrameCodec::ReadLE32(c.fromTcp.data() + at + 4);
        if (len == 0) {
            // The server's abort mark: the request failed (its write was not stored).
            Log(LogLevel::kDebug, "ws", "%s: the server aborted the request, closing with %u", c.peer.c_str(),
                unsigned(kWsCloseInternal));
            c.EndServerSide(false);
            at = c.fromTcp.size();
            break;
        }
        if (len > m_options.maxPayloadLength) {
            c.CloseWith(kWsCloseProtocol);
            break;
        }
        if (c.fromTcp.size() - at < CFrameCodec::kHeaderSize + len) break;
        std::vector<uint8_t> msg = WsEncodeFrame(0x2, c.fromTcp.data() + at, CFrameCodec::kHeaderSize + len);
        c.toWs.insert(c.toWs.end(), msg.begin(), msg.end());
        at += CFrameCodec::kHeaderSize + len;
    }
    c.fromTcp.erase(c.fromTcp.begin(), c.fromTcp.begin() + std::ptrdiff_t(at));
    Account(c);
}

bool WebSocketBridge::TakeHandshake(Connection& c, const uint8_t* bytes, size_t n, size_t& used) {
    c.handshake.append(reinterpret_cast<const char*>(bytes), n);
    std::string reply, reason;
    size_t consumed = 0;
    WsHandshake::Result r = WsHandshake::Parse(c.handshake, reply, consumed, reason);
    if (r == WsHandshake::kNeedMore) return false;
    c.toWs.insert(c.toWs.end(), reply.begin(), reply.end());
    if (r == WsHandshake::kRefused) {
        Log(LogLevel::kInfo, "ws", "%s: handshake refused: %s", c.peer.c_str(), reason.c_str());
        ++m_refused;
        c.closing = true;
        return false;
    }
    c.tcp = HandToGame(m_game, c.peer, c.peerPort);
    if (c.tcp < 0) {
        Log(LogLevel::kError, "ws", "%s: no socket pair for the game server: %s", c.peer.c_str(),
            std::strerror(errno));
        c.CloseWith(kWsCloseInternal);
        return false;
    }
    c.open = true;
    // Bytes after the request belong to the first frames.
    const size_t already = c.handshake.size() - consumed;
    used = n - already;
    std::string().swap(c.handshake);
    return true;
}

void WebSocketBridge::FromBrowser(Connection& c, const uint8_t* bytes, size_t n) {
    size_t used = 0;
    if (!c.open && !TakeHandshake(c, bytes, n, used)) return;
    std::vector<WsReader::Event> events;
    uint16_t code = 0;
    const bool ok = c.reader->Feed(bytes + used, n - used, events, code);
    for (WsReader::Event& e : events) {
        if (e.kind == WsReader::Event::kMessage) {
            c.toTcp.insert(c.toTcp.end(), e.data.begin(), e.data.end());
            c.requestIn = true;
        } else if (e.kind == WsReader::Event::kPing) {
            if (c.closing) continue;
            std::vector<uint8_t> pong = WsEncodeFrame(0xA, e.data.data(), e.data.size());
            c.toWs.insert(c.toWs.end(), pong.begin(), pong.end());
        } else if (!c.closing) {
            c.CloseWith(kWsCloseNormal);
        }
    }
    if (!ok) {
        Log(LogLevel::kInfo, "ws", "%s: protocol error, closing with %u", c.peer.c_str(), unsigned(code));
        ++m_refused;
        c.CloseWith(code);
    }
    bool progressed = false;
    // A server end that no longer takes bytes has closed: its stream tells how.
    if (!c.toTcp.empty() && c.tcp >= 0 && !Flush(c.tcp, c.toTcp, progressed)) c.toTcp.clear();
    Account(c);
}

void WebSocketBridge::DropOverBufferCap() {
    // Over the cap, the oldest connections holding bytes are dropped.
    for (auto it = m_conns.begin(); it != m_conns.end() && m_game.IsOverBufferCap();) {
        if (it->accounted == 0) {
            ++it;
            continue;
        }
        Log(LogLevel::kDebug, "ws", "%s: closed to bring buffered bytes under the cap", it->peer.c_str());
        it->Reset();
        it = Erase(it);
    }
}

void WebSocketBridge::Sweep() {
    // Flush what is ready, close what is done, late or idle.
    const Clock::time_point now = Clock::now();
    const auto requestLimit = std::chrono::milliseconds(m_options.requestTimeoutMs);
    const auto idleLimit = std::chrono::milliseconds(m_options.idleTimeoutMs);
    for (auto it = m_conns.begin(); it != m_conns.end();) {
        Connection& c = *it;
        bool progressed = false;
        if (!c.toWs.empty() && !Flush(c.ws, c.toWs, progressed)) c.Drop();
        if (progressed) {
            c.last = now;
            Account(c);
        }
        const bool late = !c.requestIn && !c.closing && now - c.accepted > requestLimit;
        const bool idle = now - c.last > idleLimit;
        if (late) Log(LogLevel::kDebug, "ws", "%s: no whole request in time, closed", c.peer.c_str());
        if (idle) Log(LogLevel::kDebug, "ws", "%s: no progress, closed", c.peer.c_str());
        if ((c.closing && c.toWs.empty()) || late || idle) {
            if (late || idle) c.Reset();
            it = Erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace server
