// CSettingsBase: the application-wide settings and counters, and the owner of the whole save.
// Save writes these entries, the subclass's and the avatar record's under one freshly drawn mask
// byte, flushes the store once and keeps the previous file as "<store>.bak" until the new one is
// in place; Load reads everything back and puts a backup left by an interrupted save back first.
// Main thread; Save is not re-entrant.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "persistence/CAvatarInfo.h"
#include "persistence/CSaveDataBase.h"

class CSettingsBase : public CSaveDataBase {
public:
    static constexpr int kRankCount = 6;
    // The kinds of change the server must still be told of.
    enum PendingKind { kPendingAvatarInfo = 0, kPendingScore = 1, kPendingKindCount = 2 };

    CSettingsBase();
    ~CSettingsBase() override;

    virtual void Save();
    virtual void Load();
    virtual void SaveData() = 0;
    virtual void LoadData() = 0;

    // Keeps the previous rank in m_worldRankBack when the rank changes. Does not save.
    void UpdateWorldRank(int rank);
    // m_worldRank - m_worldRankBack (negative: moved up), 0 while there is no previous rank.
    int GetWorldRankDiff() const;

    // The pending-changes record. A change of a kind takes the last place in the order, replacing
    // an older pending one of its kind; a confirmed one leaves it. Neither saves.
    void SetPending(PendingKind kind);
    void ClearPending(PendingKind kind);
    bool IsPending(PendingKind kind) const;
    // The pending kinds, the oldest change first.
    std::vector<PendingKind> GetPendingOrder() const;

    bool m_settingSound;
    bool m_settingMusic;
    int m_timeAppInfoDownload;
    int m_timeAdRefreshTime;
    bool m_enableGameFeat;
    bool m_enableIconAd;
    bool m_enablePopupAd;
    bool m_reserveSendAvatarInfoFirst;
    // Written before the subclass writes the same key with the real play counter.
    int m_playCount;
    int m_getRank[kRankCount];
    int m_worldRank;
    int m_worldRankBack;
    int m_waitPopupAdViewCount;
    // What the player changed and the server has not confirmed yet, kept across launches and sent
    // at the next contact with the server: 0 when nothing of that kind is pending, otherwise its
    // place (1, 2) in the order the pending changes were made. The avatar change is the avatar
    // record's nickname and picture as they are; the score is m_pendingScoreValue. Saves without
    // these keys (older versions) have nothing pending.
    int m_pendingAvatarInfo;
    int m_pendingScore;
    int m_pendingScoreValue;
    std::unique_ptr<CAvatarInfo> m_avatarInfo;

protected:
    void ReadBool(bool* field, const std::string& key);
    int& PendingPlace(PendingKind kind);
    int PendingPlace(PendingKind kind) const;
    // Places renumbered 1.. in their order; a damaged record drops what it cannot hold.
    void NormalizePending();
    void RenumberPending();

private:
    // Before the store is opened: a save that was cut short leaves only "<store>.bak".
    bool RestoreBackupIfStoreMissing(const std::string& path);
    // Moves whatever sits at the store's path without a save in it to "<store>.unusable" (a
    // numbered name when that is taken); false when nothing is there or it cannot be moved.
    bool SetAsideUnusableStore(const std::string& path);
    // Discards the engine's store instance, opens it again and reads the key index.
    void ReopenStore();

    // The store was unusable and could not be set aside: the next save must not replace the
    // host's external copy, which may be the player's only progress.
    bool m_keepExternalCopy = false;
};
