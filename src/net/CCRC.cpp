#include "net/CCRC.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define DH_CRC_CLMUL 1
#endif

#ifdef DH_CRC_CLMUL
namespace {

// Carry-less multiplication folding (the published technique for reflected CRCs): the running
// remainder is kept in four 128-bit lanes, each folded 64 bytes forward per step, then folded
// into one lane and Barrett-reduced to 32 bits. Same polynomial, so the same value as the tables.
#define DH_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

DH_CLMUL_TARGET inline __m128i Load(const uint8_t* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

// x carried 128 bits forward (k holds the two distances) and the next block added.
DH_CLMUL_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

// `crc` is the inner (already complemented) state; length is a multiple of 16, at least 64.
DH_CLMUL_TARGET uint32_t FoldCRC(const uint8_t* p, size_t length, uint32_t crc) {
    // x^(4*128+64) mod P, x^(4*128) mod P; x^(128+64), x^128; x^64; P and its Barrett constant,
    // all bit-reflected.
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

    __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(int(crc)));
    __m128i x2 = Load(p + 16), x3 = Load(p + 32), x4 = Load(p + 48);
    p += 64;
    length -= 64;
    for (; length >= 64; p += 64, length -= 64) {
        x1 = Fold(x1, k1k2, Load(p));
        x2 = Fold(x2, k1k2, Load(p + 16));
        x3 = Fold(x3, k1k2, Load(p + 32));
        x4 = Fold(x4, k1k2, Load(p + 48));
    }
    x1 = Fold(x1, k3k4, x2);
    x1 = Fold(x1, k3k4, x3);
    x1 = Fold(x1, k3k4, x4);
    for (; length >= 16; p += 16, length -= 16) x1 = Fold(x1, k3k4, Load(p));

    // 128 bits to 64.
    __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, low32), k5, 0x00));
    // Barrett reduction to 32 bits.
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    return uint32_t(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

bool HasFolding() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}

}  // namespace
#endif

CCRC::CCRC() {
    MakeTbl();
}

void CCRC::MakeTbl() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        m_table[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = m_table[0][n];
        for (int s = 1; s < 8; ++s) {
            c = m_table[0][c & 0xFF] ^ (c >> 8);
            m_table[s][n] = c;
        }
    }
}

uint32_t CCRC::Update(uint32_t previous, const void* bytes, size_t length) const {
    if (length == 0) return previous;
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint32_t c = ~previous;
#ifdef DH_CRC_CLMUL
    if (length >= 64 && HasFolding()) {
        const size_t folded = length & ~size_t(15);
        c = FoldCRC(p, folded, c);
        p += folded;
        length -= folded;
    }
#endif
    while (length >= 8) {
        uint32_t lo;
        uint32_t hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        lo = __builtin_bswap32(lo);
        hi = __builtin_bswap32(hi);
#endif
        lo ^= c;
        c = m_table[7][lo & 0xFF] ^ m_table[6][(lo >> 8) & 0xFF] ^ m_table[5][(lo >> 16) & 0xFF] ^
            m_table[4][lo >> 24] ^ m_table[3][hi & 0xFF] ^ m_table[2][(hi >> 8) & 0xFF] ^
            m_table[1][(hi >> 16) & 0xFF] ^ m_table[0][hi >> 24];
        p += 8;
        length -= 8;
    }
    while (length-- > 0) c = m_table[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}
