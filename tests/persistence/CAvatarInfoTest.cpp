#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "persistence/CAvatarInfo.h"
#include "persistence/CSettings.h"
#include "persistence/SaveStoreFixture.h"
#include "persistence/SettingsSamples.h"

namespace {

class AvatarInfoTest : public SaveStoreTest {
protected:
    // Saves, reopens the store and loads into a fresh settings object.
    static void SaveAndReload(CSettings& saved, CSettings& loaded) {
        saved.Save();
        eng::UserDefault::Purge();
        loaded.Load();
    }
};

}  // namespace

TEST(CAvatarInfo, AvatarRectanglesFollowTheThreeBlocksOfTheSheet) {
    struct Case {
        int type;
        eng::Rect rect;
    };
    const Case kCases[] = {{0, {1, 18, 16, 16}},    {4, {73, 18, 16, 16}},     {5, {1, 36, 16, 16}},
                           {34, {73, 126, 16, 16}}, {35, {91, 18, 16, 16}},    {69, {163, 126, 16, 16}},
                           {70, {181, 18, 16, 16}}, {104, {253, 126, 16, 16}}, {105, {73, 1, 16, 16}},
                           {-1, {73, 1, 16, 16}},   {1000, {73, 1, 16, 16}}};
    for (const Case& c : kCases) {
        eng::Rect out(-9, -9, -9, -9);
        CAvatarInfo::GetAvatarRect(c.type, &out);
        EXPECT_EQ(out, c.rect) << "type " << c.type << " gave " << out.origin.x << "," << out.origin.y;
    }
}

TEST(CAvatarInfo, ANewPlayersPictureIsTheNextDrawOfTheGenerator) {
    // trunc(r / 2^31 * 105) of the next lrand48 value, so a seeded launch makes the same player.
    for (long seed : {1L, 2L, 77L, 123456L, 987654321L}) {
        srand48(seed);
        const long r = lrand48();
        srand48(seed);
        CAvatarInfo info;
        EXPECT_EQ(info.m_type, static_cast<int>(r * 105LL >> 31)) << "seed " << seed;
        EXPECT_TRUE(info.m_accountID.empty() && info.m_friendID.empty() && info.m_nickname.empty());
    }
}

TEST(CAvatarInfo, ListEditsFollowTheirIndexRules) {
    CAvatarInfo info;
    for (const char* id : {"a", "b", "c"}) info.AddRankingFriendID(id);
    info.DeleteRankingFriendID(3);  // at the end: nothing
    EXPECT_EQ(info.m_rankingFriendID, (std::vector<std::string>{"a", "b", "c"}));
    info.DeleteRankingFriendID(-4);  // 0 or less: the first
    EXPECT_EQ(info.m_rankingFriendID, (std::vector<std::string>{"b", "c"}));
    info.DeleteRankingFriendID(1);
    EXPECT_EQ(info.m_rankingFriendID, (std::vector<std::string>{"b"}));

    info.UpdateAvatarInfoCache(3, "f1", "first");
    info.UpdateAvatarInfoCache(4, "f2", "second");
    info.UpdateAvatarInfoCache(9, "f1", "renamed");
    ASSERT_EQ(info.m_avatarInfoCache.size(), 2u);
    ASSERT_NE(info.GetAvatarInfoCache("f1"), nullptr);
    EXPECT_EQ(info.GetAvatarInfoCache("f1")->type, 9);
    EXPECT_EQ(info.GetAvatarInfoCache("f1")->nickName, "renamed");
    EXPECT_EQ(info.GetAvatarInfoCache("f3"), nullptr);
    EXPECT_EQ(info.GetAvatarInfoCache(nullptr), nullptr);

    for (int i = 0; i < 3; ++i) info.AddHistoryInfo({i, i % 3, i * 10, "h" + std::to_string(i)});
    info.DeleteHistoryInfo(0);
    ASSERT_EQ(info.GetHistoryInfoCount(), 2);
    EXPECT_EQ(info.GetHistoryInfo(0)->nickName, "h1");
    EXPECT_EQ(info.GetHistoryInfo(2), nullptr);
    info.AddChallengerInfo({1, 2, "c1", "one"});
    info.DeleteChallengerInfo(1);  // past the end: nothing
    EXPECT_EQ(info.GetChallengerInfoCount(), 1);
    info.DeleteChallengerInfo(0);
    EXPECT_EQ(info.GetChallengerInfoCount(), 0);
    info.DeleteChallengerInfo(0);  // empty: nothing
}

TEST_F(AvatarInfoTest, DeletingTheMiddleFriendKeepsTheOthersInOrder) {
    CSettings saved;
    for (const char* id : {"1111", "2222", "3333"}) saved.m_avatarInfo->AddRankingFriendID(id);
    saved.Save();
    saved.m_avatarInfo->DeleteRankingFriendID(1);
    CSettings loaded;
    SaveAndReload(saved, loaded);
    EXPECT_EQ(loaded.m_avatarInfo->m_rankingFriendID, (std::vector<std::string>{"1111", "3333"}));
}

TEST_F(AvatarInfoTest, ShorterListsStayShortWhenALaterSaveDrawsTheSameMaskByte) {
    // Saving twice from the same generator state draws the same key index for both saves; the
    // entries past the end of the shorter lists must not verify then.
    CSettings saved;
    FillSettings(saved, 4);  // five entries in each list, five ranking friends
    srand48(99);
    saved.Save();
    const int keyCode = saved.m_keyCode;

    CAvatarInfo& a = *saved.m_avatarInfo;
    a.DeleteRankingFriendID(0);
    a.m_avatarInfoCache.resize(2);
    a.m_scoreRankingInfo.resize(1);
    a.m_challengerInfo.clear();
    a.m_historyInfo.resize(3);
    CSettings loaded;  // draws its avatar type: made before the generator is set back
    srand48(99);
    SaveAndReload(saved, loaded);
    ASSERT_EQ(saved.m_keyCode, keyCode);
    ExpectSameSave(saved, loaded);

    // Nothing of the longer lists is left in the store.
    for (const char* key : {"CAvatarInfo::m_rankingFriendID4", "CAvatarInfo::m_avatarInfoCache.nickName2",
                            "CAvatarInfo::m_scoreRankingInfo.score1", "m_challengerInfo.avatarType0",
                            "m_historyInfo.nickName4"}) {
        EXPECT_FALSE(Store().HasKey(H(key))) << key;
        EXPECT_FALSE(Store().HasKey(Check(key))) << key;
    }
}

TEST_F(AvatarInfoTest, AListEndsAtItsFirstDamagedEntry) {
    CSettings saved;
    FillSettings(saved, 4);  // five entries in each list
    saved.Save();
    // Entry 2's first key edited: the list ends there. Entry 1's nickname edited: the entry stays
    // with an empty nickname.
    Store().SetIntegerForKey(H("m_historyInfo.avatarType2"), 12345);
    Store().SetStringForKey(H("m_historyInfo.nickName1"), "00");
    Store().DeleteValueForKey(Check("CAvatarInfo::m_rankingFriendID1"));
    Store().DeleteValueForKey(H("CAvatarInfo::m_scoreRankingInfo.avatarType0"));
    ASSERT_TRUE(Store().Flush());

    eng::UserDefault::Purge();
    CSettings loaded;
    loaded.Load();
    const CAvatarInfo& a = *loaded.m_avatarInfo;
    ASSERT_EQ(a.m_historyInfo.size(), 2u);
    EXPECT_EQ(a.m_historyInfo[0].nickName, saved.m_avatarInfo->m_historyInfo[0].nickName);
    EXPECT_EQ(a.m_historyInfo[1].nickName, "");
    EXPECT_EQ(a.m_historyInfo[1].score, saved.m_avatarInfo->m_historyInfo[1].score);
    EXPECT_EQ(a.m_rankingFriendID.size(), 1u);
    EXPECT_TRUE(a.m_scoreRankingInfo.empty());
    EXPECT_EQ(a.m_challengerInfo.size(), 5u);
    EXPECT_EQ(a.m_avatarInfoCache.size(), 5u);
}

TEST_F(AvatarInfoTest, TextsWithAnyBytesRoundTrip) {
    CSettings saved;
    CAvatarInfo& a = *saved.m_avatarInfo;
    a.m_nickname = "\xE3\x83\x98\xE3\x83\x87\xE3\x82\xA3\xE3\x83\xB3\xE3\x82\xB0";  // UTF-8
    a.m_accountID = "<&\"'>";
    a.m_friendID = " \t\r\n ";
    a.UpdateAvatarInfoCache(104, "\x7F\x01", "");
    CSettings loaded;
    SaveAndReload(saved, loaded);
    ExpectSameSave(saved, loaded);
}
