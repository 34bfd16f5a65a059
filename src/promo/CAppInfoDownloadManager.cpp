/*
 * Keeps a cached catalogue of apps with their icons up to date and answers questions about its
 * entries. Init arms a state machine that tick steps: load the cached lists, download the lists
 * one by one, read them again, then walk the entries and fetch each icon whose file does not match
 * its digest. Two states wait for a download, and its completion moves the machine on. A download
 * replaces a cached file only after its checks pass. The lookups take an entry's position in
 * m_appInfo, so a position kept by a caller goes stale when the lists are reloaded.
 */
#include "promo/CAppInfoDownloadManager.h"

#include <cctype>
#include <cstdint>

#include "engine/base/Log.h"
#include "engine/core/GameClock.h"
#include "engine/gfx/Image.h"
#include "engine/services/FileUtils.h"
#include "engine/services/PropertyList.h"
#include "hash/CGetMD5.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"
#include "promo/PromoWeb.h"

namespace {

// The host's installed-app check puts this in front of the name it is given; the catalogue
// carries whole package names.
constexpr const char* kPackagePrefix = "jp.co.pellomarin.";
constexpr const char* kHdMark = "-hd";

// Accepts 1 to 128 letters, digits, dots and underscores. Slashes, spaces and '%' are refused, so
// the id can be put into a store link as it is.
bool IsPackageName(const std::string& id) {
    if (id.empty() || id.size() > 128) return false;
    for (char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_';
        if (!ok) return false;
    }
    return true;
}

bool IsMD5Text(const std::string& md5) {
    if (md5.size() != 32) return false;
    for (char c : md5) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!ok) return false;
    }
    return true;
}

// Hex digests are the same whichever case the catalogue writes their letters in.
bool SameDigest(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values, which a plain char may hold, hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string MD5Of(const std::string& bytes) {
    CGetMD5 md5;
    md5.Update(bytes.data(), bytes.size());
    // Room for 32 digits and the terminating zero.
    char hex[33];
    md5.GetStr(hex);
    return hex;
}

// Reads four bytes, highest first: 00 00 01 00 gives 256. The caller must make sure that at + 4
// does not pass the end. Going through uint8_t keeps a byte such as 0x89 from being sign-extended.
uint32_t BigEndian32(const std::string& s, size_t at) {
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

// A whole PNG of icon size: the signature, an IHDR within bounds (checked before anything is
// decoded, so a tiny file cannot ask for a huge picture), and pixels that decode.
bool IsIconPng(const std::string& body, int maxSide) {
    static const char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    // 33 bytes are the signature (8) and a complete IHDR chunk: length (4), type (4), data (13)
    // and checksum (4). The fixed offsets read below all lie within them.
    if (body.size() < 33 || body.compare(0, 8, kSignature, 8) != 0) return false;
    if (BigEndian32(body, 8) != 13 || body.compare(12, 4, "IHDR") != 0) return false;
    uint32_t w = BigEndian32(body, 16), h = BigEndian32(body, 20);
    // The comparison is unsigned, so a side with its top bit set counts as huge, not as negative.
    if (w == 0 || h == 0 || w > uint32_t(maxSide) || h > uint32_t(maxSide)) return false;
    eng::Image image;
    return image.InitWithPngData(reinterpret_cast<const uint8_t*>(body.data()), body.size());
}

// Searches from the start after each removal, so a match formed by the removal goes too: "-h-hdd"
// becomes "-hd", then empty. The text to remove must not be empty, or the loop would not end.
void RemoveAll(std::string& text, const std::string& what) {
    for (size_t at; (at = text.find(what)) != std::string::npos;) text.erase(at, what.size());
}

}  // namespace

// Receives completions on the manager's behalf. The manager owns it, so the plain owner pointer
// stays valid for as long as the target exists.
class CAppInfoDownloadManager::RequestTarget : public eng::HttpResponseTarget {
public:
    explicit RequestTarget(CAppInfoDownloadManager* owner) : m_owner(owner) {}
    void onHttpRequestCompleted(const eng::HttpResponse& response) override {
        m_owner->onHttpRequestCompleted(response);
    }

private:
    CAppInfoDownloadManager* m_owner;
};

CAppInfoDownloadManager* CAppInfoDownloadManager::sharedAppInfoDownloadManager() {
    // Created on first use and never deleted, so no destructor runs at exit while other statics
    // are going away.
    static CAppInfoDownloadManager* shared = new CAppInfoDownloadManager();
    return shared;
}

CAppInfoDownloadManager::CAppInfoDownloadManager() : m_target(std::make_unique<RequestTarget>(this)) {}

// Defined here because the unique_ptr needs the complete RequestTarget to delete it.
CAppInfoDownloadManager::~CAppInfoDownloadManager() = default;

// Starts a new pass from any state. The entries already loaded stay readable until tickStateInit
// or tickStateInitReadInfo replaces them.
void CAppInfoDownloadManager::Init() {
    // The order matters: entries are numbered list by list, those of the old file first.
    m_listFiles = {kListFileOld, kListFileNew};
    m_listQueue.clear();
    m_outstandingIcons.clear();
    m_iconCursor = -1;
    m_iconRequests = 0;
    // A fresh target separates this pass from requests of an earlier one, whose completions would
    // otherwise be taken for its own.
    m_target = std::make_unique<RequestTarget>(this);
    m_settings = CSettings::sharedSettings();
    m_state = kStateInit;
}

// Runs one state per call, so a pass is spread over many frames.
void CAppInfoDownloadManager::tick(float /*dt*/) {
    switch (m_state) {
        case kStateInit:
            tickStateInit();
            break;
        case kStateInitListDownload:
            tickStateInitListDownload();
            break;
        case kStateInitReadInfo:
            tickStateInitReadInfo();
            break;
        case kStateInitDownload:
            tickStateInitDownload();
            break;
        case kStateSetDownloadQue:
            tickStateSetDownloadQue();
            break;
        default:
            break;  // idle, or waiting for a completion
    }
}

// An empty result means there is no cache folder; callers must test for it before building a path.
std::string CAppInfoDownloadManager::GetAppInfoDirectory() const {
    std::string caches;
    MyAPI::GetCachesPath(caches);
    if (caches.empty()) return std::string();
    return caches + "/app_info";
}

std::string CAppInfoDownloadManager::IconFileName(const std::string& index) {
    return "app_icon_" + index + ".png";
}

void CAppInfoDownloadManager::tickStateInit() {
    // Without a connection the list downloads are skipped and the cached lists are used.
    if (!MyAPI::IsInternetConnection()) {
        m_state = kStateInitReadInfo;
        return;
    }
    if (GetAppInfoDirectory().empty()) {
        eng::Log("[promo] no caches folder from the host; the app catalogue is not downloaded");
        m_state = kStateInitReadInfo;
        return;
    }
    m_appInfo.clear();
    // Loads the cached lists before downloading, so lookups have entries to answer from while the
    // requests run.
    LoadAppInfo();
    m_listQueue = m_listFiles;
    m_state = kStateInitListDownload;
}

// Sends one list request at a time; its completion returns to this state for the next, until the
// queue is empty.
void CAppInfoDownloadManager::tickStateInitListDownload() {
    if (m_listQueue.empty()) {
        m_state = kStateInitReadInfo;
        return;
    }
    std::string file = m_listQueue.front();
    m_listQueue.erase(m_listQueue.begin());
    // Set before sending, because onHttpRequestCompleted ignores a completion that arrives in a
    // state not waiting for one.
    m_state = kStateListDownloading;
    RequestDownload(PromoWeb::GetBaseURL() + kWebPath, file);
}

void CAppInfoDownloadManager::tickStateInitReadInfo() {
    // LoadAppInfoCore appends, so without clearing, the entries loaded by tickStateInit would
    // appear twice.
    m_appInfo.clear();
    LoadAppInfo();
    m_state = kStateInitDownload;
}

void CAppInfoDownloadManager::tickStateInitDownload() {
    if (m_appInfo.empty()) {
        // With no entries the pass ends here, and the download time in the settings is left as it
        // was.
        m_state = kStateIdle;
        return;
    }
    m_iconCursor = 0;
    m_iconRequests = 0;
    m_state = kStateSetDownloadQue;
}

// Handles one entry per call, which spreads the hashing of the icon files over frames. A missing
// icon takes several steps: it is requested, the completion returns to this state, and the next
// call hashes the stored file and moves on if it matches.
void CAppInfoDownloadManager::tickStateSetDownloadQue() {
    if (m_iconCursor >= 0 && m_iconCursor < GetAppInfoCount()) {
        const AppDownloadInfo& info = *m_appInfo[size_t(m_iconCursor)];
        const std::string name = IconFileName(info.m_index);
        std::string md5;
        MyAPI::GetMD5String(GetAppInfoDirectory() + "/" + name, md5);
        // An empty digest means the file is missing or unreadable, so it is requested like one
        // that does not match.
        if (!md5.empty() && SameDigest(md5, info.m_md5)) {
            ++m_iconCursor;
            m_iconRequests = 0;
            return;
        }
        // Failed and rejected downloads count too. Without this limit, an icon that never matches
        // its digest would be requested forever and the entries after it never reached.
        if (m_iconRequests >= kMaxIconRequests) {
            eng::Log("[promo] %s did not verify after %d requests; skipped until the next pass", name.c_str(),
                     m_iconRequests);
            ++m_iconCursor;
            m_iconRequests = 0;
            return;
        }
        ++m_iconRequests;
        m_outstandingIcons.push_back(m_iconCursor);
        m_state = kStateIconDownloading;
        RequestDownload(PromoWeb::GetBaseURL() + kWebPath, name);
        return;
    }
    // The cursor has passed the last entry. The time is stored even if some icons were skipped, so
    // it marks a finished pass, not a complete cache.
    if (m_settings) {
        m_settings->m_timeAppInfoDownload = static_cast<int>(eng::GameClockSeconds());
        m_settings->Save();
    }
    m_state = kStateIdle;
}

void CAppInfoDownloadManager::RequestDownload(const std::string& base, const std::string& fileName) {
    // The file name travels as the request's tag; the completion handlers read it back to know
    // which file the body belongs to.
    eng::HttpClient::Get().Send(base + fileName, fileName, m_target.get());
}

// The state decides which kind of download has ended, so list and icon requests must not be under
// way together.
void CAppInfoDownloadManager::onHttpRequestCompleted(const eng::HttpResponse& response) {
    if (m_state == kStateListDownloading) {
        onHttpRequestCompletedStateListDownload(response);
    } else if (m_state == kStateIconDownloading) {
        onHttpRequestCompletedStateDownload(response);
    }
}

void CAppInfoDownloadManager::onHttpRequestCompletedStateListDownload(const eng::HttpResponse& response) {
    // Moving on first means every early return below still leads to the next list; one bad list
    // does not stop the pass.
    m_state = kStateInitListDownload;
    if (!response.succeeded) return;  // the cached copy stays
    const std::string& name = response.tag;
    if (!PromoWeb::IsSafeFileName(name)) {
        eng::Log("[promo] list download with an unusable name; ignored");
        return;
    }
    // Checked before parsing, so an oversized body costs no parse.
    if (response.body.size() > kMaxListBytes) {
        eng::Log("[promo] %s: %zu bytes is too large for a list; cached copy kept", name.c_str(),
                 response.body.size());
        return;
    }
    eng::PropertyList plist = eng::PropertyList::Parse(response.body);
    const eng::PlistValue::Array* root = nullptr;
    if (!plist.IsValid() || plist.GetRoot().GetArray("root", &root) != eng::PlistLookup::kFound) {
        eng::Log("[promo] %s is not an app list (%s); cached copy kept", name.c_str(),
                 plist.IsValid() ? "no \"root\" array" : plist.GetError().c_str());
        return;
    }
    // The bytes are stored as received; tickStateInitReadInfo parses them from the file later,
    // with checks on each entry.
    PromoWeb::ReplaceFile(GetAppInfoDirectory(), name, response.body);
}

void CAppInfoDownloadManager::onHttpRequestCompletedStateDownload(const eng::HttpResponse& response) {
    // One completion ends one request, whatever its outcome; the entry is checked again in state 7.
    if (!m_outstandingIcons.empty()) m_outstandingIcons.erase(m_outstandingIcons.begin());
    // Set before the checks, so a failed or refused icon also returns to tickStateSetDownloadQue,
    // which retries or skips it.
    if (m_outstandingIcons.empty()) m_state = kStateSetDownloadQue;
    if (!response.succeeded) return;

    std::string directory = GetAppInfoDirectory();
    std::string name = response.tag;
    // A marked picture is stored under its plain name in a subfolder: "app_icon_7-hd.png" becomes
    // "hd/app_icon_7.png".
    if (name.find(kHdMark) != std::string::npos) {
        directory += "/hd";
        RemoveAll(name, kHdMark);
    }
    // Checked after the mark is removed, since removal can join the parts around it: ".-hd./x"
    // turns into "../x".
    if (!PromoWeb::IsSafeFileName(name)) {
        eng::Log("[promo] icon download with an unusable name; ignored");
        return;
    }
    // Takes the original tag, not the stripped name, because the mark decides whether a digest is
    // required.
    if (!IsValidIcon(response.tag, response.body)) return;
    PromoWeb::ReplaceFile(directory, name, response.body);
}

// Tests run from cheap to costly: size, then header and decoding, then the digest.
bool CAppInfoDownloadManager::IsValidIcon(const std::string& fileName, const std::string& body) const {
    if (body.size() > kMaxIconBytes) {
        eng::Log("[promo] %s: %zu bytes is too large for an icon; not cached", fileName.c_str(), body.size());
        return false;
    }
    if (!IsIconPng(body, kMaxIconSide)) {
        eng::Log("[promo] %s is not an icon picture; not cached", fileName.c_str());
        return false;
    }
    // An icon the catalogue names must match its digest before it replaces anything; an "-hd"
    // picture has no digest in the catalogue.
    if (fileName.find(kHdMark) != std::string::npos) return true;
    for (const eng::RefPtr<AppDownloadInfo>& info : m_appInfo) {
        // The first entry with this name decides. If two entries share an index but not a digest,
        // the second one's icon cannot be cached, and the walk skips it at the request limit.
        if (IconFileName(info->m_index) != fileName) continue;
        if (SameDigest(MD5Of(body), info->m_md5)) return true;
        eng::Log("[promo] %s does not match its MD5; not cached", fileName.c_str());
        return false;
    }
    eng::Log("[promo] %s is not in the catalogue; not cached", fileName.c_str());
    return false;
}

void CAppInfoDownloadManager::LoadAppInfo() {
    for (const std::string& file : m_listFiles) LoadAppInfoCore(file);
}

// Appends the usable entries of one cached list to m_appInfo. A missing, oversized or malformed
// file adds nothing, and the other list still loads. The file is checked like a fresh download,
// since it may have changed since it was stored.
void CAppInfoDownloadManager::LoadAppInfoCore(const std::string& fileName) {
    const std::string directory = GetAppInfoDirectory();
    if (directory.empty()) return;
    const std::string path = directory + "/" + fileName;
    if (!MyAPI::IsFileExist(path)) return;
    std::optional<std::string> bytes = eng::FileUtils::Get().ReadFile(path);
    if (!bytes) return;
    if (bytes->size() > kMaxListBytes) {
        eng::Log("[promo] cached %s is too large; ignored", fileName.c_str());
        return;
    }
    eng::PropertyList plist = eng::PropertyList::Parse(*bytes);
    const eng::PlistValue::Array* root = nullptr;
    if (!plist.IsValid() || plist.GetRoot().GetArray("root", &root) != eng::PlistLookup::kFound) {
        eng::Log("[promo] cached %s is not an app list; ignored", fileName.c_str());
        return;
    }
    int taken = 0;
    int refused = 0;
    for (const eng::PlistValue& element : *root) {
        // Counts accepted entries; refused ones do not use up the limit.
        if (taken >= kMaxEntriesPerList) {
            eng::Log("[promo] %s: entries after the first %d ignored", fileName.c_str(), kMaxEntriesPerList);
            break;
        }
        auto info = eng::RefPtr<AppDownloadInfo>::Adopt(new AppDownloadInfo());
        int group = 0;
        // A missing or unreadable group leaves the type at 0 and is no reason to refuse the entry.
        if (PromoWeb::ReadInt(element, "group_type", &group)) info->m_groupType = group;
        bool complete = element.GetString("index", &info->m_index) == eng::PlistLookup::kFound &&
                        element.GetString("app_id_android", &info->m_appID) == eng::PlistLookup::kFound &&
                        element.GetString("md5_normal", &info->m_md5) == eng::PlistLookup::kFound;
        // Every entry of the maker's lists has all three; one without them, or with a name that
        // would leave the cache folder, a package name that is not one, or a digest that is not
        // one, could never be shown and is left out.
        if (!complete || !PromoWeb::IsSafeFileName(IconFileName(info->m_index)) ||
            !IsPackageName(info->m_appID) || !IsMD5Text(info->m_md5)) {
            ++refused;
            continue;
        }
        info->m_package = info->m_appID;
        m_appInfo.push_back(info);
        ++taken;
    }
    if (refused > 0) eng::Log("[promo] %s: %d unusable entries left out", fileName.c_str(), refused);
}

// Null for a position out of range. The pointer is borrowed and must not be kept across a reload
// of the lists.
const AppDownloadInfo* CAppInfoDownloadManager::GetEntry(int n) const {
    if (n < 0 || n >= GetAppInfoCount()) return nullptr;
    return m_appInfo[size_t(n)].Get();
}

// Both outputs stay untouched when n is out of range.
void CAppInfoDownloadManager::GetAppInfo(int n, std::string& index, std::string& appID) const {
    if (const AppDownloadInfo* info = GetEntry(n)) {
        index = info->m_index;
        appID = info->m_appID;
    }
}

void CAppInfoDownloadManager::GetAppURL(int n, std::string& out) const {
    const AppDownloadInfo* info = GetEntry(n);
    if (!info) return;
    std::string format;
    MyAPI::GetAppStoreLinkFormat(false, format);
    // The id fills the format's first "%s"; other sequences in the host's text are copied as they
    // are, except "%%", which gives one '%'.
    out = MyAPI::SafeFormat(format, {info->m_appID});
}

void CAppInfoDownloadManager::GetURLScheme(int n, std::string& out) const {
    if (const AppDownloadInfo* info = GetEntry(n)) out = info->m_package;
}

bool CAppInfoDownloadManager::IsInstalledApp(int n) const {
    const AppDownloadInfo* info = GetEntry(n);
    if (!info) return false;
    std::string name = info->m_package;
    const std::string prefix = kPackagePrefix;
    // The prefix is cut because the host check adds it again; left in place, it would appear twice
    // in the name asked about.
    if (name.compare(0, prefix.size(), prefix) == 0) name.erase(0, prefix.size());
    // This answers true when the host cannot tell, so such an entry counts as installed.
    return MyAPI::IsInstalledApp(name.c_str());
}

// The path is given just when the icon file exists; otherwise the output is cleared, so an empty
// string means there is no picture to show.
void CAppInfoDownloadManager::GetAppIconFileName(int n, std::string& out) const {
    const AppDownloadInfo* info = GetEntry(n);
    const std::string directory = GetAppInfoDirectory();
    if (!info || directory.empty()) {
        out.clear();
        return;
    }
    // The engine's resource-folder prefix sits between the two; the game sets none.
    const std::string path = directory + "/" + IconFileName(info->m_index);
    out = MyAPI::IsFileExist(path) ? path : std::string();
}

// Collects positions, not entries, in catalogue order. A negative group accepts every group, and
// an entry without a cached icon is left out. The host is asked about installation last, for
// entries that passed the other tests.
void CAppInfoDownloadManager::GetAppInfoIndex(std::vector<int>& out, bool excludeInstalled, int group) const {
    out.clear();
    for (int i = 0; i < GetAppInfoCount(); ++i) {
        if (group >= 0 && group != m_appInfo[size_t(i)]->m_groupType) continue;
        std::string icon;
        GetAppIconFileName(i, icon);
        if (icon.empty()) continue;
        if (excludeInstalled && IsInstalledApp(i)) continue;
        out.push_back(i);
    }
}

void CAppInfoDownloadManager::GetEnableAppInfoIndex(std::vector<int>& out) const {
    // Any group, leaving out installed apps; a host that cannot answer the check therefore yields
    // an empty list.
    GetAppInfoIndex(out, true, -1);
}
