// CEncryptDataUtil: masks frame payloads by XOR with one byte of the 256-byte frame mask table.
// The table is a build setting shared with the server (kFrameMaskTable, embedded from the file
// the CMake setting DH_FRAME_MASK_TABLE names). Stateless apart from the table pointer.
#pragma once

#include <cstddef>
#include <cstdint>

extern const unsigned char kFrameMaskTable[256];

class CEncryptDataUtil {
public:
    CEncryptDataUtil() : m_table(kFrameMaskTable) {}

    // XORs each of the length bytes with table[selector]; length 0 or less changes nothing.
    // The same call unmasks.
    void EncryptData(uint8_t selector, void* bytes, long length) const;
    uint8_t GetMask(uint8_t selector) const { return m_table[selector]; }

private:
    const unsigned char* m_table;
};
