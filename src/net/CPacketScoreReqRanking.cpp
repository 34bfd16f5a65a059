/*
 * One string makes up the body, so a five-byte account ID gives 8 + 6 = 14 bytes.
 */
#include "net/CPacketScoreReqRanking.h"

int CPacketScoreReqRanking::Create() {
    SizeBuffer(GetBasePacketSize() + GetStringSize(m_accountID));
    int pos = CPacketBase::Create();
    return WriteString(pos, m_accountID);
}

bool CPacketScoreReqRanking::ReadPacket(CPacketCursor& cursor) {
    return CPacketBase::ReadPacket(cursor) && ReadString(cursor, m_accountID);
}
