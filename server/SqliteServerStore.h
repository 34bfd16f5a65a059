// SqliteServerStore: the default ServerStore, one SQLite file in WAL mode with full sync, so
// every change is on disk before the server answers. All SQL goes through statements prepared
// once at open. World ranks come from a RankIndex, and the ranking's top rows and a player's
// neighbours from RankedPlayers (about 220 bytes a ranked player), both built from the file at
// open and kept in step with every change, which assumes this process is the only writer of the
// file. One thread at a time (Sync excepted).
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "server/RankIndex.h"
#include "server/RankedPlayers.h"
#include "server/ServerStore.h"

struct sqlite3;
struct sqlite3_stmt;

namespace server {

class SqliteServerStore final : public ServerStore {
public:
    // Opens or creates the database file; null (and a reason in error) when it cannot be used.
    static std::unique_ptr<SqliteServerStore> Open(const std::string& path, std::string& error);
    ~SqliteServerStore() override;

    InsertResult InsertAccount(const AccountKey& account, const std::string& friendId, int osType,
                               int64_t createdAt) override;
    bool SetAvatar(const AccountKey& account, const std::string& nickname, int avatarType) override;
    bool SubmitScore(const AccountKey& account, int score) override;
    std::vector<PlayerRecord> TopPlayers(int count) override;
    Neighbourhood PlayersAround(const AccountKey& account, int betterCount, int worseCount) override;
    std::optional<PlayerRecord> FindByFriendId(const std::string& friendId) override;
    void NearestByScore(int score, const std::string& excludedFriendId, int count,
                        std::vector<PlayerRecord>& atOrAbove, std::vector<PlayerRecord>& below) override;
    bool LogIconTap(int64_t tappedAt, int screenType, int appNo, int osType) override;
    int64_t GetIconTapCount() override;
    bool SeedPlayers(const std::vector<SeedPlayer>& players) override;
    void SetDeferredCommit(bool deferred) override;
    uint64_t GetLastWrite() const override { return m_lastWrite; }
    uint64_t GetLostWrites() const override { return m_lostWrites; }
    bool Commit() override;
    bool Sync() override;

    // The journal mode SQLite reports for the open file ("wal" once opened).
    std::string GetJournalMode();

    // One prepared statement; reset after every use.
    class Statement;

private:
    SqliteServerStore() = default;
    bool Init(const std::string& path, std::string& error);
    bool Exec(const char* sql);
    bool LoadRanks();
    // Opens the group transaction when commits are deferred; false when it cannot be opened.
    bool BeforeWrite();
    void AfterWrite() { ++m_lastWrite; }
    // A write failed in the store (full disk, I/O error): counted and logged at a bounded rate;
    // while commits are deferred the open batch is rolled back, and the next Commit reports it
    // when writes had been applied in it (until then writes are refused).
    void WriteFailed(const char* what);
    // Rolls back the open batch and rebuilds what memory kept of it.
    void RollBackBatch();
    void GiveBackLogSpace();
    // Full disk: writes are refused without touching the file (so no batch of them fails, and
    // reads, which wait for the writes applied before them, go on) until the file system shows
    // room again, looked at every kSpaceCheckMs.
    void EnterDiskFull();
    bool IsDiskStillFull();
    // Counts a write that is not made and logs why (at a bounded rate); false.
    bool RefuseWrite(const char* why);
    // A sync SQLite made itself failed (commits that sync on their own): as for a failed Sync.
    void NoteSyncFailure();
    PlayerRecord ReadPlayer(Statement& st);
    // Follows a score raise of the player (row id) in memory.
    void Ranked(const AccountKey& account, int64_t id, int score, int64_t order);
    PlayerRecord RecordOf(const RankedPlayers::Player& p) const;
    void ReadPlayers(Statement& st, std::vector<PlayerRecord>& out);
    // Every prepared statement with its SQL: the one list Init prepares and the destructor
    // finalises.
    struct StatementSpec;
    static const StatementSpec kStatements[];

    sqlite3* m_db = nullptr;
    std::unique_ptr<Statement> m_insertAccount, m_friendIdExists, m_setAvatar, m_scoreOf, m_raiseScore,
        m_rankRow, m_byFriendId, m_nearAbove, m_nearBelow, m_insertTap, m_tapCount, m_seed, m_begin, m_commit,
        m_rollback, m_journalMode;
    RankIndex m_ranks;
    // The ranking itself, for the top rows and the neighbours of a player.
    RankedPlayers m_ranked;
    // Every ranking starts with the same top rows; kept until a score, a nickname or an avatar
    // changes.
    std::vector<PlayerRecord> m_topCache;
    int m_topCacheCount = -1;
    // Ties are ordered by who reached the score first: each raise takes a lower order value.
    int64_t m_nextOrder = -1;
    bool m_deferred = false;
    std::string m_path;
    // The write-ahead log, for Sync: while commits are deferred they do not sync (synchronous =
    // NORMAL) and Sync flushes the log instead, outside the server's handler lock.
    int m_walFd = -1;
    bool m_inTransaction = false;
    bool m_batchFailed = false;  // the open batch was lost: writes are refused until the next Commit
    uint64_t m_lastWrite = 0;
    uint64_t m_lastCommitted = 0;  // m_lastWrite at the last Commit
    uint64_t m_lostWrites = 0;
    bool m_diskFull = false;
    int64_t m_nextSpaceCheckMs = 0;
    // A sync failed: what the file holds is in doubt, so every write from then on is refused
    // (and every later Sync fails) until the server is restarted. Set by Sync, which runs
    // outside the handler lock.
    std::atomic<bool> m_syncFailed{false};
};

}  // namespace server
