// Challengers (game 4, 2), sent by the server: a count and that many records (avatar type,
// score, friend ID, nickname); no end mark.
#pragma once

#include <string>
#include <vector>

#include "net/CPacketBase.h"

struct GameResChallengerInfo {
    int avatarType = 0;
    int score = 0;
    std::string friendID;
    std::string nickName;
};

class CPacketGameResChallenger : public CPacketBase {
public:
    CPacketGameResChallenger() : CPacketBase(kCategoryGame, kGameResChallenger) {}

    int Create() override;
    void AddResInfo(const GameResChallengerInfo& info) { m_infos.push_back(info); }
    int GetResInfoCount() const { return static_cast<int>(m_infos.size()); }
    // index must be below GetResInfoCount().
    const GameResChallengerInfo& GetResInfo(int index) const { return m_infos[static_cast<size_t>(index)]; }

protected:
    bool ReadPacket(CPacketCursor& cursor) override;

private:
    std::vector<GameResChallengerInfo> m_infos;
};
