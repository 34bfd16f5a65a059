// CSettings: the game's one settings object, `CSettings::sharedSettings()`: the application
// settings plus the game progress (play counter, three best scores, VS results, unlock flags), and
// the key table the whole save is masked with. Screens change its fields and call Save() to keep
// them. Main thread.
#pragma once

#include <string>

#include "persistence/CSettingsBase.h"

class CSettings : public CSettingsBase {
public:
    static constexpr int kHighScoreCount = 3;
    static constexpr int kCharCount = 8;
    static constexpr int kMedalPointsMax = 999999;

    // Created on first use, never destroyed.
    static CSettings* sharedSettings();

    // A settings object with the initial values on the engine's shared store. The game uses the
    // shared one; tests make their own.
    CSettings();
    ~CSettings() override;

    const unsigned char* GetEncryptDataArray() override;
    void SaveData() override;
    void LoadData() override;

    int GetHishScore(int index) const;
    void GetHighscoreString(std::string& out) const;
    // Merges a finished game's score into the three best; equal scores each keep a place, 0 never enters.
    void UpdateHighscore(int score);
    // 0 for 80 and more, 1 for 50..79, 2 for 20..49, -1 below.
    static int GetAchievementType(int score);
    void SetMedalPoints(int points);
    static int GetNeedMedalPoints(int index);
    void GetTweetTextFormat(bool withLink, bool withScore, bool withWorldRank, std::string& out) const;

    int m_playCount;
    int m_playerType;
    int m_medalPoints;
    int m_highScoreTop3[kHighScoreCount];
    int m_wins;
    int m_winCount;
    int m_loseCount;
    int m_drawCount;
    bool m_challengeModeEnable;
    bool m_isGetTweetBonus;
    bool m_isTouchedTitleHandIcon;
    bool m_isUnLockChar[kCharCount];
    // Not saved: the title page opens the avatar setting by itself at most once per run.
    bool m_avatarPromptPending;
};
