/*
 * Sizes, writes and parses a counted list of ranking records closed by one zero byte; strings come
 * before the integers in each record, and the size sum must match the writes.
 */
#include "net/CPacketScoreResRanking.h"

int CPacketScoreResRanking::Create() {
    // The 4 is the count and the 1 the trailing zero byte, so an empty list gives 13 bytes.
    int size = GetBasePacketSize() + 4 + 1;
    for (const auto& info : m_infos) size += GetStringSize(info.friendID) + GetStringSize(info.nickName) + 12;
    SizeBuffer(size);
    int pos = CPacketBase::Create();
    pos = WriteLong(pos, static_cast<int32_t>(m_infos.size()));
    for (const auto& info : m_infos) {
        pos = WriteString(pos, info.friendID);
        pos = WriteString(pos, info.nickName);
        pos = WriteLong(pos, info.avatarType);
        pos = WriteLong(pos, info.score);
        pos = WriteLong(pos, info.rank);
    }
    // Stepping over that byte makes the returned position equal the buffer size.
    return pos + 1;  // the trailing zero byte is the zero fill
}

bool CPacketScoreResRanking::ReadPacket(CPacketCursor& cursor) {
    m_infos.clear();
    int32_t count = 0;
    // Smallest record: two empty strings and three integers.
    if (!CPacketBase::ReadPacket(cursor) || !ReadCount(cursor, 1 + 1 + 12, count)) return false;
    // ReadCount has already limited the count by the bytes left, so a false count cannot force a
    // huge allocation: 29 bytes allow at most 2 records.
    m_infos.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        ScoreResRankingInfo info;
        int32_t type = 0;
        int32_t score = 0;
        int32_t rank = 0;
        if (!ReadString(cursor, info.friendID) || !ReadString(cursor, info.nickName) ||
            !ReadLong(cursor, type) || !ReadLong(cursor, score) || !ReadLong(cursor, rank)) {
            m_infos.clear();
            return false;
        }
        info.avatarType = type;
        info.score = score;
        info.rank = rank;
        m_infos.push_back(std::move(info));
    }
    return true;  // whatever follows the records (the zero byte) is not examined
}
