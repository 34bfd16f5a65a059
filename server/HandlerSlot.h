// HandlerSlot: one request handler of a GameServer with its lock and its group-commit state. The
// loops that share the handler run their requests through Handle (taking turns under the lock);
// the slot's committer thread (CommitLoop) makes every write applied since its last commit
// durable in one transaction, and IsDurable tells a loop when an answer's writes are settled. The
// GameServer owns its slots; the handler is the caller's. Any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "server/HandlerLock.h"
#include "server/RequestHandler.h"

namespace server {

// What an answer waits for: the writes of its handler in (settled, write] were applied but not
// yet settled (committed or rolled back) when the request ran, so it may have seen them.
struct WriteTicket {
    uint64_t write = 0;
    uint64_t settled = 0;
    bool lost = false;  // a write of the request itself failed: never answered as stored
};

class HandlerSlot {
public:
    explicit HandlerSlot(RequestHandler& handler) : m_handler(&handler) {}
    HandlerSlot(const HandlerSlot&) = delete;
    HandlerSlot& operator=(const HandlerSlot&) = delete;

    RequestHandler& GetHandler() const { return *m_handler; }
    // The handler defers its commits to the committer from now on.
    void StartGroupCommit();
    // A last commit and sync of what is applied; the handler commits on its own again.
    void FinishGroupCommit();

    // Runs one request under the handler lock; ticket tells what its answer waits for. Without
    // group commit the handler commits each write itself and the ticket waits for nothing.
    Reply Handle(const uint8_t* payload, size_t length, const char* peer, bool groupCommit,
                 WriteTicket& ticket);
    // Whether every commit the ticket waits for is done; failed is set when one of them failed
    // (the answer must then not go out).
    bool IsDurable(const WriteTicket& ticket, bool& failed) const;

    // The committer: commits until stop is set and nothing is left to commit; after each commit,
    // committed(ok, writes) with the number of writes it covered.
    void CommitLoop(const std::atomic<bool>& stop,
                    const std::function<void(bool ok, uint64_t writes)>& committed);
    // Has the committer look at the stop flag now.
    void WakeCommitter() { m_commitWanted.notify_all(); }

private:
    // Under m_commitLock.
    void RecordFailure(uint64_t first, uint64_t last);

    // applied is the latest write handled, durable the latest covered by a finished commit
    // (successful or not); failed commits leave their ranges in failed, and forgotten is the end
    // of the newest range dropped from there (a request that might have seen it counts as failed).
    RequestHandler* m_handler;
    HandlerLock m_lock;
    mutable std::mutex m_commitLock;
    std::condition_variable m_commitWanted;
    uint64_t m_applied = 0;
    std::atomic<uint64_t> m_durable{0};
    std::vector<std::pair<uint64_t, uint64_t>> m_failed;  // (first, last], newest last
    uint64_t m_forgotten = 0;
};

}  // namespace server
