/*
 * Holds the game's progress in plain fields and maps them to the masked entries of the save. The
 * base class drives persistence: its Save and Load settle m_keyCode and the store handle first,
 * then call SaveData or LoadData here, so these two are not meant to be called on their own.
 * Creating the shared object also registers the reader through which the platform layer sees the
 * user settings. The remaining methods work on the fields in memory, and changes reach the store
 * only at the next Save.
 */
#include "persistence/CSettings.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "platform/MyAPI.h"
#include "platform/MyAPISettings.h"

// The save's key table, a build setting (embedded from the file the build names).
extern const unsigned char kSaveKeyTable[256];

namespace {

// Builds one key per array element: "m_isUnLockChar%d" with 3 gives "m_isUnLockChar3". snprintf
// cuts the result at 47 characters, so a longer format could lose its index and make elements
// share a key.
std::string IndexedKey(const char* format, int index) {
    char key[48];
    std::snprintf(key, sizeof(key), format, index);
    return key;
}

// The bridge's sound and ad calls read the user settings through this.
bool ReadSetting(MyAPI::settings::Setting setting) {
    const CSettings* settings = CSettings::sharedSettings();
    switch (setting) {
        case MyAPI::settings::Setting::kSound:
            return settings->m_settingSound;
        case MyAPI::settings::Setting::kMusic:
            return settings->m_settingMusic;
        case MyAPI::settings::Setting::kIconAd:
            return settings->m_enableIconAd;
        case MyAPI::settings::Setting::kPopupAd:
            return settings->m_enablePopupAd;
    }
    return false;
}

}  // namespace

CSettings* CSettings::sharedSettings() {
    // The lambda runs once, on the first call. ReadSetting itself calls sharedSettings, so the
    // reader must not be invoked until this initialisation has finished. The object starts with
    // the constructor's values; Load has to be called separately.
    static CSettings* shared = [] {
        CSettings* settings = new CSettings();
        MyAPI::settings::SetReader(&ReadSetting);
        return settings;
    }();
    return shared;
}

CSettings::CSettings()
    : m_playCount(0),
      m_playerType(0),
      m_medalPoints(0),
      m_highScoreTop3{0, 0, 0},
      m_wins(0),
      m_winCount(0),
      m_loseCount(0),
      m_drawCount(0),
      m_challengeModeEnable(true),
      m_isGetTweetBonus(false),
      m_isTouchedTitleHandIcon(false),
      m_isUnLockChar{true, false, false, false, false, false, false, false},
      m_avatarPromptPending(true) {}

CSettings::~CSettings() = default;

const unsigned char* CSettings::GetEncryptDataArray() {
    return kSaveKeyTable;
}

void CSettings::SaveData() {
    // The base class has its own m_playCount, hidden by this one, and Save writes it under the
    // same key just before SaveData runs. This later write is the one that stays.
    WriteDataInt(m_playCount, "m_playCount");
    WriteDataInt(m_playerType, "m_playerType");
    WriteDataInt(m_medalPoints, "m_medalPoints");
    WriteDataInt(m_wins, "m_wins");
    WriteDataInt(m_winCount, "m_winCount");
    WriteDataInt(m_loseCount, "m_loseCount");
    WriteDataInt(m_drawCount, "m_drawCount");
    WriteDataInt(m_challengeModeEnable ? 1 : 0, "m_challengeModeEnable");
    WriteDataInt(m_isGetTweetBonus ? 1 : 0, "m_isGetTweetBonus");
    WriteDataInt(m_isTouchedTitleHandIcon ? 1 : 0, "m_isTouchedTitleHandIcon");
    for (int i = 0; i < kHighScoreCount; ++i)
        WriteDataInt(m_highScoreTop3[i], IndexedKey("m_highScoreTop3%d", i));
    for (int i = 0; i < kCharCount; ++i)
        WriteDataInt(m_isUnLockChar[i] ? 1 : 0, IndexedKey("m_isUnLockChar%d", i));
}

// An entry that is missing or fails its check leaves the field as it was, so loading does not
// reset anything to its initial value.
void CSettings::LoadData() {
    ReadDataInt(&m_playCount, "m_playCount");
    ReadDataInt(&m_playerType, "m_playerType");
    ReadDataInt(&m_medalPoints, "m_medalPoints");
    ReadDataInt(&m_wins, "m_wins");
    ReadDataInt(&m_winCount, "m_winCount");
    ReadDataInt(&m_loseCount, "m_loseCount");
    ReadDataInt(&m_drawCount, "m_drawCount");
    ReadBool(&m_challengeModeEnable, "m_challengeModeEnable");
    ReadBool(&m_isGetTweetBonus, "m_isGetTweetBonus");
    ReadBool(&m_isTouchedTitleHandIcon, "m_isTouchedTitleHandIcon");
    for (int i = 0; i < kHighScoreCount; ++i)
        ReadDataInt(&m_highScoreTop3[i], IndexedKey("m_highScoreTop3%d", i));
    for (int i = 0; i < kCharCount; ++i) ReadBool(&m_isUnLockChar[i], IndexedKey("m_isUnLockChar%d", i));
}

int CSettings::GetHishScore(int index) const {
    if (index < 0 || index >= kHighScoreCount) return 0;
    return m_highScoreTop3[index];
}

void CSettings::GetHighscoreString(std::string& out) const {
    // Sixteen characters hold any 32-bit int: at most eleven with the sign, plus the terminator.
    char text[16];
    std::snprintf(text, sizeof(text), "%d", m_highScoreTop3[0]);
    out = text;
}

void CSettings::UpdateHighscore(int score) {
    std::vector<int> scores;
    for (int value : m_highScoreTop3) {
        // Zero marks an empty place and is left out of the sort. With {90, 60, 0}, a score of 70
        // gives {90, 70, 60}; a following 50 sorts fourth and is dropped.
        if (value != 0) scores.push_back(value);
    }
    if (score != 0) scores.push_back(score);
    std::sort(scores.begin(), scores.end(), std::greater<int>());
    for (int i = 0; i < kHighScoreCount; ++i) {
        m_highScoreTop3[i] = static_cast<size_t>(i) < scores.size() ? scores[static_cast<size_t>(i)] : 0;
    }
}

int CSettings::GetAchievementType(int score) {
    // The tests must run from the highest limit down, since 85 passes all three.
    if (score >= 80) return 0;
    if (score >= 50) return 1;
    if (score >= 20) return 2;
    return -1;
}

void CSettings::SetMedalPoints(int points) {
    m_medalPoints = points > kMedalPointsMax ? kMedalPointsMax : points;
}

int CSettings::GetNeedMedalPoints(int index) {
    // Needs a value for each index below kCharCount; if that constant grew alone, the added
    // entries would silently be 0.
    static const int kNeed[kCharCount] = {0, 10, 50, 100, 300, 500, 700, 999};
    if (index < 0 || index >= kCharCount) return 0;
    return kNeed[index];
}

void CSettings::GetTweetTextFormat(bool withLink, bool withScore, bool withWorldRank,
                                   std::string& out) const {
    std::string link;
    if (withLink) MyAPI::GetAppURL(link);
    std::string base;
    MyAPI::GetString("TweetText", base);

    // The texts come from the host side: they are filled by SafeFormat, which fills only %s and
    // %d of matching arguments, so a damaged text cannot read or write beyond them.
    std::string rankText;
    // A rank of 0, the initial value, means none is known, so its part stays empty even when asked
    // for.
    if (withWorldRank && m_worldRank > 0) {
        std::string format;
        MyAPI::GetString("TweetWorldRank", format);
        rankText = MyAPI::SafeFormat(format, {m_worldRank});
    }
    std::string scoreText;
    if (withScore) {
        std::string format;
        MyAPI::GetString("TweetScore", format);
        std::string best;
        GetHighscoreString(best);
        scoreText = MyAPI::SafeFormat(format, {best});
    }
    // All three parts are passed even when empty, because the base text takes them by position:
    // score, rank, link.
    out = MyAPI::SafeFormat(base, {scoreText, rankText, link});
}
