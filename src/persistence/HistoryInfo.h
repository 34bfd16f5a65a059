// HistoryInfo: the outcome of one VS game, seen from the player: result 0 won, 1 lost, 2 draw;
// avatar, score and nickname are the opponent's.
#pragma once

#include <string>

struct HistoryInfo {
    int avatarType = 0;
    int result = 0;
    int score = 0;
    std::string nickName;
};
