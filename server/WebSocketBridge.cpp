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

using Clock = std::chrono::steady_clock;

// The server could not complete the request: a write it took was not stored.
constexpr uint16_t kWsCloseInternal = 1011;

void SetNonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
}

struct Connection {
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
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    game.Adopt(pair[1], address, port);
    return pair[0];
}

}  // namespace

WebSocketBridge::WebSocketBridge(GameServer& game, WebSocketOptions options)
    : m_game(game), m_options(std::move(options)) {}

WebSocketBridge::~WebSocketBridge() {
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
    getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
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
    std::list<Connection> conns;  // oldest accept first
    std::unordered_map<std::string, size_t> perAddress;
    std::vector<pollfd> fds;
    std::vector<Connection*> owners;  // per pollfd: null for the listener and the wake pipe
    const size_t maxMessage = size_t(m_options.maxPayloadLength) + CFrameCodec::kHeaderSize;
    // Past this many bytes queued for the browser (a whole answer and its close fit), the bridge
    // reads nothing more from either side of that connection until the browser takes some.
    const size_t maxQueued = maxMessage + 1024;
    uint8_t buf[65536];
    // What a connection holds, of a request not yet passed on and of what waits for the browser,
    // counts against the game server's buffer cap, as a TCP connection's buffers do.
    auto account = [this](Connection& c) {
        const size_t held = c.reader->GetBufferedSize() + c.toTcp.size() + c.toWs.size() + c.fromTcp.size();
        m_game.AddBuffered(int64_t(held) - int64_t(c.accounted));
        c.accounted = held;
    };
    auto erase = [&](std::list<Connection>::iterator it) {
        m_game.AddBuffered(-int64_t(it->accounted));
        auto a = perAddress.find(it->peer);
        if (a != perAddress.end() && --a->second == 0) perAddress.erase(a);
        return conns.erase(it);
    };
    // Closes the oldest connection still without its whole request; false when there is none.
    auto makeRoom = [&] {
        for (auto it = conns.begin(); it != conns.end(); ++it) {
            if (it->requestIn) continue;
            Log(LogLevel::kDebug, "ws", "%s: closed to make room", it->peer.c_str());
            ++m_evicted;
            it->Reset();
            erase(it);
            return true;
        }
        return false;
    };
    while (!m_stop) {
        fds.clear();
        owners.clear();
        fds.push_back(pollfd{m_listenFd, POLLIN, 0});
        owners.push_back(nullptr);
        fds.push_back(pollfd{m_wakePipe[0], POLLIN, 0});
        owners.push_back(nullptr);
        for (Connection& c : conns) {
            const bool roomForWs = c.toWs.size() < maxQueued;
            short wsEvents = short((c.toWs.empty() ? 0 : POLLOUT) | (roomForWs && !c.closing ? POLLIN : 0));
            fds.push_back(pollfd{c.ws, wsEvents, 0});
            owners.push_back(&c);
            // A server end that hung up is left out until there is room to read what it left.
            if (c.tcp >= 0 && (!c.tcpHungUp || roomForWs)) {
                fds.push_back(
                    pollfd{c.tcp, short((c.toTcp.empty() ? 0 : POLLOUT) | (roomForWs ? POLLIN : 0)), 0});
                owners.push_back(&c);
            }
        }
        // Deadlines are looked at on every round, at least every 100 ms.
        if (poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR) break;
        auto now = Clock::now();
        if (fds[0].revents & POLLIN) {
            for (;;) {
                sockaddr_in peer{};
                socklen_t len = sizeof peer;
                int fd = accept(fds[0].fd, reinterpret_cast<sockaddr*>(&peer), &len);
                if (fd < 0) break;
                char ip[INET_ADDRSTRLEN] = "?";
                inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
                auto known = perAddress.find(ip);
                if (known != perAddress.end() && known->second >= m_options.maxConnectionsPerAddress) {
                    Log(LogLevel::kDebug, "ws", "%s: too many connections from this address; refusing", ip);
                    close(fd);
                    ++m_refused;
                    continue;
                }
                if (conns.size() >= m_options.maxConnections && !makeRoom()) {
                    Log(LogLevel::kError, "ws", "connection limit %zu reached; refusing",
                        m_options.maxConnections);
                    close(fd);
                    ++m_refused;
                    continue;
                }
                ++perAddress[ip];
                SetNonBlocking(fd);
                conns.emplace_back();
                Connection& c = conns.back();
                c.ws = fd;
                c.reader = std::make_unique<WsReader>(maxMessage);
                c.peer = ip;
                c.peerPort = ntohs(peer.sin_port);
                c.accepted = c.last = now;
            }
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            Connection& c = *owners[i];
            const short ev = fds[i].revents;
            if (!ev) continue;
            const bool isWs = fds[i].fd == c.ws;
            if (!isWs && fds[i].fd != c.tcp) continue;  // the server's end was closed earlier in this round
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
                continue;
            }
            if (ev & POLLOUT) {
                bool progressed = false;
                if (!Flush(fds[i].fd, isWs ? c.toWs : c.toTcp, progressed)) {
                    // The server's end is gone: how the request ended is read from it.
                    if (isWs)
                        c.Drop();
                    else
                        c.toTcp.clear();
                }
                if (progressed) c.last = now;
                account(c);
            }
            if (!(ev & POLLIN) || (isWs && c.closing)) continue;
            ssize_t n = recv(fds[i].fd, buf, sizeof buf, 0);
            if (n < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    if (isWs)
                        c.Drop();
                    else
                        c.EndServerSide(false);  // reset by the server
                }
                continue;
            }
            if (n == 0) {
                if (isWs)
                    c.Drop();  // the browser went away
                else
                    c.EndServerSide(true);  // the server ended the request
                continue;
            }
            c.last = now;
            if (!isWs) {
                if (c.closing) continue;  // nothing follows a close frame
                // The server's stream, cut into frames: one binary message each.
                c.fromTcp.insert(c.fromTcp.end(), buf, buf + n);
                size_t at = 0;
                while (c.fromTcp.size() - at >= CFrameCodec::kHeaderSize) {
                    const uint32_t len = CFrameCodec::ReadLE32(c.fromTcp.data() + at + 4);
                    if (len == 0) {
                        // The server's abort mark: the request failed (its write was not stored).
                        Log(LogLevel::kDebug, "ws", "%s: the server aborted the request, closing with %u",
                            c.peer.c_str(), unsigned(kWsCloseInternal));
                        c.EndServerSide(false);
                        at = c.fromTcp.size();
                        break;
                    }
                    if (len > m_options.maxPayloadLength) {
                        c.CloseWith(kWsCloseProtocol);
                        break;
                    }
                    if (c.fromTcp.size() - at < CFrameCodec::kHeaderSize + len) break;
                    std::vector<uint8_t> msg =
                        WsEncodeFrame(0x2, c.fromTcp.data() + at, CFrameCodec::kHeaderSize + len);
                    c.toWs.insert(c.toWs.end(), msg.begin(), msg.end());
                    at += CFrameCodec::kHeaderSize + len;
                }
                c.fromTcp.erase(c.fromTcp.begin(), c.fromTcp.begin() + std::ptrdiff_t(at));
                account(c);
                continue;
            }
            size_t used = 0;
            if (!c.open) {
                c.handshake.append(reinterpret_cast<const char*>(buf), size_t(n));
                std::string reply, reason;
                size_t consumed = 0;
                WsHandshake::Result r = WsHandshake::Parse(c.handshake, reply, consumed, reason);
                if (r == WsHandshake::kNeedMore) continue;
                c.toWs.insert(c.toWs.end(), reply.begin(), reply.end());
                if (r == WsHandshake::kRefused) {
                    Log(LogLevel::kInfo, "ws", "%s: handshake refused: %s", c.peer.c_str(), reason.c_str());
                    ++m_refused;
                    c.closing = true;
                    continue;
                }
                c.tcp = HandToGame(m_game, c.peer, c.peerPort);
                if (c.tcp < 0) {
                    Log(LogLevel::kError, "ws", "%s: no socket pair for the game server: %s", c.peer.c_str(),
                        std::strerror(errno));
                    c.CloseWith(kWsCloseInternal);
                    continue;
                }
                c.open = true;
                // Bytes after the request belong to the first frames.
                const size_t already = c.handshake.size() - consumed;
                used = size_t(n) - already;
                std::string().swap(c.handshake);
            }
            std::vector<WsReader::Event> events;
            uint16_t code = 0;
            const bool ok = c.reader->Feed(buf + used, size_t(n) - used, events, code);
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
                Log(LogLevel::kInfo, "ws", "%s: protocol error, closing with %u", c.peer.c_str(),
                    unsigned(code));
                ++m_refused;
                c.CloseWith(code);
            }
            bool progressed = false;
            // A server end that no longer takes bytes has closed: its stream tells how.
            if (!c.toTcp.empty() && c.tcp >= 0 && !Flush(c.tcp, c.toTcp, progressed)) c.toTcp.clear();
            account(c);
        }
        // Over the cap, the oldest connections holding bytes are dropped.
        for (auto it = conns.begin(); it != conns.end() && m_game.IsOverBufferCap();) {
            if (it->accounted == 0) {
                ++it;
                continue;
            }
            Log(LogLevel::kDebug, "ws", "%s: closed to bring buffered bytes under the cap", it->peer.c_str());
            it->Reset();
            it = erase(it);
        }
        // Flush what is ready, close what is done, late or idle.
        now = Clock::now();
        const auto requestLimit = std::chrono::milliseconds(m_options.requestTimeoutMs);
        const auto idleLimit = std::chrono::milliseconds(m_options.idleTimeoutMs);
        for (auto it = conns.begin(); it != conns.end();) {
            Connection& c = *it;
            bool progressed = false;
            if (!c.toWs.empty() && !Flush(c.ws, c.toWs, progressed)) c.Drop();
            if (progressed) {
                c.last = now;
                account(c);
            }
            const bool late = !c.requestIn && !c.closing && now - c.accepted > requestLimit;
            const bool idle = now - c.last > idleLimit;
            if (late) Log(LogLevel::kDebug, "ws", "%s: no whole request in time, closed", c.peer.c_str());
            if (idle) Log(LogLevel::kDebug, "ws", "%s: no progress, closed", c.peer.c_str());
            if ((c.closing && c.toWs.empty()) || late || idle) {
                if (late || idle) c.Reset();
                it = erase(it);
            } else {
                ++it;
            }
        }
        m_connections = conns.size();
        if (fds[1].revents & POLLIN) {
            char drain[16];
            if (read(m_wakePipe[0], drain, sizeof drain) < 0) {
                // Woken for the stop flag only.
            }
        }
    }
    while (!conns.empty()) erase(conns.begin());
    m_connections = 0;
}

}  // namespace server
