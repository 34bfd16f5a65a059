/*
 * Writes avatar records one after another behind the packet's category and command, and rebuilds
 * them on reading; one incomplete record discards the whole list.
 */
#include "net/CPacketAvatarResInfo.h"

int CPacketAvatarResInfo::Create() {
    int size = GetBasePacketSize() + 1;
    // The 8 covers the two four-byte numbers, avatar type and score.
    for (const auto& info : m_infos) size += GetStringSize(info.friendID) + GetStringSize(info.nickName) + 8;
    SizeBuffer(size);
    int pos = CPacketBase::Create();
    for (const auto& info : m_infos) {
        pos = WriteString(pos, info.friendID);
        pos = WriteString(pos, info.nickName);
        pos = WriteLong(pos, info.avatarType);
        pos = WriteLong(pos, info.score);
    }
    return pos + 1;  // the end mark is the zero fill
}

bool CPacketAvatarResInfo::ReadPacket(CPacketCursor& cursor) {
    m_infos.clear();
    if (!CPacketBase::ReadPacket(cursor)) return false;
    uint8_t next = 0;
    // A record starts with its friend ID, so a zero here is the end mark. Peeking leaves a
    // non-zero byte in place for ReadString.
    while (PeekByte(cursor, next)) {
        if (next == 0) return true;
        if (m_infos.size() >= static_cast<size_t>(kMaxListCount)) break;
        AvatarResInfo info;
        int32_t type = 0;
        int32_t score = 0;
        if (!ReadString(cursor, info.friendID) || !ReadString(cursor, info.nickName) ||
            !ReadLong(cursor, type) || !ReadLong(cursor, score))
            break;
        info.avatarType = type;
        info.score = score;
        m_infos.push_back(std::move(info));
    }
    cursor.failed = true;  // ran out of bytes before the end mark
    m_infos.clear();
    return false;
}
