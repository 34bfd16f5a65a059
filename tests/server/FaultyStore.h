// A ServerStore kept in memory with real batch semantics (changes go into a working copy while
// commits are deferred; Commit makes them the committed state or throws them away) and scripted
// faults: the next commits or syncs fail, or wait at a gate the test opens. The test reads the
// committed state to tell stored from lost. Any thread (one lock around everything).
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "server/ServerStore.h"

namespace server_test {

// Keeps two whole copies of the state: the server's changes and reads work on m_working, and
// Commit copies it over m_committed or, when a scripted failure is due, copies m_committed back
// over it. While commits are deferred, Working marks a batch as open, and Commit has something to
// do only then. Commit and Sync pass AtGate first, so a test can stop them before they have any
// effect. The private helpers take no lock and rely on the public caller holding m_lock; that
// mutex is not recursive, so one public method must not call another.
class FaultyStore final : public server::ServerStore {
public:
    struct Player {
        std::string friendId, nickname;
        int avatarType = 0, bestScore = 0;
        int64_t order = 0;  // lower = reached its score earlier
    };
    struct State {
        std::map<server::AccountKey, Player> players;
        int64_t taps = 0;
    };

    // Faults, set by the test.
    void FailCommits(int n) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_failCommits = n;
    }
    void FailSyncs(int n) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_failSyncs = n;
    }
    // Every second commit fails, for load tests.
    void FailEveryOtherCommit(bool on) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_alternate = on;
    }
    // While held, Commit (hold = kCommit, under the server's handler lock) or Sync (kSync, outside
    // it) waits at the gate.
    enum Gate { kNone, kCommit, kSync };
    // Setting any other gate, kNone included, also frees a thread waiting at the previous one,
    // because AtGate waits only while m_hold equals its own gate.
    void Hold(Gate gate) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_hold = gate;
        m_changed.notify_all();
    }
    // True once a commit or sync waits at the gate (within timeoutMs).
    bool WaitHeld(int timeoutMs) {
        std::unique_lock<std::mutex> lock(m_lock);
        // The wait gives up m_lock while it sleeps, which lets the server's thread get in and
        // reach the gate.
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_waiting; });
    }
    State Committed() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_committed;
    }
    // Failed syncs are counted here too, since Commit and Sync raise the same m_failed.
    int GetFailedCommitCount() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_failed;
    }

    InsertResult InsertAccount(const server::AccountKey& account, const std::string& friendId, int,
                               int64_t) override {
        std::lock_guard<std::mutex> lock(m_lock);
        State& s = Working();
        if (s.players.count(account)) return InsertResult::kAccountTaken;
        for (const auto& p : s.players)
            if (p.second.friendId == friendId) return InsertResult::kFriendIdTaken;
        // Indexing creates the player, so it comes after both checks: a refused insert leaves no
        // entry behind. The new player has a best score of 0 and stays out of the ranking until
        // SubmitScore raises it.
        s.players[account].friendId = friendId;
        ++m_lastWrite;
        return InsertResult::kOk;
    }
    bool SetAvatar(const server::AccountKey& account, const std::string& nickname, int avatarType) override {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = Working().players.find(account);
        // The second Working call returns the same m_working and leaves its map alone, so the
        // iterator stays valid.
        if (it == Working().players.end()) return false;
        it->second.nickname = nickname;
        it->second.avatarType = avatarType;
        ++m_lastWrite;
        return true;
    }
    bool SubmitScore(const server::AccountKey& account, int score) override {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = Working().players.find(account);
        if (it == Working().players.end()) return false;
        // An equal score changes nothing, so a player who repeats 50 keeps the earlier order and
        // stays ahead of one who reached 50 later. A score that is not higher still returns true,
        // but m_lastWrite does not move.
        if (score > it->second.bestScore) {
            it->second.bestScore = score;
            it->second.order = ++m_order;
            ++m_lastWrite;
        }
        return true;
    }
    std::vector<server::PlayerRecord> TopPlayers(int count) override {
        std::lock_guard<std::mutex> lock(m_lock);
        // Ranked reads m_working directly, so the list includes uncommitted changes and asking for
        // it opens no batch.
        std::vector<server::PlayerRecord> all = Ranked();
        if (all.size() > size_t(count)) all.resize(size_t(count));
        return all;
    }
    server::Neighbourhood PlayersAround(const server::AccountKey& account, int betterCount,
                                        int worseCount) override {
        std::lock_guard<std::mutex> lock(m_lock);
        server::Neighbourhood n;
        auto it = Working().players.find(account);
        // An unknown account and a player without a score both get the default Neighbourhood.
        if (it == Working().players.end() || it->second.bestScore <= 0) return n;
        std::vector<server::PlayerRecord> all = Ranked();
        for (size_t i = 0; i < all.size(); ++i) {
            // The ranked records carry no account key, so the player's own row is found by friend
            // ID, which InsertAccount keeps unique.
            if (all[i].friendId != it->second.friendId) continue;
            n.self = all[i];
            // Walks outward from the player, nearest first: at index 3 with betterCount 2 it adds
            // rows 2 and 1. Reading k - 1 while k > 0 keeps the unsigned index from wrapping at
            // the top row.
            for (size_t k = i; k > 0 && n.better.size() < size_t(betterCount); --k)
                n.better.push_back(all[k - 1]);
            for (size_t k = i + 1; k < all.size() && n.worse.size() < size_t(worseCount); ++k)
                n.worse.push_back(all[k]);
        }
        return n;
    }
    std::optional<server::PlayerRecord> FindByFriendId(const std::string& friendId) override {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const auto& p : Working().players)
            if (p.second.friendId == friendId) return Record(p.second);
        return std::nullopt;
    }
    void NearestByScore(int, const std::string&, int, std::vector<server::PlayerRecord>&,
                        std::vector<server::PlayerRecord>&) override {}
    bool LogIconTap(int64_t, int, int, int) override {
        std::lock_guard<std::mutex> lock(m_lock);
        ++Working().taps;
        ++m_lastWrite;
        return true;
    }
    int64_t GetIconTapCount() override {
        std::lock_guard<std::mutex> lock(m_lock);
        return Working().taps;
    }
    bool SeedPlayers(const std::vector<server::SeedPlayer>&) override { return false; }

    void SetDeferredCommit(bool deferred) override {
        std::lock_guard<std::mutex> lock(m_lock);
        // Leaving deferred mode commits an open batch here directly, without passing the gate or
        // using up a scripted failure.
        if (!deferred && m_open) {
            m_committed = m_working;
            m_open = false;
        }
        m_deferred = deferred;
    }
    uint64_t GetLastWrite() const override {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lastWrite;
    }
    bool Commit() override {
        std::unique_lock<std::mutex> lock(m_lock);
        // The lock is released during the wait, so changes made and faults set meanwhile still
        // apply to this commit.
        AtGate(lock, kCommit);
        // With no open batch the commit succeeds and uses up no failure. In deferred mode a read
        // through Working, such as FindByFriendId, opens a batch as well.
        if (!m_open) return true;
        m_open = false;
        // The counted failures go first, and short-circuiting leaves m_commits alone while they
        // last. With only m_alternate set, the first counted commit succeeds, the second fails,
        // the third succeeds.
        if (m_failCommits > 0 || (m_alternate && (++m_commits % 2) == 0)) {
            if (m_failCommits > 0) --m_failCommits;
            ++m_failed;
            // Only the state goes back; m_lastWrite and m_order keep their values, so write
            // numbers never repeat.
            m_working = m_committed;  // the batch is lost
            return false;
        }
        m_committed = m_working;
        return true;
    }
    bool Sync() override {
        std::unique_lock<std::mutex> lock(m_lock);
        AtGate(lock, kSync);
        // A failed sync leaves both copies of the state as they were.
        if (m_failSyncs > 0) {
            --m_failSyncs;
            ++m_failed;
            return false;
        }
        return true;
    }

private:
    State& Working() {
        if (!m_deferred) {
            // Outside group commit every change is committed at once.
            m_committed = m_working;
            return m_working;
        }
        m_open = true;
        return m_working;
    }
    void AtGate(std::unique_lock<std::mutex>& lock, Gate gate) {
        if (m_hold != gate) return;
        m_waiting = true;
        m_changed.notify_all();
        // The predicate is checked again after each wake-up, so the notification sent just above
        // for WaitHeld does not open the gate.
        m_changed.wait(lock, [&] { return m_hold != gate; });
        m_waiting = false;
    }
    // Rank is not filled in here; Ranked sets it afterwards, as it depends on the other players.
    server::PlayerRecord Record(const Player& p) const {
        server::PlayerRecord r;
        r.friendId = p.friendId;
        r.nickname = p.nickname;
        r.avatarType = p.avatarType;
        r.bestScore = p.bestScore;
        return r;
    }
    // Players with a score, best first, ties by who reached the score first; dense ranks.
    std::vector<server::PlayerRecord> Ranked() {
        std::vector<const Player*> list;
        for (const auto& p : m_working.players)
            if (p.second.bestScore > 0) list.push_back(&p.second);
        std::sort(list.begin(), list.end(), [](const Player* a, const Player* b) {
            // Each raised score takes a new m_order, so no two listed players compare equal and
            // the result does not depend on the sort being stable.
            return a->bestScore != b->bestScore ? a->bestScore > b->bestScore : a->order < b->order;
        });
        std::vector<server::PlayerRecord> out;
        int rank = 0, last = -1;
        for (const Player* p : list) {
            // Scores 50, 50, 30 get ranks 1, 1, 2. Listed scores are above 0, so the starting
            // value -1 makes the first row rank 1.
            if (p->bestScore != last) ++rank;
            last = p->bestScore;
            out.push_back(Record(*p));
            out.back().rank = rank;
        }
        return out;
    }

    // Mutable so that the const GetLastWrite can lock it.
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    State m_committed, m_working;
    bool m_deferred = false, m_open = false, m_alternate = false, m_waiting = false;
    Gate m_hold = kNone;
    int m_failCommits = 0, m_failSyncs = 0, m_failed = 0;
    uint64_t m_commits = 0, m_lastWrite = 0;
    int64_t m_order = 0;
};

}  // namespace server_test
