#include "server/PostgresServerStore.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "server/ServerLog.h"

namespace server {

namespace {

// Advisory lock keys: one for schema migration, one taken by every writing transaction.
constexpr const char* kMigrationLock = "7468000";
// The xact form of the lock is released by COMMIT or ROLLBACK itself, so there is no unlock to
// forget.
constexpr const char* kWriteLockSql = "SELECT pg_advisory_xact_lock(7468001)";

// Version 1: players, the rank structure (players per score, a Fenwick tree over the distinct
// scores), icon taps, and the functions that keep the rank structure in step with the scores.
const char* const kSchemaV1[] = {
    "CREATE TABLE players ("
    " id BIGSERIAL PRIMARY KEY,"
    " account_hash BYTEA NOT NULL UNIQUE,"  // SHA-256 of the account ID, never the ID itself
    " friend_id TEXT NOT NULL UNIQUE,"
    " nickname TEXT NOT NULL DEFAULT '',"
    " avatar_type INTEGER NOT NULL DEFAULT 0,"
    " best_score INTEGER NOT NULL DEFAULT 0,"
    " score_order BIGINT NOT NULL DEFAULT 0,"  // higher = reached the score earlier
    " os_type INTEGER NOT NULL DEFAULT 0,"
    " created_at BIGINT NOT NULL DEFAULT 0)",
    "CREATE INDEX players_by_rank ON players(best_score, score_order)",
    "CREATE SEQUENCE score_order_seq",
    "CREATE TABLE score_counts (score INTEGER PRIMARY KEY, players INTEGER NOT NULL)",
    // A Fenwick tree over "some player has this score": node i holds the number of distinct
    // scores in (i - lowbit(i), i], so any prefix count sums about 20 rows.
    "CREATE TABLE score_tree (node INTEGER PRIMARY KEY, distinct_scores INTEGER NOT NULL)",
    "CREATE TABLE icon_taps ("
    " id BIGSERIAL PRIMARY KEY,"
    " tapped_at BIGINT NOT NULL,"
    " screen_type INTEGER NOT NULL,"
    " app_no INTEGER NOT NULL,"
    " os_type INTEGER NOT NULL)",
    // The nodes a prefix count up to s reads, and the nodes a change at s updates.
    "CREATE FUNCTION dh_prefix_nodes(s INTEGER) RETURNS INTEGER[] LANGUAGE plpgsql IMMUTABLE AS $$"
    " DECLARE out INTEGER[] := '{}'; i INTEGER := s;"
    " BEGIN"
    "  WHILE i > 0 LOOP out := out || i; i := i - (i & -i); END LOOP;"
    "  RETURN out;"
    " END $$",
    "CREATE FUNCTION dh_update_nodes(s INTEGER) RETURNS INTEGER[] LANGUAGE plpgsql IMMUTABLE AS $$"
    " DECLARE out INTEGER[] := '{}'; i INTEGER := s;"
    " BEGIN"
    "  WHILE i <= 999999 LOOP out := out || i; i := i + (i & -i); END LOOP;"
    "  RETURN out;"
    " END $$",
    "CREATE FUNCTION dh_count_score(s INTEGER, delta INTEGER) RETURNS void LANGUAGE plpgsql AS $$"
    " DECLARE n INTEGER; change INTEGER := 0;"
    " BEGIN"
    "  IF s < 1 THEN RETURN; END IF;"
    "  INSERT INTO score_counts AS c (score, players) VALUES (s, delta)"
    "   ON CONFLICT (score) DO UPDATE SET players = c.players + delta RETURNING c.players INTO n;"
    "  IF n <= 0 THEN"
    "   DELETE FROM score_counts WHERE score = s;"
    "   change := -1;"
    "  ELSIF n = 1 AND delta = 1 THEN"
    "   change := 1;"
    "  END IF;"
    "  IF change <> 0 THEN"
    "   INSERT INTO score_tree AS t (node, distinct_scores) SELECT u, change FROM unnest(dh_update_nodes(s)) "
    "u"
    "    ON CONFLICT (node) DO UPDATE SET distinct_scores = t.distinct_scores + EXCLUDED.distinct_scores;"
    "  END IF;"
    " END $$",
    "CREATE FUNCTION dh_submit_score(h BYTEA, s INTEGER) RETURNS BOOLEAN LANGUAGE plpgsql AS $$"
    " DECLARE pid BIGINT; old INTEGER;"
    " BEGIN"
    "  SELECT id, best_score INTO pid, old FROM players WHERE account_hash = h FOR UPDATE;"
    "  IF NOT FOUND THEN RETURN false; END IF;"
    "  IF s <= old THEN RETURN true; END IF;"
    "  UPDATE players SET best_score = s, score_order = -nextval('score_order_seq') WHERE id = pid;"
    "  PERFORM dh_count_score(old, -1);"
    "  PERFORM dh_count_score(s, 1);"
    "  RETURN true;"
    " END $$",
    "CREATE FUNCTION dh_insert_account(h BYTEA, f TEXT, os INTEGER, at BIGINT) RETURNS INTEGER"
    " LANGUAGE plpgsql AS $$"
    " BEGIN"
    "  INSERT INTO players(account_hash, friend_id, os_type, created_at) VALUES (h, f, os, at)"
    "   ON CONFLICT DO NOTHING;"
    "  IF FOUND THEN RETURN 0; END IF;"
    "  IF EXISTS (SELECT 1 FROM players WHERE friend_id = f) THEN RETURN 1; END IF;"
    "  RETURN 2;"
    " END $$",
    // Dense rank: 1 + the distinct scores above s = 1 + all distinct scores - those up to s.
    "CREATE FUNCTION dh_rank(s INTEGER) RETURNS INTEGER LANGUAGE sql STABLE AS $$"
    " SELECT CASE WHEN s < 1 OR s > 999999 THEN 0 ELSE"
    "  1 + COALESCE((SELECT SUM(distinct_scores) FROM score_tree WHERE node = ANY(dh_prefix_nodes(999999))), "
    "0)::INTEGER"
    "    - COALESCE((SELECT SUM(distinct_scores) FROM score_tree WHERE node = ANY(dh_prefix_nodes(s))), "
    "0)::INTEGER"
    " END $$",
    // The ranking around a player in one round trip: the player with its rank (side 0), the
    // better ones nearest first (1), the worse ones nearest first (2); each side an index
    // range scan from the player's place.
    "CREATE FUNCTION dh_around(h BYTEA, better INTEGER, worse INTEGER)"
    " RETURNS TABLE(side INTEGER, friend_id TEXT, nickname TEXT, avatar_type INTEGER, best_score INTEGER,"
    "  rank INTEGER) LANGUAGE plpgsql STABLE AS $$"
    " DECLARE me RECORD;"
    " BEGIN"
    "  SELECT p.friend_id, p.nickname, p.avatar_type, p.best_score, p.score_order INTO me"
    "   FROM players p WHERE p.account_hash = h AND p.best_score > 0;"
    "  IF NOT FOUND THEN RETURN; END IF;"
    "  RETURN QUERY SELECT 0, me.friend_id, me.nickname, me.avatar_type, me.best_score, "
    "dh_rank(me.best_score);"
    "  RETURN QUERY SELECT 1, p.friend_id, p.nickname, p.avatar_type, p.best_score, 0 FROM players p"
    "   WHERE p.best_score >= me.best_score AND (p.best_score, p.score_order) > (me.best_score, "
    "me.score_order)"
    "   ORDER BY p.best_score ASC, p.score_order ASC LIMIT better;"
    "  RETURN QUERY SELECT 2, p.friend_id, p.nickname, p.avatar_type, p.best_score, 0 FROM players p"
    "   WHERE p.best_score > 0 AND (p.best_score, p.score_order) < (me.best_score, me.score_order)"
    "   ORDER BY p.best_score DESC, p.score_order DESC LIMIT worse;"
    " END $$",
};

// ReadRow reads these four columns by position; change the order here, in dh_around and there
// together.
constexpr const char* kCols = "friend_id, nickname, avatar_type, best_score";

// While the database is unreachable a reconnect is tried at most this often, so requests fail
// fast between attempts and the server is back within this long of the database's return.
constexpr int64_t kReconnectSpacingMs = 100;
// A reconnection's whole handshake may take this long; a request waits at most kConnectStepMs
// of it.
constexpr int kConnectTimeoutMs = 5000;
constexpr int64_t kConnectStepMs = 20;
// Every statement's answer, the COMMIT's included, may take this long; then the database
// counts as gone (see NextResult). Seeding and migration are not limited.
constexpr int kAnswerTimeoutMs = 5000;
// The first connection, made before the server listens, gives up after this many seconds when
// the URL does not say (libpq's own default is to wait for the system's TCP time-out).
constexpr const char* kOpenTimeoutSeconds = "10";

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Shared by every store of the process: one line a second for each kind of trouble.
LogLimiter g_lostLog, g_refusedLog, g_commitLog;

// The raw 32 bytes, zero bytes included, so the result has to travel as a binary parameter with
// its length.
std::string Bytes(const AccountKey& key) {
    return std::string(reinterpret_cast<const char*>(key.data()), key.size());
}

}  // namespace

// Owns one PGresult and clears it on destruction; it moves but does not copy, so a result is freed
// once. The cell readers expect a row and column that exist, so callers test Ok and Rows before
// using them.
class PostgresServerStore::Result {
public:
    explicit Result(PGresult* r = nullptr) : m_r(r) {}
    ~Result() { PQclear(m_r); }
    Result(Result&& o) noexcept : m_r(o.m_r) { o.m_r = nullptr; }
    Result& operator=(Result&& o) noexcept {
        // Swapping hands the old result to the other object, whose destructor clears it.
        std::swap(m_r, o.m_r);
        return *this;
    }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    // A query that finds no rows is still Ok, hence the separate Rows checks. PGRES_COPY_IN does
    // not count as Ok, which is why SeedPlayers looks at that status itself.
    bool Ok() const {
        if (!m_r) return false;
        ExecStatusType s = PQresultStatus(m_r);
        return s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK;
    }
    int Rows() const { return m_r ? PQntuples(m_r) : 0; }
    std::string Text(int row, int col) const { return std::string(PQgetvalue(m_r, row, col)); }
    // Run asks for text results, so numbers arrive as decimal digits.
    int64_t Int(int row, int col) const { return std::strtoll(PQgetvalue(m_r, row, col), nullptr, 10); }
    bool IsNull(int row, int col) const { return PQgetisnull(m_r, row, col) != 0; }
    int Changed() const { return std::atoi(PQcmdTuples(m_r)); }
    const char* Error() const { return m_r ? PQresultErrorMessage(m_r) : "no result"; }

private:
    PGresult* m_r;
};

std::unique_ptr<PostgresServerStore> PostgresServerStore::Open(const std::string& url, std::string& error) {
    // The constructor is private, which rules out make_unique. If Init fails, the destructor
    // closes whatever connection was made.
    std::unique_ptr<PostgresServerStore> store(new PostgresServerStore());
    if (!store->Init(url, error)) return nullptr;
    return store;
}

PostgresServerStore::~PostgresServerStore() {
    if (m_conn) {
        // A deferred batch may still be open, and closing the connection without COMMIT would make
        // the server roll it back.
        Commit();
        PQfinish(m_conn);
    }
}

std::string PostgresServerStore::Describe() const {
    if (!m_conn) return "postgresql (not connected)";
    const char* host = PQhost(m_conn);
    const char* db = PQdb(m_conn);
    return std::string("postgresql ") + (host ? host : "?") + "/" + (db ? db : "?");
}

// Starts the wait for the answer to a call just sent: it may take until kAnswerTimeoutMs from
// now (no limit while seeding or migrating, whose statements are long).
void PostgresServerStore::StartAnswer() {
    m_answerDeadlineMs = m_unlimitedAnswers ? INT64_MAX : NowMs() + kAnswerTimeoutMs;
}

// The next result of the call being answered, as PQgetResult gives it, but waiting for the
// database only until the answer's deadline. Past it (a host gone while the socket stays open,
// which TCP would take hours to notice), null: the connection is then in an unknown state and
// is made again, step by step, from the next call on.
PGresult* PostgresServerStore::NextResult() {
    while (PQisBusy(m_conn)) {
        const int64_t left = m_answerDeadlineMs - NowMs();
        if (left <= 0) {
            uint64_t held = 0;
            if (g_lostLog.Allow(held))
                Log(LogLevel::kError, "store",
                    "the database gave no answer within %d ms; the connection is made again (%llu more)",
                    kAnswerTimeoutMs, static_cast<unsigned long long>(held));
            m_needsReset = true;
            return nullptr;
        }
        pollfd p{PQsocket(m_conn), POLLIN, 0};
        const int ready = poll(&p, 1, int(std::min<int64_t>(left, 1000)));
        if (ready < 0 && errno != EINTR) {
            // Waiting itself failed: PQgetResult would block without a limit; start again instead.
            m_needsReset = true;
            return nullptr;
        }
        // A broken connection leaves PQisBusy; PQgetResult then reports the error.
        if (ready > 0 && PQconsumeInput(m_conn) != 1) break;
    }
    return PQgetResult(m_conn);
}

// Collects every result of the call being answered and keeps the last, as PQexec does.
PostgresServerStore::Result PostgresServerStore::LastResult() {
    Result last;
    while (PGresult* r = NextResult()) last = Result(r);
    if (m_needsReset) return Result();
    return last;
}

PostgresServerStore::Result PostgresServerStore::Query(const char* sql) {
    if (PQsendQuery(m_conn, sql) != 1) return Result();
    StartAnswer();
    return LastResult();
}

bool PostgresServerStore::Exec(const char* sql, std::string* error) {
    Result r = Query(sql);
    if (r.Ok()) return true;
    if (error) *error = r.Error();
    Log(LogLevel::kError, "store", "%s", r.Error());
    return false;
}

bool PostgresServerStore::Init(const std::string& url, std::string& error) {
    m_url = url;
    bool timeoutGiven = false;
    char* parseError = nullptr;
    if (PQconninfoOption* options = PQconninfoParse(url.c_str(), &parseError)) {
        for (PQconninfoOption* o = options; o->keyword; ++o)
            if (std::strcmp(o->keyword, "connect_timeout") == 0 && o->val && *o->val) timeoutGiven = true;
        PQconninfoFree(options);
    }
    PQfreemem(parseError);
    const char* const keywords[] = {"dbname", timeoutGiven ? nullptr : "connect_timeout", nullptr};
    const char* const values[] = {url.c_str(), kOpenTimeoutSeconds, nullptr};
    m_conn = PQconnectdbParams(keywords, values, 1);
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        // libpq's message names host and user at most, never the password.
        error = m_conn ? PQerrorMessage(m_conn) : "out of memory";
        return false;
    }
    // Notices (e.g. "relation exists") are not errors; keep them off the log.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    return Migrate(error) && Prepare(error);
}

bool PostgresServerStore::Migrate(std::string& error) {
    UnlimitedAnswers unlimited(*this);
    // One server migrates at a time; the others wait and then find the schema current.
    if (!Exec((std::string("SELECT pg_advisory_lock(") + kMigrationLock + ")").c_str(), &error)) return false;
    bool ok = Exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)", &error);
    int version = 0;
    if (ok) {
        Result r = Query("SELECT COALESCE(MAX(version), 0) FROM schema_version");
        ok = r.Ok() && r.Rows() == 1;
        if (ok)
            version = int(r.Int(0, 0));
        else
            error = r.Error();
    }
    if (ok && version > kSchemaVersion) {
        error = "the database has schema version " + std::to_string(version) + ", newer than this server's " +
                std::to_string(kSchemaVersion);
        ok = false;
    }
    if (ok && version < 1) {
        ok = Exec("BEGIN", &error);
        for (const char* sql : kSchemaV1) {
            if (ok) ok = Exec(sql, &error);
        }
        if (ok) ok = Exec("INSERT INTO schema_version VALUES (1)", &error);
        ok = ok ? Exec("COMMIT", &error) : (Exec("ROLLBACK"), false);
        if (ok) Log(LogLevel::kInfo, "store", "database schema created (version 1)");
    }
    Exec((std::string("SELECT pg_advisory_unlock(") + kMigrationLock + ")").c_str());
    return ok;
}

namespace {

// The number of distinct scores at or below the integer SQL expression s (1..999999, below 2^20):
// the Fenwick prefix sum over the nodes s, s - lowbit(s), ..., which are s with its bits below
// each set bit k cleared. Plain SQL, so a prepared statement holding it is planned once per
// connection, unlike the functions of the schema, whose bodies are planned on every call.
std::string DistinctAtOrBelow(const std::string& s) {
    return "(SELECT COALESCE(SUM(t.distinct_scores), 0)::INTEGER FROM generate_series(0, 19) AS k"
           " JOIN score_tree t ON t.node = ((" +
           s + ") & ~((1 << k) - 1)) WHERE ((" + s + ") >> k) & 1 = 1)";
}

// The dense rank of the score s (an SQL expression): 1 + all distinct scores - those up to s; 0
// outside 1..999999.
std::string RankSql(const std::string& s) {
    return "(CASE WHEN (" + s + ") < 1 OR (" + s + ") > 999999 THEN 0 ELSE 1 + " +
           DistinctAtOrBelow("999999") + " - " + DistinctAtOrBelow(s) + " END)";
}

// Rows (side, friend ID, nickname, avatar type, score, rank) in the order PlayersAround reads
// them: $1 the account hash, $2 and $3 the better and worse counts, $4 the top count with top.
std::string AroundSql(bool top) {
    const std::string row = "friend_id, nickname, avatar_type, best_score, score_order";
    std::string sql =
        "WITH me AS (SELECT " + row +
        " FROM players WHERE account_hash = $1::bytea AND best_score > 0)"
        " SELECT side, friend_id, nickname, avatar_type, best_score, rank FROM ("
        " SELECT 0 AS side, " +
        row + ", " + RankSql("me.best_score") +
        " AS rank FROM me"
        " UNION ALL SELECT 1, n.*, 0 FROM me,"
        "  LATERAL (SELECT p.friend_id, p.nickname, p.avatar_type, p.best_score, p.score_order FROM players p"
        "   WHERE p.best_score >= me.best_score AND (p.best_score, p.score_order) > (me.best_score, "
        "me.score_order)"
        "   ORDER BY p.best_score ASC, p.score_order ASC LIMIT $2::integer) n"
        " UNION ALL SELECT 2, n.*, 0 FROM me,"
        "  LATERAL (SELECT p.friend_id, p.nickname, p.avatar_type, p.best_score, p.score_order FROM players p"
        "   WHERE p.best_score > 0 AND (p.best_score, p.score_order) < (me.best_score, me.score_order)"
        "   ORDER BY p.best_score DESC, p.score_order DESC LIMIT $3::integer) n";
    if (top)
        sql += " UNION ALL SELECT 3, t.*, 0 FROM (SELECT " + row +
               " FROM players WHERE best_score > 0 ORDER BY best_score DESC, score_order DESC LIMIT "
               "$4::integer) t";
    // Each side nearest first: better ones up the ranking, the others down it.
    sql +=
        ") r ORDER BY side, CASE WHEN side = 1 THEN best_score END, CASE WHEN side = 1 THEN score_order END,"
        " best_score DESC, score_order DESC";
    return sql;
}

}  // namespace

bool PostgresServerStore::Prepare(std::string& error) {
    const std::string cols = kCols;
    const std::pair<const char*, std::string> statements[] = {
        // The common case in one statement; a conflict is told apart by friend_exists.
        {"insert_account",
         "INSERT INTO players(account_hash, friend_id, os_type, created_at)"
         " VALUES ($1::bytea, $2, $3::integer, $4::bigint) ON CONFLICT DO NOTHING RETURNING 0"},
        {"friend_exists", "SELECT 1 FROM players WHERE friend_id = $1"},
        {"set_avatar",
         "UPDATE players SET nickname = $1, avatar_type = $2::integer WHERE account_hash = $3::bytea"},
        {"submit_score", "SELECT dh_submit_score($1::bytea, $2::integer)"},
        {"top", "SELECT " + cols +
                    " FROM players WHERE best_score > 0 ORDER BY best_score DESC, score_order DESC LIMIT $1"},
        // The ranking around a player in one round trip: the player with its rank (side 0), the
        // better ones nearest first (1), the worse ones nearest first (2); each side an index
        // range scan from the player's place, limited inside its lateral subquery.
        {"around", AroundSql(false)},
        // The same with the top rows (side 3) ahead, for a whole ranking answer in one round trip.
        {"ranking", AroundSql(true)},
        {"by_friend", "SELECT " + cols + ", " + RankSql("best_score") + " FROM players WHERE friend_id = $1"},
        {"near_above", "SELECT " + cols + ", " + RankSql("best_score") +
                           " FROM players WHERE best_score >= $1::integer AND friend_id <> $2"
                           " ORDER BY best_score ASC, score_order ASC LIMIT $3"},
        {"near_below", "SELECT " + cols + ", " + RankSql("best_score") +
                           " FROM players WHERE best_score > 0 AND best_score < $1::integer"
                           " AND friend_id <> $2 ORDER BY best_score DESC, score_order DESC LIMIT $3"},
        {"insert_tap",
         "INSERT INTO icon_taps(tapped_at, screen_type, app_no, os_type) VALUES ($1, $2, $3, $4)"},
        {"tap_count", "SELECT COUNT(*) FROM icon_taps"},
        {"rank", "SELECT " + RankSql("$1::integer")},
    };
    // Every statement here is a key lookup or a short index range scan whose best plan does not
    // depend on the values: plan each once, instead of planning again on every call as
    // PostgreSQL does when it guesses a custom plan might be cheaper.
    if (!Exec("SET plan_cache_mode = force_generic_plan", &error)) return false;
    for (const auto& [name, sql] : statements) {
        Result r = PQsendPrepare(m_conn, name, sql.c_str(), 0, nullptr) == 1 ? (StartAnswer(), LastResult())
                                                                             : Result();
        if (!r.Ok()) {
            error = std::string(name) + ": " + r.Error();
            return false;
        }
    }
    return true;
}

// Reconnects without holding the caller: the new connection is made step by step
// (PQresetStart, then PQresetPoll whenever its socket is ready), each call waiting at most
// kConnectStepMs for progress and the attempt as a whole given kConnectTimeoutMs, so a database
// host that has vanished, or accepts and never answers, costs each request a few milliseconds
// instead of holding the loop for the system's TCP time-outs. True once connected.
bool PostgresServerStore::StepReconnect(int64_t now) {
    if (!m_connecting) {
        m_needsReset = false;
        if (PQresetStart(m_conn) != 1) return false;
        m_connecting = true;
        m_connectDeadlineMs = now + kConnectTimeoutMs;
        m_connectPoll = PGRES_POLLING_WRITING;  // as libpq asks right after the start
    }
    const int64_t stepEnd = now + kConnectStepMs;
    while (m_connectPoll != PGRES_POLLING_OK && m_connectPoll != PGRES_POLLING_FAILED) {
        pollfd p{PQsocket(m_conn), short(m_connectPoll == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (p.fd < 0) {
            m_connectPoll = PGRES_POLLING_FAILED;
            break;
        }
        const int64_t at = NowMs();
        if (at >= m_connectDeadlineMs) {
            Log(LogLevel::kError, "store", "connecting to the database timed out after %d ms",
                kConnectTimeoutMs);
            m_connectPoll = PGRES_POLLING_FAILED;
            break;
        }
        const int ready = poll(&p, 1, int(std::max<int64_t>(0, std::min(stepEnd, m_connectDeadlineMs) - at)));
        if (ready == 0 && NowMs() >= stepEnd) return false;  // still connecting: the next call goes on
        if (ready < 0 && errno != EINTR) {
            m_connectPoll = PGRES_POLLING_FAILED;
            break;
        }
        if (ready > 0) m_connectPoll = PQresetPoll(m_conn);
    }
    m_connecting = false;
    return m_connectPoll == PGRES_POLLING_OK && PQstatus(m_conn) == CONNECTION_OK;
}

bool PostgresServerStore::EnsureConnected() {
    if (PQstatus(m_conn) == CONNECTION_OK && !m_unprepared && !m_needsReset) return true;
    // A lost connection loses its open batch and its prepared statements.
    if (m_inTransaction) {
        m_inTransaction = false;
        m_writeLocked = false;
        LoseBatch();
    }
    const int64_t now = NowMs();
    if (!m_connecting && now < m_nextReconnectMs) return false;
    if (PQstatus(m_conn) != CONNECTION_OK || m_connecting || m_needsReset) {
        if (!m_connecting) {
            m_nextReconnectMs = now + kReconnectSpacingMs;
            uint64_t held = 0;
            if (g_lostLog.Allow(held))
                Log(LogLevel::kError, "store",
                    "connection to the database lost; reconnecting (%llu more attempts)",
                    static_cast<unsigned long long>(held));
        }
        if (!StepReconnect(now)) return false;
        PQsetNoticeProcessor(
            m_conn, [](void*, const char*) {}, nullptr);
    } else {
        m_nextReconnectMs = now + kReconnectSpacingMs;
        Exec("DEALLOCATE ALL");  // a half-done Prepare of the last attempt
    }
    std::string error;
    m_unprepared = !Prepare(error);
    if (m_unprepared) return false;
    m_nextReconnectMs = 0;
    Log(LogLevel::kInfo, "store", "reconnected to the database");
    return true;
}

PostgresServerStore::Result PostgresServerStore::Run(const char* name,
                                                     std::initializer_list<std::string> params,
                                                     uint32_t binaryMask) {
    if (!EnsureConnected()) return Result();
    return RunAfter({}, name, params, binaryMask, nullptr);
}

// The opening steps (plain SQL without parameters) and then the prepared statement, sent
// together in one pipeline and read back: one round trip however many steps there are. When a
// step fails, the steps after it and the statement are skipped by the server; *failedStep is
// set to its index (left alone when every step succeeded). The statement's failure is logged and
// spoils the open transaction, as for Run.
PostgresServerStore::Result PostgresServerStore::RunAfter(const std::vector<const char*>& steps,
                                                          const char* name,
                                                          std::initializer_list<std::string> params,
                                                          uint32_t binaryMask, int* failedStep) {
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    int i = 0;
    for (const std::string& p : params) {
        values.push_back(p.c_str());
        lengths.push_back(int(p.size()));
        formats.push_back((binaryMask >> i) & 1u ? 1 : 0);
        ++i;
    }
    Result r;
    if (steps.empty()) {
        if (PQsendQueryPrepared(m_conn, name, int(values.size()), values.data(), lengths.data(),
                                formats.data(), 0) == 1) {
            StartAnswer();
            r = LastResult();
        }
    } else {
        std::vector<Result> stepResults;
        r = Pipeline(steps, name, values, lengths, formats, stepResults);
        for (size_t k = 0; k < stepResults.size(); ++k) {
            if (!stepResults[k].Ok()) {
                if (failedStep) *failedStep = int(k);
                Log(LogLevel::kError, "store", "%s", stepResults[k].Error());
                return Result();
            }
        }
    }
    if (!r.Ok()) {
        Log(LogLevel::kError, "store", "%s failed: %s", name, r.Error());
        OnFailure();
    }
    return r;
}

PostgresServerStore::Result PostgresServerStore::Pipeline(
    const std::vector<const char*>& steps, const char* name, const std::vector<const char*>& values,
    const std::vector<int>& lengths, const std::vector<int>& formats, std::vector<Result>& stepResults) {
    stepResults.clear();
    if (PQenterPipelineMode(m_conn) != 1) {
        for (size_t k = 0; k < steps.size(); ++k) stepResults.emplace_back();
        return Result();
    }
    bool sent = true;
    for (const char* sql : steps)
        sent = sent && PQsendQueryParams(m_conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    sent = sent && PQsendQueryPrepared(m_conn, name, int(values.size()), values.data(), lengths.data(),
                                       formats.data(), 0) == 1;
    sent = sent && PQpipelineSync(m_conn) == 1;
    StartAnswer();
    // Each query's result is followed by a null; the sync's own result ends the pipeline. A
    // broken connection ends it early (every result not read stays null: failed).
    const size_t queries = sent ? steps.size() + 1 : 0;
    std::vector<Result> results;
    bool broken = !sent;
    for (size_t q = 0; q < queries && !broken; ++q) {
        PGresult* got = NextResult();
        if (!got) {
            broken = true;
            break;
        }
        results.emplace_back(got);
        while (PGresult* extra = NextResult()) PQclear(extra);
        if (PQstatus(m_conn) != CONNECTION_OK || m_needsReset) broken = true;
    }
    if (!broken) {
        // The sync's result; then the pipeline can end.
        PGresult* sync = NextResult();
        broken = !sync || PQresultStatus(sync) != PGRES_PIPELINE_SYNC;
        PQclear(sync);
    }
    if (!m_needsReset && PQexitPipelineMode(m_conn) != 1 && PQstatus(m_conn) == CONNECTION_OK) {
        // Results still unread (a sync that never came): this connection's state is unknown,
        // so it is made again, step by step, from the next call on.
        m_needsReset = true;
    }
    results.resize(steps.size() + 1);
    Result statement = std::move(results.back());
    results.pop_back();
    stepResults = std::move(results);
    return statement;
}

// A failed statement spoils the open transaction: roll it back now (so reads go on) and let
// the writes of this batch count as lost at the next Commit.
void PostgresServerStore::OnFailure() {
    if (!m_inTransaction) return;
    if (PQstatus(m_conn) == CONNECTION_OK && !m_needsReset) Exec("ROLLBACK");
    m_inTransaction = false;
    m_writeLocked = false;
    LoseBatch();
}

void PostgresServerStore::LoseBatch() {
    if (m_lastWrite > m_lastCommitted || !m_deferred) m_batchFailed = true;
}

void PostgresServerStore::RefuseWrite(const char* why) {
    ++m_lostWrites;
    uint64_t held = 0;
    if (g_refusedLog.Allow(held))
        Log(LogLevel::kError, "store", "write refused: %s (%llu more refused since the last line)", why,
            static_cast<unsigned long long>(held));
}

// Runs a write's statement in the write transaction, opening it first if none is open (the
// group's, or the write's own outside group commit): BEGIN, and the write lock where the write
// needs it, travel with the statement in one round trip. Writes that lock a player row or the
// rank rows take the write lock first, always before any such row lock, so two servers'
// transactions never wait on each other in a circle; new accounts and icon taps only add rows and
// go without it. False when the write could not be made (counted as lost; the statement did not
// run); otherwise r holds the statement's result.
bool PostgresServerStore::Write(bool takeWriteLock, const char* name,
                                std::initializer_list<std::string> params, uint32_t binaryMask, Result& r) {
    if (m_batchFailed) {
        RefuseWrite("the open batch was lost; waiting for its commit to report it");
        return false;
    }
    if (!EnsureConnected()) {
        RefuseWrite("the database is unreachable");
        return false;
    }
    const bool begin = !m_inTransaction;
    const bool lock = takeWriteLock && (begin || !m_writeLocked);
    // Taken as open from here, so a failing statement rolls the transaction back (OnFailure).
    if (begin) {
        m_inTransaction = true;
        m_writeLocked = false;
    }
    if (lock) m_writeLocked = true;
    std::vector<const char*> steps;
    if (begin) steps.push_back("BEGIN");
    if (lock) steps.push_back(kWriteLockSql);
    int failedStep = -1;
    r = RunAfter(steps, name, params, binaryMask, &failedStep);
    if (begin && failedStep == 0) {
        m_inTransaction = false;
        m_writeLocked = false;
        RefuseWrite("cannot open a transaction");
        if (!m_deferred) m_batchFailed = false;
        return false;
    }
    if (lock && failedStep == (begin ? 1 : 0)) {
        ++m_lostWrites;
        OnFailure();
        if (!m_deferred) m_batchFailed = false;
        return false;
    }
    return true;
}

// Outside group commit every write commits at once.
bool PostgresServerStore::AfterOwnWrite(bool ok) {
    if (!ok) ++m_lostWrites;  // the statement failed (Run logged why)
    if (m_deferred) return ok;
    if (!Commit()) {
        if (ok) ++m_lostWrites;
        return false;
    }
    return ok;
}

void PostgresServerStore::SetDeferredCommit(bool deferred) {
    // Pending writes are committed before the mode changes, since no group commit may follow to
    // finish them.
    if (!deferred) Commit();
    m_deferred = deferred;
}

bool PostgresServerStore::Commit() {
    const bool lost = m_batchFailed;
    m_batchFailed = false;
    m_lastCommitted = m_lastWrite;
    if (!m_inTransaction) {
        if (lost) {
            uint64_t held = 0;
            if (g_commitLog.Allow(held))
                Log(LogLevel::kError, "store",
                    "commit failed: the batch was lost to an earlier error"
                    " (%llu more since the last line)",
                    static_cast<unsigned long long>(held));
        }
        return !lost;
    }
    m_inTransaction = false;
    m_writeLocked = false;
    // A COMMIT whose answer never came may or may not have taken effect: it counts as failed,
    // so nobody is told "stored" on a guess.
    Result r = Query("COMMIT");
    // COMMIT of a spoilt transaction reports success but rolls back; none is left open here.
    if (r.Ok() && !lost) return true;
    uint64_t held = 0;
    if (g_commitLog.Allow(held))
        Log(LogLevel::kError, "store", "commit failed: %s (%llu more since the last line)",
            lost ? "the batch was lost to an earlier error" : r.Error(),
            static_cast<unsigned long long>(held));
    return false;
}

ServerStore::InsertResult PostgresServerStore::InsertAccount(const AccountKey& account,
                                                             const std::string& friendId, int osType,
                                                             int64_t createdAt) {
    Result r;
    if (!Write(false, "insert_account",
               {Bytes(account), friendId, std::to_string(osType), std::to_string(createdAt)}, 1, r))
        return InsertResult::kFailed;
    bool ran = r.Ok();
    InsertResult result = InsertResult::kOk;
    if (ran && r.Rows() == 1) {
        AfterWrite();
    } else if (ran) {
        Result taken = Run("friend_exists", {friendId});
        ran = taken.Ok();
        result = taken.Rows() > 0 ? InsertResult::kFriendIdTaken : InsertResult::kAccountTaken;
    }
    if (!AfterOwnWrite(ran)) return InsertResult::kFailed;
    return result;
}

bool PostgresServerStore::SetAvatar(const AccountKey& account, const std::string& nickname, int avatarType) {
    Result r;
    if (!Write(true, "set_avatar", {nickname, std::to_string(avatarType), Bytes(account)}, 4, r))
        return false;
    const bool changed = r.Ok() && r.Changed() == 1;
    if (changed) AfterWrite();
    return AfterOwnWrite(r.Ok()) && changed;
}

bool PostgresServerStore::SubmitScore(const AccountKey& account, int score) {
    Result r;
    if (!Write(true, "submit_score", {Bytes(account), std::to_string(score)}, 1, r)) return false;
    const bool known = r.Ok() && r.Rows() == 1 && r.Text(0, 0) == "t";
    if (r.Ok()) AfterWrite();
    return AfterOwnWrite(r.Ok()) && known;
}

bool PostgresServerStore::LogIconTap(int64_t tappedAt, int screenType, int appNo, int osType) {
    Result r;
    if (!Write(false, "insert_tap",
               {std::to_string(tappedAt), std::to_string(screenType), std::to_string(appNo),
                std::to_string(osType)},
               0, r))
        return false;
    if (r.Ok()) AfterWrite();
    return AfterOwnWrite(r.Ok());
}

namespace {

// Reads the kCols columns starting at offset: 0 for plain player queries, 1 for dh_around, where
// the side comes first. The rank is left to the caller, since each query delivers it differently.
PlayerRecord ReadRow(const PostgresServerStore::Result& r, int row, int offset) {
    PlayerRecord p;
    p.friendId = r.Text(row, offset);
    p.nickname = r.Text(row, offset + 1);
    p.avatarType = int(r.Int(row, offset + 2));
    p.bestScore = int(r.Int(row, offset + 3));
    return p;
}

}  // namespace

std::vector<PlayerRecord> PostgresServerStore::TopPlayers(int count) {
    std::vector<PlayerRecord> out;
    Result r = Run("top", {std::to_string(count)});
    if (!r.Ok()) return out;
    // The top rows are consecutive in the ranking: dense ranks count the score changes.
    int rank = 0, last = -1;
    for (int i = 0; i < r.Rows(); ++i) {
        PlayerRecord p = ReadRow(r, i, 0);
        // Scores of 900, 900 and 850 get ranks 1, 1 and 2. The query returns scores above 0, so
        // the first row differs from the starting -1 and becomes rank 1.
        if (p.bestScore != last) ++rank;
        last = p.bestScore;
        p.rank = rank;
        out.push_back(std::move(p));
    }
    return out;
}

namespace {

// Dense ranks of rows consecutive in the ranking, from the rank of the first one's neighbour:
// each change of score moves the rank by step.
void NumberRanks(std::vector<PlayerRecord>& list, int rank, int last, int step) {
    for (PlayerRecord& p : list) {
        if (p.bestScore != last) rank += step;
        last = p.bestScore;
        p.rank = rank;
    }
}

Neighbourhood ReadAround(const PostgresServerStore::Result& r, std::vector<PlayerRecord>* top) {
    Neighbourhood n;
    if (!r.Ok()) return n;
    for (int i = 0; i < r.Rows(); ++i) {
        const int64_t side = r.Int(i, 0);
        PlayerRecord p = ReadRow(r, i, 1);
        if (side == 0) {
            p.rank = int(r.Int(i, 5));
            n.self = std::move(p);
        } else if (side == 3) {
            if (top) top->push_back(std::move(p));
        } else {
            (side == 1 ? n.better : n.worse).push_back(std::move(p));
        }
    }
    // The top rows start the ranking at rank 1.
    if (top) NumberRanks(*top, 0, -1, +1);
    if (!n.self) return Neighbourhood();
    NumberRanks(n.better, n.self->rank, n.self->bestScore, -1);
    NumberRanks(n.worse, n.self->rank, n.self->bestScore, +1);
    return n;
}

}  // namespace

Neighbourhood PostgresServerStore::PlayersAround(const AccountKey& account, int betterCount, int worseCount) {
    Result r = Run(
        "around",
        {Bytes(account), std::to_string(std::max(0, betterCount)), std::to_string(std::max(0, worseCount))},
        1);
    return ReadAround(r, nullptr);
}

Neighbourhood PostgresServerStore::RankingView(const AccountKey& account, int topCount, int betterCount,
                                               int worseCount, std::vector<PlayerRecord>& top) {
    top.clear();
    Result r = Run("ranking",
                   {Bytes(account), std::to_string(std::max(0, betterCount)),
                    std::to_string(std::max(0, worseCount)), std::to_string(std::max(0, topCount))},
                   1);
    return ReadAround(r, &top);
}

std::optional<PlayerRecord> PostgresServerStore::FindByFriendId(const std::string& friendId) {
    // The comparison in SQL is exact, so the ID has to be in the upper-case form in which it was
    // stored.
    Result r = Run("by_friend", {friendId});
    if (!r.Ok() || r.Rows() != 1) return std::nullopt;
    PlayerRecord p = ReadRow(r, 0, 0);
    // The rank follows the four kCols columns; it is 0 for a player who has no score yet.
    p.rank = int(r.Int(0, 4));
    return p;
}

// Players with exactly this score go to atOrAbove. Both lists are nearest first, hold at most
// count players each and are appended to without being cleared. If one query fails, the other can
// still fill its list.
void PostgresServerStore::NearestByScore(int score, const std::string& excludedFriendId, int count,
                                         std::vector<PlayerRecord>& atOrAbove,
                                         std::vector<PlayerRecord>& below) {
    auto read = [&](const char* name, int bound, std::vector<PlayerRecord>& out) {
        Result r = Run(name, {std::to_string(bound), excludedFriendId, std::to_string(count)});
        if (!r.Ok()) return;
        for (int i = 0; i < r.Rows(); ++i) {
            PlayerRecord p = ReadRow(r, i, 0);
            p.rank = int(r.Int(i, 4));
            out.push_back(std::move(p));
        }
    };
    // The bound is at least 1 because near_above has no test of its own for players without a
    // score; a bound of 0 would list them.
    read("near_above", std::max(score, 1), atOrAbove);
    read("near_below", score, below);
}

int64_t PostgresServerStore::GetIconTapCount() {
    Result r = Run("tap_count", {});
    // COUNT gives one row even for an empty table, so a failed query and a table without taps both
    // end up as 0.
    return r.Ok() && r.Rows() == 1 ? r.Int(0, 0) : 0;
}

// Counts distinct scores, whether or not anyone holds this one. With 100, 200 and 300 present, 200
// gives 1 + 3 - 2 = 2, 250 gives 2 as well, and 50 gives 4.
int PostgresServerStore::RankOfScore(int score) {
    Result r = Run("rank", {std::to_string(score)});
    return r.Ok() && r.Rows() == 1 ? int(r.Int(0, 0)) : 0;
}

namespace {

// One COPY text field: backslash, tab, newline and carriage return escaped.
void AppendField(std::string& out, const std::string& text) {
    for (char ch : text) {
        switch (ch) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += ch;
        }
    }
}

// One row of seed_players in COPY text: the account hash as bytea hex, then the fields, tabs
// between them; seq keeps the seeding order (who reached a score first).
void AppendSeedRow(std::string& out, const SeedPlayer& p, size_t seq) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\\\x";
    for (uint8_t b : p.account) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    out += '\t';
    AppendField(out, p.friendId);
    out += '\t';
    AppendField(out, p.nickname);
    out += '\t' + std::to_string(p.avatarType) + '\t' + std::to_string(p.bestScore) + '\t' +
           std::to_string(seq) + '\n';
}

}  // namespace

bool PostgresServerStore::SeedPlayers(const std::vector<SeedPlayer>& players) {
    if (!Commit() || !EnsureConnected()) return false;
    UnlimitedAnswers unlimited(*this);
    if (!Exec("BEGIN") || !Exec(kWriteLockSql) ||
        !Exec("CREATE TEMP TABLE seed_players (account_hash BYTEA, friend_id TEXT, nickname TEXT,"
              " avatar_type INTEGER, best_score INTEGER, seq BIGINT) ON COMMIT DROP")) {
        Exec("ROLLBACK");
        return false;
    }
    bool ok = CopySeeds(players);
    ok = ok && InsertSeeds(players.size());
    if (!ok) {
        Exec("ROLLBACK");
        return false;
    }
    if (!Exec("COMMIT")) return false;
    Exec("ANALYZE players");
    return true;
}

bool PostgresServerStore::CopySeeds(const std::vector<SeedPlayer>& players) {
    bool ok = true;
    {
        PGresult* start = PQexec(m_conn, "COPY seed_players FROM STDIN");
        ok = PQresultStatus(start) == PGRES_COPY_IN;
        PQclear(start);
    }
    std::string chunk;
    for (size_t i = 0; i < players.size() && ok; ++i) {
        AppendSeedRow(chunk, players[i], i);
        if (chunk.size() > (1u << 20) || i + 1 == players.size()) {
            ok = PQputCopyData(m_conn, chunk.data(), int(chunk.size())) == 1;
            chunk.clear();
        }
    }
    ok = PQputCopyEnd(m_conn, ok ? nullptr : "seeding stopped") == 1 && ok;
    Result r(PQgetResult(m_conn));
    if (!r.Ok()) {
        Log(LogLevel::kError, "store", "seeding failed: %s", r.Error());
        ok = false;
    }
    while (PGresult* rest = PQgetResult(m_conn)) PQclear(rest);
    return ok;
}

bool PostgresServerStore::InsertSeeds(size_t count) {
    const std::string n = std::to_string(count);
    return Exec(
               "INSERT INTO players(account_hash, friend_id, nickname, avatar_type, best_score, score_order)"
               " SELECT account_hash, friend_id, nickname, avatar_type, best_score,"
               "  CASE WHEN best_score > 0 THEN -(b.base + seq) ELSE 0 END"
               " FROM seed_players, (SELECT nextval('score_order_seq') AS base) b") &&
           Exec(("SELECT setval('score_order_seq', nextval('score_order_seq') + " + n + ")").c_str()) &&
           Exec(
               "INSERT INTO score_counts AS c (score, players)"
               " SELECT best_score, COUNT(*) FROM seed_players WHERE best_score > 0 GROUP BY best_score"
               " ON CONFLICT (score) DO UPDATE SET players = c.players + EXCLUDED.players") &&
           // The tree from scratch: each present score counts once on its update path.
           Exec("DELETE FROM score_tree") &&
           Exec(
               "INSERT INTO score_tree SELECT u, COUNT(*) FROM score_counts, unnest(dh_update_nodes(score)) u"
               " GROUP BY u");
}

}  // namespace server
