// ServerStore: what the game server keeps — accounts (by the hash of their account ID), friend
// IDs, nicknames and avatar types, best scores, and the log of app icon taps — behind one
// interface, so a second storage engine can replace the SQLite one. Every operation that
// changes data has it durably committed when it returns true, unless commits are deferred
// (group commit): then changes go into one open transaction that Commit makes durable. Rules (valid
// nicknames, score range, which players to show) live in GameService; a store only keeps and finds. One
// thread at a time (the server's event loop).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/PlayerIds.h"

namespace server {

// A player as others may see it: never the account ID.
struct PlayerRecord {
    std::string friendId;  // canonical form
    std::string nickname;
    int avatarType = 0;
    int bestScore = 0;  // 0 = no score yet
    int rank = 0;       // dense world rank; 0 = not ranked (no score)
};

// The ranking order is best score descending, then who reached that score first.
struct Neighbourhood {
    std::optional<PlayerRecord> self;  // set only for a known account with a score
    std::vector<PlayerRecord> better;  // nearest first
    std::vector<PlayerRecord> worse;   // nearest first
};

// One player for bulk loading (tests, benchmarks).
struct SeedPlayer {
    AccountKey account{};
    std::string friendId;  // canonical form
    std::string nickname;
    int avatarType = 0;
    int bestScore = 0;
};

class ServerStore {
public:
    enum class InsertResult { kOk, kFriendIdTaken, kAccountTaken, kFailed };

    virtual ~ServerStore() = default;

    virtual InsertResult InsertAccount(const AccountKey& account, const std::string& friendId, int osType,
                                       int64_t createdAt) = 0;
    // False when the account is unknown or the change could not be committed.
    virtual bool SetAvatar(const AccountKey& account, const std::string& nickname, int avatarType) = 0;
    // Keeps the higher of the stored and the given score. False when the account is unknown or
    // the change could not be committed; true also when the stored score stays.
    virtual bool SubmitScore(const AccountKey& account, int score) = 0;

    virtual std::vector<PlayerRecord> TopPlayers(int count) = 0;
    virtual Neighbourhood PlayersAround(const AccountKey& account, int betterCount, int worseCount) = 0;
    // Both of the above for one ranking answer; a store whose reads cost a round trip each
    // answers them in one.
    virtual Neighbourhood RankingView(const AccountKey& account, int topCount, int betterCount,
                                      int worseCount, std::vector<PlayerRecord>& top) {
        top = TopPlayers(topCount);
        return PlayersAround(account, betterCount, worseCount);
    }
    virtual std::optional<PlayerRecord> FindByFriendId(const std::string& friendId) = 0;
    // Players with a score, except the one with excludedFriendId: up to count with a score at or
    // above the given one and up to count below it, each list nearest first.
    virtual void NearestByScore(int score, const std::string& excludedFriendId, int count,
                                std::vector<PlayerRecord>& atOrAbove, std::vector<PlayerRecord>& below) = 0;

    virtual bool LogIconTap(int64_t tappedAt, int screenType, int appNo, int osType) = 0;
    virtual int64_t GetIconTapCount() = 0;

    // Loads many players in one transaction; false (and nothing stored) on any conflict.
    virtual bool SeedPlayers(const std::vector<SeedPlayer>& players) = 0;

    // Group commit. While deferred, changes are applied in an open transaction (reads see
    // them) and become durable at the next Commit; a failed Commit loses every change since the
    // one before. GetLastWrite numbers the changes applied (0 before the first). Turning
    // deferral off commits what is pending.
    virtual void SetDeferredCommit(bool deferred) = 0;
    virtual uint64_t GetLastWrite() const = 0;
    virtual bool Commit() = 0;
    // Makes what the last Commit ended durable, where Commit itself does not wait for the disk.
    // The only call that may run beside the store's other calls (on the committer's thread).
    virtual bool Sync() { return true; }
    // Counts the writes that failed in the store (full disk, database gone, lost batch): a request
    // during which it grows lost its write, whatever the write call returned, so it must not be
    // answered as stored. A batch lost with writes applied in it is reported by the next Commit.
    virtual uint64_t GetLostWrites() const { return 0; }
};

}  // namespace server
