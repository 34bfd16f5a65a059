// Check-friend-ID request (system 1, 6), sent by the game: the friend ID to look up.
#pragma once

#include <string>

#include "net/CPacketBase.h"

class CPacketSystemReqCheckFriendID : public CPacketBase {
public:
    explicit CPacketSystemReqCheckFriendID(std::string friendID = std::string())
        : CPacketBase(kCategorySystem, kSystemReqCheckFriendID), m_friendID(std::move(friendID)) {}

    int Create() override;
    const std::string& GetFriendID() const { return m_friendID; }
    void SetFriendID(const std::string& id) { m_friendID = id; }

protected:
    bool ReadPacket(CPacketCursor& cursor) override;

private:
    std::string m_friendID;
};
