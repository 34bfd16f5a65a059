#include "server/GameServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <random>
#include <thread>
#include <unordered_map>

#include "net/CFrameCodec.h"
#include "server/PlayerIds.h"
#include "server/ServerLog.h"

namespace server {

namespace {

constexpr int kListenBacklog = 1024;
constexpr int kMaxEvents = 256;
constexpr size_t kReadChunk = 4096;
constexpr int kReadsPerEvent = 16;  // then yield to other connections
// Connections one loop takes per wake-up; the listener stays readable for the other loops, so
// a busy moment is spread over all of them instead of piling onto the first one awake.
constexpr int kAcceptsPerWake = 2;
constexpr size_t kSpareCodecs = 64;

using Clock = std::chrono::steady_clock;

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

// One epoll loop: its listening socket, its connections, its idle order.
class GameServer::Loop {
public:
    explicit Loop(GameServer& owner) : m_owner(owner) {
        uint32_t seed = 0;
        if (!FillRandom(&seed, sizeof seed)) seed = uint32_t(Clock::now().time_since_epoch().count());
        m_random.seed(seed);
    }
    ~Loop() {
        CloseAll();
        CloseFd(m_epollFd);
        CloseFd(m_wakeFd);
        CloseFd(m_reserveFd);
    }

    // Serves connections of the shared listening socket (owned by the GameServer).
    bool Attach(int listenFd, std::string& error);
    void Run();
    void Wake() {
        if (m_wakeFd >= 0) {
            uint64_t one = 1;
            ssize_t ignored = write(m_wakeFd, &one, sizeof one);
            (void)ignored;
        }
    }
    size_t GetConnectionCount() const { return m_count.load(); }

private:
    struct Connection {
        enum State {
            kReading,    // waiting for a request
            kAnswering,  // the answer is being sent
            kAnswered,   // the answer is out: close
        };
        int fd = -1;
        std::string peer;
        std::unique_ptr<CFrameCodec> codec;
        // Our own look at each frame header as it streams past, so a frame announcing a length
        // beyond our limit is refused before any of it is buffered.
        uint8_t header[8] = {};
        size_t headerHave = 0;
        uint64_t skip = 0;  // bytes left of the current frame after its first 8
        std::vector<uint8_t> out;
        size_t outPos = 0;
        bool watchingWrite = false;
        State state = kReading;
        Clock::time_point lastActive;
        std::list<int>::iterator idlePos;
    };

    void AcceptAll();
    void OnReadable(Connection& c);
    bool FeedFrames(Connection& c, const uint8_t* bytes, size_t n);
    void QueueFrame(Connection& c, const std::vector<uint8_t>& payload);
    bool Flush(Connection& c);
    void Touch(Connection& c);
    void Close(int fd);
    void CloseAll() {
        while (!m_connections.empty()) Close(m_connections.begin()->first);
    }
    int NextTimeoutMs();
    void ExpireIdle();

    GameServer& m_owner;
    int m_listenFd = -1;  // not owned
    int m_epollFd = -1;
    int m_wakeFd = -1;
    int m_reserveFd = -1;  // released to accept-and-close when out of descriptors
    std::unordered_map<int, std::unique_ptr<Connection>> m_connections;
    std::list<int> m_idleOrder;  // least recently active first
    // Codecs of closed connections, reused: building one fills CRC tables.
    std::vector<std::unique_ptr<CFrameCodec>> m_spareCodecs;
    std::atomic<size_t> m_count{0};
    std::mt19937 m_random;  // mask selectors and filler bytes of sent frames
};

bool GameServer::Loop::Attach(int listenFd, std::string& error) {
    m_listenFd = listenFd;
    m_epollFd = epoll_create1(EPOLL_CLOEXEC);
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_reserveFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (m_epollFd < 0 || m_wakeFd < 0) {
        error = std::string("epoll: ") + std::strerror(errno);
        return false;
    }
    epoll_event ev{};
    // Every loop watches the one listening socket; EPOLLEXCLUSIVE wakes one of them per
    // connection instead of all.
    ev.events = EPOLLIN | EPOLLEXCLUSIVE;
    ev.data.fd = m_listenFd;
    epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_listenFd, &ev);
    ev.events = EPOLLIN;
    ev.data.fd = m_wakeFd;
    epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_wakeFd, &ev);
    return true;
}

void GameServer::Loop::Run() {
    epoll_event events[kMaxEvents];
    while (!m_owner.m_stop.load()) {
        int n = epoll_wait(m_epollFd, events, kMaxEvents, NextTimeoutMs());
        if (n < 0) {
            if (errno == EINTR) continue;
            Log(LogLevel::kError, "server", "epoll_wait: %s", std::strerror(errno));
            break;
        }
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == m_listenFd) {
                AcceptAll();
                continue;
            }
            if (fd == m_wakeFd) {
                uint64_t value;
                ssize_t ignored = read(m_wakeFd, &value, sizeof value);
                (void)ignored;
                continue;
            }
            auto it = m_connections.find(fd);
            if (it == m_connections.end()) continue;  // closed earlier in this batch
            Connection& c = *it->second;
            if (events[i].events & EPOLLOUT) {
                if (!Flush(c) || c.state == Connection::kAnswered) {
                    Close(fd);
                    continue;
                }
            }
            if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) OnReadable(c);
        }
        ExpireIdle();
    }
    CloseAll();
}

void GameServer::Loop::AcceptAll() {
    for (int accepted = 0; accepted < kAcceptsPerWake;) {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        int fd = accept4(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if ((errno == EMFILE || errno == ENFILE) && m_reserveFd >= 0) {
                // Out of descriptors: take the waiting connection with the spare one and drop
                // it, so the listener does not stay readable forever.
                Log(LogLevel::kError, "server", "out of file descriptors; dropping a connection");
                CloseFd(m_reserveFd);
                int dropped = accept(m_listenFd, nullptr, nullptr);
                if (dropped >= 0) close(dropped);
                m_reserveFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
                continue;
            }
            return;  // EAGAIN: nothing more waiting
        }
        ++accepted;
        if (m_owner.GetConnectionCount() >= m_owner.m_options.maxConnections) {
            Log(LogLevel::kError, "server", "connection limit %zu reached; refusing",
                m_owner.m_options.maxConnections);
            close(fd);
            continue;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto conn = std::make_unique<Connection>();
        conn->fd = fd;
        char ip[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &addr.sin_addr, ip, sizeof ip);
        conn->peer = std::string(ip) + ":" + std::to_string(ntohs(addr.sin_port));
        if (!m_spareCodecs.empty()) {
            conn->codec = std::move(m_spareCodecs.back());
            m_spareCodecs.pop_back();
        } else {
            conn->codec = std::make_unique<CFrameCodec>();
        }
        conn->lastActive = Clock::now();
        conn->idlePos = m_idleOrder.insert(m_idleOrder.end(), fd);
        Connection& c = *conn;
        m_connections.emplace(fd, std::move(conn));
        m_count.store(m_connections.size());

        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        if (epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) {
            Close(fd);
            continue;
        }
        QueueFrame(c, m_owner.m_greeting);
        if (!Flush(c)) Close(fd);
    }
}

void GameServer::Loop::OnReadable(Connection& c) {
    const int fd = c.fd;
    uint8_t buffer[kReadChunk];
    for (int i = 0; i < kReadsPerEvent; ++i) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            Touch(c);
            if (c.state != Connection::kReading) continue;  // one request per connection
            if (!FeedFrames(c, buffer, size_t(n)) || (c.state == Connection::kAnswering && !Flush(c)) ||
                c.state == Connection::kAnswered) {
                Close(fd);
                return;
            }
            if (c.state != Connection::kReading) return;  // the rest of the answer waits for EPOLLOUT
            continue;
        }
        if (n == 0) {
            Close(fd);  // the peer is done
            return;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) Close(fd);
        return;
    }
}

bool GameServer::Loop::FeedFrames(Connection& c, const uint8_t* bytes, size_t n) {
    const uint32_t maxLength = m_owner.m_options.maxPayloadLength;
    for (size_t i = 0; i < n;) {
        if (c.skip > 0) {
            size_t k = size_t(std::min<uint64_t>(c.skip, n - i));
            c.skip -= k;
            i += k;
            continue;
        }
        size_t k = std::min(sizeof c.header - c.headerHave, n - i);
        std::memcpy(c.header + c.headerHave, bytes + i, k);
        c.headerHave += k;
        i += k;
        if (c.headerHave == sizeof c.header) {
            uint32_t length = CFrameCodec::ReadLE32(c.header + 4);
            if (length == 0 || length > maxLength) {
                Log(LogLevel::kInfo, "frame", "%s: frame length %u refused", c.peer.c_str(), length);
                m_owner.m_refusedFrames.fetch_add(1);
                return false;
            }
            c.skip = CFrameCodec::kHeaderSize - sizeof c.header + length;
            c.headerHave = 0;
        }
    }

    bool refuse = false;
    std::vector<uint8_t> answer;
    const uint64_t droppedBefore = c.codec->GetDroppedFrameCount();  // codecs are reused
    CFrameCodec::FeedResult result = c.codec->Feed(bytes, n, [&](const uint8_t* payload, size_t length) {
        if (refuse || c.state != Connection::kReading) return;  // one answer per connection
        Reply reply = m_owner.Handle(payload, length, c.peer.c_str());
        if (reply.kind == Reply::kClose) {
            refuse = true;
        } else if (reply.kind == Reply::kAnswer) {
            answer = std::move(reply.payload);
            c.state = Connection::kAnswering;
        }
    });
    if (result != CFrameCodec::kFeedOk || c.codec->GetDroppedFrameCount() != droppedBefore) {
        Log(LogLevel::kInfo, "frame", "%s: broken frame (bad CRC or length)", c.peer.c_str());
        m_owner.m_refusedFrames.fetch_add(1);
        return false;
    }
    if (refuse) return false;
    if (c.state == Connection::kAnswering) QueueFrame(c, answer);
    return true;
}

void GameServer::Loop::QueueFrame(Connection& c, const std::vector<uint8_t>& payload) {
    uint8_t filler[3];
    for (uint8_t& b : filler) b = uint8_t(m_random());
    const auto selector = uint8_t(m_random());
    std::vector<uint8_t> frame = c.codec->Encode(payload.data(), payload.size(), selector, filler);
    c.out.insert(c.out.end(), frame.begin(), frame.end());
}

bool GameServer::Loop::Flush(Connection& c) {
    while (c.outPos < c.out.size()) {
        ssize_t n = send(c.fd, c.out.data() + c.outPos, c.out.size() - c.outPos, MSG_NOSIGNAL);
        if (n > 0) {
            c.outPos += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!c.watchingWrite) {
                epoll_event ev{};
                ev.events = EPOLLIN | EPOLLOUT;
                ev.data.fd = c.fd;
                epoll_ctl(m_epollFd, EPOLL_CTL_MOD, c.fd, &ev);
                c.watchingWrite = true;
            }
            return true;
        }
        return false;  // the peer is gone
    }
    c.out.clear();
    c.outPos = 0;
    if (c.watchingWrite) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = c.fd;
        epoll_ctl(m_epollFd, EPOLL_CTL_MOD, c.fd, &ev);
        c.watchingWrite = false;
    }
    // The connection ends with its answer. Closing at once (rather than waiting for the peer's
    // close) saves a wake-up per request; a peer that sent more than its one request may get a
    // reset instead of a clean close, which it has earned.
    if (c.state == Connection::kAnswering) c.state = Connection::kAnswered;
    return true;
}

void GameServer::Loop::Touch(Connection& c) {
    c.lastActive = Clock::now();
    m_idleOrder.splice(m_idleOrder.end(), m_idleOrder, c.idlePos);
}

void GameServer::Loop::Close(int fd) {
    auto it = m_connections.find(fd);
    if (it == m_connections.end()) return;
    Connection& c = *it->second;
    m_idleOrder.erase(c.idlePos);
    close(fd);  // also takes it out of the epoll set: the descriptor is never duplicated
    if (m_spareCodecs.size() < kSpareCodecs) {
        c.codec->Reset();
        m_spareCodecs.push_back(std::move(c.codec));
    }
    m_connections.erase(it);
    m_count.store(m_connections.size());
}

int GameServer::Loop::NextTimeoutMs() {
    if (m_idleOrder.empty()) return -1;
    const Connection& oldest = *m_connections.at(m_idleOrder.front());
    auto due = oldest.lastActive + std::chrono::milliseconds(m_owner.m_options.idleTimeoutMs);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
    // Round up so the wake-up is not a millisecond early and spins.
    return int(std::max<int64_t>(0, left + 1));
}

void GameServer::Loop::ExpireIdle() {
    const auto now = Clock::now();
    const auto limit = std::chrono::milliseconds(m_owner.m_options.idleTimeoutMs);
    while (!m_idleOrder.empty()) {
        int fd = m_idleOrder.front();
        const Connection& c = *m_connections.at(fd);
        if (now - c.lastActive < limit) break;
        Log(LogLevel::kDebug, "server", "%s: idle, closed", c.peer.c_str());
        Close(fd);
    }
}

// ---- GameServer ----

GameServer::GameServer(RequestHandler& handler, ServerOptions options)
    : m_handler(handler), m_options(std::move(options)) {
    m_greeting = m_handler.Greeting();
}

GameServer::~GameServer() {
    m_loops.clear();
    CloseFd(m_listenFd);
}

bool GameServer::Bind(std::string& error) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (m_options.port < 0 || m_options.port > 65535) {
        error = "port out of range: " + std::to_string(m_options.port);
        return false;
    }
    addr.sin_port = htons(uint16_t(m_options.port));
    if (inet_pton(AF_INET, m_options.address.c_str(), &addr.sin_addr) != 1) {
        error = "not an IPv4 address: " + m_options.address;
        return false;
    }
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // SO_REUSEADDR only, never SO_REUSEPORT: a second server on a taken port must fail, not
    // quietly share the connections.
    int one = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(m_listenFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(m_listenFd, kListenBacklog) != 0) {
        error = m_options.address + ":" + std::to_string(m_options.port) + ": " + std::strerror(errno);
        CloseFd(m_listenFd);
        return false;
    }
    socklen_t len = sizeof addr;
    getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    const int loops = std::max(1, m_options.loops);
    for (int i = 0; i < loops; ++i) {
        auto loop = std::make_unique<Loop>(*this);
        if (!loop->Attach(m_listenFd, error)) {
            m_loops.clear();
            CloseFd(m_listenFd);
            return false;
        }
        m_loops.push_back(std::move(loop));
    }
    return true;
}

void GameServer::Run() {
    if (m_loops.empty()) return;
    std::vector<std::thread> threads;
    for (size_t i = 1; i < m_loops.size(); ++i) threads.emplace_back([this, i] { m_loops[i]->Run(); });
    m_loops[0]->Run();
    for (auto& t : threads) t.join();
}

void GameServer::RequestStop() {
    m_stop.store(true);
    for (auto& loop : m_loops) loop->Wake();
}

size_t GameServer::GetConnectionCount() const {
    size_t n = 0;
    for (const auto& loop : m_loops) n += loop->GetConnectionCount();
    return n;
}

Reply GameServer::Handle(const uint8_t* payload, size_t length, const char* peer) {
    std::lock_guard<std::mutex> lock(m_handlerLock);
    return m_handler.Handle(payload, length, peer);
}

}  // namespace server
