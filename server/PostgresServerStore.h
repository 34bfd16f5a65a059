// PostgresServerStore: the ServerStore for more than one server process: any number of servers
// share one PostgreSQL database and give the same answers. Nothing that ranks lives in a
// process's memory: the database keeps, in the same transaction as every score, the number of
// players per score and a Fenwick tree over the distinct scores, so a dense rank sums about 40
// rows (two prefix counts) instead of scanning the players. The server creates and migrates the schema itself
// (schema_version). Every statement is prepared once per connection; outside input only ever travels as a
// parameter. Writes that lock players' or rank rows take one advisory lock per transaction
// first, so concurrent writers never wait on each other in a circle. One thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "server/ServerStore.h"

struct pg_conn;
struct pg_result;

namespace server {

class PostgresServerStore final : public ServerStore {
public:
    static constexpr int kSchemaVersion = 1;

    // Connects (a libpq URL or key=value string) and brings the schema up to date; null (and a
    // reason in error, without the URL's secrets) when it cannot be used.
    static std::unique_ptr<PostgresServerStore> Open(const std::string& url, std::string& error);
    ~PostgresServerStore() override;

    InsertResult InsertAccount(const AccountKey& account, const std::string& friendId, int osType,
                               int64_t createdAt) override;
    bool SetAvatar(const AccountKey& account, const std::string& nickname, int avatarType) override;
    bool SubmitScore(const AccountKey& account, int score) override;
    std::vector<PlayerRecord> TopPlayers(int count) override;
    Neighbourhood PlayersAround(const AccountKey& account, int betterCount, int worseCount) override;
    Neighbourhood RankingView(const AccountKey& account, int topCount, int betterCount, int worseCount,
                              std::vector<PlayerRecord>& top) override;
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

    // The dense rank of a score as the database answers it (0 outside 1..999999).
    int RankOfScore(int score);
    // "host/database" of the connection, for log lines.
    std::string Describe() const;

    class Result;

private:
    PostgresServerStore() = default;
    bool Init(const std::string& url, std::string& error);
    bool Migrate(std::string& error);
    bool Prepare(std::string& error);
    bool Exec(const char* sql, std::string* error = nullptr);
    Result Query(const char* sql);
    void StartAnswer();
    pg_result* NextResult();
    Result LastResult();
    // Lifts the answer deadline for the scope (seeding, migration).
    struct UnlimitedAnswers {
        explicit UnlimitedAnswers(PostgresServerStore& s) : store(s) { store.m_unlimitedAnswers = true; }
        ~UnlimitedAnswers() { store.m_unlimitedAnswers = false; }
        PostgresServerStore& store;
    };
    // Runs a prepared statement; the params are text except those flagged binary.
    Result Run(const char* name, std::initializer_list<std::string> params, uint32_t binaryMask = 0);
    Result RunAfter(const std::vector<const char*>& steps, const char* name,
                    std::initializer_list<std::string> params, uint32_t binaryMask, int* failedStep);
    Result Pipeline(const std::vector<const char*>& steps, const char* name,
                    const std::vector<const char*>& values, const std::vector<int>& lengths,
                    const std::vector<int>& formats, std::vector<Result>& stepResults);
    bool Write(bool takeWriteLock, const char* name, std::initializer_list<std::string> params,
               uint32_t binaryMask, Result& r);
    bool AfterOwnWrite(bool ok);
    void AfterWrite() { ++m_lastWrite; }
    void OnFailure();
    // The open batch is lost (rolled back or gone with the connection). When writes had been
    // applied in it, the next Commit reports the loss to their requests (the server is already
    // waiting to commit them); until then writes are refused. Without any, nobody is told.
    void LoseBatch();
    // A write that could not be made: counted (its request is not answered as stored) and
    // logged at a bounded rate.
    void RefuseWrite(const char* why);
    bool EnsureConnected();
    bool StepReconnect(int64_t now);
    // Steps of SeedPlayers, inside its transaction: the players into the temporary table
    // seed_players by COPY, then from there into the players, the score counts and the tree.
    bool CopySeeds(const std::vector<SeedPlayer>& players);
    bool InsertSeeds(size_t count);

    pg_conn* m_conn = nullptr;
    std::string m_url;
    bool m_deferred = false;
    bool m_inTransaction = false;
    bool m_writeLocked = false;  // this transaction holds the write lock
    bool m_batchFailed = false;  // the open batch was lost: writes fail until the next Commit
    uint64_t m_lastWrite = 0;
    uint64_t m_lastCommitted = 0;  // m_lastWrite at the last Commit
    uint64_t m_lostWrites = 0;
    int64_t m_nextReconnectMs = 0;  // while the database is unreachable, attempts are spaced
    bool m_unprepared = false;      // reconnected, but the statements could not be prepared yet
    bool m_connecting = false;      // a reconnection is under way (StepReconnect)
    bool m_needsReset = false;      // the connection is open but in an unknown state: make it again
    int64_t m_connectDeadlineMs = 0;
    int m_connectPoll = 0;           // libpq's last polling status of the reconnection
    int64_t m_answerDeadlineMs = 0;  // of the call being answered
    bool m_unlimitedAnswers = false;
};

}  // namespace server
