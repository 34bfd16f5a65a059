#include "net/CEncryptDataUtil.h"

#include <cstring>

void CEncryptDataUtil::EncryptData(uint8_t selector, void* bytes, long length) const {
    if (length <= 0 || bytes == nullptr) return;
    auto* p = static_cast<uint8_t*>(bytes);
    const uint8_t mask = m_table[selector];
    // Eight bytes per step: masking runs over every received byte, so keep it cheap.
    uint64_t wide = 0x0101010101010101ull * mask;
    long i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        v ^= wide;
        std::memcpy(p + i, &v, 8);
    }
    for (; i < length; ++i) p[i] ^= mask;
}
