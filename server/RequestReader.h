// RequestReader: collects the bytes of one connection until its first frame is whole, without a
// codec of its own (a codec carries CRC tables; thousands of idle connections must not). Its
// buffer grows only as bytes arrive and never past the first frame; a header announcing a
// length beyond the limit (or 0) is refused at once. The frame is then checked and unmasked
// with a codec the caller shares among its connections. A listener of any transport feeds it
// the frame bytes it receives. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CFrameCodec;

namespace server {

class RequestReader {
public:
    enum Status {
        kNeedMore,  // no whole frame yet
        kComplete,  // the first frame is whole; bytes after it are ignored
        kRefused,   // impossible length: close the connection
    };

    // Appends received bytes (up to the first frame's end).
    Status Feed(const uint8_t* bytes, size_t n, uint32_t maxPayloadLength);
    Status GetStatus() const { return m_status; }
    // The checked, unmasked payload of the whole frame; false on a bad CRC.
    bool TakePayload(CFrameCodec& codec, std::vector<uint8_t>& payload);
    size_t GetBufferedSize() const { return m_bytes.size(); }
    // Drops the bytes and their memory.
    void Release();

private:
    std::vector<uint8_t> m_bytes;
    size_t m_frameSize = 0;  // known once the header is in
    Status m_status = kNeedMore;
};

}  // namespace server
