/*
 * Sets up the event loops and handler slots of the server, runs their threads and keeps the limits
 * the loops share. Bind must succeed before Run, which does nothing without loops. A loop passes
 * each whole request through HandleRequest to its slot; a committer thread later reports through
 * OnCommitted, which wakes the loops so they ask IsDurable again. The connection total is an
 * atomic, the per-address counts sit under a mutex.
 */
#include "server/GameServer.h"

#include <unistd.h>

#include <thread>

#include "server/GameServerLoop.h"
#include "server/ServerLog.h"

namespace server {

GameServer::GameServer(RequestHandler& handler, ServerOptions options)
    : GameServer(std::vector<RequestHandler*>{&handler}, std::move(options)) {}

GameServer::GameServer(std::vector<RequestHandler*> handlers, ServerOptions options)
    : m_options(std::move(options)) {
    for (RequestHandler* h : handlers) m_slots.push_back(std::make_unique<HandlerSlot>(*h));
    // Every connection is greeted with handler 0's greeting, whichever slot serves it; at() throws
    // when no handler was given.
    m_greeting = m_slots.at(0)->GetHandler().Greeting();
}

GameServer::~GameServer() {
    // Loops go first: their destructors close connections, which still updates this object's
    // totals and address counts.
    m_loops.clear();
    m_listener.Close();
    if (m_options.groupCommit) {
        for (auto& slot : m_slots) slot->FinishGroupCommit();
    }
}

bool GameServer::Bind(std::string& error) {
    if (!m_listener.Open(m_options.address, m_options.port, error)) return false;
    m_port = m_listener.GetPort();
    const int loops = std::max(1, m_options.loops);
    for (int i = 0; i < loops; ++i) {
        // With 4 loops and 2 handlers the slots are 0, 1, 0, 1.
        auto loop = std::make_unique<Loop>(*this, size_t(i) % m_slots.size());
        if (!loop->Attach(m_listener, error)) {
            m_loops.clear();
            m_listener.Close();
            return false;
        }
        m_loops.push_back(std::move(loop));
    }
    if (m_options.groupCommit) {
        for (auto& slot : m_slots) slot->StartGroupCommit();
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
        for (auto& slot : m_slots) {
            committers.emplace_back([this, s = slot.get()] {
                s->CommitLoop(m_stop, [this](bool ok, uint64_t writes) { OnCommitted(ok, writes); });
            });
        }
    }
    m_loops[0]->Run();
    // All loops have ended before a committer is woken to finish, so no request can add a write
    // behind its last commit.
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < committers.size(); ++i) {
        m_slots[i]->WakeCommitter();
        committers[i].join();
    }
}

void GameServer::OnCommitted(bool ok, uint64_t writes) {
    uint64_t held = 0;
    if (!ok && m_failureLog.Allow(held))
        Log(LogLevel::kError, "server",
            "commit of %llu write(s) failed; their requests get no answer (%llu more failed commits)",
            static_cast<unsigned long long>(writes), static_cast<unsigned long long>(held));
    // Failed commits count too, and wake the loops as well, since the connections waiting on them
    // must be closed.
    m_commits.fetch_add(1);
    WakeLoops();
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
    // Set before the wake-ups: a loop woken earlier could find the flag clear and go back to
    // waiting.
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
        // INT64_MAX marks a loop with no incomplete request; otherwise the smaller time is the
        // older connection.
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
        // A failed exchange reloads n, so the limit is checked again: of two loops racing at 4095
        // of 4096, one gets the place and the other sees 4096.
        if (m_total.compare_exchange_weak(n, n + 1)) return true;
    }
    return false;
}

bool GameServer::AdmitAddress(const std::string& address) {
    std::lock_guard<std::mutex> lock(m_addressLock);
    size_t& n = m_perAddress[address];
    if (n >= m_options.maxConnectionsPerAddress) {
        // Reached only with a cap of 0, where the lookup has just created the entry.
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
    // Dropping the entry at zero keeps the map to addresses that still hold connections.
    if (--it->second == 0) m_perAddress.erase(it);
}

Reply GameServer::HandleRequest(size_t slot, const uint8_t* payload, size_t length, const char* peer,
                                Ticket& ticket) {
    return m_slots.at(slot)->Handle(payload, length, peer, m_options.groupCommit, ticket);
}

bool GameServer::IsDurable(size_t slot, const Ticket& ticket, bool& failed) const {
    return m_slots.at(slot)->IsDurable(ticket, failed);
}

}  // namespace server
