// CGetMD5: the MD5 message digest (RFC 1321) as a small reusable object. Used for the hidden keys
// and check entries of the save store and for file digests. Not thread-safe; one object per user.
#pragma once

#include <cstddef>
#include <cstdint>

class CGetMD5 {
public:
    CGetMD5();

    // Starts a new digest.
    void Init();
    void Update(const void* bytes, size_t length);
    // Finishes the digest into out, then starts a new one.
    void GetBin(unsigned char out[16]);
    // Finishes the digest and writes it as 32 upper-case hex digits and a terminating zero (33
    // characters). The object is left finished: use a fresh one (or Init) for the next digest.
    void GetStr(char out[33]);

private:
    void Finish(unsigned char out[16]);
    void Transform(const unsigned char block[64]);

    uint32_t m_state[4];
    uint64_t m_bitCount;
    unsigned char m_buffer[64];
};
