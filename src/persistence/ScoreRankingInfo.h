// ScoreRankingInfo: one entry of the world ranking as the server sent it.
#pragma once

#include <string>

struct ScoreRankingInfo {
    int avatarType = 0;
    int score = 0;
    int rank = 0;
    std::string friendID;
    std::string nickName;
};
