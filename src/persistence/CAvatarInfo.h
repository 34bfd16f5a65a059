// CAvatarInfo: the player's online identity (avatar, account, friend ID, nickname) and what the
// game keeps about others: followed friend IDs, an avatar cache, the last world ranking, waiting
// challengers and the VS history. Saved and loaded by the settings object with its store, key
// index and key table. Main thread.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "engine/base/Rect.h"
#include "persistence/AvatarInfoCache.h"
#include "persistence/CSaveDataBase.h"
#include "persistence/ChallengerInfo.h"
#include "persistence/HistoryInfo.h"
#include "persistence/ScoreRankingInfo.h"

class CAvatarInfo : public CSaveDataBase {
public:
    static constexpr int kAvatarTypeCount = 105;

    // Draws the player's avatar picture with lrand48.
    CAvatarInfo();
    ~CAvatarInfo() override;

    const unsigned char* GetEncryptDataArray() override;

    void Save(int keyCode, eng::UserDefault* userDefault, const unsigned char* table);
    // Replaces the lists with what the store holds; a field that does not verify keeps its value.
    void Load(int keyCode, eng::UserDefault* userDefault, const unsigned char* table);

    // The picture of an avatar type in "avatar_000.png", in sheet pixels.
    static void GetAvatarRect(int type, eng::Rect* out);

    // Friend IDs have one form, upper case: a typed ID is stored so, and every comparison goes
    // through SameFriendID, which ignores case (an ID stored before, or a server's own spelling).
    static std::string CanonicalFriendID(const std::string& friendID);
    // Both non-empty and equal but for the case of ASCII letters.
    static bool SameFriendID(const std::string& a, const std::string& b);

    void AddRankingFriendID(const char* friendID);
    // 0 or less removes the first; an index at or past the end changes nothing.
    void DeleteRankingFriendID(int index);

    void UpdateAvatarInfoCache(int type, const char* friendID, const char* nickname);
    // Null for a null friend ID or when none matches.
    AvatarInfoCache* GetAvatarInfoCache(const char* friendID);

    void ClearScoreRankingInfo();
    void AddScoreRankingInfo(const ScoreRankingInfo& info);
    int GetScoreRankingInfoCount() const;
    // Null for an index outside the list.
    ScoreRankingInfo* GetScoreRankingInfo(int index);

    void AddChallengerInfo(const ChallengerInfo& info);
    int GetChallengerInfoCount() const;
    ChallengerInfo* GetChallengerInfo(int index);
    // 0 or less removes the first; an index at or past the end changes nothing.
    void DeleteChallengerInfo(int index);

    void AddHistoryInfo(const HistoryInfo& info);
    int GetHistoryInfoCount() const;
    HistoryInfo* GetHistoryInfo(int index);
    void DeleteHistoryInfo(int index);

    int m_type;
    std::string m_accountID;
    std::string m_friendID;
    std::string m_nickname;
    std::vector<std::string> m_rankingFriendID;
    std::vector<AvatarInfoCache> m_avatarInfoCache;
    std::vector<ScoreRankingInfo> m_scoreRankingInfo;
    std::vector<ChallengerInfo> m_challengerInfo;
    std::vector<HistoryInfo> m_historyInfo;

private:
    void Bind(int keyCode, eng::UserDefault* userDefault, const unsigned char* table);
    // Removes every entry an earlier, longer save left from index `from` on, so it cannot come
    // back when a later save happens to draw the same mask byte.
    void EraseStaleEntries(size_t from, std::initializer_list<const char*> keyFormats);
    void EraseValue(const std::string& key);

    const unsigned char* m_table;
};
