#include "server/SqliteServerStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "server/ServerLog.h"

namespace server {

namespace {

// Runs at each start inside one transaction, so each entry must also work on a database that
// already has it: creation is skipped when the object exists, and the drops accept a missing
// index.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS players ("
    " id INTEGER PRIMARY KEY,"
    " account_hash BLOB NOT NULL UNIQUE,"  // SHA-256 of the account ID, never the ID itself
    " friend_id TEXT NOT NULL UNIQUE,"
    " nickname TEXT NOT NULL DEFAULT '',"
    " avatar_type INTEGER NOT NULL DEFAULT 0,"
    " best_score INTEGER NOT NULL DEFAULT 0,"
    " score_order INTEGER NOT NULL DEFAULT 0,"  // higher = reached the score earlier
    " os_type INTEGER NOT NULL DEFAULT 0,"
    " created_at INTEGER NOT NULL DEFAULT 0)",
    // A full index: the planner takes the player's own score as the bound of a range scan only
    // when no partial-index condition competes with it.
    "DROP INDEX IF EXISTS players_ranking",
    // Covering the columns a ranking row shows, so the neighbours of a player come from the
    // index pages alone.
    "DROP INDEX IF EXISTS players_by_score",
    "CREATE INDEX IF NOT EXISTS players_by_rank ON players(best_score, score_order, friend_id, nickname, "
    "avatar_type)",
    "CREATE TABLE IF NOT EXISTS icon_taps ("
    " id INTEGER PRIMARY KEY,"
    " tapped_at INTEGER NOT NULL,"
    " screen_type INTEGER NOT NULL,"
    " app_no INTEGER NOT NULL,"
    " os_type INTEGER NOT NULL)",
    "PRAGMA user_version = 1",
};

// ReadPlayer reads these by position, 0 to 3, so their order must not change alone; m_self adds
// score_order behind them as column 4.
constexpr const char* kPlayerColumns = "friend_id, nickname, avatar_type, best_score";

// Write failures repeat at the rate of requests while a disk stays full: one line a second.
LogLimiter g_writeLog, g_commitLog, g_fullLog;

// Free space that ends the refusal of writes after a full disk: a few checkpoints' worth.
constexpr uint64_t kRoomToWrite = 1u << 20;
constexpr int64_t kSpaceCheckMs = 100;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

class SqliteServerStore::Statement {
public:
    Statement(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &m_st, nullptr) != SQLITE_OK) {
            Log(LogLevel::kError, "store", "cannot prepare statement: %s", sqlite3_errmsg(db));
            m_st = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(m_st); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool IsValid() const { return m_st != nullptr; }
    Statement& Bind(int i, int64_t v) {
        sqlite3_bind_int64(m_st, i, v);
        return *this;
    }
    Statement& Bind(int i, const std::string& v) {
        sqlite3_bind_text(m_st, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Bind(int i, const AccountKey& v) {
        sqlite3_bind_blob(m_st, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return sqlite3_step(m_st); }
    // Runs a statement that returns no rows and resets it.
    bool Run() {
        int rc = Step();
        Reset();
        return rc == SQLITE_DONE;
    }
    void Reset() {
        sqlite3_reset(m_st);
        sqlite3_clear_bindings(m_st);
    }
    int64_t Int(int col) { return sqlite3_column_int64(m_st, col); }
    // False (out untouched) when the column is not a blob of exactly out's size.
    bool Blob(int col, AccountKey& out) {
        if (sqlite3_column_type(m_st, col) != SQLITE_BLOB ||
            sqlite3_column_bytes(m_st, col) != int(out.size()))
            return false;
        std::memcpy(out.data(), sqlite3_column_blob(m_st, col), out.size());
        return true;
    }
    std::string Text(int col) {
        const unsigned char* p = sqlite3_column_text(m_st, col);
        return p ? std::string(reinterpret_cast<const char*>(p), size_t(sqlite3_column_bytes(m_st, col)))
                 : std::string();
    }

private:
    sqlite3_stmt* m_st = nullptr;
};

// Plain texts and member pointers only: the table needs no construction or destruction, so a
// store may be closed at any time, even by another static's destructor at exit.
struct SqliteServerStore::StatementSpec {
    std::unique_ptr<Statement> SqliteServerStore::*member;
    const char* sql;
};

#define DH_PLAYER_COLUMNS "friend_id, nickname, avatar_type, best_score"

const SqliteServerStore::StatementSpec SqliteServerStore::kStatements[] = {
    {&SqliteServerStore::m_insertAccount,
     "INSERT INTO players(account_hash, friend_id, os_type, created_at) VALUES(?1, ?2, ?3, ?4)"},
    {&SqliteServerStore::m_friendIdExists, "SELECT 1 FROM players WHERE friend_id = ?1"},
    {&SqliteServerStore::m_setAvatar,
     "UPDATE players SET nickname = ?1, avatar_type = ?2 WHERE account_hash = ?3"},
    {&SqliteServerStore::m_scoreOf, "SELECT id, best_score FROM players WHERE account_hash = ?1"},
    {&SqliteServerStore::m_raiseScore,
     "UPDATE players SET best_score = ?1, score_order = ?2 WHERE id = ?3 AND best_score < ?1"},
    // The ranking rows of a player who gets a first score.
    {&SqliteServerStore::m_rankRow, "SELECT friend_id, nickname, avatar_type FROM players WHERE id = ?1"},
    {&SqliteServerStore::m_byFriendId, "SELECT " DH_PLAYER_COLUMNS " FROM players WHERE friend_id = ?1"},
    {&SqliteServerStore::m_nearAbove,
     "SELECT " DH_PLAYER_COLUMNS " FROM players WHERE best_score >= ?1"
     " AND friend_id <> ?2 ORDER BY best_score ASC, score_order ASC LIMIT ?3"},
    {&SqliteServerStore::m_nearBelow,
     "SELECT " DH_PLAYER_COLUMNS " FROM players WHERE best_score > 0 AND best_score < ?1"
     " AND friend_id <> ?2 ORDER BY best_score DESC, score_order DESC LIMIT ?3"},
    {&SqliteServerStore::m_insertTap,
     "INSERT INTO icon_taps(tapped_at, screen_type, app_no, os_type) VALUES(?1, ?2, ?3, ?4)"},
    {&SqliteServerStore::m_tapCount, "SELECT COUNT(*) FROM icon_taps"},
    {&SqliteServerStore::m_seed,
     "INSERT INTO players(account_hash, friend_id, nickname, avatar_type, best_score, score_order)"
     " VALUES(?1, ?2, ?3, ?4, ?5, ?6)"},
    {&SqliteServerStore::m_begin, "BEGIN IMMEDIATE"},
    {&SqliteServerStore::m_commit, "COMMIT"},
    {&SqliteServerStore::m_rollback, "ROLLBACK"},
    {&SqliteServerStore::m_journalMode, "PRAGMA journal_mode"},
};

#undef DH_PLAYER_COLUMNS

std::unique_ptr<SqliteServerStore> SqliteServerStore::Open(const std::string& path, std::string& error) {
    std::unique_ptr<SqliteServerStore> store(new SqliteServerStore());
    if (!store->Init(path, error)) return nullptr;
    return store;
}

SqliteServerStore::~SqliteServerStore() {
    if (m_db) {
        Commit();
        Sync();
    }
    // Statements must be finalised before the connection closes.
    for (const StatementSpec& spec : kStatements) (this->*spec.member).reset();
    if (m_db) sqlite3_close(m_db);
    if (m_walFd >= 0) close(m_walFd);
}

bool SqliteServerStore::Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        Log(LogLevel::kError, "store", "%s", message ? message : "sqlite3_exec failed");
        sqlite3_free(message);
        return false;
    }
    return true;
}

bool SqliteServerStore::Init(const std::string& path, std::string& error) {
    m_path = path;
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        error = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        return false;
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, 5000);
    // Pragmas and schema are fixed texts; nothing from outside reaches them.
    // Exclusive locking before WAL: this process is the file's only user (the rank index relies
    // on it, and a second server on the same file is refused), and the write-ahead log then
    // needs no shared-memory file or lock calls per read. The page cache stays at 16 MB: the
    // end of every transaction walks SQLite's page-cache hash table, so a larger cache slows
    // each commit (at 64 MB that walk took some 6 % of the server's time creating accounts),
    // and the ranking's reads come from memory anyway.
    if (!Exec("PRAGMA locking_mode = EXCLUSIVE") || !Exec("PRAGMA journal_mode = WAL") ||
        !Exec("PRAGMA synchronous = FULL") || !Exec("PRAGMA cache_size = -16384")) {
        error = sqlite3_errmsg(m_db);
        return false;
    }
    if (!Exec("BEGIN IMMEDIATE")) {
        error = sqlite3_errmsg(m_db);
        return false;
    }
    for (const char* sql : kSchema) {
        if (!Exec(sql)) {
            error = sqlite3_errmsg(m_db);
            Exec("ROLLBACK");
            return false;
        }
    }
    if (!Exec("COMMIT")) {
        error = sqlite3_errmsg(m_db);
        return false;
    }

    for (const StatementSpec& spec : kStatements) {
        std::unique_ptr<Statement>& st = this->*spec.member;
        st = std::make_unique<Statement>(m_db, spec.sql);
        if (!st->IsValid()) {
            error = sqlite3_errmsg(m_db);
            return false;
        }
    }
    if (!LoadRanks()) {
        error = sqlite3_errmsg(m_db);
        return false;
    }
    return true;
}

bool SqliteServerStore::LoadRanks() {
    m_ranks.Clear();
    m_ranked.Clear();
    Statement rows(m_db, std::string("SELECT account_hash, ") + kPlayerColumns +
                             ", score_order FROM players WHERE best_score > 0");
    Statement order(m_db, "SELECT MIN(score_order) FROM players");
    if (!rows.IsValid() || !order.IsValid()) return false;
    std::vector<std::pair<AccountKey, RankedPlayers::Player>> ranked;
    int rc;
    while ((rc = rows.Step()) == SQLITE_ROW) {
        m_ranks.Add(int(rows.Int(4)));
        AccountKey account{};
        if (!rows.Blob(0, account)) continue;  // never written by this store: no one can ask for it
        RankedPlayers::Player p;
        p.friendId = rows.Text(1);
        p.nickname = rows.Text(2);
        p.avatarType = int(rows.Int(3));
        p.score = int(rows.Int(4));
        p.order = rows.Int(5);
        ranked.emplace_back(account, std::move(p));
    }
    if (rc != SQLITE_DONE) return false;
    m_ranked.AddAll(std::move(ranked));
    if (order.Step() != SQLITE_ROW) return false;
    m_nextOrder = std::min<int64_t>(order.Int(0), 0) - 1;
    return true;
}

std::string SqliteServerStore::GetJournalMode() {
    std::string mode;
    if (m_journalMode->Step() == SQLITE_ROW) mode = m_journalMode->Text(0);
    m_journalMode->Reset();
    return mode;
}

void SqliteServerStore::EnterDiskFull() {
    if (!m_diskFull) {
        uint64_t held = 0;
        if (g_fullLog.Allow(held))
            Log(LogLevel::kError, "store",
                "the disk is full: writes are refused until there is room, reads go on");
    }
    m_diskFull = true;
    m_nextSpaceCheckMs = NowMs() + kSpaceCheckMs;
}

bool SqliteServerStore::IsDiskStillFull() {
    if (!m_diskFull) return false;
    const int64_t now = NowMs();
    if (now < m_nextSpaceCheckMs) return true;
    m_nextSpaceCheckMs = now + kSpaceCheckMs;
    const size_t slash = m_path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : m_path.substr(0, slash);
    struct statvfs fs {};
    if (statvfs(folder.c_str(), &fs) != 0 || uint64_t(fs.f_bavail) * fs.f_frsize < kRoomToWrite) return true;
    m_diskFull = false;
    Log(LogLevel::kError, "store", "there is room on the disk again: writes are taken");
    return false;
}

bool SqliteServerStore::RefuseWrite(const char* why) {
    ++m_lostWrites;
    uint64_t held = 0;
    if (g_writeLog.Allow(held))
        Log(LogLevel::kError, "store", "write refused: %s (%llu more refused since the last line)", why,
            static_cast<unsigned long long>(held));
    return false;
}

bool SqliteServerStore::BeforeWrite() {
    if (m_syncFailed.load())
        return RefuseWrite("the disk failed to keep written data; restart the server once the disk is sound");
    if (IsDiskStillFull()) return RefuseWrite("the disk is full");
    if (!m_deferred) return true;
    if (m_batchFailed) {
        WriteFailed("write refused until the lost batch is reported");
        return false;
    }
    if (m_inTransaction) return true;
    if (!m_begin->Run()) {
        WriteFailed("cannot open a transaction");
        return false;
    }
    m_inTransaction = true;
    return true;
}

void SqliteServerStore::RollBackBatch() {
    // SQLite may have rolled back already (a full disk can do that); then there is nothing open.
    if (!sqlite3_get_autocommit(m_db)) m_rollback->Run();
    m_inTransaction = false;
    // The in-memory ranks followed the lost changes: rebuild them from the file.
    m_topCacheCount = -1;
    LoadRanks();
}

void SqliteServerStore::WriteFailed(const char* what) {
    NoteSyncFailure();
    const int code = sqlite3_extended_errcode(m_db) & 0xFF;
    uint64_t held = 0;
    if (g_writeLog.Allow(held)) {
        Log(LogLevel::kError, "store", "%s: %s (%llu more since the last line)", what, sqlite3_errmsg(m_db),
            static_cast<unsigned long long>(held));
    }
    ++m_lostWrites;
    if (m_deferred && m_inTransaction) {
        RollBackBatch();
        // Requests waiting for the writes applied in it learn at the next Commit; a batch
        // without any has nobody to tell.
        m_batchFailed = m_lastWrite > m_lastCommitted;
    }
    if (code == SQLITE_FULL) {
        GiveBackLogSpace();
        EnterDiskFull();
    }
}

void SqliteServerStore::GiveBackLogSpace() {
    // The disk is full: copy what the log holds into the main file and cut the log to nothing,
    // so its space serves new writes (a log never checkpointed would keep the disk to itself).
    if (!sqlite3_get_autocommit(m_db)) return;  // a transaction of the caller's is still open
    if (sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK) {
        uint64_t held = 0;
        if (g_writeLog.Allow(held))
            Log(LogLevel::kError, "store", "checkpoint on a full disk failed: %s", sqlite3_errmsg(m_db));
    }
}

void SqliteServerStore::SetDeferredCommit(bool deferred) {
    if (!deferred) {
        Commit();
        Sync();
        Exec("PRAGMA synchronous = FULL");
        Exec("PRAGMA wal_autocheckpoint = 1000");
        if (m_walFd >= 0) close(m_walFd);
        m_walFd = -1;
    } else if (m_walFd < 0) {
        // Without the log's descriptor, commits keep syncing themselves.
        m_walFd = open((m_path + "-wal").c_str(), O_RDONLY | O_CLOEXEC);
        if (m_walFd >= 0) Exec("PRAGMA synchronous = NORMAL");
        // SQLite's default checkpoint size (1000 pages, about 4 MB) keeps the log small, so a
        // nearly full disk still holds it and the main file follows the data; a log that a
        // large batch grew is cut back to 8 MB after its checkpoint.
        Exec("PRAGMA wal_autocheckpoint = 1000");
        Exec("PRAGMA journal_size_limit = 8388608");
    }
    m_deferred = deferred;
}

void SqliteServerStore::NoteSyncFailure() {
    const int code = sqlite3_extended_errcode(m_db);
    if ((code == SQLITE_IOERR_FSYNC || code == SQLITE_IOERR_DIR_FSYNC) && !m_syncFailed.exchange(true))
        Log(LogLevel::kError, "store",
            "the database could not sync its file; from now on writes are refused until the server is "
            "restarted (reads go on)");
}

bool SqliteServerStore::Sync() {
    // Once a sync has failed, no later one proves anything: the kernel reports a lost write
    // once and may have dropped the pages, so a later success would acknowledge writes made on
    // top of data that is gone.
    if (m_syncFailed.load()) return false;
    // fdatasync on any descriptor of the file flushes every write to it, SQLite's included.
    if (m_walFd >= 0 && fdatasync(m_walFd) != 0) {
        Log(LogLevel::kError, "store",
            "cannot sync the write-ahead log: %s; from now on writes are refused until the server is "
            "restarted (reads go on)",
            std::strerror(errno));
        m_syncFailed = true;
        return false;
    }
    return true;
}

bool SqliteServerStore::Commit() {
    m_lastCommitted = m_lastWrite;
    if (m_batchFailed) {
        // Rolled back when it failed; this commit reports it and the next batch starts.
        m_batchFailed = false;
        return false;
    }
    if (!m_inTransaction) return true;
    m_inTransaction = false;
    if (m_commit->Run()) return true;
    NoteSyncFailure();
    const int code = sqlite3_extended_errcode(m_db) & 0xFF;
    uint64_t held = 0;
    if (g_commitLog.Allow(held))
        Log(LogLevel::kError, "store", "commit failed: %s (%llu more since the last line)",
            sqlite3_errmsg(m_db), static_cast<unsigned long long>(held));
    RollBackBatch();
    if (code == SQLITE_FULL) {
        GiveBackLogSpace();
        EnterDiskFull();
    }
    return false;
}

ServerStore::InsertResult SqliteServerStore::InsertAccount(const AccountKey& account,
                                                           const std::string& friendId, int osType,
                                                           int64_t createdAt) {
    if (!BeforeWrite()) return InsertResult::kFailed;
    int rc = m_insertAccount->Bind(1, account).Bind(2, friendId).Bind(3, osType).Bind(4, createdAt).Step();
    m_insertAccount->Reset();
    if (rc == SQLITE_DONE) {
        AfterWrite();
        return InsertResult::kOk;
    }
    if (rc != SQLITE_CONSTRAINT_UNIQUE) {
        WriteFailed("account insert failed");
        return InsertResult::kFailed;
    }
    bool friendTaken = m_friendIdExists->Bind(1, friendId).Step() == SQLITE_ROW;
    m_friendIdExists->Reset();
    return friendTaken ? InsertResult::kFriendIdTaken : InsertResult::kAccountTaken;
}

bool SqliteServerStore::SetAvatar(const AccountKey& account, const std::string& nickname, int avatarType) {
    if (!BeforeWrite()) return false;
    if (!m_setAvatar->Bind(1, nickname).Bind(2, avatarType).Bind(3, account).Run()) {
        WriteFailed("avatar update failed");
        return false;
    }
    m_topCacheCount = -1;
    AfterWrite();
    m_ranked.SetAvatar(account, nickname, avatarType);
    return sqlite3_changes(m_db) == 1;
}

bool SqliteServerStore::SubmitScore(const AccountKey& account, int score) {
    if (m_scoreOf->Bind(1, account).Step() != SQLITE_ROW) {
        m_scoreOf->Reset();
        return false;
    }
    int64_t id = m_scoreOf->Int(0);
    int old = int(m_scoreOf->Int(1));
    m_scoreOf->Reset();
    if (score <= old) return true;
    if (!BeforeWrite()) return false;
    if (!m_raiseScore->Bind(1, score).Bind(2, m_nextOrder).Bind(3, id).Run()) {
        WriteFailed("score update failed");
        return false;
    }
    if (sqlite3_changes(m_db) == 1) {
        m_topCacheCount = -1;
        --m_nextOrder;
        m_ranks.Remove(old);
        m_ranks.Add(score);
        Ranked(account, id, score, m_nextOrder + 1);  // the order value the update wrote
        AfterWrite();
    }
    return true;
}

PlayerRecord SqliteServerStore::ReadPlayer(Statement& st) {
    PlayerRecord p;
    p.friendId = st.Text(0);
    p.nickname = st.Text(1);
    p.avatarType = int(st.Int(2));
    p.bestScore = int(st.Int(3));
    // The rank comes from the in-memory index, not from SQL, so the index must already match the
    // table when rows are read; a score of 0 gives rank 0.
    p.rank = m_ranks.DenseRank(p.bestScore);
    return p;
}

// Appends to out without emptying it. If a step fails, the rows read so far stay and the error is
// logged.
void SqliteServerStore::ReadPlayers(Statement& st, std::vector<PlayerRecord>& out) {
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) out.push_back(ReadPlayer(st));
    if (rc != SQLITE_DONE) Log(LogLevel::kError, "store", "query failed: %s", sqlite3_errmsg(m_db));
    st.Reset();
}

void SqliteServerStore::Ranked(const AccountKey& account, int64_t id, int score, int64_t order) {
    if (m_ranked.Find(account)) {
        m_ranked.Place(account, score, order, {}, {}, 0);
        return;
    }
    if (m_rankRow->Bind(1, id).Step() == SQLITE_ROW) {
        m_ranked.Place(account, score, order, m_rankRow->Text(0), m_rankRow->Text(1), int(m_rankRow->Int(2)));
        m_rankRow->Reset();
        return;
    }
    // The row was just updated on this connection, so this cannot happen short of a broken
    // database; the ranks in memory then follow the file again.
    Log(LogLevel::kError, "store", "ranked player not found: %s", sqlite3_errmsg(m_db));
    m_rankRow->Reset();
    LoadRanks();
}

PlayerRecord SqliteServerStore::RecordOf(const RankedPlayers::Player& p) const {
    PlayerRecord r;
    r.friendId = p.friendId;
    r.nickname = p.nickname;
    r.avatarType = p.avatarType;
    r.bestScore = p.score;
    r.rank = m_ranks.DenseRank(p.score);
    return r;
}

std::vector<PlayerRecord> SqliteServerStore::TopPlayers(int count) {
    if (count == m_topCacheCount) return m_topCache;
    std::vector<PlayerRecord> out;
    std::vector<const RankedPlayers::Player*> top;
    m_ranked.Top(count, top);
    for (const RankedPlayers::Player* p : top) out.push_back(RecordOf(*p));
    m_topCache = out;
    m_topCacheCount = count;
    return out;
}

Neighbourhood SqliteServerStore::PlayersAround(const AccountKey& account, int betterCount, int worseCount) {
    Neighbourhood n;
    const RankedPlayers::Player* self = m_ranked.Find(account);
    if (!self) return n;  // unknown, or no score yet
    std::vector<const RankedPlayers::Player*> better, worse;
    m_ranked.Around(*self, betterCount, worseCount, better, worse);
    for (const RankedPlayers::Player* p : better) n.better.push_back(RecordOf(*p));
    for (const RankedPlayers::Player* p : worse) n.worse.push_back(RecordOf(*p));
    n.self = RecordOf(*self);
    return n;
}

std::optional<PlayerRecord> SqliteServerStore::FindByFriendId(const std::string& friendId) {
    std::optional<PlayerRecord> found;
    if (m_byFriendId->Bind(1, friendId).Step() == SQLITE_ROW) found = ReadPlayer(*m_byFriendId);
    m_byFriendId->Reset();
    return found;
}

void SqliteServerStore::NearestByScore(int score, const std::string& excludedFriendId, int count,
                                       std::vector<PlayerRecord>& atOrAbove,
                                       std::vector<PlayerRecord>& below) {
    // The lower bound of 1 keeps out players without a score when score is 0 or less; the second
    // query stays strictly below score, so nobody appears in both lists. For 400 among 500, 400
    // and 300, atOrAbove gets 400, 500 and below gets 300.
    m_nearAbove->Bind(1, std::max(score, 1)).Bind(2, excludedFriendId).Bind(3, count);
    ReadPlayers(*m_nearAbove, atOrAbove);
    m_nearBelow->Bind(1, score).Bind(2, excludedFriendId).Bind(3, count);
    ReadPlayers(*m_nearBelow, below);
}

bool SqliteServerStore::LogIconTap(int64_t tappedAt, int screenType, int appNo, int osType) {
    if (!BeforeWrite()) return false;
    if (!m_insertTap->Bind(1, tappedAt).Bind(2, screenType).Bind(3, appNo).Bind(4, osType).Run()) {
        WriteFailed("icon tap insert failed");
        return false;
    }
    AfterWrite();
    return true;
}

int64_t SqliteServerStore::GetIconTapCount() {
    // Deferred taps count too, as the connection sees its own open transaction.
    int64_t n = m_tapCount->Step() == SQLITE_ROW ? m_tapCount->Int(0) : 0;
    m_tapCount->Reset();
    return n;
}

bool SqliteServerStore::SeedPlayers(const std::vector<SeedPlayer>& players) {
    if (!Commit() || !m_begin->Run()) return false;
    int64_t order = m_nextOrder;
    for (const SeedPlayer& p : players) {
        int64_t playerOrder = p.bestScore > 0 ? order-- : 0;
        if (!m_seed->Bind(1, p.account)
                 .Bind(2, p.friendId)
                 .Bind(3, p.nickname)
                 .Bind(4, p.avatarType)
                 .Bind(5, p.bestScore)
                 .Bind(6, playerOrder)
                 .Run()) {
            Log(LogLevel::kError, "store", "seeding failed: %s", sqlite3_errmsg(m_db));
            m_rollback->Run();
            return false;
        }
    }
    if (!m_commit->Run()) {
        m_rollback->Run();
        return false;
    }
    std::vector<std::pair<AccountKey, RankedPlayers::Player>> ranked;
    for (const SeedPlayer& p : players) {
        m_ranks.Add(p.bestScore);
        if (p.bestScore > 0)
            ranked.emplace_back(p.account, RankedPlayers::Player{p.friendId, p.nickname, p.avatarType,
                                                                 p.bestScore, m_nextOrder--});
    }
    m_ranked.AddAll(std::move(ranked));
    m_topCacheCount = -1;
    return true;
}

}  // namespace server
