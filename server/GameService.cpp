/*
 * Turns one request packet into one Reply: Handle reads the header, picks a handler by category
 * and command, and that handler parses the same bytes again with its own packet class before
 * asking the ServerStore. The reply kind steers the connection: kAnswer carries a built packet,
 * kNone means handled without a response, and kClose ends it. Writes are only applied to the store
 * here; committing and syncing them is left to whoever drives the handler. The random generator
 * and the two rate limiters change from request to request, so calls on one service must not
 * overlap.
 */
#include "server/GameService.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <utility>

#include "net/CPacketAvatarReqInfo.h"
#include "net/CPacketAvatarResInfo.h"
#include "net/CPacketAvatarSetAvatarInfo.h"
#include "net/CPacketBase.h"
#include "net/CPacketGameReqChallenger.h"
#include "net/CPacketGameResChallenger.h"
#include "net/CPacketScoreReqRanking.h"
#include "net/CPacketScoreResRanking.h"
#include "net/CPacketScoreSendScore.h"
#include "net/CPacketSystemReqCheckFriendID.h"
#include "net/CPacketSystemReqMakeAccount.h"
#include "net/CPacketSystemResCheckFriendID.h"
#include "net/CPacketSystemResMakeAccount.h"
#include "net/CPacketSystemSendAppIconClick.h"
#include "server/ServerLog.h"

namespace server {

namespace {

// Packs both numbers into one int so a single switch can dispatch on the pair; it is constexpr
// because the case labels need constants. Category 2 with command 3 gives 2 * 65536 + 3 = 131075.
// Pairs stay distinct as long as the command fits in 16 bits.
constexpr int kKey(int category, int command) {
    return category << 16 | command;
}

// A payload the packet class refuses is a broken or hostile client: close its connection.
template <typename Packet>
bool Parse(Packet& packet, const uint8_t* payload, size_t length) {
    return packet.SetPacket(payload, length);
}

uint64_t KernelSeed() {
    uint64_t seed = 0;
    // The wall clock is the fallback when the kernel gives no randomness. The seed feeds m_random,
    // which only shuffles challengers; account creation gives up instead of falling back.
    if (!FillRandom(&seed, sizeof seed)) seed = uint64_t(std::time(nullptr));
    return seed;
}

// The address part of "address:port".
std::string AddressOf(const char* peer) {
    std::string name = peer ? peer : "";
    // Cuts at the last colon, so an address that contains colons itself stays whole: "a:b:4000"
    // gives "a:b". A null peer ends up as the empty name, and all such callers share one
    // allowance.
    size_t colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(0, colon);
}

// Time for the rate limiters. The steady clock never jumps when the system time is set, unlike
// m_clock, whose seconds are handed to the store as timestamps.
int64_t MonotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

GameService::GameService(ServerStore& store, uint64_t seed, Clock clock)
    : m_store(store), m_random(seed ? seed : KernelSeed()), m_clock(std::move(clock)) {
    if (!m_clock) m_clock = [] { return int64_t(std::time(nullptr)); };
    // Creates both limiters, so the handlers can use the pointers without a null check.
    SetLimits(Limits());
}

// Installs new limiters rather than changing the present ones. A service that shared the old ones
// keeps them, so set the limits first and call ShareLimitsWith afterwards.
void GameService::SetLimits(const Limits& limits) {
    m_accountLimit = std::make_shared<RateLimiter>(limits.accountsPerMinute);
    m_tapLimit = std::make_shared<RateLimiter>(limits.iconTapsPerMinute);
}

// Both services then point to the same two limiters, which live until the last service lets go of
// them. The pointers are replaced without a lock, so do this before either service handles
// requests.
void GameService::ShareLimitsWith(const GameService& other) {
    m_accountLimit = other.m_accountLimit;
    m_tapLimit = other.m_tapLimit;
}

std::vector<uint8_t> GameService::Greeting() {
    CPacketBase accepted(CPacketBase::kCategorySystem, CPacketBase::kSystemConnectionAccepted);
    accepted.Create();
    return accepted.GetBytes();
}

// Create has to run before GetBytes, as in Greeting, so a handler fills in its response completely
// before passing it here.
Reply GameService::Answer(CPacketBase& packet) {
    packet.Create();
    Reply reply;
    reply.kind = Reply::kAnswer;
    reply.payload = packet.GetBytes();
    return reply;
}

Reply GameService::Handle(const uint8_t* payload, size_t length, const char* peer) {
    CPacketBase header;
    if (!header.SetPacket(payload, length)) {
        Log(LogLevel::kInfo, "request", "%s: packet shorter than its header (%zu bytes)", peer, length);
        return {Reply::kClose, {}};
    }
    // Starts as kClose, so a packet that matches no case closes the connection without further
    // code.
    Reply reply{Reply::kClose, {}};
    bool known = true;
    switch (kKey(header.GetCategory(), header.GetCommand())) {
        case kKey(CPacketBase::kCategorySystem, CPacketBase::kSystemReqMakeAccount):
            reply = MakeAccount(payload, length, peer);
            break;
        case kKey(CPacketBase::kCategorySystem, CPacketBase::kSystemReqCheckFriendID):
            reply = CheckFriendID(payload, length);
            break;
        case kKey(CPacketBase::kCategorySystem, CPacketBase::kSystemSendAppIconClick):
            reply = AppIconClick(payload, length, peer);
            break;
        case kKey(CPacketBase::kCategoryAvatar, CPacketBase::kAvatarSetAvatarInfo):
            reply = SetAvatarInfo(payload, length);
            break;
        case kKey(CPacketBase::kCategoryAvatar, CPacketBase::kAvatarReqInfo):
            reply = AvatarInfo(payload, length);
            break;
        case kKey(CPacketBase::kCategoryScore, CPacketBase::kScoreSendScore):
            reply = SendScore(payload, length);
            break;
        case kKey(CPacketBase::kCategoryScore, CPacketBase::kScoreReqRanking):
            reply = Ranking(payload, length);
            break;
        case kKey(CPacketBase::kCategoryGame, CPacketBase::kGameReqChallenger):
            reply = Challengers(payload, length);
            break;
        default:
            known = false;
            break;
    }
    if (!known) {
        Log(LogLevel::kInfo, "request", "%s: unknown packet (%d, %d)", peer, header.GetCategory(),
            header.GetCommand());
    } else if (reply.kind == Reply::kClose) {
        // Reached for every kClose from a handler, which includes an account request over its rate
        // limit and a store failure; those that log their own reason produce two lines.
        Log(LogLevel::kInfo, "request", "%s: malformed or failed request (%d, %d)", peer,
            header.GetCategory(), header.GetCommand());
    }
    return reply;
}

Reply GameService::MakeAccount(const uint8_t* payload, size_t length, const char* peer) {
    CPacketSystemReqMakeAccount request;
    if (!Parse(request, payload, length)) return {Reply::kClose, {}};
    // Checked after parsing, so a malformed packet does not use up the address's allowance.
    if (!m_accountLimit->Allow(AddressOf(peer), MonotonicMs())) {
        Log(LogLevel::kInfo, "account", "%s: account creation rate limit reached", peer);
        return {Reply::kClose, {}};
    }
    // Collisions are astronomically rare for account IDs and rare for friend IDs; a few retries
    // cover both.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Both IDs are drawn anew on each attempt, whichever of them collided.
        std::string accountId = NewAccountId();
        std::string friendId = NewFriendId();
        if (accountId.empty() || friendId.empty()) {
            Log(LogLevel::kError, "account", "%s: no randomness for a new account", peer);
            return {Reply::kClose, {}};
        }
        // The store is given only the hash of the account ID. The ID itself goes out once, in the
        // response, and the log line below names just the friend ID.
        switch (m_store.InsertAccount(HashAccountId(accountId), friendId, request.GetOSType(), m_clock())) {
            case ServerStore::InsertResult::kOk: {
                Log(LogLevel::kDebug, "account", "%s: new account, friend ID %s", peer, friendId.c_str());
                CPacketSystemResMakeAccount response(accountId, friendId);
                return Answer(response);
            }
            case ServerStore::InsertResult::kFriendIdTaken:
            // This continue belongs to the for loop, not the switch: it starts the next attempt.
            case ServerStore::InsertResult::kAccountTaken:
                continue;
            case ServerStore::InsertResult::kFailed:
                return {Reply::kClose, {}};
        }
    }
    Log(LogLevel::kError, "account", "%s: no free friend ID after 16 attempts", peer);
    return {Reply::kClose, {}};
}

Reply GameService::CheckFriendID(const uint8_t* payload, size_t length) {
    CPacketSystemReqCheckFriendID request;
    if (!Parse(request, payload, length)) return {Reply::kClose, {}};
    // Starts as "not found": empty nickname, result 0. A badly formed ID and an unknown one both
    // leave it unchanged, so the client sees the same answer for either.
    CPacketSystemResCheckFriendID response(std::string(), 0);
    if (auto id = CanonicalFriendId(request.GetFriendID())) {
        if (auto player = m_store.FindByFriendId(*id)) {
            response.SetNickname(player->nickname);
            response.SetResult(1);
        }
    }
    return Answer(response);
}

Reply GameService::AppIconClick(const uint8_t* payload, size_t length, const char* peer) {
    CPacketSystemSendAppIconClick request;
    if (!Parse(request, payload, length)) return {Reply::kClose, {}};
    // Over the limit the tap is dropped with kNone, the same reply a logged tap gets, whereas
    // MakeAccount closes the connection.
    if (!m_tapLimit->Allow(AddressOf(peer), MonotonicMs())) {
        Log(LogLevel::kDebug, "tap", "%s: icon tap rate limit reached; dropped", peer);
        return {Reply::kNone, {}};
    }
    m_store.LogIconTap(m_clock(), request.GetScreenType(), request.GetAppNo(), request.GetOSType());
    return {Reply::kNone, {}};
}

// Decodes the UTF-8 by hand, because the limit counts code points and not bytes. The empty string
// passes, since the loop never runs. Example: the bytes E3 81 82 start with 3, then 3 * 64 + 1 =
// 193, then 193 * 64 + 2 = 12354 (0x3042), one character.
bool GameService::IsValidNickname(const std::string& nickname) {
    int characters = 0;
    for (size_t i = 0; i < nickname.size();) {
        const auto lead = uint8_t(nickname[i]);
        uint32_t cp;
        size_t extra;
        if (lead < 0x80) {
            cp = lead;
            extra = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            cp = lead & 0x1F;
            extra = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0F;
            extra = 2;
        } else if ((lead & 0xF8) == 0xF0) {
            cp = lead & 0x07;
            extra = 3;
        } else {
            // A continuation byte (0x80 to 0xBF) where a character should start ends up here, as
            // do 0xF8 and above.
            return false;
        }
        // Must come before the loop below, which reads up to index i + extra.
        if (i + extra >= nickname.size()) return false;  // sequence cut off by the end
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = uint8_t(nickname[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = cp << 6 | (next & 0x3F);
        }
        static const uint32_t kMinForLength[] = {0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms, surrogates and values beyond Unicode. C0 80 decodes to 0, below
        // the 0x80 that two bytes must reach, so a control character cannot slip past the next
        // check in a longer encoding.
        if (cp < kMinForLength[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp < 0x20 || cp == 0x7F) return false;  // control characters have no place in a name
        if (++characters > kMaxNicknameLength) return false;
        i += extra + 1;
    }
    return true;
}

Reply GameService::SetAvatarInfo(const uint8_t* payload, size_t length) {
    CPacketAvatarSetAvatarInfo request;
    if (!Parse(request, payload, length)) return {Reply::kClose, {}};
    const int type = request.GetType();
    // A refused request gets the same kNone as a stored one, so only the debug log tells them
    // apart. Type 0 and kMaxAvatarType itself are both accepted.
    if (!IsWellFormedAccountId(request.GetAccountID()) || !IsValidNickname(request.GetNickname()) ||
        type < 0 || type > kMaxAvatarType) {
        Log(LogLevel::kDebug, "avatar", "avatar info ignored");
        return {Reply::kNone, {}};
    }
    m_store.SetAvatar(HashAccountId(request.GetAccountID()), request.GetNickname(), type);
    return {Reply::kNone, {}};
}

Reply GameService::AvatarInfo(const uint8_t* payload, size_t length) {
    CPacketAvatarReqInfo request;
    if (!Parse(request, payload, length)) return {Reply::kClose, {}};
    CPacketAvatarResInfo response;
    const auto& ids = request.GetFriendID();
    // The cap bounds the store lookups one packet can cause; IDs past the first kMaxAvatarQueries
    // are ignored. Malformed and unknown IDs are skipped, so the response may hold fewer rows than
    // were asked for.
    for (size_t i = 0; i < ids.size() && i < kMaxAvatarQueries; ++i) {
        auto id = CanonicalFriendId(ids[i]);
        if (!id) continue;
        auto player = m_store.FindByFriendId(*id);
        if (!player) continue;
        AvatarResInfo info;
        // Echo the ID as the game sent it: the game matches rows to its own friend list by text.
        info.friendID = ids[i];
        info.nickName = player->nickname;
        info.avatarType = player->avatarType;
        info.score = player->bestScore;
        response.AddInfo(info);
    }
    return Answer(response);
}

Reply GameService::SendScore(const uint8_t* payload, size_t length) {
    CPacketScoreSendScore request;
    if (!Parse(request, payload, length)) return {Reply::kClose, {}};
    const int score = request.GetScore();
    // Accepts 1 to kMaxScore inclusive. Zero is refused; Ranking uses score-0 rows as filler.
    if (!IsWellFormedAccountId(request.GetAccountID()) || score < 1 || score > kMaxScore) {
        Log(LogLevel::kDebug, "score", "score ignored");
        return {Reply::kNone, {}};
    }
    m_store.SubmitScore(HashAccountId(request.GetAccountID()), score);
    return {Reply::kNone, {}};
}

Reply GameService::Ranking(const uint8_t* payload, size_t length) {
    CPacketScoreReqRanking request;
    if (!Parse(request, payload, length)) return {Reply::kClose, {}};
    CPacketScoreResRanking response;
    auto add = [&](const PlayerRecord& p) {
        ScoreResRankingInfo info;
        info.friendID = p.friendId;
        info.nickName = p.nickname;
        info.avatarType = p.avatarType;
        info.score = p.bestScore;
        info.rank = p.rank;
        response.AddInfo(info);
    };
    // The top rows and the window around the player, read together (one round trip where the
    // store has them).
    std::vector<PlayerRecord> topRows;
    Neighbourhood n;
    // A malformed account ID still gets the top rows; n.self stays unset, so the window is left
    // out. Nine rows are asked for on each side because a player at one end of the ranking needs
    // all nine from the other.
    if (IsWellFormedAccountId(request.GetAccountID()))
        n = m_store.RankingView(HashAccountId(request.GetAccountID()), kTopCount, kAroundCount - 1,
                                kAroundCount - 1, topRows);
    else
        topRows = m_store.TopPlayers(kTopCount);
    // Always exactly kTopCount top entries: the game reads entries 0..2 as the world's best and
    // the rest as the window, so a short top is filled with score-0 rows, which it skips.
    int top = 0;
    for (const PlayerRecord& p : topRows) {
        if (top == kTopCount) break;
        add(p);
        ++top;
    }
    for (; top < kTopCount; ++top) response.AddInfo(ScoreResRankingInfo{});
    if (n.self) {
        // kAroundBetter above the player where there are that many, the rest below; near
        // either end of the ranking the window slides so it still holds kAroundCount rows.
        const int betterAvail = int(n.better.size());
        const int worseAvail = int(n.worse.size());
        // The second pass over better hands it the places that worse could not fill. With 9 better
        // and 1 worse: better 5, worse min(1, 4) = 1, then better min(9, 8) = 8, and 8 + 1 + 1 =
        // 10 rows. With 2 better and 9 worse: 2, then 7, then 2, again 10. A short ranking simply
        // gives fewer.
        int better = std::min(betterAvail, kAroundBetter);
        int worse = std::min(worseAvail, kAroundCount - 1 - better);
        better = std::min(betterAvail, kAroundCount - 1 - worse);
        // n.better is used as nearest first, so it is walked backwards to send the window from
        // best to worst. A player among the top rows appears here again.
        for (int i = better - 1; i >= 0; --i) add(n.better[size_t(i)]);
        add(*n.self);
        for (int i = 0; i < worse; ++i) add(n.worse[size_t(i)]);
    }
    return Answer(response);
}

Reply GameService::Challengers(const uint8_t* payload, size_t length) {
    CPacketGameReqChallenger request;
    if (!Parse(request, payload, length)) return {Reply::kClose, {}};
    // A malformed friend ID is not an error: self stays empty, target stays 0 and challengers are
    // still sent.
    std::string self = CanonicalFriendId(request.GetFriendID()).value_or(std::string());
    int target = 0;  // a player without a score meets the lowest scores
    if (!self.empty()) {
        if (auto player = m_store.FindByFriendId(self)) target = player->bestScore;
    }
    std::vector<PlayerRecord> above, below;
    m_store.NearestByScore(target, self, kChallengerPool, above, below);
    // Merge the two nearest-first lists by distance to the player's best, keep the pool, and
    // draw the challengers from it so that repeated requests bring different opponents.
    std::vector<PlayerRecord> pool;
    size_t a = 0, b = 0;
    while (pool.size() < size_t(kChallengerPool) && (a < above.size() || b < below.size())) {
        // Testing below first keeps both indexes in range: if it is used up, the loop condition
        // guarantees that above still has a row. Ties go to above. With target 100, above {110,
        // 130} and below {95, 60}, the distances 10, 30 and 5, 40 give the order 95, 110, 130, 60.
        bool takeAbove = b >= below.size() ||
                         (a < above.size() && above[a].bestScore - target <= target - below[b].bestScore);
        pool.push_back(takeAbove ? above[a++] : below[b++]);
    }
    // Taking the first kChallengerCount rows after the shuffle draws without repeating a pool
    // entry. When the pool holds no more than that, every row is sent and only the order varies.
    std::shuffle(pool.begin(), pool.end(), m_random);
    CPacketGameResChallenger response;
    for (size_t i = 0; i < pool.size() && i < size_t(kChallengerCount); ++i) {
        GameResChallengerInfo info;
        info.avatarType = pool[i].avatarType;
        info.score = pool[i].bestScore;
        info.friendID = pool[i].friendId;
        info.nickName = pool[i].nickname;
        response.AddResInfo(info);
    }
    return Answer(response);
}

}  // namespace server
