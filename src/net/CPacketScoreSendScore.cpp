/*
 * Writes and parses a string followed by one integer, in the same order both ways.
 */
#include "net/CPacketScoreSendScore.h"

int CPacketScoreSendScore::Create() {
    SizeBuffer(GetBasePacketSize() + GetStringSize(m_accountID) + 4);
    int pos = CPacketBase::Create();
    pos = WriteString(pos, m_accountID);
    return WriteLong(pos, m_score);
}

bool CPacketScoreSendScore::ReadPacket(CPacketCursor& cursor) {
    // A failed string read stops the chain and leaves m_score unchanged.
    return CPacketBase::ReadPacket(cursor) && ReadString(cursor, m_accountID) && ReadLong(cursor, m_score);
}
