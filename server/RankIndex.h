// RankIndex: in-memory counts of best scores, so a store can give any score its world rank in
// O(log n) without counting rows. Ranks are dense: equal scores share a rank and the next lower
// score gets the next number (500, 500, 300 rank 1, 1, 2), which is how the game numbers the
// rows it draws. Scores are 1..kMaxScore; other values are never counted. Not thread-safe: the
// owning store serialises access.
#pragma once

#include <cstdint>
#include <vector>

namespace server {

class RankIndex {
public:
    static constexpr int kMaxScore = 999999;

    RankIndex();

    void Add(int score);
    void Remove(int score);
    void Clear();

    // 1 + the number of distinct scores above this one; 0 for a score outside 1..kMaxScore.
    int DenseRank(int score) const;
    int64_t GetPlayerCount() const { return m_players; }
    int GetDistinctCount() const { return m_distinct; }

private:
    void AddPresence(int score, int delta);
    int DistinctAtOrBelow(int score) const;

    std::vector<int32_t> m_count;     // players per score, index = score
    std::vector<int32_t> m_presence;  // Fenwick tree over "some player has this score"
    int64_t m_players = 0;
    int m_distinct = 0;
};

}  // namespace server
