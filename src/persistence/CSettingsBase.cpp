#include "persistence/CSettingsBase.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "engine/base/Log.h"
#include "engine/base/Random.h"
#include "engine/services/FileUtils.h"
#include "engine/services/UserDefault.h"
#include "platform/MyAPI.h"

namespace {

const char* const kKeyCodeKey = "keyCode";
// The key index picks one byte of the 256-byte key table.
constexpr int kMaxKeyCode = 255;

std::string RankKey(int index) {
    char key[32];
    std::snprintf(key, sizeof(key), "m_getRank%d", index);
    return key;
}

bool FileExists(const std::string& path) {
    return !path.empty() && eng::FileUtils::Get().IsFileExist(path);
}

}  // namespace

CSettingsBase::CSettingsBase()
    : m_settingSound(true),
      m_settingMusic(true),
      m_timeAppInfoDownload(0),
      m_timeAdRefreshTime(30),
      m_enableGameFeat(true),
      m_enableIconAd(true),
      m_enablePopupAd(false),
      m_reserveSendAvatarInfoFirst(false),
      m_playCount(0),
      m_getRank{0, 0, 0, 0, 0, 0},
      m_worldRank(0),
      m_worldRankBack(0),
      m_waitPopupAdViewCount(6),
      m_pendingAvatarInfo(0),
      m_pendingScore(0),
      m_pendingScoreValue(0),
      m_avatarInfo(new CAvatarInfo()) {
    m_userDefault = &eng::UserDefault::Get();
}

CSettingsBase::~CSettingsBase() = default;

void CSettingsBase::ReadBool(bool* field, const std::string& key) {
    int value;
    if (ReadDataInt(&value, key)) *field = value != 0;
}

void CSettingsBase::Save() {
    // The shared store may have been reopened by someone else since we took the handle.
    m_userDefault = &eng::UserDefault::Get();
    const std::string path = m_userDefault->GetFilePath();
    const std::string backup = path + ".bak";
    if (!path.empty()) std::rename(path.c_str(), backup.c_str());

    // A new mask byte for every save, so a copied entry from an older save does not verify.
    int keyCode = static_cast<int>(eng::RandomUniform() * 256.0);
    m_keyCode = keyCode < 0 ? 0 : (keyCode > kMaxKeyCode ? kMaxKeyCode : keyCode);
    m_userDefault->SetIntegerForKey(HiddenKey(kKeyCodeKey), m_keyCode);

    WriteDataInt(m_settingSound ? 1 : 0, "m_settingSound");
    WriteDataInt(m_settingMusic ? 1 : 0, "m_settingMusic");
    WriteDataInt(m_timeAppInfoDownload, "m_timeAppInfoDownload");
    WriteDataInt(m_timeAdRefreshTime, "m_timeAdRefreshTime");
    WriteDataInt(m_enableGameFeat ? 1 : 0, "m_enableGameFeat");
    WriteDataInt(m_enableIconAd ? 1 : 0, "m_enableIconAd");
    WriteDataInt(m_enablePopupAd ? 1 : 0, "m_enablePopupAd");
    WriteDataInt(m_reserveSendAvatarInfoFirst ? 1 : 0, "m_reserveSendAvatarInfoFirst");
    WriteDataInt(m_playCount, "m_playCount");
    WriteDataInt(m_worldRank, "m_worldRank");
    WriteDataInt(m_worldRankBack, "m_worldRankBack");
    WriteDataInt(m_waitPopupAdViewCount, "m_waitPopupAdViewCount");
    for (int i = 0; i < kRankCount; ++i) WriteDataInt(m_getRank[i], RankKey(i));
    WriteDataInt(m_pendingAvatarInfo, "m_pendingAvatarInfo");
    WriteDataInt(m_pendingScore, "m_pendingScore");
    WriteDataInt(m_pendingScoreValue, "m_pendingScoreValue");

    SaveData();
    m_avatarInfo->Save(m_keyCode, m_userDefault, GetEncryptDataArray());

    m_userDefault->Flush();
    if (FileExists(path)) {
        std::remove(backup.c_str());
    } else if (!path.empty()) {
        // The new file did not arrive: the previous save comes back.
        std::rename(backup.c_str(), path.c_str());
    }
    if (m_keepExternalCopy) {
        // Only the first start's defaults are held back; later saves carry real progress.
        m_keepExternalCopy = false;
        return;
    }
    MyAPI::CopySaveDataToSDCard(path.c_str(), PathFindFileName(path.c_str()));
}

bool CSettingsBase::RestoreBackupIfStoreMissing(const std::string& path) {
    const std::string backup = path + ".bak";
    if (path.empty() || FileExists(path) || !FileExists(backup)) return false;
    if (std::rename(backup.c_str(), path.c_str()) != 0) return false;
    eng::Log("[settings] %s was missing; the previous save was restored from %s", path.c_str(),
             backup.c_str());
    return true;
}

bool CSettingsBase::SetAsideUnusableStore(const std::string& path) {
    // Something is at the store's path (a file without a key index, one that cannot be read, a
    // folder) yet no save came out of it. It is kept under another name, never deleted.
    namespace fs = std::filesystem;
    std::error_code error;
    if (path.empty() || !fs::exists(fs::symlink_status(path, error))) return false;
    for (int n = 0; n < 10; ++n) {
        const std::string aside = path + ".unusable" + (n ? std::to_string(n) : std::string());
        if (fs::exists(fs::symlink_status(aside, error))) continue;
        fs::rename(path, aside, error);
        if (error) break;
        eng::Log("[settings] %s held no save; moved to %s", path.c_str(), aside.c_str());
        return true;
    }
    eng::Log("[settings] %s holds no save and cannot be set aside%s%s; the external copy is kept",
             path.c_str(), error ? ": " : "", error ? error.message().c_str() : "");
    m_keepExternalCopy = true;
    return false;
}

void CSettingsBase::ReopenStore() {
    eng::UserDefault::Purge();
    m_userDefault = &eng::UserDefault::Get();
    m_keyCode = m_userDefault->GetIntegerForKey(HiddenKey(kKeyCodeKey), -1);
    if (m_keyCode > kMaxKeyCode) {
        // No save of ours holds such an index: the store is damaged, like one without an index.
        eng::Log("[settings] %s holds the key index %d, outside 0..%d; the store is unusable",
                 m_userDefault->GetFilePath().c_str(), m_keyCode, kMaxKeyCode);
        m_keyCode = -1;
    }
}

void CSettingsBase::Load() {
    // Opened afresh, so the path is the one the store uses now (the writable folder may have been
    // set after this object was made).
    ReopenStore();
    const std::string path = m_userDefault->GetFilePath();
    const std::string backup = path + ".bak";
    // The host may put a copy from external storage in place. Its answer is not trusted to say
    // whether it did (a host may copy and still answer false), so the store is always read again.
    MyAPI::CopySaveDataFromSDCard(path.c_str(), PathFindFileName(path.c_str()));

    // A save interrupted between setting the old file aside and writing the new one leaves only
    // the backup; without this the store would be taken for a first start and every value
    // overwritten with the initial ones.
    RestoreBackupIfStoreMissing(path);
    ReopenStore();

    if (m_keyCode < 0 && FileExists(backup)) {
        // The store opened without a save in it (damaged and set aside by the engine, or
        // unreadable) while the last good save is still beside it.
        if (std::rename(backup.c_str(), path.c_str()) == 0) {
            eng::Log("[settings] %s held no save; the previous save was restored from %s", path.c_str(),
                     backup.c_str());
            ReopenStore();
        }
    }

    if (m_keyCode < 0 && SetAsideUnusableStore(path)) {
        // With the store out of the way the host can bring its external copy back, which is the
        // player's progress; a first start's defaults must not be saved over it.
        MyAPI::CopySaveDataFromSDCard(path.c_str(), PathFindFileName(path.c_str()));
        ReopenStore();
    }

    if (m_keyCode < 0) {
        // First start: write every initial value.
        Save();
        return;
    }

    ReadBool(&m_settingSound, "m_settingSound");
    ReadBool(&m_settingMusic, "m_settingMusic");
    ReadDataInt(&m_timeAppInfoDownload, "m_timeAppInfoDownload");
    ReadDataInt(&m_timeAdRefreshTime, "m_timeAdRefreshTime");
    ReadBool(&m_enableGameFeat, "m_enableGameFeat");
    ReadBool(&m_enableIconAd, "m_enableIconAd");
    ReadBool(&m_enablePopupAd, "m_enablePopupAd");
    ReadBool(&m_reserveSendAvatarInfoFirst, "m_reserveSendAvatarInfoFirst");
    ReadDataInt(&m_playCount, "m_playCount");
    ReadDataInt(&m_worldRank, "m_worldRank");
    ReadDataInt(&m_worldRankBack, "m_worldRankBack");
    ReadDataInt(&m_waitPopupAdViewCount, "m_waitPopupAdViewCount");
    for (int i = 0; i < kRankCount; ++i) ReadDataInt(&m_getRank[i], RankKey(i));
    ReadDataInt(&m_pendingAvatarInfo, "m_pendingAvatarInfo");
    ReadDataInt(&m_pendingScore, "m_pendingScore");
    ReadDataInt(&m_pendingScoreValue, "m_pendingScoreValue");
    NormalizePending();

    LoadData();
    m_avatarInfo->Load(m_keyCode, m_userDefault, GetEncryptDataArray());
}

void CSettingsBase::UpdateWorldRank(int rank) {
    if (rank == m_worldRank) return;
    m_worldRankBack = m_worldRank;
    m_worldRank = rank;
}

int CSettingsBase::GetWorldRankDiff() const {
    if (m_worldRankBack <= 0) return 0;
    return m_worldRank - m_worldRankBack;
}

int& CSettingsBase::PendingPlace(PendingKind kind) {
    return kind == kPendingAvatarInfo ? m_pendingAvatarInfo : m_pendingScore;
}

int CSettingsBase::PendingPlace(PendingKind kind) const {
    return kind == kPendingAvatarInfo ? m_pendingAvatarInfo : m_pendingScore;
}

std::vector<CSettingsBase::PendingKind> CSettingsBase::GetPendingOrder() const {
    std::vector<PendingKind> order;
    for (int k = 0; k < kPendingKindCount; ++k)
        if (PendingPlace(PendingKind(k)) > 0) order.push_back(PendingKind(k));
    // Equal places (a damaged record) keep the kinds' own order.
    std::stable_sort(order.begin(), order.end(),
                     [this](PendingKind a, PendingKind b) { return PendingPlace(a) < PendingPlace(b); });
    return order;
}

void CSettingsBase::NormalizePending() {
    for (int k = 0; k < kPendingKindCount; ++k) {
        int& place = PendingPlace(PendingKind(k));
        if (place < 0 || place > kPendingKindCount) place = 0;
    }
    // A score post carries a score the server accepts (1 or more).
    if (m_pendingScoreValue <= 0) m_pendingScore = 0;
    RenumberPending();
}

void CSettingsBase::RenumberPending() {
    int next = 1;
    for (PendingKind kind : GetPendingOrder()) PendingPlace(kind) = next++;
}

void CSettingsBase::SetPending(PendingKind kind) {
    // Behind every other pending change.
    PendingPlace(kind) = kPendingKindCount + 1;
    RenumberPending();
}

void CSettingsBase::ClearPending(PendingKind kind) {
    PendingPlace(kind) = 0;
    RenumberPending();
}

bool CSettingsBase::IsPending(PendingKind kind) const {
    return PendingPlace(kind) > 0;
}
