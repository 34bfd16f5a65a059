/*
 * Counts players per score and mirrors in a Fenwick tree which scores occur at all, which Add and
 * Remove update only when a score gains its first or loses its last player.
 */
#include "server/RankIndex.h"

#include <algorithm>

namespace server {

RankIndex::RankIndex() : m_count(kMaxScore + 1, 0), m_presence(kMaxScore + 1, 0) {}

void RankIndex::Clear() {
    std::fill(m_count.begin(), m_count.end(), 0);
    std::fill(m_presence.begin(), m_presence.end(), 0);
    m_players = 0;
    m_distinct = 0;
}

void RankIndex::Add(int score) {
    if (score < 1 || score > kMaxScore) return;
    if (m_count[score]++ == 0) AddPresence(score, 1);
    ++m_players;
}

void RankIndex::Remove(int score) {
    if (score < 1 || score > kMaxScore || m_count[score] == 0) return;
    if (--m_count[score] == 0) AddPresence(score, -1);
    --m_players;
}

int RankIndex::DenseRank(int score) const {
    if (score < 1 || score > kMaxScore) return 0;
    // For 300 among 500, 500 and 300: 1 + 2 distinct - 1 at or below = 2.
    return 1 + m_distinct - DistinctAtOrBelow(score);
}

void RankIndex::AddPresence(int score, int delta) {
    m_distinct += delta;
    // i & -i is the lowest set bit, so an update at 6 also visits 8, 16 and on; index 0 would
    // never advance.
    for (int i = score; i <= kMaxScore; i += i & -i) m_presence[i] += delta;
}

int RankIndex::DistinctAtOrBelow(int score) const {
    int sum = 0;
    for (int i = score; i > 0; i -= i & -i) sum += m_presence[i];
    return sum;
}

}  // namespace server
