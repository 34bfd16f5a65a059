// Fuzz target: the frame reassembler. The first input byte picks the mode.
//  even: the rest is a raw byte stream from a hostile peer, fed in chunks whose sizes come from
//        the second byte; the codec must never crash, and its buffer stays bounded.
//  odd:  the rest is a list of payloads (a length byte, then that many bytes plus one), framed with
//        selectors from the input and fed in input-chosen chunks; exactly those payloads must
//        come out, in order.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/CFrameCodec.h"

namespace {

// A tiny deterministic generator for chunk sizes, seeded from the input.
struct ChunkSizes {
    uint32_t state;
    size_t Next() {
        state = state * 1103515245u + 12345u;
        return 1 + (state >> 16) % 700;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool framed = (data[0] & 1) != 0;
    ChunkSizes chunks{data[1]};
    data += 2;
    size -= 2;
    CFrameCodec codec;

    if (!framed) {
        size_t pos = 0;
        while (pos < size) {
            const size_t n = std::min(chunks.Next(), size - pos);
            const auto result = codec.Feed(data + pos, n, [](const uint8_t*, size_t) {});
            if (codec.GetBufferedSize() > 2 * (CFrameCodec::kHeaderSize + CFrameCodec::kMaxPayloadLength))
                __builtin_trap();
            if (result == CFrameCodec::kFeedHostile) break;
            pos += n;
        }
        return 0;
    }

    std::vector<std::vector<uint8_t>> payloads;
    std::vector<uint8_t> stream;
    CFrameCodec sender;
    size_t pos = 0;
    while (pos < size) {
        const size_t n = std::min<size_t>(data[pos] + 1u, size - pos - 1);
        if (n == 0) break;
        std::vector<uint8_t> payload(data + pos + 1, data + pos + 1 + n);
        const uint8_t filler[3] = {data[pos], uint8_t(n), uint8_t(pos)};
        const auto frame = sender.Encode(payload.data(), payload.size(), data[pos] ^ uint8_t(pos), filler);
        stream.insert(stream.end(), frame.begin(), frame.end());
        payloads.push_back(std::move(payload));
        pos += 1 + n;
    }
    std::vector<std::vector<uint8_t>> delivered;
    for (size_t at = 0; at < stream.size();) {
        const size_t n = std::min(chunks.Next(), stream.size() - at);
        if (codec.Feed(stream.data() + at, n, [&](const uint8_t* p, size_t len) {
                delivered.emplace_back(p, p + len);
            }) != CFrameCodec::kFeedOk)
            __builtin_trap();
        at += n;
    }
    if (delivered != payloads || codec.GetBufferedSize() != 0) __builtin_trap();
    return 0;
}
