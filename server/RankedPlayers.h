// RankedPlayers: the players with a score, in ranking order (best score descending, then who
// reached it first, i.e. the higher order value), each with what a ranking row shows. The SQLite
// store answers its ranking reads (the top rows, the neighbours of a player) from here in
// O(log n), while the database file stays the durable copy: the store applies every change it
// makes to the file here as well, and rebuilds this from the file after a rollback. Players are
// only added or moved up (scores only rise). Not thread-safe: the owning store serialises access.
#pragma once

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/PlayerIds.h"

namespace server {

class RankedPlayers {
public:
    struct Player {
        std::string friendId;
        std::string nickname;
        int avatarType = 0;
        int score = 0;
        int64_t order = 0;
    };

    void Clear();
    void Reserve(size_t players);
    // Puts the player at score (1 or more) with the given order value, adding it when it had no
    // score yet. friendId, nickname and avatarType are taken only when it is added.
    void Place(const AccountKey& account, int score, int64_t order, const std::string& friendId,
               const std::string& nickname, int avatarType);
    // Loads many players at once (faster than Place for each); the players must not be here yet.
    void AddAll(std::vector<std::pair<AccountKey, Player>> players);
    // A ranked player's new avatar; nothing for a player without a score.
    void SetAvatar(const AccountKey& account, const std::string& nickname, int avatarType);

    // Null for a player without a score or an unknown account.
    const Player* Find(const AccountKey& account) const;
    // The first count players of the ranking, best first.
    void Top(int count, std::vector<const Player*>& out) const;
    // Up to betterCount players ranked right above player and up to worseCount right below it,
    // each list nearest first. player is one Find returned.
    void Around(const Player& player, int betterCount, int worseCount, std::vector<const Player*>& better,
                std::vector<const Player*>& worse) const;
    size_t Size() const { return m_players.size(); }

private:
    // Ranking order; the slot only breaks ties that cannot happen (order values are unique).
    struct Key {
        int score;
        int64_t order;
        uint32_t slot;
        bool operator<(const Key& o) const {
            if (score != o.score) return score > o.score;
            if (order != o.order) return order > o.order;
            return slot < o.slot;
        }
    };
    // Account keys are SHA-256 digests: any eight of their bytes are already a good hash.
    struct AccountHash {
        size_t operator()(const AccountKey& key) const {
            uint64_t h;
            std::memcpy(&h, key.data(), sizeof h);
            return size_t(h);
        }
    };
    Key KeyOf(uint32_t slot) const { return {m_players[slot].score, m_players[slot].order, slot}; }

    std::vector<Player> m_players;
    std::unordered_map<AccountKey, uint32_t, AccountHash> m_slots;
    std::set<Key> m_ranking;
};

}  // namespace server
