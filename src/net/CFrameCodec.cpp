#include "net/CFrameCodec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/base/Random.h"

namespace {

// Bytes a peer may leave buffered behind dropped frames before the stream counts as hostile:
// one largest frame and as much again. A well-behaved stream never holds more than one frame.
constexpr size_t kMaxBuffered = 2 * (CFrameCodec::kHeaderSize + CFrameCodec::kMaxPayloadLength);

// A byte of the one uniform draw: trunc(u * 256) for u = lrand48() x 2^-31, which is exactly
// lrand48() >> 23 (the scaling is a power of two, so the double holds it without rounding).
uint8_t RandomByte() {
    return static_cast<uint8_t>(eng::RandomUniform() * 256.0);
}

}  // namespace

std::vector<uint8_t> CFrameCodec::Encode(const void* payload, size_t length, uint8_t selector,
                                         const uint8_t filler[3]) const {
    std::vector<uint8_t> frame(kHeaderSize + length);
    uint8_t* h = frame.data();
    h[1] = filler[0];
    h[2] = filler[1];
    h[3] = filler[2];
    WriteLE32(h + 4, static_cast<uint32_t>(length));
    WriteLE32(h + 8, m_crc.GetCRC(payload, length));
    h[0] = selector;
    WriteLE32(h + 12, m_crc.GetCRC(h, kHeaderSize));  // computed while the field is still 0
    if (length > 0) {
        std::memcpy(h + kHeaderSize, payload, length);
        m_encrypt.EncryptData(selector, h + kHeaderSize, static_cast<long>(length));
    }
    return frame;
}

std::vector<uint8_t> CFrameCodec::Encode(const void* payload, size_t length) const {
    uint8_t filler[3];
    filler[0] = RandomByte();
    filler[1] = RandomByte();
    filler[2] = RandomByte();
    const uint8_t selector = RandomByte();
    return Encode(payload, length, selector, filler);
}

void CFrameCodec::Consume(size_t n) {
    m_streamHead += n;
    if (m_streamHead == m_stream.size()) {
        m_stream.clear();
        m_streamHead = 0;
    }
}

void CFrameCodec::Reset() {
    m_stream.clear();
    m_streamHead = 0;
}

void CFrameCodec::Trim() {
    Reset();
    std::vector<uint8_t>().swap(m_stream);
}

CFrameCodec::FeedResult CFrameCodec::Feed(const void* chunk, size_t length, const PayloadFn& onPayload) {
    if (length > 0) {
        // Compact before growing, so the buffer holds at most what is still unconsumed. The
        // buffer grows only by the bytes that arrive, never by what a header announces.
        if (m_streamHead > 0 && m_streamHead >= m_stream.size() / 2) {
            m_stream.erase(m_stream.begin(), m_stream.begin() + static_cast<long>(m_streamHead));
            m_streamHead = 0;
        }
        const auto* c = static_cast<const uint8_t*>(chunk);
        m_stream.insert(m_stream.end(), c, c + length);
    }
    while (Available() >= kHeaderSize) {
        uint8_t* head = m_stream.data() + m_streamHead;
        const uint32_t announced = ReadLE32(head + 4);
        if (announced == 0 || announced > kMaxPayloadLength) {
            Reset();
            return kFeedHostile;
        }
        const size_t frameSize = kHeaderSize + announced;
        if (Available() < frameSize) break;

        // The frame is whole: unmask and check it where it lies.
        uint8_t* payload = head + kHeaderSize;
        m_encrypt.EncryptData(head[0], payload, static_cast<long>(announced));
        const bool good = m_crc.GetCRC(payload, announced) == ReadLE32(head + 8);
        m_streamHead += frameSize;  // consumed; the bytes stay valid until the next Feed
        if (!good) {
            ++m_droppedFrames;
            Consume(0);
            break;
        }
        onPayload(payload, announced);
        Consume(0);
    }
    if (Available() > kMaxBuffered) {
        Reset();
        return kFeedHostile;
    }
    return kFeedOk;
}
