// Avatar info (avatar 2, 3), sent by the server: records (friend ID, nickname, avatar type,
// score) one after another, ended by one zero byte.
#pragma once

#include <vector>

#include "net/AvatarResInfo.h"
#include "net/CPacketBase.h"

class CPacketAvatarResInfo : public CPacketBase {
public:
    CPacketAvatarResInfo() : CPacketBase(kCategoryAvatar, kAvatarResInfo) {}

    int Create() override;
    void AddInfo(const AvatarResInfo& info) { m_infos.push_back(info); }
    const std::vector<AvatarResInfo>& GetAvatarResInfo() const { return m_infos; }

protected:
    bool ReadPacket(CPacketCursor& cursor) override;

private:
    std::vector<AvatarResInfo> m_infos;
};
