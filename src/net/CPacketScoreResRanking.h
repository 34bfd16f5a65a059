// Ranking (score 3, 3), sent by the server: a count, that many records (friend ID, nickname,
// avatar type, score, rank), then one zero byte.
#pragma once

#include <string>
#include <vector>

#include "net/CPacketBase.h"

struct ScoreResRankingInfo {
    std::string friendID;
    std::string nickName;
    int avatarType = 0;
    int score = 0;
    int rank = 0;
};

class CPacketScoreResRanking : public CPacketBase {
public:
    CPacketScoreResRanking() : CPacketBase(kCategoryScore, kScoreResRanking) {}

    int Create() override;
    void AddInfo(const ScoreResRankingInfo& info) { m_infos.push_back(info); }
    const std::vector<ScoreResRankingInfo>& GetScoreResRankingInfo() const { return m_infos; }

protected:
    bool ReadPacket(CPacketCursor& cursor) override;

private:
    std::vector<ScoreResRankingInfo> m_infos;
};
