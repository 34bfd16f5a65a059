// Set avatar info (avatar 2, 1), sent by the game: account ID, nickname, avatar type.
// The server sends no answer.
#pragma once

#include <string>

#include "net/CPacketBase.h"

class CPacketAvatarSetAvatarInfo : public CPacketBase {
public:
    CPacketAvatarSetAvatarInfo() : CPacketBase(kCategoryAvatar, kAvatarSetAvatarInfo) {}
    CPacketAvatarSetAvatarInfo(std::string accountID, std::string nickname, int type)
        : CPacketBase(kCategoryAvatar, kAvatarSetAvatarInfo),
          m_accountID(std::move(accountID)),
          m_nickname(std::move(nickname)),
          m_type(type) {}

    int Create() override;
    const std::string& GetAccountID() const { return m_accountID; }
    const std::string& GetNickname() const { return m_nickname; }
    int GetType() const { return m_type; }

protected:
    bool ReadPacket(CPacketCursor& cursor) override;

private:
    std::string m_accountID;
    std::string m_nickname;
    int32_t m_type = 0;
};
