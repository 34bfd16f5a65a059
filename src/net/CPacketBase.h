// CPacketBase: one game protocol packet, the payload of one frame. An 8-byte header (category,
// command; big-endian) and a body of big-endian 32-bit integers and zero-terminated strings.
// Every packet kind derives from it and both builds its bytes (Create) and parses them
// (SetPacket). Parsing never reads past the given bytes: a truncated body, a string without its
// terminator or beyond kMaxStringLength, or a count beyond kMaxListCount or the bytes left makes
// SetPacket return false, and the packet's contents must then be ignored as a whole.
// No thread affinity; one packet object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A bounded read position inside a received packet.
struct CPacketCursor {
    const uint8_t* pos;
    const uint8_t* end;
    bool failed = false;

    size_t Remaining() const { return static_cast<size_t>(end - pos); }
};

class CPacketBase {
public:
    // Categories and commands of the catalogue.
    static constexpr int kCategorySystem = 1;
    static constexpr int kCategoryAvatar = 2;
    static constexpr int kCategoryScore = 3;
    static constexpr int kCategoryGame = 4;

    static constexpr int kSystemConnectionAccepted = 1;  // server, header only
    static constexpr int kSystemReqMakeAccount = 4;
    static constexpr int kSystemResMakeAccount = 5;
    static constexpr int kSystemReqCheckFriendID = 6;
    static constexpr int kSystemResCheckFriendID = 7;
    static constexpr int kSystemSendAppIconClick = 8;
    static constexpr int kAvatarSetAvatarInfo = 1;
    static constexpr int kAvatarReqInfo = 2;
    static constexpr int kAvatarResInfo = 3;
    static constexpr int kScoreSendScore = 1;
    static constexpr int kScoreReqRanking = 2;
    static constexpr int kScoreResRanking = 3;
    static constexpr int kGameReqChallenger = 1;
    static constexpr int kGameResChallenger = 2;

    // Limits on what a parser accepts from a peer.
    static constexpr size_t kMaxStringLength = 1024;  // bytes before the terminator
    static constexpr int32_t kMaxListCount = 10000;

    CPacketBase() = default;
    CPacketBase(int category, int command) : m_category(category), m_command(command) {}
    virtual ~CPacketBase() = default;

    // Writes the packet header at position 0 and returns 8. Packet kinds size the buffer first;
    // a plain CPacketBase (a header-only packet such as connection accepted) sizes it to 8.
    virtual int Create();

    // Parses length bytes; the category and command read replace the constructor's.
    // false: malformed, nothing of the packet may be used.
    bool SetPacket(const void* bytes, size_t length);

    int GetCategory() const { return m_category; }
    int GetCommand() const { return m_command; }
    const uint8_t* GetData() const { return m_data.data(); }
    int GetDataSize() const { return static_cast<int>(m_data.size()); }
    const std::vector<uint8_t>& GetBytes() const { return m_data; }

    // A write beyond the sized buffer was refused (see WriteByte): the bytes are not a whole
    // packet and must not be sent. Cleared when the buffer is sized again.
    bool IsWriteFailed() const { return m_writeFailed; }

    // Where the protocol library reports bad data and refused writes: one line per event. The
    // game routes it to its diagnostics; by default it goes to standard error. Any thread.
    using ErrorSink = void (*)(const char* line);
    static void SetErrorSink(ErrorSink sink);
    static void ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));

    static int GetBasePacketSize() { return 8; }
    // Wire size of a string: its bytes up to the first zero byte, plus the terminator.
    static int GetStringSize(const std::string& text);

protected:
    // Reads the body after the header; packet kinds override it and call the base first.
    virtual bool ReadPacket(CPacketCursor& cursor);

    // Sizes the buffer to exactly n zero bytes.
    void SizeBuffer(int n) {
        m_data.assign(static_cast<size_t>(n < 0 ? 0 : n), 0);
        m_writeFailed = false;
    }
    // Writes never grow the buffer: Create sizes it exactly first. A write that does not fit is
    // refused in every build (one error line, the packet marked failed) and the position still
    // advances, so the caller's arithmetic stays as it was.
    int WriteByte(int pos, uint8_t v);
    int WriteWord(int pos, int16_t v);
    int WriteLong(int pos, int32_t v);
    int WriteData(int pos, const void* bytes, int n);
    int WriteString(int pos, const std::string& text);

    static bool ReadByte(CPacketCursor& cursor, uint8_t& out);
    static bool ReadWord(CPacketCursor& cursor, int16_t& out);
    static bool ReadLong(CPacketCursor& cursor, int32_t& out);
    static bool ReadString(CPacketCursor& cursor, std::string& out);
    static bool PeekByte(const CPacketCursor& cursor, uint8_t& out);
    // A list count from a peer: 0..kMaxListCount, and at most what the bytes left can hold
    // when each entry needs at least minEntrySize bytes.
    static bool ReadCount(CPacketCursor& cursor, size_t minEntrySize, int32_t& out);

private:
    int m_version = 1;  // set at construction and never sent
    int m_category = 0;
    int m_command = 0;
    std::vector<uint8_t> m_data;
    bool m_writeFailed = false;
    // Guards every write: true when n bytes fit at pos; otherwise reports and marks the packet.
    bool Fits(int pos, int n);
};
