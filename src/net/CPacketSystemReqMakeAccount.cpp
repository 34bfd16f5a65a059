/*
 * The body is one integer, so the packet is 12 bytes whatever the value.
 */
#include "net/CPacketSystemReqMakeAccount.h"

int CPacketSystemReqMakeAccount::Create() {
    SizeBuffer(GetBasePacketSize() + 4);
    int pos = CPacketBase::Create();
    return WriteLong(pos, m_osType);
}

bool CPacketSystemReqMakeAccount::ReadPacket(CPacketCursor& cursor) {
    return CPacketBase::ReadPacket(cursor) && ReadLong(cursor, m_osType);
}
