// GameService: the game server's rules on top of a ServerStore, one request packet in, one
// response packet (or none) out. Accounts, avatars, best scores, the world ranking around a
// player, friends' avatar information, friend ID checks, challengers and the icon tap log.
// Input that breaks a rule is ignored (requests without a response) or answered as "not found";
// a packet that cannot be parsed or is not a request closes the connection.
// Account creation and icon taps are rate-limited per client address (the address part of the
// peer name): an account request over the limit is closed without an answer, a tap over it is
// dropped. Runs on the event loop's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "server/RateLimiter.h"
#include "server/RequestHandler.h"
#include "server/ServerStore.h"

class CPacketBase;

namespace server {

class GameService final : public RequestHandler {
public:
    static constexpr int kMaxNicknameLength = 8;  // characters (UTF-8 code points)
    static constexpr int kMaxAvatarType = 104;
    static constexpr int kMaxScore = 999999;
    static constexpr int kTopCount = 3;
    static constexpr int kAroundCount = 10;  // rows around the player, the player included
    static constexpr int kAroundBetter = 5;  // of which better than the player, where there are
    static constexpr int kChallengerCount = 5;
    static constexpr int kChallengerPool = 10;  // challengers are drawn from this many nearest
    static constexpr size_t kMaxAvatarQueries = 32;

    using Clock = std::function<int64_t()>;  // seconds since the epoch

    struct Limits {
        int accountsPerMinute = 30;   // per address; 0 = no limit
        int iconTapsPerMinute = 120;  // per address; 0 = no limit
    };

    // The store is not owned and must outlive the service. seed 0 draws one from the kernel.
    explicit GameService(ServerStore& store, uint64_t seed = 0, Clock clock = nullptr);

    std::vector<uint8_t> Greeting() override;
    Reply Handle(const uint8_t* payload, size_t length, const char* peer) override;

    void DeferCommits(bool defer) override { m_store.SetDeferredCommit(defer); }
    uint64_t LastWrite() override { return m_store.GetLastWrite(); }
    bool Commit() override { return m_store.Commit(); }
    bool Sync() override { return m_store.Sync(); }
    uint64_t LostWrites() override { return m_store.GetLostWrites(); }

    void SetLimits(const Limits& limits);
    // Counts against the same per-address allowances as other (services of one server's loops).
    void ShareLimitsWith(const GameService& other);

    static bool IsValidNickname(const std::string& nickname);

private:
    Reply MakeAccount(const uint8_t* payload, size_t length, const char* peer);
    Reply CheckFriendID(const uint8_t* payload, size_t length);
    Reply AppIconClick(const uint8_t* payload, size_t length, const char* peer);
    Reply SetAvatarInfo(const uint8_t* payload, size_t length);
    Reply AvatarInfo(const uint8_t* payload, size_t length);
    Reply SendScore(const uint8_t* payload, size_t length);
    Reply Ranking(const uint8_t* payload, size_t length);
    Reply Challengers(const uint8_t* payload, size_t length);

    static Reply Answer(CPacketBase& packet);

    ServerStore& m_store;
    std::mt19937_64 m_random;
    Clock m_clock;
    std::shared_ptr<RateLimiter> m_accountLimit, m_tapLimit;
};

}  // namespace server
