/*
 * Two strings follow the header without length fields, so only their terminators separate them,
 * and reading them in another order would silently swap the IDs.
 */
#include "net/CPacketSystemResMakeAccount.h"

int CPacketSystemResMakeAccount::Create() {
    SizeBuffer(GetBasePacketSize() + GetStringSize(m_accountID) + GetStringSize(m_friendID));
    int pos = CPacketBase::Create();
    pos = WriteString(pos, m_accountID);
    return WriteString(pos, m_friendID);
}

bool CPacketSystemResMakeAccount::ReadPacket(CPacketCursor& cursor) {
    return CPacketBase::ReadPacket(cursor) && ReadString(cursor, m_accountID) &&
           ReadString(cursor, m_friendID);
}
