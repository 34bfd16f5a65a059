/*
 * Three integers make a fixed 20-byte packet; a truncated body can leave the first fields replaced
 * and the later ones old, and SetPacket then returns false.
 */
#include "net/CPacketSystemSendAppIconClick.h"

int CPacketSystemSendAppIconClick::Create() {
    SizeBuffer(GetBasePacketSize() + 12);
    int pos = CPacketBase::Create();
    pos = WriteLong(pos, m_screenType);
    pos = WriteLong(pos, m_appNo);
    return WriteLong(pos, m_osType);
}

bool CPacketSystemSendAppIconClick::ReadPacket(CPacketCursor& cursor) {
    return CPacketBase::ReadPacket(cursor) && ReadLong(cursor, m_screenType) && ReadLong(cursor, m_appNo) &&
           ReadLong(cursor, m_osType);
}
