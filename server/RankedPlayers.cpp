/*
 * Keeps the player records in a vector whose index, the slot, stays fixed until Clear, with a hash
 * map from account to slot and an ordered set of keys that gives the ranking. Each key copies
 * score and order from its record, so record and key must change together. Top and Around walk the
 * set and append pointers into the vector, which a later add may invalidate by reallocating it.
 */
#include "server/RankedPlayers.h"

#include <algorithm>
#include <functional>

namespace server {

void RankedPlayers::Clear() {
    m_players.clear();
    m_slots.clear();
    m_ranking.clear();
}

void RankedPlayers::Reserve(size_t players) {
    m_players.reserve(players);
    m_slots.reserve(players);
}

void RankedPlayers::Place(const AccountKey& account, int score, int64_t order, const std::string& friendId,
                          const std::string& nickname, int avatarType) {
    if (score < 1) return;
    auto it = m_slots.find(account);
    if (it == m_slots.end()) {
        const auto slot = uint32_t(m_players.size());
        m_players.push_back(Player{friendId, nickname, avatarType, score, order});
        m_slots.emplace(account, slot);
        m_ranking.insert(KeyOf(slot));
        return;
    }
    const uint32_t slot = it->second;
    // The set finds the entry through the score and order still in the record, so the old key must
    // go before they change. Moving slot 4 from 300 to 500 erases the 300 key, then inserts the
    // 500 one; updating first would make the erase miss and leave the player ranked twice.
    m_ranking.erase(KeyOf(slot));
    m_players[slot].score = score;
    m_players[slot].order = order;
    m_ranking.insert(KeyOf(slot));
}

void RankedPlayers::AddAll(std::vector<std::pair<AccountKey, Player>> players) {
    Reserve(m_players.size() + players.size());
    std::vector<Key> keys;
    keys.reserve(players.size());
    for (auto& [account, player] : players) {
        // An account repeated within the batch is skipped too, since its first entry is in m_slots
        // by then.
        if (player.score < 1 || m_slots.count(account)) continue;
        const auto slot = uint32_t(m_players.size());
        m_players.push_back(std::move(player));
        m_slots.emplace(account, slot);
        keys.push_back(KeyOf(slot));
    }
    // Sorted first, the set is built in linear time from its end hint.
    std::sort(keys.begin(), keys.end());
    for (const Key& key : keys) m_ranking.insert(m_ranking.end(), key);
}

void RankedPlayers::SetAvatar(const AccountKey& account, const std::string& nickname, int avatarType) {
    auto it = m_slots.find(account);
    if (it == m_slots.end()) return;
    m_players[it->second].nickname = nickname;
    m_players[it->second].avatarType = avatarType;
}

const RankedPlayers::Player* RankedPlayers::Find(const AccountKey& account) const {
    auto it = m_slots.find(account);
    return it == m_slots.end() ? nullptr : &m_players[it->second];
}

void RankedPlayers::Top(int count, std::vector<const Player*>& out) const {
    for (auto it = m_ranking.begin(); it != m_ranking.end() && count > 0; ++it, --count)
        out.push_back(&m_players[it->slot]);
}

void RankedPlayers::Around(const Player& player, int betterCount, int worseCount,
                           std::vector<const Player*>& better, std::vector<const Player*>& worse) const {
    // player must be one of ours; anything else finds nothing rather than reading past the table.
    const std::less<const Player*> before;
    // std::less orders even pointers into unrelated arrays, where a plain < guarantees no result.
    if (m_players.empty() || before(&player, m_players.data()) ||
        !before(&player, m_players.data() + m_players.size()))
        return;
    const auto slot = uint32_t(&player - m_players.data());
    const auto at = m_ranking.find(KeyOf(slot));
    if (at == m_ranking.end()) return;
    // Stepping back before reading leaves out the player itself and makes the nearest better one
    // first.
    for (auto it = at; it != m_ranking.begin() && betterCount > 0; --betterCount) {
        --it;
        better.push_back(&m_players[it->slot]);
    }
    auto it = at;
    for (++it; it != m_ranking.end() && worseCount > 0; ++it, --worseCount)
        worse.push_back(&m_players[it->slot]);
}

}  // namespace server
