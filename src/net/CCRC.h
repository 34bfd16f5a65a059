// CCRC: CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, preset and final complement),
// the check of every game protocol frame. The lookup table is built at construction; a CCRC is
// immutable afterwards, so one instance may be shared by any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>

class CCRC {
public:
    CCRC();

    // CRC-32 of length bytes; 0 for no bytes.
    uint32_t GetCRC(const void* bytes, size_t length) const { return Update(0, bytes, length); }
    // Continues a CRC: Update(GetCRC(a), b) is the CRC of a followed by b. Length 0 returns previous.
    uint32_t Update(uint32_t previous, const void* bytes, size_t length) const;

private:
    void MakeTbl();

    // m_table[0] is the usual byte-at-a-time table; the other seven let Update consume eight
    // bytes per step (the standard slicing technique), derived from the first. On x86-64 with
    // carry-less multiplication, runs of 64 bytes and more are folded instead (the tables take
    // the last 15 bytes at most).
    uint32_t m_table[8][256];
};
