/*
 * Sizes, writes and parses a counted list of records; the size sum, the write order and the read
 * order must change together.
 */
#include "net/CPacketGameResChallenger.h"

int CPacketGameResChallenger::Create() {
    int size = GetBasePacketSize() + 4;
    // A record with friend ID "ab" and an empty nickname takes 8 + 3 + 1 = 12 bytes, so a packet
    // with just that record is 24 bytes.
    for (const auto& info : m_infos) size += 8 + GetStringSize(info.friendID) + GetStringSize(info.nickName);
    SizeBuffer(size);
    int pos = CPacketBase::Create();
    pos = WriteLong(pos, static_cast<int32_t>(m_infos.size()));
    for (const auto& info : m_infos) {
        pos = WriteLong(pos, info.avatarType);
        pos = WriteLong(pos, info.score);
        pos = WriteString(pos, info.friendID);
        pos = WriteString(pos, info.nickName);
    }
    return pos;
}

bool CPacketGameResChallenger::ReadPacket(CPacketCursor& cursor) {
    // Cleared first, so that parsing into a used object does not append to its earlier records.
    m_infos.clear();
    int32_t count = 0;
    // Smallest record: two integers and two empty strings.
    if (!CPacketBase::ReadPacket(cursor) || !ReadCount(cursor, 8 + 1 + 1, count)) return false;
    m_infos.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        GameResChallengerInfo info;
        int32_t type = 0;
        int32_t score = 0;
        if (!ReadLong(cursor, type) || !ReadLong(cursor, score) || !ReadString(cursor, info.friendID) ||
            !ReadString(cursor, info.nickName)) {
            // Records already parsed go too, so a truncated list leaves none behind.
            m_infos.clear();
            return false;
        }
        info.avatarType = type;
        info.score = score;
        m_infos.push_back(std::move(info));
    }
    return true;
}
