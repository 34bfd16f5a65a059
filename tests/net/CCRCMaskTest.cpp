// The frame check and mask against plain bit-by-bit and byte-by-byte definitions, over every
// length around the points where the fast paths change (8-byte steps, 16-byte folding blocks,
// 64-byte folding groups) and every start alignment, so no path may differ from the definition.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "net/CCRC.h"
#include "net/CEncryptDataUtil.h"

namespace {

// CRC-32 (IEEE 802.3, reflected), one bit at a time.
uint32_t BitwiseCRC(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

std::vector<size_t> Lengths() {
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (size_t n : {1023u, 1024u, 1025u, 4096u + 7u, 65536u + 13u}) lengths.push_back(n);
    return lengths;
}

TEST(CCRCMask, CRCMatchesTheBitwiseDefinitionAtEveryLengthAndAlignment) {
    const CCRC crc;
    const std::vector<uint8_t> data = RandomBytes(65536 + 64, 7);
    for (size_t n : Lengths()) {
        for (size_t offset = 0; offset < 16; ++offset) {
            const uint8_t* p = data.data() + offset;
            ASSERT_EQ(crc.GetCRC(p, n), BitwiseCRC(p, n)) << "length " << n << " offset " << offset;
        }
    }
    // Uniform bytes too (all ones, all zeros): a folding constant off by a bit shows here as well.
    for (uint8_t fill : {uint8_t(0), uint8_t(0xFF)}) {
        const std::vector<uint8_t> same(777, fill);
        EXPECT_EQ(crc.GetCRC(same.data(), same.size()), BitwiseCRC(same.data(), same.size())) << int(fill);
    }
}

TEST(CCRCMask, ContinuedCRCEqualsTheWholeAtAnySplit) {
    const CCRC crc;
    const std::vector<uint8_t> data = RandomBytes(2000, 11);
    const uint32_t whole = BitwiseCRC(data.data(), data.size());
    for (size_t split : {0u, 1u, 15u, 16u, 63u, 64u, 65u, 500u, 1999u, 2000u}) {
        const uint32_t head = crc.GetCRC(data.data(), split);
        EXPECT_EQ(crc.Update(head, data.data() + split, data.size() - split), whole) << "split " << split;
    }
}

TEST(CCRCMask, MaskXorsEveryByteWithTheSelectedTableByteAndUndoesItself) {
    const CEncryptDataUtil mask;
    const std::vector<uint8_t> data = RandomBytes(4096 + 64, 3);
    for (size_t n : Lengths()) {
        if (n > 4096) continue;
        for (size_t offset : {0u, 1u, 3u, 7u, 13u}) {
            const uint8_t selector = uint8_t(n * 31 + offset);
            std::vector<uint8_t> buffer(data.begin(), data.begin() + long(n + 32));
            mask.EncryptData(selector, buffer.data() + offset, long(n));
            for (size_t i = 0; i < buffer.size(); ++i) {
                const bool inside = i >= offset && i < offset + n;
                const uint8_t expected = inside ? uint8_t(data[i] ^ kFrameMaskTable[selector]) : data[i];
                ASSERT_EQ(buffer[i], expected) << "length " << n << " offset " << offset << " byte " << i;
            }
            mask.EncryptData(selector, buffer.data() + offset, long(n));
            ASSERT_TRUE(std::equal(buffer.begin(), buffer.end(), data.begin())) << "length " << n;
        }
    }
}

}  // namespace
