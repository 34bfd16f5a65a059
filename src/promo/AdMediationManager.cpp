/*
 * Downloads an ad settings file, keeps a cached copy and turns it into a ranked list of function
 * names, from which the host is told which one to use. tick drives the states: download, wait,
 * load, select, selected. A failure on the way leads on to the next step, so the cached copy or
 * the present list is used instead. RotateAd and ResetRollover, reached through the hooks
 * registered with MyAPI, move m_position on or start the cycle over. Until Init has run, tick has
 * nothing to do.
 */
#include "promo/AdMediationManager.h"

#include <map>

#include "engine/base/Log.h"
#include "engine/services/FileUtils.h"
#include "engine/services/PropertyList.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"
#include "promo/PromoWeb.h"

namespace {

// The host looks the network's function up by this name: only a plain identifier is passed on.
bool IsFunctionName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

class AdMediationManager::RequestTarget : public eng::HttpResponseTarget {
public:
    explicit RequestTarget(AdMediationManager* owner) : m_owner(owner) {}
    void onHttpRequestCompleted(const eng::HttpResponse& response) override {
        m_owner->onHttpRequestCompleted(response);
    }

private:
    AdMediationManager* m_owner;
};

AdMediationManager* AdMediationManager::sharedAdMediationManager() {
    static AdMediationManager* shared = [] {
        auto* manager = new AdMediationManager();
        // The hooks fetch the singleton when they are called and must not be called during this
        // registration: entering the function again while its static is being set up is undefined
        // behaviour.
        MyAPI::SetAdMediationHooks([] { return sharedAdMediationManager()->RotateAd(); },
                                   [] { return sharedAdMediationManager()->ResetRollover(); });
        return manager;
    }();
    return shared;
}

AdMediationManager::AdMediationManager() : m_target(std::make_unique<RequestTarget>(this)) {}

// Defined here because unique_ptr needs the complete RequestTarget to delete it; the header only
// declares that class.
AdMediationManager::~AdMediationManager() = default;

void AdMediationManager::Init() {
    // The default makes selection work before or without a settings file. A second Init would
    // append it again, and IsEnableRotateAd would then report two networks.
    m_rotationList.push_back(kDefaultAdFunc);
    m_target = std::make_unique<RequestTarget>(this);
    m_state = MyAPI::IsEnableDownloadSSPSetting() ? kStateInitSettingDownload : kStateLoadSetting;
}

void AdMediationManager::tick(float dt) {
    switch (m_state) {
        case kStateInitSettingDownload:
            tickStateInitSettingDownload();
            break;
        case kStateLoadSetting:
            tickStateLoadSetting();
            break;
        case kStateSelectAd:
            tickStateSelectAd(dt);
            break;
        default:
            break;
    }
}

bool AdMediationManager::RotateAd() {
    ++m_position;
    // During download and loading only the position moves on, and the selection that follows
    // loading uses it. Forcing kStateSelectAd here could skip the settings.
    if (m_state != kStateInitSettingDownload && m_state != kStateWaitDownload &&
        m_state != kStateLoadSetting) {
        m_state = kStateSelectAd;
    }
    return true;
}

bool AdMediationManager::ResetRollover() {
    m_position = 0;
    m_target = std::make_unique<RequestTarget>(this);
    m_state = kStateInitSettingDownload;
    return true;
}

std::string AdMediationManager::GetSettingFileName() const {
    std::string name;
    MyAPI::GetString("AdMediationFileName", name, -1);
    return PromoWeb::IsSafeFileName(name) ? name : std::string();
}

void AdMediationManager::tickStateInitSettingDownload() {
    if (!MyAPI::IsInternetConnection()) {
        m_state = kStateLoadSetting;
        return;
    }
    std::string caches;
    MyAPI::GetCachesPath(caches);
    const std::string name = GetSettingFileName();
    if (name.empty() || caches.empty()) {
        eng::Log("[promo] no usable ad settings file name or caches folder; ad settings not downloaded");
        m_state = kStateLoadSetting;
        return;
    }
    // The state is set before Send, so a completion delivered at once would not have its own state
    // overwritten. The name doubles as the tag, which the completion uses as the cache file name.
    m_state = kStateWaitDownload;
    eng::HttpClient::Get().Send(PromoWeb::GetBaseURL() + kWebPath + name, name, m_target.get());
}

void AdMediationManager::onHttpRequestCompleted(const eng::HttpResponse& response) {
    // Set first, so that every early return below still goes on to load whatever copy is in the
    // cache.
    m_state = kStateLoadSetting;
    if (!response.succeeded) return;  // the cached copy stays
    if (!PromoWeb::IsSafeFileName(response.tag)) {
        eng::Log("[promo] ad settings download with an unusable name; ignored");
        return;
    }
    if (response.body.size() > kMaxSettingBytes) {
        eng::Log("[promo] %s: %zu bytes is too large for ad settings; cached copy kept", response.tag.c_str(),
                 response.body.size());
        return;
    }
    eng::PropertyList plist = eng::PropertyList::Parse(response.body);
    if (!plist.IsValid() || !plist.GetRoot().Is(eng::PlistValue::Type::kDict)) {
        eng::Log("[promo] %s is not an ad settings dictionary (%s); cached copy kept", response.tag.c_str(),
                 plist.IsValid() ? "top level is not a dictionary" : plist.GetError().c_str());
        return;
    }
    std::string caches;
    MyAPI::GetCachesPath(caches);
    if (!caches.empty()) PromoWeb::ReplaceFile(caches, response.tag, response.body);
}

void AdMediationManager::tickStateLoadSetting() {
    m_state = kStateSelectAd;
    std::string caches;
    MyAPI::GetCachesPath(caches);
    const std::string name = GetSettingFileName();
    if (caches.empty() || name.empty()) return;
    const std::string path = caches + "/" + name;
    if (!MyAPI::IsFileExist(path)) return;
    std::optional<std::string> bytes = eng::FileUtils::Get().ReadFile(path);
    if (!bytes || bytes->size() > kMaxSettingBytes) return;
    eng::PropertyList plist = eng::PropertyList::Parse(*bytes);
    const eng::PlistValue& settings = plist.GetRoot();
    if (!plist.IsValid() || !settings.Is(eng::PlistValue::Type::kDict)) {
        eng::Log("[promo] cached %s is not an ad settings dictionary; ignored", name.c_str());
        return;
    }

    const eng::PlistValue::Array* root = nullptr;
    if (settings.GetArray("root", &root) == eng::PlistLookup::kFound && !root->empty()) {
        // Ranked by "index"; the first entry seen for an index wins.
        std::map<int, std::string> ranked;
        // An entry without "enable" counts as enabled. Entries b with index 20, a with 10 and c
        // with 10 give the list a, b: the map sorts by index and emplace keeps the first.
        for (const eng::PlistValue& entry : *root) {
            bool enable = true;
            if (entry.GetBool("enable", &enable) == eng::PlistLookup::kFound && !enable) continue;
            std::string func;
            int index = 0;
            if (entry.GetString("func", &func) != eng::PlistLookup::kFound || !IsFunctionName(func)) continue;
            if (!PromoWeb::ReadInt(entry, "index", &index)) continue;
            ranked.emplace(index, func);
        }
        // A non-empty "root" replaces the list even when none of its entries was usable; the list
        // is then empty and no network gets selected.
        m_rotationList.clear();
        for (const auto& [index, func] : ranked) m_rotationList.push_back(func);
    }

    CSettings* stored = CSettings::sharedSettings();
    bool changed = false;
    auto takeBool = [&](const char* key, bool* field) {
        bool value = false;
        // Only a value that really differs sets changed, so reading the same file again causes no
        // Save.
        if (settings.GetBool(key, &value) == eng::PlistLookup::kFound && value != *field) {
            *field = value;
            changed = true;
        }
    };
    takeBool("enableGameFeat", &stored->m_enableGameFeat);
    takeBool("enableIconAd", &stored->m_enableIconAd);
    takeBool("enablePopupAd", &stored->m_enablePopupAd);
    int refresh = 0;
    if (PromoWeb::ReadInt(settings, "timeAdRefreshTime", &refresh) &&
        refresh != stored->m_timeAdRefreshTime) {
        stored->m_timeAdRefreshTime = refresh;
        changed = true;
    }
    if (changed) stored->Save();
}

void AdMediationManager::tickStateSelectAd(float dt) {
    if (m_wait > 0.0f) {
        m_wait -= dt;
        return;
    }
    m_wait = 0.0f;
    // With three entries, a rotation from position 2 gives 3, which is out of range: this tick
    // sets 0 and the next one selects entry 0. With one entry the 5 seconds of m_wait pass first,
    // so rotating cannot select the same network over and over without a pause.
    if (m_position >= 0 && m_position < static_cast<int>(m_rotationList.size())) {
        m_state = kStateSelected;
        MyAPI::SelectViewAd(m_rotationList[size_t(m_position)].c_str());
        return;
    }
    m_position = 0;
    if (m_rotationList.size() <= 1) m_wait = kSingleNetworkWait;
}
