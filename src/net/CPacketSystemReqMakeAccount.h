// Make-account request (system 1, 4), sent by the game: the OS type (1 = Android).
#pragma once

#include "net/CPacketBase.h"

class CPacketSystemReqMakeAccount : public CPacketBase {
public:
    explicit CPacketSystemReqMakeAccount(int osType = 1)
        : CPacketBase(kCategorySystem, kSystemReqMakeAccount), m_osType(osType) {}

    int Create() override;
    int GetOSType() const { return m_osType; }
    void SetOSType(int osType) { m_osType = osType; }

protected:
    bool ReadPacket(CPacketCursor& cursor) override;

private:
    int32_t m_osType;
};
