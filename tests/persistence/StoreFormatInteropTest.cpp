// Reads a store file the game wrote with a reader of its own: the documented entry format (hidden
// keys, one mask byte from the key table, check entries), with libcrypto's MD5 and a plain text
// scan of the XML text, sharing no code with the game's store.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "persistence/CSettings.h"
#include "persistence/SaveStoreFixture.h"
#include "persistence/SettingsSamples.h"

namespace {

// Builds the form in which the store hides a name: an underscore, the MD5 digest as upper-case
// hex, and another underscore. MD5 gives 16 bytes, so the result has 34 characters. The same form
// serves for entry names and for the contents of check entries.
std::string Md5Hidden(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string out = "_";
    // Room for two hex digits and the terminator that snprintf writes.
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof(pair), "%02X", digest[i]);
        out += pair;
    }
    return out + "_";
}

// The constructor scans the whole file into two maps and works out the mask; the lookups then
// decode one entry at a time and compare it with its check entry. The bool overloads report
// absence or a bad check to the caller, while the one-argument overloads turn it into a test
// failure.
class IndependentReader {
public:
    // Needs a keyCode entry in the file and a table that covers its value: both at() calls below
    // throw std::out_of_range otherwise, which ends the test.
    IndependentReader(const std::string& xml, const std::vector<unsigned char>& table) {
        // Entries look like <int key="K">V</int> and <string key="K">V</string>.
        for (const std::string kind : {"int", "string"}) {
            const std::string open = "<" + kind + " key=\"";
            const std::string close = "</" + kind + ">";
            for (size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
                const size_t keyStart = at + open.size();
                const size_t keyEnd = xml.find("\">", keyStart);
                // If keyEnd is npos, this search also yields npos, so testing both afterwards is
                // enough. A broken entry ends the scan for its kind.
                const size_t valueEnd = xml.find(close, keyEnd);
                if (keyEnd == std::string::npos || valueEnd == std::string::npos) break;
                const std::string key = xml.substr(keyStart, keyEnd - keyStart);
                // The 2 skips the quote and bracket that end the opening tag. For <int
                // key="K">12</int> the key starts at 10, keyEnd is 11 and valueEnd is 15, so two
                // characters are taken from position 13.
                const std::string value = xml.substr(keyEnd + 2, valueEnd - keyEnd - 2);
                if (kind == "int") {
                    // Parsed as long long so that a masked value written either as signed or as
                    // unsigned 32-bit decimal fits.
                    ints[key] = std::stoll(value);
                } else {
                    strings[key] = value;
                }
            }
        }
        // The key code is stored unmasked, since the mask can't be known before it is read. A
        // negative code becomes a huge index and is refused by at().
        keyCode = static_cast<int>(ints.at(Md5Hidden("keyCode")));
        mask = table.at(static_cast<size_t>(keyCode));
    }

    // Marks the value entry and its check as read.
    bool Int(const std::string& key, int* out) {
        // Names are marked before the lookup, so an entry that fails its check is reported by its
        // own read and not a second time as unexpected.
        used.insert(Md5Hidden(key));
        used.insert(Md5Hidden(key + "Check"));
        auto v = ints.find(Md5Hidden(key));
        auto c = strings.find(Md5Hidden(key + "Check"));
        if (v == ints.end() || c == strings.end()) return false;
        const unsigned raw = static_cast<unsigned>(v->second);
        // The multiplication copies the mask byte into all four bytes of the word. With mask 0x5A
        // the word is 0x5A5A5A5A, and a stored 0x5A5A5A5D decodes to 7.
        const int value = static_cast<int>(raw ^ (mask * 0x01010101u));
        // The check covers the decimal text of the decoded value, so a wrong mask shows up here;
        // out is then left untouched.
        if (c->second != Md5Hidden(std::to_string(value))) return false;
        *out = value;
        return true;
    }
    bool Text(const std::string& key, std::string* out) {
        used.insert(Md5Hidden(key));
        used.insert(Md5Hidden(key + "Check"));
        auto v = strings.find(Md5Hidden(key));
        auto c = strings.find(Md5Hidden(key + "Check"));
        // Two hex digits stand for one byte, so an odd length can't be a whole text.
        if (v == strings.end() || c == strings.end() || v->second.size() % 2 != 0) return false;
        std::string text;
        for (size_t i = 0; i < v->second.size(); i += 2) {
            // With mask 0x5A, the pair "1B" gives 0x41, the letter A. stoi throws if a pair
            // doesn't start with a hex digit.
            text += static_cast<char>(std::stoi(v->second.substr(i, 2), nullptr, 16) ^ mask);
        }
        if (c->second != Md5Hidden(text)) return false;
        *out = text;
        return true;
    }
    // A failed read records the plain key, which the file itself doesn't show, and returns 0 so
    // that the remaining fields are still compared.
    int Int(const std::string& key) {
        int v = 0;
        EXPECT_TRUE(Int(key, &v)) << key;
        return v;
    }
    std::string Text(const std::string& key) {
        std::string v;
        EXPECT_TRUE(Text(key, &v)) << key;
        return v;
    }

    // Both maps are keyed by hidden name and hold values as stored, still masked. If a name occurs
    // twice within a kind, the later entry wins.
    std::map<std::string, long long> ints;
    std::map<std::string, std::string> strings;
    // Hidden names asked for so far, whether found or not; the test compares them with the names
    // present in the file.
    std::set<std::string> used;
    int keyCode = -1;
    unsigned mask = 0;
};

// A file that can't be opened gives an empty vector, which the size assertion in the test catches.
std::vector<unsigned char> ReadTable() {
    std::ifstream in(DH_SAVE_KEY_TABLE_FILE, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// List entries carry their zero-based index directly after the name: K("m_getRank", 2) is
// "m_getRank2".
std::string K(const char* name, size_t i) {
    return name + std::to_string(i);
}

class StoreFormatTest : public SaveStoreTest {};

}  // namespace

TEST_F(StoreFormatTest, AnIndependentReaderDecodesTheGamesStoreFile) {
    const std::vector<unsigned char> table = ReadTable();
    // Fatal, because the reader indexes this table to find its mask.
    ASSERT_EQ(table.size(), 256u);
    CSettings s;
    FillSettings(s, 7);
    s.Save();

    IndependentReader r(ReadText(StorePath()), table);
    // The constructor reads this entry directly and not through Int, so it has to be marked by
    // hand or the last loop would call it unexpected.
    r.used.insert(Md5Hidden("keyCode"));
    EXPECT_EQ(r.keyCode, s.m_keyCode);

    // Switches are stored as the integers 1 and 0. The names are hashed, so each string here must
    // match the stored name to the letter.
    EXPECT_EQ(r.Int("m_settingSound"), s.m_settingSound ? 1 : 0);
    EXPECT_EQ(r.Int("m_settingMusic"), s.m_settingMusic ? 1 : 0);
    EXPECT_EQ(r.Int("m_timeAppInfoDownload"), s.m_timeAppInfoDownload);
    EXPECT_EQ(r.Int("m_timeAdRefreshTime"), s.m_timeAdRefreshTime);
    EXPECT_EQ(r.Int("m_enableGameFeat"), s.m_enableGameFeat ? 1 : 0);
    EXPECT_EQ(r.Int("m_enableIconAd"), s.m_enableIconAd ? 1 : 0);
    EXPECT_EQ(r.Int("m_enablePopupAd"), s.m_enablePopupAd ? 1 : 0);
    EXPECT_EQ(r.Int("m_reserveSendAvatarInfoFirst"), s.m_reserveSendAvatarInfoFirst ? 1 : 0);
    EXPECT_EQ(r.Int("m_playCount"), s.m_playCount);
    EXPECT_EQ(r.Int("m_worldRank"), s.m_worldRank);
    EXPECT_EQ(r.Int("m_worldRankBack"), s.m_worldRankBack);
    EXPECT_EQ(r.Int("m_waitPopupAdViewCount"), s.m_waitPopupAdViewCount);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(r.Int(K("m_getRank", i)), s.m_getRank[i]);
    EXPECT_EQ(r.Int("m_pendingAvatarInfo"), s.m_pendingAvatarInfo);
    EXPECT_EQ(r.Int("m_pendingScore"), s.m_pendingScore);
    EXPECT_EQ(r.Int("m_pendingScoreValue"), s.m_pendingScoreValue);
    EXPECT_EQ(r.Int("m_playerType"), s.m_playerType);
    EXPECT_EQ(r.Int("m_medalPoints"), s.m_medalPoints);
    EXPECT_EQ(r.Int("m_wins"), s.m_wins);
    EXPECT_EQ(r.Int("m_winCount"), s.m_winCount);
    EXPECT_EQ(r.Int("m_loseCount"), s.m_loseCount);
    EXPECT_EQ(r.Int("m_drawCount"), s.m_drawCount);
    EXPECT_EQ(r.Int("m_challengeModeEnable"), s.m_challengeModeEnable ? 1 : 0);
    EXPECT_EQ(r.Int("m_isGetTweetBonus"), s.m_isGetTweetBonus ? 1 : 0);
    EXPECT_EQ(r.Int("m_isTouchedTitleHandIcon"), s.m_isTouchedTitleHandIcon ? 1 : 0);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(r.Int(K("m_highScoreTop3", i)), s.m_highScoreTop3[i]);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(r.Int(K("m_isUnLockChar", i)), s.m_isUnLockChar[i] ? 1 : 0);

    const CAvatarInfo& a = *s.m_avatarInfo;
    EXPECT_EQ(r.Int("CAvatarInfo::m_type"), a.m_type);
    EXPECT_EQ(r.Text("CAvatarInfo::m_accountID"), a.m_accountID);
    EXPECT_EQ(r.Text("CAvatarInfo::m_friendID"), a.m_friendID);
    EXPECT_EQ(r.Text("CAvatarInfo::m_nickname"), a.m_nickname);
    // The list loops run to the size in memory, so an empty list would compare nothing;
    // FillSettings has to supply elements for them to prove anything.
    for (size_t i = 0; i < a.m_rankingFriendID.size(); ++i) {
        EXPECT_EQ(r.Text(K("CAvatarInfo::m_rankingFriendID", i)), a.m_rankingFriendID[i]);
    }
    for (size_t i = 0; i < a.m_avatarInfoCache.size(); ++i) {
        EXPECT_EQ(r.Int(K("CAvatarInfo::m_avatarInfoCache.type", i)), a.m_avatarInfoCache[i].type);
        EXPECT_EQ(r.Text(K("CAvatarInfo::m_avatarInfoCache.friendID", i)), a.m_avatarInfoCache[i].friendID);
        EXPECT_EQ(r.Text(K("CAvatarInfo::m_avatarInfoCache.nickName", i)), a.m_avatarInfoCache[i].nickName);
    }
    for (size_t i = 0; i < a.m_scoreRankingInfo.size(); ++i) {
        EXPECT_EQ(r.Int(K("CAvatarInfo::m_scoreRankingInfo.avatarType", i)),
                  a.m_scoreRankingInfo[i].avatarType);
        EXPECT_EQ(r.Int(K("CAvatarInfo::m_scoreRankingInfo.score", i)), a.m_scoreRankingInfo[i].score);
        EXPECT_EQ(r.Int(K("CAvatarInfo::m_scoreRankingInfo.rank", i)), a.m_scoreRankingInfo[i].rank);
        EXPECT_EQ(r.Text(K("CAvatarInfo::m_scoreRankingInfo.friendID", i)), a.m_scoreRankingInfo[i].friendID);
        EXPECT_EQ(r.Text(K("CAvatarInfo::m_scoreRankingInfo.nickName", i)), a.m_scoreRankingInfo[i].nickName);
    }
    for (size_t i = 0; i < a.m_challengerInfo.size(); ++i) {
        // Challenger and history entries have no "CAvatarInfo::" prefix, unlike the fields above,
        // although they live in the same object.
        EXPECT_EQ(r.Int(K("m_challengerInfo.avatarType", i)), a.m_challengerInfo[i].avatarType);
        EXPECT_EQ(r.Int(K("m_challengerInfo.score", i)), a.m_challengerInfo[i].score);
        EXPECT_EQ(r.Text(K("m_challengerInfo.friendID", i)), a.m_challengerInfo[i].friendID);
        EXPECT_EQ(r.Text(K("m_challengerInfo.nickName", i)), a.m_challengerInfo[i].nickName);
    }
    for (size_t i = 0; i < a.m_historyInfo.size(); ++i) {
        EXPECT_EQ(r.Int(K("m_historyInfo.avatarType", i)), a.m_historyInfo[i].avatarType);
        EXPECT_EQ(r.Int(K("m_historyInfo.result", i)), a.m_historyInfo[i].result);
        EXPECT_EQ(r.Int(K("m_historyInfo.score", i)), a.m_historyInfo[i].score);
        EXPECT_EQ(r.Text(K("m_historyInfo.nickName", i)), a.m_historyInfo[i].nickName);
    }
    // The next index of a list is absent, so a reader stops where the game's lists end.
    int unused;
    std::string unusedText;
    // These use the bool overloads because absence is the expected result; the one-argument ones
    // would record a failure.
    EXPECT_FALSE(r.Text(K("CAvatarInfo::m_rankingFriendID", a.m_rankingFriendID.size()), &unusedText));
    EXPECT_FALSE(r.Int(K("m_historyInfo.avatarType", a.m_historyInfo.size()), &unused));

    // Nothing else is in the file.
    std::set<std::string> present;
    for (const auto& [key, value] : r.ints) present.insert(key);
    for (const auto& [key, value] : r.strings) present.insert(key);
    // A field added to the store needs a matching read above, or its value and check entries are
    // reported here by their hidden names.
    for (const std::string& key : present) EXPECT_TRUE(r.used.count(key)) << "unexpected entry " << key;
}
