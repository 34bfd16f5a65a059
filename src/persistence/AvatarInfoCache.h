// AvatarInfoCache: what the game last learned of another player's avatar and nickname.
#pragma once

#include <string>

struct AvatarInfoCache {
    int type = 0;
    std::string friendID;
    std::string nickName;
};
