// Settings filled with values that differ from the initial ones and from each other, derived from
// one number, and a comparison of everything the save keeps.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "persistence/CSettings.h"

// Builds a whole settings object from one number and checks two such objects field by field.
// FillSettings writes the number into the play count unchanged, so a test that loads a save can
// read it back, fill a second object with the same number and pass both to ExpectSameSave. The
// filling uses no clock or randomness, which is what makes that rebuild possible. A field added to
// the save needs a line in both functions, or its loss goes unnoticed.
inline std::string SampleText(const char* what, int n) {
    return std::string(what) + "-" + std::to_string(n);
}

// Lists get 1 + n % 5 entries (2 + n % 4 ranking friends), so successive samples change lengths.
inline void FillSettings(CSettings& s, int n) {
    // n must not be negative, because n % 5 picks an array index below, and n * 10 + i has to fit
    // an int, which holds up to about 214 million.
    s.m_settingSound = n % 2 == 0;
    s.m_settingMusic = n % 3 == 0;
    s.m_timeAppInfoDownload = 1700000000 + n;
    s.m_timeAdRefreshTime = 45 + n;
    s.m_enableGameFeat = n % 2 == 1;
    s.m_enableIconAd = n % 4 == 1;
    s.m_enablePopupAd = n % 2 == 0;
    s.m_reserveSendAvatarInfoFirst = n % 2 == 0;
    for (int i = 0; i < CSettingsBase::kRankCount; ++i) s.m_getRank[i] = n * 10 + i;
    s.m_worldRank = 1000 + n;
    s.m_worldRankBack = 2000 + n;
    // Stays within 1 to 6 and is never zero: n = 5 gives 6, n = 6 gives 1 again.
    s.m_waitPopupAdViewCount = 1 + n % 6;
    // Pending changes: none, the avatar alone, the score alone, or both in either order.
    const int pendingCases[][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 2}, {2, 1}};
    // With n = 7 the row is 7 % 5 = 2, {0, 1}: no avatar change, a pending score, and a score
    // value of 407. With n = 5 it is row 0 and the value is 0.
    s.m_pendingAvatarInfo = pendingCases[n % 5][0];
    s.m_pendingScore = pendingCases[n % 5][1];
    s.m_pendingScoreValue = s.m_pendingScore ? 400 + n : 0;
    s.m_playCount = n;
    // CSettings has its own m_playCount that hides the base class's field, so the base one is
    // reached only by its qualified name. Both get n.
    s.CSettingsBase::m_playCount = n;
    s.m_playerType = n % 3;
    s.m_medalPoints = n * 7;
    // Descending for every n, as in 307, 207, 107 for n = 7.
    s.m_highScoreTop3[0] = 300 + n;
    s.m_highScoreTop3[1] = 200 + n;
    s.m_highScoreTop3[2] = 100 + n;
    s.m_wins = n % 9;
    s.m_winCount = n + 1;
    s.m_loseCount = n + 2;
    s.m_drawCount = n + 3;
    s.m_challengeModeEnable = n % 2 == 1;
    s.m_isGetTweetBonus = n % 2 == 0;
    s.m_isTouchedTitleHandIcon = n % 2 == 0;
    // Neighbouring entries alternate, and the next n flips them all.
    for (int i = 0; i < CSettings::kCharCount; ++i) s.m_isUnLockChar[i] = (n + i) % 2 == 0;

    CAvatarInfo& a = *s.m_avatarInfo;
    a.m_type = n % CAvatarInfo::kAvatarTypeCount;
    a.m_accountID = SampleText("account", n);
    a.m_friendID = SampleText("friend", n);
    a.m_nickname = SampleText("nick", n);
    // The lists are emptied first because one settings object may be filled many times, as in the
    // crash test's child; otherwise entries of earlier samples would pile up.
    a.m_rankingFriendID.clear();
    // n = 7 gives 2 + 3 = 5 friends, follow-70 to follow-74.
    for (int i = 0; i < 2 + n % 4; ++i) a.m_rankingFriendID.push_back(SampleText("follow", n * 10 + i));
    a.m_avatarInfoCache.clear();
    a.m_scoreRankingInfo.clear();
    a.m_challengerInfo.clear();
    a.m_historyInfo.clear();
    for (int i = 0; i < 1 + n % 5; ++i) {
        // The nickname depends on i alone and repeats between samples; the n * 10 + i text is what
        // tells this entry from the same one in another sample.
        a.m_avatarInfoCache.push_back({i, SampleText("cache", n * 10 + i), SampleText("cachenick", i)});
        a.m_scoreRankingInfo.push_back(
            {i, n + i, i + 1, SampleText("rank", n * 10 + i), SampleText("ranknick", i)});
        a.m_challengerInfo.push_back(
            {i + 3, n * 2 + i, SampleText("chal", n * 10 + i), SampleText("chalnick", i)});
        a.m_historyInfo.push_back({i + 4, i % 3, n * 3 + i, SampleText("histnick", n * 10 + i)});
    }
}

// Takes the expected settings first and the loaded ones second. Differing values are reported and
// the comparison goes on, but a differing list length returns from this function alone, so the
// caller has to check HasFailure() itself before continuing.
inline void ExpectSameSave(const CSettings& e, const CSettings& s) {
    EXPECT_EQ(s.m_settingSound, e.m_settingSound);
    EXPECT_EQ(s.m_settingMusic, e.m_settingMusic);
    EXPECT_EQ(s.m_timeAppInfoDownload, e.m_timeAppInfoDownload);
    EXPECT_EQ(s.m_timeAdRefreshTime, e.m_timeAdRefreshTime);
    EXPECT_EQ(s.m_enableGameFeat, e.m_enableGameFeat);
    EXPECT_EQ(s.m_enableIconAd, e.m_enableIconAd);
    EXPECT_EQ(s.m_enablePopupAd, e.m_enablePopupAd);
    EXPECT_EQ(s.m_reserveSendAvatarInfoFirst, e.m_reserveSendAvatarInfoFirst);
    for (int i = 0; i < CSettingsBase::kRankCount; ++i) EXPECT_EQ(s.m_getRank[i], e.m_getRank[i]) << i;
    EXPECT_EQ(s.m_worldRank, e.m_worldRank);
    EXPECT_EQ(s.m_worldRankBack, e.m_worldRankBack);
    EXPECT_EQ(s.m_waitPopupAdViewCount, e.m_waitPopupAdViewCount);
    EXPECT_EQ(s.m_pendingAvatarInfo, e.m_pendingAvatarInfo);
    EXPECT_EQ(s.m_pendingScore, e.m_pendingScore);
    EXPECT_EQ(s.m_pendingScoreValue, e.m_pendingScoreValue);
    EXPECT_EQ(s.m_playCount, e.m_playCount);
    // Compared with the expected object's derived count, which works because FillSettings gives
    // both counts the same number.
    EXPECT_EQ(s.CSettingsBase::m_playCount, e.m_playCount);
    EXPECT_EQ(s.m_playerType, e.m_playerType);
    EXPECT_EQ(s.m_medalPoints, e.m_medalPoints);
    for (int i = 0; i < CSettings::kHighScoreCount; ++i)
        EXPECT_EQ(s.m_highScoreTop3[i], e.m_highScoreTop3[i]) << i;
    EXPECT_EQ(s.m_wins, e.m_wins);
    EXPECT_EQ(s.m_winCount, e.m_winCount);
    EXPECT_EQ(s.m_loseCount, e.m_loseCount);
    EXPECT_EQ(s.m_drawCount, e.m_drawCount);
    EXPECT_EQ(s.m_challengeModeEnable, e.m_challengeModeEnable);
    EXPECT_EQ(s.m_isGetTweetBonus, e.m_isGetTweetBonus);
    EXPECT_EQ(s.m_isTouchedTitleHandIcon, e.m_isTouchedTitleHandIcon);
    for (int i = 0; i < CSettings::kCharCount; ++i) EXPECT_EQ(s.m_isUnLockChar[i], e.m_isUnLockChar[i]) << i;

    // Here a is the loaded side and b the expected one.
    const CAvatarInfo& a = *s.m_avatarInfo;
    const CAvatarInfo& b = *e.m_avatarInfo;
    EXPECT_EQ(a.m_type, b.m_type);
    EXPECT_EQ(a.m_accountID, b.m_accountID);
    EXPECT_EQ(a.m_friendID, b.m_friendID);
    EXPECT_EQ(a.m_nickname, b.m_nickname);
    EXPECT_EQ(a.m_rankingFriendID, b.m_rankingFriendID);
    // The sizes must match before the loop, since it runs to the loaded length and would otherwise
    // index past the end of a shorter expected list.
    ASSERT_EQ(a.m_avatarInfoCache.size(), b.m_avatarInfoCache.size());
    for (size_t i = 0; i < a.m_avatarInfoCache.size(); ++i) {
        EXPECT_EQ(a.m_avatarInfoCache[i].type, b.m_avatarInfoCache[i].type);
        EXPECT_EQ(a.m_avatarInfoCache[i].friendID, b.m_avatarInfoCache[i].friendID);
        EXPECT_EQ(a.m_avatarInfoCache[i].nickName, b.m_avatarInfoCache[i].nickName);
    }
    ASSERT_EQ(a.m_scoreRankingInfo.size(), b.m_scoreRankingInfo.size());
    for (size_t i = 0; i < a.m_scoreRankingInfo.size(); ++i) {
        EXPECT_EQ(a.m_scoreRankingInfo[i].avatarType, b.m_scoreRankingInfo[i].avatarType);
        EXPECT_EQ(a.m_scoreRankingInfo[i].score, b.m_scoreRankingInfo[i].score);
        EXPECT_EQ(a.m_scoreRankingInfo[i].rank, b.m_scoreRankingInfo[i].rank);
        EXPECT_EQ(a.m_scoreRankingInfo[i].friendID, b.m_scoreRankingInfo[i].friendID);
        EXPECT_EQ(a.m_scoreRankingInfo[i].nickName, b.m_scoreRankingInfo[i].nickName);
    }
    ASSERT_EQ(a.m_challengerInfo.size(), b.m_challengerInfo.size());
    for (size_t i = 0; i < a.m_challengerInfo.size(); ++i) {
        EXPECT_EQ(a.m_challengerInfo[i].avatarType, b.m_challengerInfo[i].avatarType);
        EXPECT_EQ(a.m_challengerInfo[i].score, b.m_challengerInfo[i].score);
        EXPECT_EQ(a.m_challengerInfo[i].friendID, b.m_challengerInfo[i].friendID);
        EXPECT_EQ(a.m_challengerInfo[i].nickName, b.m_challengerInfo[i].nickName);
    }
    ASSERT_EQ(a.m_historyInfo.size(), b.m_historyInfo.size());
    for (size_t i = 0; i < a.m_historyInfo.size(); ++i) {
        EXPECT_EQ(a.m_historyInfo[i].avatarType, b.m_historyInfo[i].avatarType);
        EXPECT_EQ(a.m_historyInfo[i].result, b.m_historyInfo[i].result);
        EXPECT_EQ(a.m_historyInfo[i].score, b.m_historyInfo[i].score);
        EXPECT_EQ(a.m_historyInfo[i].nickName, b.m_historyInfo[i].nickName);
    }
}
