// ChallengerInfo: a stored opponent waiting for the VS mode.
#pragma once

#include <string>

struct ChallengerInfo {
    int avatarType = 0;
    int score = 0;
    std::string friendID;
    std::string nickName;
};
