/*
 * Writes the friend IDs back to back after the packet's category and command, and reads them until
 * an empty string; a list that breaks off is refused whole.
 */
#include "net/CPacketAvatarReqInfo.h"

void CPacketAvatarReqInfo::AddFriendID(const std::string& friendID) {
    if (GetStringSize(friendID) > 1) m_friendIDs.push_back(friendID);
}

int CPacketAvatarReqInfo::Create() {
    int size = GetBasePacketSize() + 1;
    for (const auto& id : m_friendIDs) size += GetStringSize(id);
    SizeBuffer(size);
    int pos = CPacketBase::Create();
    for (const auto& id : m_friendIDs) pos = WriteString(pos, id);
    return pos + 1;  // the end mark is the zero fill
}

bool CPacketAvatarReqInfo::ReadPacket(CPacketCursor& cursor) {
    m_friendIDs.clear();
    if (!CPacketBase::ReadPacket(cursor)) return false;
    std::string id;
    while (ReadString(cursor, id)) {
        if (id.empty()) return true;
        // An ID beyond kMaxListCount fails the packet instead of cutting the list short.
        if (m_friendIDs.size() >= static_cast<size_t>(kMaxListCount)) break;
        m_friendIDs.push_back(id);
    }
    cursor.failed = true;
    m_friendIDs.clear();
    return false;
}
