// Frame layer: CRC-32 and masking primitives, frame layout, and reassembly of a byte stream cut
// in every way a TCP peer can cut it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net/CCRC.h"
#include "net/CEncryptDataUtil.h"
#include "net/CFrameCodec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Byte i is seed + 7 * i modulo 256, so seed 1 gives 1, 8, 15 and so on. Payloads with different
// seeds differ from their first byte, so a swapped or shifted payload shows in a comparison.
Bytes Payload(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

// Collects what a codec delivers.
struct Sink {
    std::vector<Bytes> payloads;
    // The callback keeps a pointer to this Sink, which must outlive every Feed call that uses it.
    // Each payload is copied, so the collected bytes do not depend on the codec's buffer
    // afterwards.
    CFrameCodec::PayloadFn Fn() {
        return [this](const uint8_t* p, size_t n) { payloads.emplace_back(p, p + n); };
    }
};

// Fixes the three filler bytes, and the selector unless one is given, so a test knows the first
// four header bytes in advance.
Bytes Frame(const CFrameCodec& codec, const Bytes& payload, uint8_t selector = 0x5A) {
    const uint8_t filler[3] = {1, 2, 3};
    return codec.Encode(payload.data(), payload.size(), selector, filler);
}

TEST(CCRC, KnownValuesAndContinuation) {
    CCRC crc;
    EXPECT_EQ(crc.GetCRC("", 0), 0u);
    EXPECT_EQ(crc.GetCRC("123456789", 9), 0xCBF43926u);  // the standard check value
    const std::string text = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(crc.GetCRC(text.data(), text.size()), 0x414FA339u);
    // Both ends are included: split 0 continues from the CRC of no bytes, and the last split
    // appends nothing.
    for (size_t split = 0; split <= text.size(); ++split) {
        EXPECT_EQ(crc.Update(crc.GetCRC(text.data(), split), text.data() + split, text.size() - split),
                  crc.GetCRC(text.data(), text.size()))
            << "split at " << split;
    }
    EXPECT_EQ(crc.Update(0x12345678u, "x", 0), 0x12345678u);
}

TEST(CEncryptDataUtil, EverySelectorUnmasksWhatItMasked) {
    CEncryptDataUtil util;
    const Bytes original = Payload(37, 11);
    int changed = 0;
    for (int selector = 0; selector < 256; ++selector) {
        Bytes b = original;
        util.EncryptData(static_cast<uint8_t>(selector), b.data(), static_cast<long>(b.size()));
        // Masking is one XOR with the table byte the selector picks, so the second EncryptData
        // call below restores the original.
        for (size_t i = 0; i < b.size(); ++i) ASSERT_EQ(b[i], original[i] ^ kFrameMaskTable[selector]);
        if (b != original) ++changed;
        util.EncryptData(static_cast<uint8_t>(selector), b.data(), static_cast<long>(b.size()));
        EXPECT_EQ(b, original) << "selector " << selector;
    }
    // A zero table byte would leave the data unchanged, so up to 55 of the 256 selectors may
    // change nothing.
    EXPECT_GT(changed, 200) << "the table masks with non-zero bytes";
    Bytes b = original;
    // The length is signed, so zero and negative values are both tried; neither may touch a byte.
    util.EncryptData(9, b.data(), 0);
    util.EncryptData(9, b.data(), -5);
    EXPECT_EQ(b, original);
}

// The header takes 16 bytes: selector, three filler bytes, payload length, payload CRC and header
// CRC, the last three as 32-bit little-endian numbers. The masked payload follows at offset 16,
// and the header itself is sent unmasked.
TEST(CFrameCodec, FrameLayoutIsByteExact) {
    CFrameCodec codec;
    const Bytes payload = {0, 0, 0, 1, 0, 0, 0, 1};
    const Bytes f = Frame(codec, payload, 200);
    ASSERT_EQ(f.size(), 16u + 8u);
    EXPECT_EQ(f[0], 200);
    EXPECT_EQ(f[1], 1);
    EXPECT_EQ(f[2], 2);
    EXPECT_EQ(f[3], 3);
    EXPECT_EQ(CFrameCodec::ReadLE32(&f[4]), 8u);
    EXPECT_EQ(f[4], 8);  // little-endian
    // The payload CRC covers the plain bytes, not the masked ones that travel in the frame.
    EXPECT_EQ(CFrameCodec::ReadLE32(&f[8]), CCRC().GetCRC(payload.data(), payload.size()));
    Bytes header(f.begin(), f.begin() + 16);
    // The header CRC is computed while its own four bytes are zero, so the copy must be cleared
    // there before the sum is repeated.
    std::memset(&header[12], 0, 4);
    EXPECT_EQ(CFrameCodec::ReadLE32(&f[12]), CCRC().GetCRC(header.data(), 16));
    for (size_t i = 0; i < payload.size(); ++i) EXPECT_EQ(f[16 + i], payload[i] ^ kFrameMaskTable[200]);
}

TEST(CFrameCodec, RandomFillerAndSelectorComeFromTheSeededGenerator) {
    CFrameCodec codec;
    const Bytes payload = Payload(12, 1);
    srand48(77);
    const Bytes a = codec.Encode(payload.data(), payload.size());
    srand48(77);
    const Bytes b = codec.Encode(payload.data(), payload.size());
    EXPECT_EQ(a, b);
    // Three filler bytes, then the selector, each trunc(r / 2^31 * 256) of the next draw.
    srand48(77);
    // lrand48 returns 0 to 2^31 - 1, so the result stays within 0 to 255; a draw of 2^30 gives
    // 128.
    auto next = [] { return static_cast<int>(static_cast<double>(lrand48()) / 2147483648.0 * 256.0); };
    // Declarators are evaluated left to right, which keeps the draws in order: the selector is
    // drawn last although it is the frame's first byte.
    const int f1 = next(), f2 = next(), f3 = next(), sel = next();
    EXPECT_EQ(a[1], f1);
    EXPECT_EQ(a[2], f2);
    EXPECT_EQ(a[3], f3);
    EXPECT_EQ(a[0], sel);
}

// Every way to cut a stream of three frames yields the same three payloads, in order, each once.
TEST(CFrameCodec, ReassemblesWhateverTheChunking) {
    CFrameCodec sender;
    const std::vector<Bytes> payloads = {Payload(8, 1), Payload(300, 2), Payload(2000, 3)};
    Bytes stream;
    for (size_t i = 0; i < payloads.size(); ++i) {
        const Bytes f = Frame(sender, payloads[i], static_cast<uint8_t>(i * 100));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    struct Case {
        const char* name;
        std::vector<size_t> chunks;  // sizes; the last repeats until the stream ends
    };
    // The frames take 24, 316 and 2016 bytes. In the `10 + 6` case the chunks end inside the first
    // header, at its end, at the end of the first frame (byte 24) and at the end of the second
    // header (byte 40).
    const std::vector<Case> cases = {
        {"one byte at a time", {1}},
        {"all in one chunk", {stream.size()}},
        {"header split 10 + 6", {10, 6, 8, 16, 1024}},
        {"odd sizes", {7, 13, 1024, 3}},
        {"recv-sized", {1024}},
    };
    for (const auto& c : cases) {
        CFrameCodec receiver;
        Sink sink;
        size_t pos = 0;
        size_t k = 0;
        while (pos < stream.size()) {
            // For sizes 7, 13, 1024, 3 the 2356-byte stream is cut into those first three pieces,
            // then 437 pieces of 3 bytes and a last one of 1, because the size is capped by what
            // remains.
            size_t n = std::min(c.chunks[std::min(k, c.chunks.size() - 1)], stream.size() - pos);
            ASSERT_EQ(receiver.Feed(stream.data() + pos, n, sink.Fn()), CFrameCodec::kFeedOk) << c.name;
            pos += n;
            ++k;
        }
        EXPECT_EQ(sink.payloads, payloads) << c.name;
        EXPECT_EQ(receiver.GetBufferedSize(), 0u) << c.name;
    }
}

TEST(CFrameCodec, EveryMaskSelectorComesThrough) {
    CFrameCodec sender;
    Bytes stream;
    std::vector<Bytes> payloads;
    for (int selector = 0; selector < 256; ++selector) {
        // Payload lengths vary from 9 to 21 bytes, so the 1024-byte chunks below cut the frames at
        // changing places.
        payloads.push_back(Payload(9 + selector % 13, static_cast<uint8_t>(selector)));
        const Bytes f = Frame(sender, payloads.back(), static_cast<uint8_t>(selector));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    CFrameCodec receiver;
    Sink sink;
    for (size_t pos = 0; pos < stream.size(); pos += 1024)
        receiver.Feed(stream.data() + pos, std::min<size_t>(1024, stream.size() - pos), sink.Fn());
    EXPECT_EQ(sink.payloads, payloads);
    EXPECT_EQ(receiver.GetDroppedFrameCount(), 0u);
}

TEST(CFrameCodec, DeliversOnlyOnTheLastByteAndThreeFramesInOneCall) {
    CFrameCodec codec;
    const Bytes f = Frame(codec, Payload(20, 9));
    Sink sink;
    for (size_t i = 0; i + 1 < f.size(); ++i) {
        codec.Feed(&f[i], 1, sink.Fn());
        ASSERT_TRUE(sink.payloads.empty()) << "delivered early, after byte " << i;
    }
    codec.Feed(&f.back(), 1, sink.Fn());
    ASSERT_EQ(sink.payloads.size(), 1u);

    // A chunk ending 10 bytes into a header delivers nothing until the rest arrives.
    Sink split;
    codec.Feed(f.data(), 10, split.Fn());
    EXPECT_TRUE(split.payloads.empty());
    codec.Feed(f.data() + 10, f.size() - 10, split.Fn());
    EXPECT_EQ(split.payloads.size(), 1u);

    Bytes three;
    for (uint8_t s : {1, 2, 3}) {
        const Bytes g = Frame(codec, Payload(10 + s, s), s);
        three.insert(three.end(), g.begin(), g.end());
    }
    Sink many;
    codec.Feed(three.data(), three.size(), many.Fn());
    ASSERT_EQ(many.payloads.size(), 3u);
    // Length and seed both depend on s, so a wrong order or a wrong boundary between frames would
    // show.
    for (uint8_t s : {1, 2, 3}) EXPECT_EQ(many.payloads[s - 1], Payload(10 + s, s));
}

// A Feed call that drops a frame stops there and leaves the bytes behind it in the buffer. The
// next call resumes with them, so a valid frame after a corrupt one arrives late but is not lost.
TEST(CFrameCodec, BadCrcDropsTheFrameAndTheNextWaitsForTheNextChunk) {
    CFrameCodec codec;
    Bytes bad = Frame(codec, Payload(12, 1));
    // Offset 21 lies in the payload, so the header with its length and its own CRC stays intact
    // and the payload CRC is what fails.
    bad[16 + 5] ^= 0x01;  // one payload bit flipped in transit
    const Bytes good = Frame(codec, Payload(12, 2));
    Bytes chunk = bad;
    chunk.insert(chunk.end(), good.begin(), good.end());
    Sink sink;
    EXPECT_EQ(codec.Feed(chunk.data(), chunk.size(), sink.Fn()), CFrameCodec::kFeedOk);
    EXPECT_TRUE(sink.payloads.empty());
    EXPECT_EQ(codec.GetDroppedFrameCount(), 1u);
    EXPECT_EQ(codec.GetBufferedSize(), good.size());
    // The next chunk (here the first half of another frame) lets the waiting good frame through.
    const Bytes next = Frame(codec, Payload(12, 3));
    // Eight bytes are less than a header, so the payload delivered here must come from the frame
    // already waiting.
    codec.Feed(next.data(), 8, sink.Fn());
    ASSERT_EQ(sink.payloads.size(), 1u);
    EXPECT_EQ(sink.payloads[0], Payload(12, 2));
    codec.Feed(next.data() + 8, next.size() - 8, sink.Fn());
    ASSERT_EQ(sink.payloads.size(), 2u);
    EXPECT_EQ(sink.payloads[1], Payload(12, 3));
}

TEST(CFrameCodec, HostileLengthsAbandonTheStream) {
    struct Case {
        const char* name;
        uint32_t length;
    };
    const Case cases[] = {
        {"zero", 0},
        {"one past the limit", CFrameCodec::kMaxPayloadLength + 1},
        {"all ones", 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        CFrameCodec codec;
        // The checksum fields stay zero in all these headers, so the length decides the outcome,
        // before any payload byte has arrived.
        Bytes header(16, 0);
        CFrameCodec::WriteLE32(&header[4], c.length);
        Sink sink;
        EXPECT_EQ(codec.Feed(header.data(), header.size(), sink.Fn()), CFrameCodec::kFeedHostile) << c.name;
        EXPECT_EQ(codec.GetBufferedSize(), 0u) << c.name;
        EXPECT_TRUE(sink.payloads.empty()) << c.name;
    }
    // The limit itself is a legal length: the codec waits for the payload.
    CFrameCodec codec;
    Bytes header(16, 0);
    CFrameCodec::WriteLE32(&header[4], CFrameCodec::kMaxPayloadLength);
    Sink sink;
    EXPECT_EQ(codec.Feed(header.data(), header.size(), sink.Fn()), CFrameCodec::kFeedOk);
}

TEST(CFrameCodec, BytesPiledBehindDroppedFramesAreBounded) {
    // A peer that sends nothing but corrupt frames, faster than one per chunk, must not make the
    // buffer grow without end.
    CFrameCodec codec;
    Bytes bad = Frame(codec, Payload(64 * 1024, 4));
    // Byte 20 is the fifth payload byte; the length stays valid, so the codec has to take in the
    // whole frame before it can drop it.
    bad[20] ^= 0xFF;
    Bytes chunk;
    for (int i = 0; i < 8; ++i) chunk.insert(chunk.end(), bad.begin(), bad.end());
    Sink sink;
    CFrameCodec::FeedResult result = CFrameCodec::kFeedOk;
    // Each call adds eight frames of 65552 bytes and drops one, so about 459 KB more pile up per
    // call. The codec must give up within 40 calls, before some 18 MB have gathered.
    for (int i = 0; i < 40 && result == CFrameCodec::kFeedOk; ++i)
        result = codec.Feed(chunk.data(), chunk.size(), sink.Fn());
    EXPECT_EQ(result, CFrameCodec::kFeedHostile);
    EXPECT_TRUE(sink.payloads.empty());
}

TEST(CFrameCodec, RandomChunkingsOfRandomFrames) {
    // A fixed seed makes the same payloads and cuts on each run, so a failure can be repeated.
    std::mt19937 rng(1234);
    CFrameCodec sender;
    std::vector<Bytes> payloads;
    Bytes stream;
    for (int i = 0; i < 60; ++i) {
        Bytes p(1 + rng() % 5000);
        for (auto& b : p) b = static_cast<uint8_t>(rng());
        const uint8_t filler[3] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        const Bytes f = sender.Encode(p.data(), p.size(), static_cast<uint8_t>(rng()), filler);
        stream.insert(stream.end(), f.begin(), f.end());
        payloads.push_back(std::move(p));
    }
    // The generator is not reseeded between rounds, so each round cuts the same stream
    // differently, in chunks of 1 to 3000 bytes.
    for (int round = 0; round < 5; ++round) {
        CFrameCodec receiver;
        Sink sink;
        for (size_t pos = 0; pos < stream.size();) {
            size_t n = std::min<size_t>(1 + rng() % 3000, stream.size() - pos);
            ASSERT_EQ(receiver.Feed(stream.data() + pos, n, sink.Fn()), CFrameCodec::kFeedOk);
            pos += n;
        }
        EXPECT_EQ(sink.payloads, payloads) << "round " << round;
    }
}

}  // namespace
