// App icon tap report (system 1, 8), sent by the game: screen type, app number, OS type.
// The server sends no answer.
#pragma once

#include "net/CPacketBase.h"

class CPacketSystemSendAppIconClick : public CPacketBase {
public:
    CPacketSystemSendAppIconClick(int screenType = 0, int appNo = 0, int osType = 1)
        : CPacketBase(kCategorySystem, kSystemSendAppIconClick),
          m_screenType(screenType),
          m_appNo(appNo),
          m_osType(osType) {}

    int Create() override;
    int GetScreenType() const { return m_screenType; }
    int GetAppNo() const { return m_appNo; }
    int GetOSType() const { return m_osType; }

protected:
    bool ReadPacket(CPacketCursor& cursor) override;

private:
    int32_t m_screenType;
    int32_t m_appNo;
    int32_t m_osType;
};
