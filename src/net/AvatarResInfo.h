// AvatarResInfo: one friend's avatar information as the server sends it in an avatar info
// response (friend ID, nickname, avatar type, best score). A plain value record.
#pragma once

#include <string>

struct AvatarResInfo {
    std::string friendID;
    std::string nickName;
    int avatarType = 0;
    int score = 0;
};

inline bool operator==(const AvatarResInfo& a, const AvatarResInfo& b) {
    return a.friendID == b.friendID && a.nickName == b.nickName && a.avatarType == b.avatarType &&
           a.score == b.score;
}
