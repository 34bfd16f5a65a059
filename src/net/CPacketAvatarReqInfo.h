// Avatar info request (avatar 2, 2), sent by the game: friend IDs one after another, ended by an
// empty string.
#pragma once

#include <string>
#include <vector>

#include "net/CPacketBase.h"

class CPacketAvatarReqInfo : public CPacketBase {
public:
    CPacketAvatarReqInfo() : CPacketBase(kCategoryAvatar, kAvatarReqInfo) {}

    int Create() override;
    // An empty friend ID would read as the end mark, so it is not added.
    void AddFriendID(const std::string& friendID);
    const std::vector<std::string>& GetFriendID() const { return m_friendIDs; }

protected:
    bool ReadPacket(CPacketCursor& cursor) override;

private:
    std::vector<std::string> m_friendIDs;
};
