/*
 * Carries one string after the header; an empty friend ID still takes its terminator, giving 9
 * bytes in all.
 */
#include "net/CPacketSystemReqCheckFriendID.h"

int CPacketSystemReqCheckFriendID::Create() {
    SizeBuffer(GetBasePacketSize() + GetStringSize(m_friendID));
    int pos = CPacketBase::Create();
    return WriteString(pos, m_friendID);
}

bool CPacketSystemReqCheckFriendID::ReadPacket(CPacketCursor& cursor) {
    return CPacketBase::ReadPacket(cursor) && ReadString(cursor, m_friendID);
}
