/*
 * Sizes the buffer for both strings and the four-byte type before writing, and reads the fields
 * back in the same order, stopping at the first that fails.
 */
#include "net/CPacketAvatarSetAvatarInfo.h"

int CPacketAvatarSetAvatarInfo::Create() {
    SizeBuffer(GetBasePacketSize() + GetStringSize(m_accountID) + GetStringSize(m_nickname) + 4);
    int pos = CPacketBase::Create();
    pos = WriteString(pos, m_accountID);
    pos = WriteString(pos, m_nickname);
    return WriteLong(pos, m_type);
}

bool CPacketAvatarSetAvatarInfo::ReadPacket(CPacketCursor& cursor) {
    return CPacketBase::ReadPacket(cursor) && ReadString(cursor, m_accountID) &&
           ReadString(cursor, m_nickname) && ReadLong(cursor, m_type);
}
