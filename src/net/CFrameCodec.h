// CFrameCodec: the frame layer of the game protocol, shared by the game's socket client and the
// reference server. A frame is a 16-byte little-endian header (mask selector, 3 filler bytes,
// payload length, payload CRC-32, header CRC-32) and the payload XORed with one mask byte.
// Encode builds frames; Feed cuts a byte stream into checked, unmasked payloads. Buffered memory
// follows the bytes received, whatever length a header announces.
// One codec serves one connection and is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "net/CCRC.h"
#include "net/CEncryptDataUtil.h"

class CFrameCodec {
public:
    static constexpr size_t kHeaderSize = 16;
    // The largest payload a frame may announce. Every packet the game exchanges is far smaller;
    // a length above this (or 0, which no peer sends) marks a broken or hostile stream.
    static constexpr uint32_t kMaxPayloadLength = 1u << 20;

    // Receives one whole, checked payload. The bytes are valid during the call only; the
    // callback must not destroy the codec.
    using PayloadFn = std::function<void(const uint8_t* payload, size_t length)>;

    enum FeedResult {
        kFeedOk,       // everything consumed or buffered
        kFeedHostile,  // impossible length or runaway buffer: abandon the connection
    };

    // Frames a payload with the given selector and filler bytes.
    std::vector<uint8_t> Encode(const void* payload, size_t length, uint8_t selector,
                                const uint8_t filler[3]) const;
    // Frames a payload with filler and selector drawn from the C library's 48-bit generator
    // (three filler bytes, then the selector), as the game does for every frame it sends.
    std::vector<uint8_t> Encode(const void* payload, size_t length) const;

    // Appends a received chunk and delivers every frame it completes, in order. A frame whose
    // payload CRC does not match is dropped and processing stops for this chunk; the bytes after
    // it stay buffered and are examined when the next chunk arrives.
    FeedResult Feed(const void* chunk, size_t length, const PayloadFn& onPayload);

    // Forgets all buffered bytes and any partly assembled frame.
    void Reset();
    // Reset, and gives the buffer's memory back (for a codec kept spare).
    void Trim();

    size_t GetBufferedSize() const { return m_stream.size() - m_streamHead; }
    uint64_t GetDroppedFrameCount() const { return m_droppedFrames; }

    const CCRC& GetCRC() const { return m_crc; }
    const CEncryptDataUtil& GetEncrypt() const { return m_encrypt; }

    // Little-endian header fields, for peers that inspect frames themselves.
    static uint32_t ReadLE32(const uint8_t* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    static void WriteLE32(uint8_t* p, uint32_t v) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
        p[3] = uint8_t(v >> 24);
    }

private:
    size_t Available() const { return m_stream.size() - m_streamHead; }
    void Consume(size_t n);

    CCRC m_crc;
    CEncryptDataUtil m_encrypt;
    // Received bytes, the current frame's among them; those before m_streamHead are consumed.
    std::vector<uint8_t> m_stream;
    size_t m_streamHead = 0;
    uint64_t m_droppedFrames = 0;
};
