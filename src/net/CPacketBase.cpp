/*
 * Writes and reads packet fields as big-endian numbers and zero-terminated strings. On the way
 * out, a derived Create sizes the buffer, calls the base Create for category and command, then
 * passes the position each Write call returns to the next. On the way in, SetPacket runs the
 * virtual ReadPacket over a cursor whose failed flag, once set, makes later Read calls fail too. A
 * write that does not fit is refused, and a read that runs short fails.
 */
#include "net/CPacketBase.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

void WriteToStderr(const char* line) {
    std::fprintf(stderr, "%s\n", line);
}

std::atomic<CPacketBase::ErrorSink> g_errorSink{&WriteToStderr};

}  // namespace

void CPacketBase::SetErrorSink(ErrorSink sink) {
    // Null restores the stderr sink, so ReportError can call the pointer untested.
    g_errorSink.store(sink ? sink : &WriteToStderr);
}

void CPacketBase::ReportError(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_errorSink.load()(line);
}

bool CPacketBase::Fits(int pos, int n) {
    if (pos >= 0 && n >= 0 && static_cast<size_t>(pos) + static_cast<size_t>(n) <= m_data.size()) return true;
    // While m_writeFailed is set, further refused writes stay silent, so one undersized buffer
    // does not flood the sink.
    if (!m_writeFailed)
        ReportError("[net] packet (%d, %d): write of %d bytes at %d outside its %zu-byte buffer; refused",
                    m_category, m_command, n, pos, m_data.size());
    m_writeFailed = true;
    return false;
}

int CPacketBase::Create() {
    (void)m_version;
    // Room for the two four-byte header numbers when no derived Create has sized the buffer.
    if (m_data.size() < 8) SizeBuffer(8);
    int pos = WriteLong(0, m_category);
    return WriteLong(pos, m_command);
}

bool CPacketBase::SetPacket(const void* bytes, size_t length) {
    CPacketCursor cursor{static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length};
    // A null pointer becomes an empty range, so the header read fails whatever length says.
    if (bytes == nullptr) cursor.end = cursor.pos;
    return ReadPacket(cursor) && !cursor.failed;
}

bool CPacketBase::ReadPacket(CPacketCursor& cursor) {
    int32_t category = 0;
    int32_t command = 0;
    if (!ReadLong(cursor, category) || !ReadLong(cursor, command)) return false;
    m_category = category;
    m_command = command;
    return true;
}

int CPacketBase::GetStringSize(const std::string& text) {
    // Counts up to the first zero byte plus the terminator: "abc" takes 4, an empty string 1. Text
    // after an embedded zero is not sent.
    return static_cast<int>(std::strlen(text.c_str())) + 1;
}

int CPacketBase::WriteByte(int pos, uint8_t v) {
    if (Fits(pos, 1)) m_data[static_cast<size_t>(pos)] = v;
    // Advances even when refused, so later fields keep their intended positions.
    return pos + 1;
}

int CPacketBase::WriteWord(int pos, int16_t v) {
    const auto u = static_cast<uint16_t>(v);
    pos = WriteByte(pos, static_cast<uint8_t>(u >> 8));
    return WriteByte(pos, static_cast<uint8_t>(u));
}

int CPacketBase::WriteLong(int pos, int32_t v) {
    if (!Fits(pos, 4)) return pos + 4;
    const auto u = static_cast<uint32_t>(v);
    uint8_t* p = m_data.data() + pos;
    p[0] = static_cast<uint8_t>(u >> 24);
    p[1] = static_cast<uint8_t>(u >> 16);
    p[2] = static_cast<uint8_t>(u >> 8);
    p[3] = static_cast<uint8_t>(u);
    return pos + 4;
}

int CPacketBase::WriteData(int pos, const void* bytes, int n) {
    if (!Fits(pos, n)) return pos + (n > 0 ? n : 0);
    if (bytes != nullptr && n > 0) std::memcpy(m_data.data() + pos, bytes, static_cast<size_t>(n));
    return pos + n;
}

int CPacketBase::WriteString(int pos, const std::string& text) {
    // The terminator comes from the zero fill of the sized buffer.
    return WriteData(pos, text.c_str(), GetStringSize(text));
}

bool CPacketBase::ReadByte(CPacketCursor& cursor, uint8_t& out) {
    // The assignment yields true, so this marks the cursor failed and returns false in one step.
    if (cursor.failed || cursor.Remaining() < 1) return !(cursor.failed = true);
    out = *cursor.pos++;
    return true;
}

bool CPacketBase::ReadWord(CPacketCursor& cursor, int16_t& out) {
    if (cursor.failed || cursor.Remaining() < 2) return !(cursor.failed = true);
    out = static_cast<int16_t>(uint16_t(cursor.pos[0]) << 8 | uint16_t(cursor.pos[1]));
    cursor.pos += 2;
    return true;
}

bool CPacketBase::ReadLong(CPacketCursor& cursor, int32_t& out) {
    if (cursor.failed || cursor.Remaining() < 4) return !(cursor.failed = true);
    const uint8_t* p = cursor.pos;
    out = static_cast<int32_t>(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
                               uint32_t(p[3]));
    cursor.pos += 4;
    return true;
}

bool CPacketBase::ReadString(CPacketCursor& cursor, std::string& out) {
    if (cursor.failed) return false;
    // One more than the longest text, to leave room for the terminator.
    const size_t limit = std::min(cursor.Remaining(), kMaxStringLength + 1);
    if (limit == 0) return !(cursor.failed = true);
    const void* zero = std::memchr(cursor.pos, 0, limit);
    if (zero == nullptr) return !(cursor.failed = true);  // no terminator, or longer than allowed
    const auto* z = static_cast<const uint8_t*>(zero);
    out.assign(reinterpret_cast<const char*>(cursor.pos), static_cast<size_t>(z - cursor.pos));
    cursor.pos = z + 1;
    return true;
}

bool CPacketBase::PeekByte(const CPacketCursor& cursor, uint8_t& out) {
    // Unlike the Read calls, a peek past the end leaves the failed flag as it was.
    if (cursor.failed || cursor.Remaining() < 1) return false;
    out = *cursor.pos;
    return true;
}

bool CPacketBase::ReadCount(CPacketCursor& cursor, size_t minEntrySize, int32_t& out) {
    int32_t count = 0;
    if (!ReadLong(cursor, count)) return false;
    // Ten entries of at least 8 bytes need 80 bytes still unread, so a count the packet cannot
    // hold is refused before a caller acts on it.
    if (count < 0 || count > kMaxListCount ||
        static_cast<size_t>(count) * minEntrySize > cursor.Remaining()) {
        cursor.failed = true;
        return false;
    }
    out = count;
    return true;
}
