#include "server/HandlerSlot.h"

#include <algorithm>
#include <chrono>

namespace server {

void HandlerSlot::StartGroupCommit() {
    std::lock_guard<HandlerLock> lock(m_lock);
    m_handler->DeferCommits(true);
}

void HandlerSlot::FinishGroupCommit() {
    std::lock_guard<HandlerLock> lock(m_lock);
    m_handler->Commit();
    m_handler->Sync();
    m_handler->DeferCommits(false);
}

Reply HandlerSlot::Handle(const uint8_t* payload, size_t length, const char* peer, bool groupCommit,
                          WriteTicket& ticket) {
    ticket = WriteTicket();
    Reply reply;
    {
        std::lock_guard<HandlerLock> lock(m_lock);
        const uint64_t lost = m_handler->LostWrites();
        if (!groupCommit) {
            reply = m_handler->Handle(payload, length, peer);
            ticket.lost = m_handler->LostWrites() != lost;
            return reply;
        }
        // Writes up to durable are settled (committed, or rolled back under this lock): the
        // request sees only the committed ones, so it never waits for or fails with them.
        ticket.settled = m_durable.load();
        reply = m_handler->Handle(payload, length, peer);
        ticket.write = m_handler->LastWrite();
        ticket.lost = m_handler->LostWrites() != lost;
    }
    // An answer waits for every write applied before it, its own and others' (it may show them).
    if (ticket.write > ticket.settled) {
        std::lock_guard<std::mutex> lock(m_commitLock);
        if (ticket.write > m_applied) {
            m_applied = ticket.write;
            m_commitWanted.notify_one();
        }
    }
    return reply;
}

bool HandlerSlot::IsDurable(const WriteTicket& ticket, bool& failed) const {
    failed = false;
    if (ticket.write <= ticket.settled) return true;
    if (ticket.write > m_durable.load()) return false;
    std::lock_guard<std::mutex> lock(m_commitLock);
    // Any failed commit of a write the request may have seen, its own included.
    if (ticket.settled < m_forgotten) failed = true;
    for (const auto& range : m_failed) {
        if (range.first < ticket.write && range.second > ticket.settled) failed = true;
    }
    return true;
}

void HandlerSlot::CommitLoop(const std::atomic<bool>& stop,
                             const std::function<void(bool ok, uint64_t writes)>& committed) {
    for (;;) {
        uint64_t target;
        {
            std::unique_lock<std::mutex> lock(m_commitLock);
            // The stop flag is set without this lock (signal handlers cannot take it): look
            // again now and then.
            m_commitWanted.wait_for(lock, std::chrono::milliseconds(100),
                                    [&] { return m_applied > m_durable.load() || stop.load(); });
            if (m_applied <= m_durable.load()) {
                if (stop.load()) return;
                continue;
            }
        }
        // Only this thread moves durable: the batch is (first, target].
        const uint64_t first = m_durable.load();
        bool ok;
        {
            // Everything applied so far goes into this one commit.
            std::lock_guard<HandlerLock> handler(m_lock);
            target = m_handler->LastWrite();
            ok = m_handler->Commit();
            if (!ok) {
                // Rolled back: settled before the handler lock goes, so a request handled from
                // now on (which cannot see these writes) does not wait for them or fail with them.
                std::lock_guard<std::mutex> lock(m_commitLock);
                RecordFailure(first, target);
            }
        }
        // The sync runs outside the handler lock: the next batch fills meanwhile.
        if (ok) {
            ok = m_handler->Sync();
            std::lock_guard<std::mutex> lock(m_commitLock);
            if (ok) {
                m_durable.store(std::max(target, first));
                m_applied = std::max(m_applied, target);
            } else {
                RecordFailure(first, target);
            }
        }
        committed(ok, target - std::min(first, target));
    }
}

void HandlerSlot::RecordFailure(uint64_t first, uint64_t last) {
    if (last > first) {
        m_failed.emplace_back(first, last);
        if (m_failed.size() > 1024) {
            m_forgotten = m_failed.front().second;
            m_failed.erase(m_failed.begin());
        }
    }
    m_durable.store(std::max(last, first));
    m_applied = std::max(m_applied, last);
}

}  // namespace server
