#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hash/CGetMD5.h"

namespace {

std::string Digest(const std::string& text) {
    CGetMD5 md5;
    md5.Update(text.data(), text.size());
    char out[33];
    md5.GetStr(out);
    return out;
}

std::string Hex(const unsigned char* bytes, size_t n) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
    return out;
}

// The test suite of RFC 1321, appendix A.5 (upper-case digits, as the game prints them).
struct Vector {
    const char* message;
    const char* digest;
};
const Vector kRfcVectors[] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
};

}  // namespace

TEST(CGetMD5, MatchesTheRfcTestSuite) {
    for (const Vector& v : kRfcVectors) EXPECT_EQ(Digest(v.message), v.digest) << '"' << v.message << '"';
}

TEST(CGetMD5, PiecewiseUpdatesGiveTheSameDigest) {
    // Every split of the 80-byte vector: the pieces cross the 64-byte block edge at every offset.
    const Vector& v = kRfcVectors[6];
    const size_t n = std::strlen(v.message);
    for (size_t split = 0; split <= n; ++split) {
        CGetMD5 md5;
        md5.Update(v.message, split);
        md5.Update(v.message + split, n - split);
        char out[33];
        md5.GetStr(out);
        EXPECT_STREQ(out, v.digest) << "split at " << split;
    }
}

TEST(CGetMD5, AgreesWithLibcryptoAroundThePaddingEdges) {
    // Lengths around 56 and 64 bytes (one or two padding blocks), fed in uneven pieces.
    std::mt19937 random(1321);
    for (size_t length = 0; length <= 300; ++length) {
        std::vector<unsigned char> data(length);
        for (auto& byte : data) byte = static_cast<unsigned char>(random());
        CGetMD5 md5;
        size_t at = 0;
        while (at < length) {
            size_t piece = std::min<size_t>(length - at, 1 + random() % 70);
            md5.Update(data.data() + at, piece);
            at += piece;
        }
        unsigned char ours[16];
        md5.GetBin(ours);
        unsigned char theirs[16];
        unsigned int theirLength = 0;
        ASSERT_EQ(EVP_Digest(data.data(), length, theirs, &theirLength, EVP_md5(), nullptr), 1);
        ASSERT_EQ(Hex(ours, 16), Hex(theirs, theirLength)) << "length " << length;
    }
}

TEST(CGetMD5, GetBinStartsANewDigestButGetStrDoesNot) {
    CGetMD5 md5;
    md5.Update("abc", 3);
    unsigned char first[16];
    md5.GetBin(first);
    EXPECT_EQ(Hex(first, 16), "900150983CD24FB0D6963F7D28E17F72");
    // After GetBin the object is fresh: a second message digests on its own.
    md5.Update("a", 1);
    unsigned char second[16];
    md5.GetBin(second);
    EXPECT_EQ(Hex(second, 16), "0CC175B9C0F1B6A831C399E269772661");

    // Init makes a finished object usable again.
    char text[33];
    md5.Update("abc", 3);
    md5.GetStr(text);
    md5.Init();
    md5.Update("message digest", 14);
    md5.GetStr(text);
    EXPECT_STREQ(text, "F96B697D7CB7938D525A2F31AAF161D0");
}
