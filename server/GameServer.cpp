#include "server/GameServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <random>
#include <thread>

#include "net/CFrameCodec.h"
#include "server/PlayerIds.h"
#include "server/RequestReader.h"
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

using Clock = std::chrono::steady_clock;

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

// One epoll loop: its connections, in two time orders: those still reading their request (by
// accept time, for the request deadline and for making room) and those sending their answer
// (by last progress, for the idle time-out).
class GameServer::Loop {
public:
    Loop(GameServer& owner, size_t slot) : m_owner(owner), m_slot(slot) {
        uint32_t seed = 0;
        if (!FillRandom(&seed, sizeof seed)) seed = uint32_t(Clock::now().time_since_epoch().count());
        m_random.seed(seed);
    }
    ~Loop() {
        CloseAll();
        CloseAdopted();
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

    // Accept time (steady clock ticks) of this loop's oldest connection still reading its
    // request; INT64_MAX when there is none. Any thread.
    int64_t GetOldestReading() const { return m_oldestReading.load(); }
    // Queues fd as a connection from address:port for this loop (any thread).
    void Adopt(int fd, const std::string& address, uint16_t port) {
        {
            std::lock_guard<std::mutex> lock(m_adoptLock);
            m_adopted.push_back(Adopted{fd, address, port});
        }
        Wake();
    }
    // Asks this loop (from any thread) to close its oldest connection still reading.
    void RequestEviction() {
        m_evictionsWanted.fetch_add(1);
        Wake();
    }

private:
    struct Connection {
        enum State {
            kReading,    // waiting for the whole request
            kDurable,    // the answer waits for its writes to be committed
            kAnswering,  // the answer is being sent
            kAnswered,   // the answer is out: close
        };
        int fd = -1;
        std::string address;
        uint16_t port = 0;
        RequestReader reader;
        size_t accounted = 0;  // bytes of reader counted in the server's buffered total
        std::vector<uint8_t> out;
        size_t outPos = 0;
        std::vector<uint8_t> answer;  // while kDurable
        bool silent = false;          // while kDurable: a request without an answer
        Ticket ticket;
        bool watchingWrite = false;
        bool peerDone = false;  // the peer ended its sending side (it may still read)
        bool adopted = false;   // handed over by another listener (one end of a socket pair)
        State state = kReading;
        Clock::time_point since;  // accept time while reading, then the last progress
        std::list<int>::iterator orderPos;
        bool inReading = true;  // which order list holds orderPos
    };

    struct Adopted {
        int fd;
        std::string address;
        uint16_t port;
    };

    void AcceptAll();
    // Applies the admission limits to a new connection and starts it with the greeting; closes
    // fd when refused.
    void Admit(int fd, std::string address, uint16_t port, bool tcp);
    void AdmitAdopted();
    void CloseAdopted() {
        std::lock_guard<std::mutex> lock(m_adoptLock);
        for (Adopted& a : m_adopted) close(a.fd);
        m_adopted.clear();
    }
    bool MakeRoom();
    void OnReadable(Connection& c);
    bool Feed(Connection& c, const uint8_t* bytes, size_t n);
    void Account(Connection& c);
    void StartAnswer(Connection& c, std::vector<uint8_t> answer);
    void QueueFrame(Connection& c, const std::vector<uint8_t>& payload);
    bool Flush(Connection& c);
    void MoveToAnswering(Connection& c);
    void Touch(Connection& c);
    // Sets the connection's epoll interest from watchingWrite and peerDone.
    void Watch(Connection& c) {
        epoll_event ev{};
        ev.events = (c.peerDone ? 0u : uint32_t(EPOLLIN)) | (c.watchingWrite ? uint32_t(EPOLLOUT) : 0u);
        ev.data.fd = c.fd;
        epoll_ctl(m_epollFd, EPOLL_CTL_MOD, c.fd, &ev);
    }
    void Close(int fd);
    // Ends a request whose write was not committed: a reset, so a client waiting for the close
    // of a request without an answer never takes it for the orderly end that means "stored"
    // (on an adopted socket pair, which has no reset, the abort mark before the close).
    void Abort(int fd);
    void CloseAll() {
        while (!m_connections.empty()) {
            const Connection& c = *m_connections.begin()->second;
            // Stopping before its commit: a request without an answer must not see the orderly close.
            if (c.state == Connection::kDurable && c.silent)
                Abort(c.fd);
            else
                Close(c.fd);
        }
    }
    void ReleaseDurable();
    void EvictForBuffer();
    int NextTimeoutMs();
    void Expire();
    std::string PeerName(const Connection& c) const { return c.address + ":" + std::to_string(c.port); }

    GameServer& m_owner;
    const size_t m_slot;  // the handler this loop uses
    int m_listenFd = -1;  // not owned
    int m_epollFd = -1;
    int m_wakeFd = -1;
    int m_reserveFd = -1;  // released to accept-and-close when out of descriptors
    std::unordered_map<int, std::unique_ptr<Connection>> m_connections;
    std::list<int> m_readingOrder;    // oldest accept first
    std::list<int> m_answeringOrder;  // least recent progress first
    std::vector<int> m_waitingDurable;
    // One codec per loop: it checks whole request frames and frames answers.
    CFrameCodec m_codec;
    std::mt19937 m_random;  // mask selectors and filler bytes of sent frames
    std::atomic<int64_t> m_oldestReading{INT64_MAX};
    std::atomic<int> m_evictionsWanted{0};
    std::mutex m_adoptLock;
    std::vector<Adopted> m_adopted;  // handed over by Adopt, not yet admitted

    void PublishOldest() {
        m_oldestReading.store(
            m_readingOrder.empty()
                ? INT64_MAX
                : int64_t(m_connections.at(m_readingOrder.front())->since.time_since_epoch().count()));
    }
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
        for (int wanted = m_evictionsWanted.exchange(0); wanted > 0 && MakeRoom(); --wanted) {
        }
        AdmitAdopted();
        ReleaseDurable();
        Expire();
    }
    CloseAll();
    CloseAdopted();
}

void GameServer::Loop::AdmitAdopted() {
    std::vector<Adopted> adopted;
    {
        std::lock_guard<std::mutex> lock(m_adoptLock);
        adopted.swap(m_adopted);
    }
    for (Adopted& a : adopted) Admit(a.fd, std::move(a.address), a.port, false);
}

// Closes the oldest connection of this loop still without its whole request; false when there
// is none.
bool GameServer::Loop::MakeRoom() {
    if (m_readingOrder.empty()) return false;
    const int fd = m_readingOrder.front();
    Log(LogLevel::kDebug, "server", "%s: closed to make room", PeerName(*m_connections.at(fd)).c_str());
    m_owner.m_evicted.fetch_add(1);
    Close(fd);
    return true;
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
        char ip[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &addr.sin_addr, ip, sizeof ip);
        Admit(fd, ip, ntohs(addr.sin_port), true);
    }
}

void GameServer::Loop::Admit(int fd, std::string address, uint16_t port, bool tcp) {
    if (!m_owner.AdmitAddress(address)) {
        Log(LogLevel::kDebug, "server", "%s: too many connections from this address; refusing",
            address.c_str());
        close(fd);
        return;
    }
    if (!m_owner.ReserveSlot() && (!MakeRoom() || !m_owner.ReserveSlot()) && !m_owner.MakeRoomElsewhere()) {
        Log(LogLevel::kError, "server", "connection limit %zu reached; refusing",
            m_owner.m_options.maxConnections);
        m_owner.ReleaseAddress(address);
        close(fd);
        return;
    }
    if (tcp) {
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    auto conn = std::make_unique<Connection>();
    conn->fd = fd;
    conn->address = std::move(address);
    conn->port = port;
    conn->adopted = !tcp;
    conn->since = Clock::now();
    conn->orderPos = m_readingOrder.insert(m_readingOrder.end(), fd);
    Connection& c = *conn;
    m_connections.emplace(fd, std::move(conn));
    PublishOldest();

    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) {
        Close(fd);
        return;
    }
    QueueFrame(c, m_owner.m_greeting);
    if (!Flush(c)) Close(fd);
}

void GameServer::Loop::OnReadable(Connection& c) {
    const int fd = c.fd;
    uint8_t buffer[kReadChunk];
    for (int i = 0; i < kReadsPerEvent; ++i) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            if (c.state != Connection::kReading) continue;  // one request per connection
            if (!Feed(c, buffer, size_t(n)) || (c.state == Connection::kAnswering && !Flush(c)) ||
                c.state == Connection::kAnswered) {
                Close(fd);
                return;
            }
            if (c.state != Connection::kReading) return;  // the rest of the answer waits for EPOLLOUT
            if (m_owner.IsOverBufferCap()) {
                EvictForBuffer();
                return;  // c may be gone
            }
            continue;
        }
        if (n == 0) {
            if (c.state == Connection::kReading) {
                Close(fd);  // the peer gave up before its request was whole
                return;
            }
            // A client may end its sending side once its request is out and still wait for the
            // answer or the close: keep the connection, stop watching what it sends.
            c.peerDone = true;
            Watch(c);
            return;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) Close(fd);
        return;
    }
}

void GameServer::Loop::Account(Connection& c) {
    const size_t now = c.reader.GetBufferedSize();
    m_owner.AddBuffered(int64_t(now) - int64_t(c.accounted));
    c.accounted = now;
}

// False: close the connection.
bool GameServer::Loop::Feed(Connection& c, const uint8_t* bytes, size_t n) {
    RequestReader::Status status = c.reader.Feed(bytes, n, m_owner.m_options.maxPayloadLength);
    if (status == RequestReader::kRefused) {
        Log(LogLevel::kInfo, "frame", "%s: frame length refused", PeerName(c).c_str());
        m_owner.m_refusedFrames.fetch_add(1);
        Account(c);
        return false;
    }
    if (status == RequestReader::kNeedMore) {
        Account(c);
        return true;
    }
    std::vector<uint8_t> payload;
    const bool good = c.reader.TakePayload(m_codec, payload);
    Account(c);
    if (!good) {
        Log(LogLevel::kInfo, "frame", "%s: broken frame (bad CRC)", PeerName(c).c_str());
        m_owner.m_refusedFrames.fetch_add(1);
        return false;
    }
    Ticket ticket;
    Reply reply = m_owner.HandleRequest(m_slot, payload.data(), payload.size(), PeerName(c).c_str(), ticket);
    if (reply.kind == Reply::kClose) {
        c.state = Connection::kAnswered;
        return false;
    }
    MoveToAnswering(c);
    bool failed = ticket.lost;
    if (!failed && !m_owner.IsDurable(m_slot, ticket, failed)) {
        // The answer, or for a request without one the close, waits for the commit.
        c.state = Connection::kDurable;
        c.ticket = ticket;
        c.silent = reply.kind == Reply::kNone;
        c.answer = std::move(reply.payload);
        m_waitingDurable.push_back(c.fd);
        return true;
    }
    if (failed) {
        Log(LogLevel::kDebug, "server", "%s: write not committed; closed without an answer",
            PeerName(c).c_str());
        c.state = Connection::kAnswered;
        if (reply.kind == Reply::kNone) Abort(c.fd);  // gone; the caller's close finds nothing
        return false;
    }
    if (reply.kind == Reply::kNone) {
        c.state = Connection::kAnswered;  // nothing to send: close now
        return true;
    }
    StartAnswer(c, std::move(reply.payload));
    return true;
}

void GameServer::Loop::StartAnswer(Connection& c, std::vector<uint8_t> answer) {
    c.state = Connection::kAnswering;
    QueueFrame(c, answer);
}

void GameServer::Loop::ReleaseDurable() {
    if (m_waitingDurable.empty()) return;
    std::vector<int> waiting;
    waiting.swap(m_waitingDurable);
    for (int fd : waiting) {
        auto it = m_connections.find(fd);
        if (it == m_connections.end()) continue;
        Connection& c = *it->second;
        if (c.state != Connection::kDurable) continue;
        bool failed = false;
        if (!m_owner.IsDurable(m_slot, c.ticket, failed)) {
            m_waitingDurable.push_back(fd);
            continue;
        }
        if (failed) {
            // The committer logged the failed commit once; this is per connection.
            Log(LogLevel::kDebug, "server", "%s: write not committed; closed without an answer",
                PeerName(c).c_str());
            if (c.silent)
                Abort(fd);
            else
                Close(fd);
            continue;
        }
        if (c.silent) {
            Close(fd);  // stored: the orderly close is its answer
            continue;
        }
        StartAnswer(c, std::move(c.answer));
        if (!Flush(c) || c.state == Connection::kAnswered) Close(fd);
    }
}

void GameServer::Loop::EvictForBuffer() {
    while (m_owner.IsOverBufferCap() && MakeRoom()) {
    }
}

void GameServer::Loop::QueueFrame(Connection& c, const std::vector<uint8_t>& payload) {
    uint8_t filler[3];
    for (uint8_t& b : filler) b = uint8_t(m_random());
    const auto selector = uint8_t(m_random());
    std::vector<uint8_t> frame = m_codec.Encode(payload.data(), payload.size(), selector, filler);
    c.out.insert(c.out.end(), frame.begin(), frame.end());
}

bool GameServer::Loop::Flush(Connection& c) {
    bool progressed = false;
    while (c.outPos < c.out.size()) {
        ssize_t n = send(c.fd, c.out.data() + c.outPos, c.out.size() - c.outPos, MSG_NOSIGNAL);
        if (n > 0) {
            c.outPos += size_t(n);
            progressed = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (progressed && !c.inReading) Touch(c);
            if (!c.watchingWrite) {
                c.watchingWrite = true;
                Watch(c);
            }
            return true;
        }
        return false;  // the peer is gone
    }
    std::vector<uint8_t>().swap(c.out);
    c.outPos = 0;
    if (c.watchingWrite) {
        c.watchingWrite = false;
        Watch(c);
    }
    // The connection ends with its answer. Closing at once (rather than waiting for the peer's
    // close) saves a wake-up per request; a peer that sent more than its one request may get a
    // reset instead of a clean close, which it has earned.
    if (c.state == Connection::kAnswering) c.state = Connection::kAnswered;
    return true;
}

// The whole request is in: the request deadline no longer applies, the idle time-out does.
void GameServer::Loop::MoveToAnswering(Connection& c) {
    if (!c.inReading) return;
    m_readingOrder.erase(c.orderPos);
    c.inReading = false;
    PublishOldest();
    c.since = Clock::now();
    c.orderPos = m_answeringOrder.insert(m_answeringOrder.end(), c.fd);
}

void GameServer::Loop::Touch(Connection& c) {
    c.since = Clock::now();
    m_answeringOrder.splice(m_answeringOrder.end(), m_answeringOrder, c.orderPos);
}

void GameServer::Loop::Close(int fd) {
    auto it = m_connections.find(fd);
    if (it == m_connections.end()) return;
    Connection& c = *it->second;
    (c.inReading ? m_readingOrder : m_answeringOrder).erase(c.orderPos);
    close(fd);  // also takes it out of the epoll set: the descriptor is never duplicated
    m_owner.AddBuffered(-int64_t(c.accounted));
    m_owner.ReleaseAddress(c.address);
    m_owner.m_total.fetch_sub(1);
    const bool wasReading = c.inReading;
    m_connections.erase(it);
    if (wasReading) PublishOldest();
}

void GameServer::Loop::Abort(int fd) {
    auto it = m_connections.find(fd);
    if (it != m_connections.end() && it->second->adopted) {
        // A socket pair has no reset: its close always reads as the orderly end (the kernel
        // reports a reset only for bytes the closing side left unread). So an adopted
        // connection's abnormal end is marked in its stream before the close: a frame header
        // announcing no payload, which no frame has. The adopter ends its own connection
        // abnormally on it. Whatever of the stream is still unsent goes first, so the mark
        // starts on a frame boundary.
        Connection& c = *it->second;
        std::vector<uint8_t> rest(c.out.begin() + std::ptrdiff_t(c.outPos), c.out.end());
        rest.insert(rest.end(), CFrameCodec::kHeaderSize, uint8_t(0));
        for (size_t sent = 0; sent < rest.size();) {
            ssize_t n = send(fd, rest.data() + sent, rest.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += size_t(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                Log(LogLevel::kError, "server", "%s: no room for the abort mark; the end reads as orderly",
                    PeerName(c).c_str());
                break;
            }
        }
    }
    linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    Close(fd);
}

int GameServer::Loop::NextTimeoutMs() {
    const auto now = Clock::now();
    int64_t left = -1;
    auto consider = [&](const std::list<int>& order, int limitMs) {
        if (order.empty()) return;
        auto due = m_connections.at(order.front())->since + std::chrono::milliseconds(limitMs);
        int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
        ms = std::max<int64_t>(0, ms + 1);  // round up so the wake-up is not early and spins
        left = left < 0 ? ms : std::min(left, ms);
    };
    consider(m_readingOrder, m_owner.m_options.requestTimeoutMs);
    consider(m_answeringOrder, m_owner.m_options.idleTimeoutMs);
    // Answers waiting for a commit are released on the committer's wake-up; poll now and then
    // as well, in case a wake-up was coalesced with an earlier one.
    if (!m_waitingDurable.empty()) left = left < 0 ? 50 : std::min<int64_t>(left, 50);
    return int(left);
}

void GameServer::Loop::Expire() {
    const auto now = Clock::now();
    auto expire = [&](std::list<int>& order, int limitMs, const char* why) {
        const auto limit = std::chrono::milliseconds(limitMs);
        while (!order.empty()) {
            int fd = order.front();
            const Connection& c = *m_connections.at(fd);
            if (now - c.since < limit) break;
            Log(LogLevel::kDebug, "server", "%s: %s, closed", PeerName(c).c_str(), why);
            // Still waiting for its commit: a request without an answer must not see the orderly close.
            if (c.state == Connection::kDurable && c.silent)
                Abort(fd);
            else
                Close(fd);
        }
    };
    expire(m_readingOrder, m_owner.m_options.requestTimeoutMs, "no whole request in time");
    expire(m_answeringOrder, m_owner.m_options.idleTimeoutMs, "answer stalled");
}

// ---- GameServer ----

GameServer::GameServer(RequestHandler& handler, ServerOptions options)
    : GameServer(std::vector<RequestHandler*>{&handler}, std::move(options)) {}

GameServer::GameServer(std::vector<RequestHandler*> handlers, ServerOptions options)
    : m_options(std::move(options)) {
    for (RequestHandler* h : handlers) {
        m_slots.push_back(std::make_unique<HandlerSlot>());
        m_slots.back()->handler = h;
    }
    m_greeting = m_slots.at(0)->handler->Greeting();
}

GameServer::~GameServer() {
    m_loops.clear();
    CloseFd(m_listenFd);
    if (m_options.groupCommit) {
        for (auto& slot : m_slots) {
            std::lock_guard<HandlerLock> lock(slot->lock);
            slot->handler->Commit();
            slot->handler->Sync();
            slot->handler->DeferCommits(false);
        }
    }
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
        auto loop = std::make_unique<Loop>(*this, size_t(i) % m_slots.size());
        if (!loop->Attach(m_listenFd, error)) {
            m_loops.clear();
            CloseFd(m_listenFd);
            return false;
        }
        m_loops.push_back(std::move(loop));
    }
    if (m_options.groupCommit) {
        for (auto& slot : m_slots) {
            std::lock_guard<HandlerLock> lock(slot->lock);
            slot->handler->DeferCommits(true);
        }
    }
    return true;
}

void GameServer::Run() {
    if (m_loops.empty()) return;
    std::vector<std::thread> threads;
    for (size_t i = 1; i < m_loops.size(); ++i) threads.emplace_back([this, i] { m_loops[i]->Run(); });
    // A committer per handler: one waiting on a handler whose writes wait for another
    // handler's commit (the database's write lock) must not hold that other one up.
    std::vector<std::thread> committers;
    if (m_options.groupCommit) {
        for (auto& slot : m_slots) committers.emplace_back([this, s = slot.get()] { CommitLoop(*s); });
    }
    m_loops[0]->Run();
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < committers.size(); ++i) {
        m_slots[i]->commitWanted.notify_all();
        committers[i].join();
    }
}

void GameServer::CommitLoop(HandlerSlot& slot) {
    for (;;) {
        uint64_t target;
        {
            std::unique_lock<std::mutex> lock(slot.commitLock);
            // The stop flag is set without this lock (signal handlers cannot take it): look
            // again now and then.
            slot.commitWanted.wait_for(lock, std::chrono::milliseconds(100),
                                       [&] { return slot.applied > slot.durable.load() || m_stop.load(); });
            if (slot.applied <= slot.durable.load()) {
                if (m_stop.load()) return;
                continue;
            }
        }
        // Only this thread moves durable: the batch is (first, target].
        const uint64_t first = slot.durable.load();
        bool ok;
        {
            // Everything applied so far goes into this one commit.
            std::lock_guard<HandlerLock> handler(slot.lock);
            target = slot.handler->LastWrite();
            ok = slot.handler->Commit();
            if (!ok) {
                // Rolled back: settled before the handler lock goes, so a request handled from
                // now on (which cannot see these writes) does not wait for them or fail with them.
                std::lock_guard<std::mutex> lock(slot.commitLock);
                RecordFailure(slot, first, target);
            }
        }
        // The sync runs outside the handler lock: the next batch fills meanwhile.
        if (ok) {
            ok = slot.handler->Sync();
            std::lock_guard<std::mutex> lock(slot.commitLock);
            if (ok) {
                slot.durable.store(std::max(target, first));
                slot.applied = std::max(slot.applied, target);
            } else {
                RecordFailure(slot, first, target);
            }
        }
        uint64_t held = 0;
        if (!ok && m_failureLog.Allow(held))
            Log(LogLevel::kError, "server",
                "commit of %llu write(s) failed; their requests get no answer (%llu more failed commits)",
                static_cast<unsigned long long>(target - std::min(first, target)),
                static_cast<unsigned long long>(held));
        m_commits.fetch_add(1);
        WakeLoops();
    }
}

void GameServer::RecordFailure(HandlerSlot& slot, uint64_t first, uint64_t last) {
    if (last > first) {
        slot.failed.emplace_back(first, last);
        if (slot.failed.size() > 1024) {
            slot.forgotten = slot.failed.front().second;
            slot.failed.erase(slot.failed.begin());
        }
    }
    slot.durable.store(std::max(last, first));
    slot.applied = std::max(slot.applied, last);
}

void GameServer::WakeLoops() {
    for (auto& loop : m_loops) loop->Wake();
}

void GameServer::Adopt(int fd, const std::string& address, uint16_t port) {
    if (m_stop.load() || m_loops.empty()) {
        close(fd);
        return;
    }
    // Spread over the loops as the shared listener spreads accepts.
    const size_t i = m_nextAdopter.fetch_add(1) % m_loops.size();
    m_loops[i]->Adopt(fd, address, port);
}

void GameServer::RequestStop() {
    m_stop.store(true);
    for (auto& loop : m_loops) loop->Wake();
}

size_t GameServer::GetConnectionCount() const {
    return m_total.load();
}

bool GameServer::MakeRoomElsewhere() {
    // The table may run over by a little while another loop closes its oldest incomplete
    // connection; never by more than this.
    constexpr size_t kOverrun = 64;
    Loop* oldest = nullptr;
    for (auto& loop : m_loops) {
        if (loop->GetOldestReading() != INT64_MAX &&
            (!oldest || loop->GetOldestReading() < oldest->GetOldestReading()))
            oldest = loop.get();
    }
    if (!oldest || m_total.load() >= m_options.maxConnections + kOverrun) return false;
    oldest->RequestEviction();
    m_total.fetch_add(1);
    return true;
}

bool GameServer::ReserveSlot() {
    size_t n = m_total.load();
    while (n < m_options.maxConnections) {
        if (m_total.compare_exchange_weak(n, n + 1)) return true;
    }
    return false;
}

bool GameServer::AdmitAddress(const std::string& address) {
    std::lock_guard<std::mutex> lock(m_addressLock);
    size_t& n = m_perAddress[address];
    if (n >= m_options.maxConnectionsPerAddress) {
        if (n == 0) m_perAddress.erase(address);
        return false;
    }
    ++n;
    return true;
}

void GameServer::ReleaseAddress(const std::string& address) {
    std::lock_guard<std::mutex> lock(m_addressLock);
    auto it = m_perAddress.find(address);
    if (it == m_perAddress.end()) return;
    if (--it->second == 0) m_perAddress.erase(it);
}

Reply GameServer::HandleRequest(size_t slotIndex, const uint8_t* payload, size_t length, const char* peer,
                                Ticket& ticket) {
    HandlerSlot& slot = *m_slots.at(slotIndex);
    ticket = Ticket();
    Reply reply;
    {
        std::lock_guard<HandlerLock> lock(slot.lock);
        const uint64_t lost = slot.handler->LostWrites();
        if (!m_options.groupCommit) {
            reply = slot.handler->Handle(payload, length, peer);
            ticket.lost = slot.handler->LostWrites() != lost;
            return reply;
        }
        // Writes up to durable are settled (committed, or rolled back under this lock): the
        // request sees only the committed ones, so it never waits for or fails with them.
        ticket.settled = slot.durable.load();
        reply = slot.handler->Handle(payload, length, peer);
        ticket.write = slot.handler->LastWrite();
        ticket.lost = slot.handler->LostWrites() != lost;
    }
    // An answer waits for every write applied before it, its own and others' (it may show them).
    if (ticket.write > ticket.settled) {
        std::lock_guard<std::mutex> lock(slot.commitLock);
        if (ticket.write > slot.applied) {
            slot.applied = ticket.write;
            slot.commitWanted.notify_one();
        }
    }
    return reply;
}

bool GameServer::IsDurable(size_t slotIndex, const Ticket& ticket, bool& failed) const {
    const HandlerSlot& slot = *m_slots.at(slotIndex);
    failed = false;
    if (ticket.write <= ticket.settled) return true;
    if (ticket.write > slot.durable.load()) return false;
    std::lock_guard<std::mutex> lock(slot.commitLock);
    // Any failed commit of a write the request may have seen, its own included.
    if (ticket.settled < slot.forgotten) failed = true;
    for (const auto& range : slot.failed) {
        if (range.first < ticket.write && range.second > ticket.settled) failed = true;
    }
    return true;
}

}  // namespace server
