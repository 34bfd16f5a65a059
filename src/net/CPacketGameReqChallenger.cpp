/*
 * Writes and parses a body of one zero-terminated string; Create must size exactly what it writes,
 * since writes never grow the buffer.
 */
#include "net/CPacketGameReqChallenger.h"

int CPacketGameReqChallenger::Create() {
    SizeBuffer(GetBasePacketSize() + GetStringSize(m_friendID));
    int pos = CPacketBase::Create();
    return WriteString(pos, m_friendID);
}

bool CPacketGameReqChallenger::ReadPacket(CPacketCursor& cursor) {
    return CPacketBase::ReadPacket(cursor) && ReadString(cursor, m_friendID);
}
