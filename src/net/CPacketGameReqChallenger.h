// Challenger request (game 4, 1), sent by the game: the player's own friend ID.
#pragma once

#include <string>

#include "net/CPacketBase.h"

class CPacketGameReqChallenger : public CPacketBase {
public:
    explicit CPacketGameReqChallenger(std::string friendID = std::string())
        : CPacketBase(kCategoryGame, kGameReqChallenger), m_friendID(std::move(friendID)) {}

    int Create() override;
    const std::string& GetFriendID() const { return m_friendID; }

protected:
    bool ReadPacket(CPacketCursor& cursor) override;

private:
    std::string m_friendID;
};
