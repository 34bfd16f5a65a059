/*
 * Makes and checks the two kinds of player identity. Both generators draw their bytes through
 * FillRandom and return an empty string when it fails, so a caller has to test for that before
 * using the ID. HashAccountId hashes whatever it is given; checking the form first is a separate
 * call.
 */
#include "server/PlayerIds.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace server {

namespace {
// The minus 1 leaves out the literal's terminating zero.
constexpr size_t kAlphabetSize = sizeof(kFriendIdAlphabet) - 1;
}

bool FillRandom(void* bytes, size_t length) {
    auto* out = static_cast<uint8_t*>(bytes);
    while (length > 0) {
        ssize_t n = getrandom(out, length, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // getrandom may deliver fewer bytes than asked for, so the loop asks again for the rest.
        out += n;
        length -= size_t(n);
    }
    return true;
}

std::string NewAccountId() {
    uint8_t raw[kAccountIdLength / 2];
    if (!FillRandom(raw, sizeof raw)) return {};
    static const char kHex[] = "0123456789abcdef";
    std::string id;
    id.reserve(kAccountIdLength);
    for (uint8_t b : raw) {
        id.push_back(kHex[b >> 4]);
        id.push_back(kHex[b & 15]);
    }
    return id;
}

bool IsWellFormedAccountId(const std::string& accountId) {
    if (accountId.size() != kAccountIdLength) return false;
    for (char c : accountId) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

AccountKey HashAccountId(const std::string& accountId) {
    AccountKey key{};
    unsigned int size = 0;
    EVP_Digest(accountId.data(), accountId.size(), key.data(), &size, EVP_sha256(), nullptr);
    return key;
}

std::string NewFriendId() {
    std::string id;
    while (id.size() < kFriendIdLength) {
        uint8_t raw[16];
        if (!FillRandom(raw, sizeof raw)) return {};
        // 256 / 31 * 31 is 248: bytes 248 to 255 are dropped, since they would give the first
        // eight characters a ninth chance.
        for (uint8_t b : raw) {
            // Rejection keeps every character equally likely (the alphabet has 31 letters).
            if (b >= 256 / kAlphabetSize * kAlphabetSize) continue;
            id.push_back(kFriendIdAlphabet[b % kAlphabetSize]);
            if (id.size() == kFriendIdLength) break;
        }
    }
    return id;
}

std::optional<std::string> CanonicalFriendId(const std::string& typed) {
    if (typed.empty() || typed.size() > kMaxFriendIdLength) return std::nullopt;
    std::string id = typed;
    for (char& c : id) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        // strchr also finds the terminating zero, so a zero character in the input needs its own
        // test.
        if (c == '\0' || !std::strchr(kFriendIdAlphabet, c)) return std::nullopt;
    }
    return id;
}

}  // namespace server
