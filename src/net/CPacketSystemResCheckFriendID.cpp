/*
 * Writes the nickname, then the result in four bytes; with an empty nickname the result starts at
 * offset 9 and the packet is 13 bytes.
 */
#include "net/CPacketSystemResCheckFriendID.h"

int CPacketSystemResCheckFriendID::Create() {
    SizeBuffer(GetBasePacketSize() + GetStringSize(m_nickname) + 4);
    int pos = CPacketBase::Create();
    pos = WriteString(pos, m_nickname);
    return WriteLong(pos, m_result);
}

bool CPacketSystemResCheckFriendID::ReadPacket(CPacketCursor& cursor) {
    return CPacketBase::ReadPacket(cursor) && ReadString(cursor, m_nickname) && ReadLong(cursor, m_result);
}
