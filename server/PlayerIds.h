// Player identities: the account ID (128 random bits as 32 lower-case hex digits, a secret known
// only to its owner; the store keeps only its SHA-256) and the friend ID (8 characters of an
// alphabet without look-alikes, compared without regard to case). Pure functions, any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace server {

using AccountKey = std::array<uint8_t, 32>;  // SHA-256 of an account ID

constexpr size_t kAccountIdLength = 32;
constexpr size_t kFriendIdLength = 8;
// What the game's friend ID entry accepts; IDs longer than this can never be typed in.
constexpr size_t kMaxFriendIdLength = 10;
// No 0/O, 1/I/L: a friend ID is read aloud and typed on a phone keyboard.
constexpr char kFriendIdAlphabet[] = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";

// Fills the buffer from the kernel's generator; false if it is unavailable.
bool FillRandom(void* bytes, size_t length);

// A new account ID, or an empty string when no randomness could be had.
std::string NewAccountId();
bool IsWellFormedAccountId(const std::string& accountId);
AccountKey HashAccountId(const std::string& accountId);

// A new friend ID in canonical (upper-case) form, or an empty string without randomness.
std::string NewFriendId();
// The canonical form of what a player typed, or nothing when it cannot be a friend ID.
std::optional<std::string> CanonicalFriendId(const std::string& typed);

}  // namespace server
