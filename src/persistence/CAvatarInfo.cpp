/*
 * Holds the player's own avatar identity together with five lists (ranking friend IDs, cached
 * avatars, ranking rows, challengers and history) and moves them to and from the UserDefault
 * store. Save and Load first bind the key code, store and table, then walk the same key formats,
 * so the two must change together. A list has no stored length: its entries are numbered from 0
 * and Load stops at the first one it cannot read, which is why Save also erases leftovers past the
 * current end. The add, update and delete methods change memory only, and the store follows at the
 * next Save. The rest maps an avatar type to its cell on the picture sheet and compares friend IDs
 * without regard to case.
 */
#include "persistence/CAvatarInfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/base/Random.h"
#include "engine/services/UserDefault.h"

namespace {

// The list keys, entry fields in saving order; the first one decides whether an entry exists.
const char* const kRankingFriendIDKey = "CAvatarInfo::m_rankingFriendID%d";
// These texts are the storage names themselves, so changing one makes values saved under the old
// name unreachable.
const char* const kCacheTypeKey = "CAvatarInfo::m_avatarInfoCache.type%d";
const char* const kCacheFriendIDKey = "CAvatarInfo::m_avatarInfoCache.friendID%d";
const char* const kCacheNickNameKey = "CAvatarInfo::m_avatarInfoCache.nickName%d";
const char* const kRankingAvatarTypeKey = "CAvatarInfo::m_scoreRankingInfo.avatarType%d";
const char* const kRankingScoreKey = "CAvatarInfo::m_scoreRankingInfo.score%d";
const char* const kRankingRankKey = "CAvatarInfo::m_scoreRankingInfo.rank%d";
// A field of a ranking row, separate from kRankingFriendIDKey, which names the entries of a list
// of its own.
const char* const kRankingEntryFriendIDKey = "CAvatarInfo::m_scoreRankingInfo.friendID%d";
const char* const kRankingNickNameKey = "CAvatarInfo::m_scoreRankingInfo.nickName%d";
// Challengers and history were stored without the class prefix from the first release on.
const char* const kChallengerAvatarTypeKey = "m_challengerInfo.avatarType%d";
const char* const kChallengerScoreKey = "m_challengerInfo.score%d";
const char* const kChallengerFriendIDKey = "m_challengerInfo.friendID%d";
const char* const kChallengerNickNameKey = "m_challengerInfo.nickName%d";
const char* const kHistoryAvatarTypeKey = "m_historyInfo.avatarType%d";
const char* const kHistoryResultKey = "m_historyInfo.result%d";
const char* const kHistoryScoreKey = "m_historyInfo.score%d";
const char* const kHistoryNickNameKey = "m_historyInfo.nickName%d";

// Fills the index into a key format: kCacheTypeKey with 2 gives
// "CAvatarInfo::m_avatarInfoCache.type2". The longest format here plus any int fits well within 96
// characters; a longer one would be cut by snprintf, and different indexes could then share a key.
std::string ListKey(const char* format, size_t index) {
    char key[96];
    std::snprintf(key, sizeof(key), format, static_cast<int>(index));
    return key;
}

// Removes the entry at index from a list: 0 or less means the first, past the end nothing.
template <class T>
void EraseAt(std::vector<T>& list, int index) {
    if (list.empty()) return;
    // Negative indexes are caught before the cast, which would otherwise turn them into huge
    // positions.
    size_t at = index <= 0 ? 0 : static_cast<size_t>(index);
    if (at >= list.size()) return;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
}

// Returns null outside the list. The pointer leads into the vector itself, so adding to or erasing
// from that list can invalidate it; use it before the next change.
template <class T>
T* At(std::vector<T>& list, int index) {
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return nullptr;
    return &list[static_cast<size_t>(index)];
}

}  // namespace

CAvatarInfo::CAvatarInfo() : m_table(nullptr) {
    int type = static_cast<int>(eng::RandomUniform() * kAvatarTypeCount);
    // The clamp keeps the type within 0 to kAvatarTypeCount - 1 even if the product reaches the
    // count itself.
    m_type = type < 0 ? 0 : (type >= kAvatarTypeCount ? kAvatarTypeCount - 1 : type);
}

CAvatarInfo::~CAvatarInfo() = default;

// Null until the first Save or Load has bound a table.
const unsigned char* CAvatarInfo::GetEncryptDataArray() {
    return m_table;
}

// Keeps the pointers, not copies, so the store and table must outlive their use here. It has to
// run before any key is touched, because the erasing helpers go through m_userDefault.
void CAvatarInfo::Bind(int keyCode, eng::UserDefault* userDefault, const unsigned char* table) {
    m_keyCode = keyCode;
    m_userDefault = userDefault;
    m_table = table;
    m_encryptData = table;
}

// A value is stored with a companion under the same key plus "Check". Both go, so no check entry
// is left behind without its value.
void CAvatarInfo::EraseValue(const std::string& key) {
    m_userDefault->DeleteValueForKey(HiddenKey(key));
    m_userDefault->DeleteValueForKey(HiddenKey(key + "Check"));
}

// Erases entries from index from upwards until one lacks its first key. If a list shrank from 5
// entries to 3, from is 3: entries 3 and 4 are erased and the walk stops at 5. Without this, Load
// would read the old tail back as live entries. The format list must not be empty, and its first
// key must be the one Load tests for that list.
void CAvatarInfo::EraseStaleEntries(size_t from, std::initializer_list<const char*> keyFormats) {
    const char* first = *keyFormats.begin();
    for (size_t i = from; m_userDefault->HasKey(HiddenKey(ListKey(first, i))); ++i) {
        for (const char* format : keyFormats) EraseValue(ListKey(format, i));
    }
}

// Writes the whole record each time, whatever has changed. For each list the current entries
// overwrite indexes 0 to size - 1, then the stale ones after them are erased; an empty list
// therefore erases from index 0.
void CAvatarInfo::Save(int keyCode, eng::UserDefault* userDefault, const unsigned char* table) {
    Bind(keyCode, userDefault, table);

    WriteDataInt(m_type, "CAvatarInfo::m_type");
    WriteDataString(m_accountID.c_str(), "CAvatarInfo::m_accountID");
    WriteDataString(m_friendID.c_str(), "CAvatarInfo::m_friendID");
    WriteDataString(m_nickname.c_str(), "CAvatarInfo::m_nickname");

    for (size_t i = 0; i < m_rankingFriendID.size(); ++i) {
        WriteDataString(m_rankingFriendID[i].c_str(), ListKey(kRankingFriendIDKey, i));
    }
    EraseStaleEntries(m_rankingFriendID.size(), {kRankingFriendIDKey});

    for (size_t i = 0; i < m_avatarInfoCache.size(); ++i) {
        const AvatarInfoCache& e = m_avatarInfoCache[i];
        WriteDataInt(e.type, ListKey(kCacheTypeKey, i));
        WriteDataString(e.friendID.c_str(), ListKey(kCacheFriendIDKey, i));
        WriteDataString(e.nickName.c_str(), ListKey(kCacheNickNameKey, i));
    }
    EraseStaleEntries(m_avatarInfoCache.size(), {kCacheTypeKey, kCacheFriendIDKey, kCacheNickNameKey});

    for (size_t i = 0; i < m_scoreRankingInfo.size(); ++i) {
        const ScoreRankingInfo& e = m_scoreRankingInfo[i];
        WriteDataInt(e.avatarType, ListKey(kRankingAvatarTypeKey, i));
        WriteDataInt(e.score, ListKey(kRankingScoreKey, i));
        WriteDataInt(e.rank, ListKey(kRankingRankKey, i));
        WriteDataString(e.friendID.c_str(), ListKey(kRankingEntryFriendIDKey, i));
        WriteDataString(e.nickName.c_str(), ListKey(kRankingNickNameKey, i));
    }
    EraseStaleEntries(m_scoreRankingInfo.size(), {kRankingAvatarTypeKey, kRankingScoreKey, kRankingRankKey,
                                                  kRankingEntryFriendIDKey, kRankingNickNameKey});

    for (size_t i = 0; i < m_challengerInfo.size(); ++i) {
        const ChallengerInfo& e = m_challengerInfo[i];
        WriteDataInt(e.avatarType, ListKey(kChallengerAvatarTypeKey, i));
        WriteDataInt(e.score, ListKey(kChallengerScoreKey, i));
        WriteDataString(e.friendID.c_str(), ListKey(kChallengerFriendIDKey, i));
        WriteDataString(e.nickName.c_str(), ListKey(kChallengerNickNameKey, i));
    }
    EraseStaleEntries(m_challengerInfo.size(), {kChallengerAvatarTypeKey, kChallengerScoreKey,
                                                kChallengerFriendIDKey, kChallengerNickNameKey});

    for (size_t i = 0; i < m_historyInfo.size(); ++i) {
        const HistoryInfo& e = m_historyInfo[i];
        WriteDataInt(e.avatarType, ListKey(kHistoryAvatarTypeKey, i));
        WriteDataInt(e.result, ListKey(kHistoryResultKey, i));
        WriteDataInt(e.score, ListKey(kHistoryScoreKey, i));
        WriteDataString(e.nickName.c_str(), ListKey(kHistoryNickNameKey, i));
    }
    EraseStaleEntries(m_historyInfo.size(),
                      {kHistoryAvatarTypeKey, kHistoryResultKey, kHistoryScoreKey, kHistoryNickNameKey});
}

// Replaces the lists with what the store holds; entries added since the last Save are lost.
void CAvatarInfo::Load(int keyCode, eng::UserDefault* userDefault, const unsigned char* table) {
    Bind(keyCode, userDefault, table);

    ReadDataInt(&m_type, "CAvatarInfo::m_type");
    ReadDataString(m_accountID, "CAvatarInfo::m_accountID");
    ReadDataString(m_friendID, "CAvatarInfo::m_friendID");
    ReadDataString(m_nickname, "CAvatarInfo::m_nickname");

    // Each list ends at its first entry whose first key does not verify.
    m_rankingFriendID.clear();
    // There is no upper bound but the first failed read, so entries behind a damaged one are not
    // loaded. If entry 2 of 5 fails, entries 0 and 1 remain, and the next Save erases 2, 3 and 4
    // as stale, provided the first key of entry 2 still exists.
    for (size_t i = 0;; ++i) {
        std::string friendID;
        if (!ReadDataString(friendID, ListKey(kRankingFriendIDKey, i))) break;
        m_rankingFriendID.push_back(friendID);
    }

    m_avatarInfoCache.clear();
    for (size_t i = 0;; ++i) {
        AvatarInfoCache e;
        if (!ReadDataInt(&e.type, ListKey(kCacheTypeKey, i))) break;
        // Only the type read decides whether the entry exists; the results of these reads are
        // ignored, so an entry with an unreadable ID or name is still kept.
        ReadDataString(e.friendID, ListKey(kCacheFriendIDKey, i));
        ReadDataString(e.nickName, ListKey(kCacheNickNameKey, i));
        m_avatarInfoCache.push_back(e);
    }

    m_scoreRankingInfo.clear();
    for (size_t i = 0;; ++i) {
        ScoreRankingInfo e;
        if (!ReadDataInt(&e.avatarType, ListKey(kRankingAvatarTypeKey, i))) break;
        ReadDataInt(&e.score, ListKey(kRankingScoreKey, i));
        ReadDataInt(&e.rank, ListKey(kRankingRankKey, i));
        ReadDataString(e.friendID, ListKey(kRankingEntryFriendIDKey, i));
        ReadDataString(e.nickName, ListKey(kRankingNickNameKey, i));
        m_scoreRankingInfo.push_back(e);
    }

    m_challengerInfo.clear();
    for (size_t i = 0;; ++i) {
        ChallengerInfo e;
        if (!ReadDataInt(&e.avatarType, ListKey(kChallengerAvatarTypeKey, i))) break;
        ReadDataInt(&e.score, ListKey(kChallengerScoreKey, i));
        ReadDataString(e.friendID, ListKey(kChallengerFriendIDKey, i));
        ReadDataString(e.nickName, ListKey(kChallengerNickNameKey, i));
        m_challengerInfo.push_back(e);
    }

    m_historyInfo.clear();
    for (size_t i = 0;; ++i) {
        HistoryInfo e;
        if (!ReadDataInt(&e.avatarType, ListKey(kHistoryAvatarTypeKey, i))) break;
        ReadDataInt(&e.result, ListKey(kHistoryResultKey, i));
        ReadDataInt(&e.score, ListKey(kHistoryScoreKey, i));
        ReadDataString(e.nickName, ListKey(kHistoryNickNameKey, i));
        m_historyInfo.push_back(e);
    }
}

// Gives the 16 by 16 cell of a type on the picture sheet, which the caller receives through out.
void CAvatarInfo::GetAvatarRect(int type, eng::Rect* out) {
    if (type < 0 || type >= kAvatarTypeCount) {
        // Unknown pictures (a newer server, a damaged entry) show the sheet's placeholder cell.
        *out = eng::Rect(73, 1, 16, 16);
        return;
    }
    // Types fill blocks of 35, each 5 columns by 7 rows, and the blocks stand side by side 90
    // apart. Cells repeat every 18 units. By this arithmetic 47 is block 1, k 12, column 2, row 2,
    // so x is 36 + 90 + 1 = 127 and y is 36 + 18 = 54. Rows start at y 18, below the placeholder
    // cell.
    int block = type / 35;
    int k = type % 35;
    int column = k % 5;
    int row = k / 5;
    *out = eng::Rect(static_cast<float>(column * 18 + block * 90 + 1), static_cast<float>(row * 18 + 18), 16,
                     16);
}

// Appends without looking for duplicates; null is stored as an empty string.
void CAvatarInfo::AddRankingFriendID(const char* friendID) {
    m_rankingFriendID.push_back(friendID ? friendID : "");
}

// An index of 0 or less removes the first ID, so -1 does not mean "none" here.
void CAvatarInfo::DeleteRankingFriendID(int index) {
    EraseAt(m_rankingFriendID, index);
}

// Keeps one entry per non-empty friend ID: a match is updated in place and keeps the spelling of
// its stored ID, otherwise a new entry goes to the end. A null nickname becomes an empty one.
void CAvatarInfo::UpdateAvatarInfoCache(int type, const char* friendID, const char* nickname) {
    const char* name = nickname ? nickname : "";
    if (AvatarInfoCache* entry = GetAvatarInfoCache(friendID)) {
        entry->type = type;
        entry->nickName = name;
        return;
    }
    // A null ID also comes back from the lookup as not found, and assigning it to a std::string
    // below would be undefined.
    if (!friendID) return;
    AvatarInfoCache entry;
    entry.type = type;
    entry.friendID = friendID;
    entry.nickName = name;
    m_avatarInfoCache.push_back(entry);
}

// Raises only the letters a to z, independent of the locale: "ab12x" becomes "AB12X", and other
// bytes stay as they are.
std::string CAvatarInfo::CanonicalFriendID(const std::string& friendID) {
    std::string out = friendID;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// An empty ID matches nothing, not even another empty one. Comparing the sizes first avoids
// building two copies for IDs that cannot be equal.
bool CAvatarInfo::SameFriendID(const std::string& a, const std::string& b) {
    return !a.empty() && a.size() == b.size() && CanonicalFriendID(a) == CanonicalFriendID(b);
}

// Searches from the front and returns the first match, or null. The pointer is into the cache, so
// a later UpdateAvatarInfoCache that appends, or a Load, can invalidate it.
AvatarInfoCache* CAvatarInfo::GetAvatarInfoCache(const char* friendID) {
    if (!friendID) return nullptr;
    for (AvatarInfoCache& entry : m_avatarInfoCache) {
        if (SameFriendID(entry.friendID, friendID)) return &entry;
    }
    return nullptr;
}

// Empties the rows in memory; the stored ones stay until the next Save erases them as stale.
void CAvatarInfo::ClearScoreRankingInfo() {
    m_scoreRankingInfo.clear();
}
// Rows keep the order in which they are added; nothing here sorts them by rank or limits their
// number.
void CAvatarInfo::AddScoreRankingInfo(const ScoreRankingInfo& info) {
    m_scoreRankingInfo.push_back(info);
}
int CAvatarInfo::GetScoreRankingInfoCount() const {
    return static_cast<int>(m_scoreRankingInfo.size());
}
ScoreRankingInfo* CAvatarInfo::GetScoreRankingInfo(int index) {
    return At(m_scoreRankingInfo, index);
}

void CAvatarInfo::AddChallengerInfo(const ChallengerInfo& info) {
    m_challengerInfo.push_back(info);
}
int CAvatarInfo::GetChallengerInfoCount() const {
    return static_cast<int>(m_challengerInfo.size());
}
// Null when the index is negative or past the end, so callers can probe without asking for the
// count.
ChallengerInfo* CAvatarInfo::GetChallengerInfo(int index) {
    return At(m_challengerInfo, index);
}
// Later challengers move down by one, so indexes and pointers taken before the call no longer fit.
void CAvatarInfo::DeleteChallengerInfo(int index) {
    EraseAt(m_challengerInfo, index);
}

// Adds at the end, so index 0 is the oldest entry added that is still in the list.
void CAvatarInfo::AddHistoryInfo(const HistoryInfo& info) {
    m_historyInfo.push_back(info);
}
int CAvatarInfo::GetHistoryInfoCount() const {
    return static_cast<int>(m_historyInfo.size());
}
HistoryInfo* CAvatarInfo::GetHistoryInfo(int index) {
    return At(m_historyInfo, index);
}
// Index 0 or less drops the oldest entry; an index past the end changes nothing.
void CAvatarInfo::DeleteHistoryInfo(int index) {
    EraseAt(m_historyInfo, index);
}
