// AvatarRankingInfo: one row of the friends ranking (avatar, score, friend ID, nickname), a
// reference-counted record held by the ranking's row array.
#pragma once

#include <string>

#include "engine/base/Ref.h"

class AvatarRankingInfo : public eng::Ref {
public:
    AvatarRankingInfo(int avatarType, int score, std::string friendID, std::string nickName)
        : m_avatarType(avatarType),
          m_score(score),
          m_friendID(std::move(friendID)),
          m_nickName(std::move(nickName)) {}

    int m_avatarType;
    int m_score;
    std::string m_friendID;
    std::string m_nickName;
};
