#include "server/GameServerLoop.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "server/PlayerIds.h"
#include "server/ServerLog.h"
#include "server/TcpListener.h"

namespace server {

namespace {

constexpr int kMaxEvents = 256;
constexpr size_t kReadChunk = 4096;
constexpr int kReadsPerEvent = 16;  // then yield to other connections
// Connections one loop takes per wake-up; the listener stays readable for the other loops, so
// a busy moment is spread over all of them instead of piling onto the first one awake.
constexpr int kAcceptsPerWake = 2;

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

GameServer::Loop::Loop(GameServer& owner, size_t slot) : m_owner(owner), m_slot(slot) {
    uint32_t seed = 0;
    if (!FillRandom(&seed, sizeof seed)) seed = uint32_t(Clock::now().time_since_epoch().count());
    m_random.seed(seed);
}

GameServer::Loop::~Loop() {
    CloseAll();
    CloseAdopted();
    CloseFd(m_epollFd);
    CloseFd(m_wakeFd);
    CloseFd(m_reserveFd);
}

void GameServer::Loop::Wake() {
    if (m_wakeFd >= 0) {
        uint64_t one = 1;
        ssize_t ignored = write(m_wakeFd, &one, sizeof one);
        (void)ignored;
    }
}

void GameServer::Loop::Adopt(int fd, const std::string& address, uint16_t port) {
    {
        std::lock_guard<std::mutex> lock(m_adoptLock);
        m_adopted.push_back(Adopted{fd, address, port});
    }
    Wake();
}

void GameServer::Loop::RequestEviction() {
    m_evictionsWanted.fetch_add(1);
    Wake();
}

void GameServer::Loop::CloseAdopted() {
    std::lock_guard<std::mutex> lock(m_adoptLock);
    for (Adopted& a : m_adopted) close(a.fd);
    m_adopted.clear();
}

void GameServer::Loop::Watch(Connection& c) {
    epoll_event ev{};
    ev.events = (c.peerDone ? 0u : uint32_t(EPOLLIN)) | (c.watchingWrite ? uint32_t(EPOLLOUT) : 0u);
    ev.data.fd = c.fd;
    epoll_ctl(m_epollFd, EPOLL_CTL_MOD, c.fd, &ev);
}

void GameServer::Loop::CloseAll() {
    while (!m_connections.empty()) {
        const Connection& c = *m_connections.begin()->second;
        // Stopping before its commit: a request without an answer must not see the orderly close.
        if (c.state == Connection::kDurable && c.silent)
            Abort(c.fd);
        else
            Close(c.fd);
    }
}

void GameServer::Loop::PublishOldest() {
    m_oldestReading.store(
        m_readingOrder.empty()
            ? INT64_MAX
            : int64_t(m_connections.at(m_readingOrder.front())->since.time_since_epoch().count()));
}

bool GameServer::Loop::Attach(const TcpListener& listener, std::string& error) {
    m_listener = &listener;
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
    ev.data.fd = m_listener->GetFd();
    epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_listener->GetFd(), &ev);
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
            if (fd == m_listener->GetFd()) {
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
        int fd = -1;
        std::string address;
        uint16_t port = 0;
        const TcpListener::AcceptStatus status = m_listener->Accept(m_reserveFd, fd, address, port);
        if (status == TcpListener::kRetry) continue;
        if (status == TcpListener::kEmpty) return;
        ++accepted;
        Admit(fd, std::move(address), port, true);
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

}  // namespace server
