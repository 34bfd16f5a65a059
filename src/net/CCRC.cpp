#include "net/CCRC.h"

#include <cstring>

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
