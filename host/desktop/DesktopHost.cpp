/*
 * Answers the game's calls to its host platform on a desktop: strings, sound, links, sharing, save
 * copies and ads. Install creates the one host, applies the options and registers it as the
 * bridge; calls then arrive in CallStatic, which switches on the method id. Actions without a
 * desktop counterpart are logged, and many also show a note on screen. One mutex guards the
 * options, strings, share request and ad state, while drawing work is queued for the main thread.
 */
#include "host/desktop/DesktopHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/ResourcePath.h"
#include "engine/services/AudioEngine.h"
#include "engine/services/FileUtils.h"
#include "host/desktop/DesktopLinkOpener.h"
#include "host/desktop/DesktopNote.h"
#include "platform/MyAPI.h"

namespace {

// Holds the single host. It is created by the first Install and kept after Uninstall, so pointers
// from Get stay usable.
std::unique_ptr<DesktopHost>& Instance() {
    static std::unique_ptr<DesktopHost> host;
    return host;
}

// The readers below accept a short argument list: a missing argument reads as empty text, null, 0
// or false. The static string gives the returned reference something lasting to point at.
const std::string& Text(const std::vector<HostValue>& args, size_t i) {
    static const std::string kEmpty;
    return i < args.size() ? args[i].text : kEmpty;
}
bool IsNull(const std::vector<HostValue>& args, size_t i) {
    return i >= args.size() || args[i].isNull;
}
int Int(const std::vector<HostValue>& args, size_t i) {
    return i < args.size() ? args[i].intValue : 0;
}
bool Bool(const std::vector<HostValue>& args, size_t i) {
    return i < args.size() && args[i].boolValue;
}

bool IsWebUrl(const std::string& url) {
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

// A plain file name: no folder part, nothing that walks out of the folder.
bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// "/data/save.dat" gives "save.dat". A path ending in a slash gives an empty name, which
// IsPlainFileName then refuses.
std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Copies a whole file; the target is written beside itself first and renamed into place.
bool CopyFile(const std::string& from, const std::string& to) {
    eng::FileUtils& files = eng::FileUtils::Get();
    std::optional<std::string> data = files.ReadFile(from);
    if (!data) return false;
    const std::string tmp = to + ".tmp";
    if (!files.WriteFile(tmp, *data)) return false;
    // Source and target of the rename share a folder, so the old file stays whole until the new
    // one replaces it. If the rename fails, the temporary file is removed.
    if (std::rename(tmp.c_str(), to.c_str()) != 0) {
        files.RemoveFile(tmp);
        return false;
    }
    return true;
}

}  // namespace

// May be called again: the same host object is kept and the new options are applied to it. The
// bridge is set last, so the first call through it already finds its options and strings loaded.
DesktopHost& DesktopHost::Install(const DesktopHostOptions& options) {
    auto& host = Instance();
    if (!host) host.reset(new DesktopHost());
    host->Apply(options);
    MyAPI::InstallHostBridge(host.get());
    return *host;
}

void DesktopHost::Uninstall() {
    // Clears the bridge only if it is still this host, so a bridge installed later by someone else
    // stays in place.
    if (Instance() && MyAPI::GetHostBridge() == Instance().get()) MyAPI::InstallHostBridge(nullptr);
}

DesktopHost* DesktopHost::Get() {
    return Instance().get();
}

// The first variable that is set and not empty decides, even when it is not Japanese: lcAll "C"
// with lang "ja_JP.UTF-8" gives "en". With none set the answer is also "en".
std::string DesktopHost::LanguageFromLocale(const char* lcAll, const char* lcMessages, const char* lang) {
    for (const char* value : {lcAll, lcMessages, lang}) {
        if (!value || !*value) continue;
        return std::strncmp(value, "ja", 2) == 0 ? "ja" : "en";
    }
    return "en";
}

std::string DesktopHost::SystemLanguage() {
    return LanguageFromLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

void DesktopHost::Apply(const DesktopHostOptions& options) {
    std::lock_guard<std::mutex> guard(m_lock);
    // The options go in before LoadLanguage, which reads stringsDir from them.
    m_options = options;
    if (!LoadLanguage(options.language)) {
        eng::Log("[host] unknown language '%s', using ja", options.language.c_str());
        m_options.language = "ja";
        LoadLanguage("ja");
    }
    // A fresh start drops an open share request and all ad state; the icon tiles on screen are
    // removed through the main thread. The icon id counter runs on, so an old id is not handed out
    // again.
    m_share.reset();
    m_ads = AdState();
    eng::Director::Get().RunOnMainThread([] { DesktopNote::ForgetIconAds(); });
    // A player set earlier survives a new Install; the audio engine is used only when there is
    // none.
    if (!m_effectPlayer)
        m_effectPlayer = [](const std::string& file) { eng::AudioEngine::Get().PlayEffect(file); };
}

// The caller must hold m_lock. An unknown code returns false before the strings or the current
// language are touched.
bool DesktopHost::LoadLanguage(const std::string& language) {
    if (language != "ja" && language != "en") return false;
    std::string dir = m_options.stringsDir.empty() ? eng::GetAssetsDir() + "/strings" : m_options.stringsDir;
    m_strings.LoadFile(dir + "/" + language + ".txt");
    m_options.language = language;
    return true;
}

void DesktopHost::SetOnline(bool online) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_options.online = online;
}

bool DesktopHost::IsOnline() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_options.online;
}

std::string DesktopHost::GetLanguage() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_options.language;
}

bool DesktopHost::SetLanguage(const std::string& language) {
    std::lock_guard<std::mutex> guard(m_lock);
    return LoadLanguage(language);
}

void DesktopHost::SetSoundEnabled(bool enabled) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_options.soundEnabled = enabled;
}

void DesktopHost::SetOpenUrls(bool open) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_options.openUrls = open;
}

void DesktopHost::SetInstalledApps(std::set<std::string> packages) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_installedApps = std::move(packages);
}

// Returns a copy, so the caller can read it without the lock while another thread replaces or
// closes the request.
std::optional<DesktopHost::ShareRequest> DesktopHost::GetOpenShare() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_share;
}

// Closes the open share request and passes the result to the game with the handle the request came
// with. A second report for the same request finds none open and returns false.
bool DesktopHost::ReportShareResult(int result) {
    int handle = 0;
    {
        // The lock covers only taking the handle and clearing the request. It is released before
        // the call into MyAPI, since m_lock is not recursive and a call back into the host would
        // deadlock.
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_share) {
            eng::Log("[host] share result %d without an open share screen, ignored", result);
            return false;
        }
        handle = m_share->handle;
        m_share.reset();
    }
    // The same way the device's share screen reports back: checked against the live layers
    // when the next frame runs it.
    MyAPI::NativeSendTweetEnd(handle, result);
    return true;
}

DesktopHost::AdState DesktopHost::GetAdState() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ads;
}

// The folder "external/" beside the writable folder: "/home/game/" gives "/home/external/". For
// "/game/" the parent comes out empty and becomes "/", giving "/external/"; a relative path
// without a slash gives "./external/".
std::string DesktopHost::ExternalFolder() {
    std::string writable = eng::FileUtils::Get().GetWritablePath();
    while (writable.size() > 1 && writable.back() == '/') writable.pop_back();
    size_t slash = writable.rfind('/');
    std::string parent = slash == std::string::npos ? "." : writable.substr(0, slash);
    if (parent.empty()) parent = "/";
    if (parent.back() != '/') parent.push_back('/');
    return parent + "external/";
}

// An empty function silences effects, until the next Install puts the default player back.
void DesktopHost::SetEffectPlayer(std::function<void(const std::string&)> player) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_effectPlayer = std::move(player);
}

// Creates the folder on each request, so the game can write there at once. The name is appended
// directly, which relies on the writable path ending in a slash.
std::string DesktopHost::CachesPath() const {
    std::string path = eng::FileUtils::Get().GetWritablePath() + "caches";
    eng::FileUtils::Get().CreateDirectory(path);
    return path;
}

// Runs with m_lock held by CallStatic, as it reads the language. The lambda takes copies of both
// strings because it runs after this call has returned.
void DesktopHost::Note(const char* english, const char* japanese, const std::string& detail) {
    const std::string what = m_options.language == "en" ? english : japanese;
    // Drawn on the main thread at the start of the next frame, into whatever scene runs then.
    eng::Director::Get().RunOnMainThread([what, detail] { DesktopNote::Show(what, detail); });
}

void DesktopHost::OpenLink(const std::string& what, const std::string& url) {
    eng::Log("[host] %s %s", what.c_str(), url.c_str());
    // A link that is not opened would leave its button looking dead: say on screen where it goes.
    const bool store = url.find("play.google.com") != std::string::npos ||
                       url.find("amazon.") != std::string::npos || url.rfind("market:", 0) == 0 ||
                       url.rfind("amzn:", 0) == 0;
    // With opening allowed, an "https:" link gets no note because the browser shows it, while a
    // "market:" link gets the store note and is then turned down below. With opening off, every
    // link gets a note.
    if (!m_options.openUrls || !IsWebUrl(url)) {
        if (store)
            Note("Opens the store page", "ストアのページを開きます", url);
        else
            Note("Opens the web page", "Webページを開きます", url);
    }
    if (!m_options.openUrls) return;
    // Only web links, and never through a shell: the URL is one argument of xdg-open.
    if (!IsWebUrl(url)) {
        eng::Log("[host] not a web link, not opened");
        return;
    }
    if (!OpenWebLink(url)) eng::Log("[host] the link could not be opened");
}

// Copies a save file out to the external folder, overwriting an earlier copy of that name. The
// name is checked first because it is joined to the folder as it stands.
bool DesktopHost::CopyToExternal(const std::string& path, const std::string& fileName) {
    if (!IsPlainFileName(fileName)) {
        eng::Log("[host] save copy: bad file name '%s'", fileName.c_str());
        return false;
    }
    const std::string folder = ExternalFolder();
    eng::FileUtils::Get().CreateDirectory(folder);
    return CopyFile(path, folder + fileName);
}

// The reverse of CopyToExternal, but it writes only where no file exists yet. True means that a
// copy was found and put in place.
bool DesktopHost::CopyFromExternal(const std::string& path, const std::string& fileName) {
    if (!IsPlainFileName(fileName)) {
        eng::Log("[host] save restore: bad file name '%s'", fileName.c_str());
        return false;
    }
    // A store that is there is never replaced by an older copy.
    if (path.empty() || eng::FileUtils::Get().IsFileExist(path)) return false;
    const std::string copy = ExternalFolder() + fileName;
    if (!eng::FileUtils::Get().IsFileExist(copy)) return false;
    return CopyFile(copy, path);
}

// Runs one host call. The lock is held through the whole switch, so the helpers used here take no
// lock themselves; calling a locking method such as IsOnline or GetLanguage from a case would
// deadlock. An empty optional means the id was not handled.
std::optional<HostValue> DesktopHost::CallStatic(const HostMethod& method,
                                                 const std::vector<HostValue>& args) {
    std::function<void(const std::string&)> player;
    std::unique_lock<std::mutex> guard(m_lock);
    switch (method.id) {
        case HostMethodId::LocalizedString: {
            std::optional<std::string> text = m_strings.Find(Text(args, 0));
            // An unknown key gives a null string rather than an empty one, so the caller can tell
            // a missing text from a blank one.
            return text ? HostValue::String(*text) : HostValue::NullString();
        }
        case HostMethodId::GetCachesPath:
            return HostValue::String(CachesPath());
        case HostMethodId::IsInternetConnection:
            return HostValue::Bool(m_options.online);
        case HostMethodId::IsSoundPlayEnable:
            return HostValue::Bool(m_options.soundEnabled);
        case HostMethodId::PlayEffectAsync:
            // The player is copied and the lock released before it runs, so a slow player does not
            // block other calls, and one that calls back into the host does not deadlock. The file
            // is argument 1.
            player = m_effectPlayer;
            guard.unlock();
            if (player) player(Text(args, 1));
            return HostValue::Void();
        case HostMethodId::OpenURL:
            OpenLink("open URL", Text(args, 0));
            return HostValue::Void();
        case HostMethodId::OpenOtherApp:
            eng::Log("[host] start app %s", Text(args, 0).c_str());
            Note("Starts the app", "アプリを起動します", Text(args, 0));
            return HostValue::Void();
        case HostMethodId::MoreGames:
            eng::Log("[host] more games (%d)", Int(args, 0));
            Note("Opens the maker's other games", "ほかのゲームを開きます", std::string());
            return HostValue::Void();
        case HostMethodId::IsInstalledApp:
            return HostValue::Bool(!IsNull(args, 0) && m_installedApps.count(Text(args, 0)) > 0);
        case HostMethodId::ShowSendTweetView:
            if (m_share) eng::Log("[host] share screen replaced by a new one");
            // Only one request is open at a time. A new one replaces the old, and
            // ReportShareResult then answers with the new handle only.
            m_share = ShareRequest{Int(args, 0), Text(args, 1)};
            eng::Log("[host] share screen open");
            Note("Opens the share screen", "シェア画面を開きます", Text(args, 1));
            return HostValue::Void();
        case HostMethodId::SendTweetText:
            // Only the length of the text is logged, not its content.
            eng::Log("[host] post text (%zu bytes)", Text(args, 0).size());
            return HostValue::Void();
        case HostMethodId::ShowPostFacebookView:
            eng::Log("[host] Facebook post screen");
            Note("Opens the Facebook post screen", "Facebookの投稿画面を開きます", std::string());
            return HostValue::Void();
        case HostMethodId::CopySaveDataToSDCard: {
            // Without a name the copy takes the file's own: "/data/save.dat" is stored as
            // "save.dat". A null path copies nothing.
            std::string name = IsNull(args, 1) ? BaseName(Text(args, 0)) : Text(args, 1);
            if (!IsNull(args, 0)) CopyToExternal(Text(args, 0), name);
            return HostValue::Void();
        }
        case HostMethodId::CopySaveDataFromSDCard: {
            std::string name = IsNull(args, 1) ? BaseName(Text(args, 0)) : Text(args, 1);
            // The name is chosen as for saving, so a copy made without a name is found again from
            // the same path.
            return HostValue::Bool(!IsNull(args, 0) && CopyFromExternal(Text(args, 0), name));
        }
        case HostMethodId::SelectViewAd:
            m_ads.network = IsNull(args, 0) ? std::string() : Text(args, 0);
            return HostValue::Void();
        case HostMethodId::ShowAdBanner:
            m_ads.bannerShown = true;
            return HostValue::Void();
        case HostMethodId::HideAdBanner:
            m_ads.bannerShown = false;
            return HostValue::Void();
        case HostMethodId::MakeIconAdView: {
            // The id is returned at once, while the tile is made later on the main thread. Later
            // show and destroy calls are queued the same way, after this one.
            int id = m_nextIconAd++;
            m_ads.icons[id] = IconAd{Int(args, 0), Int(args, 1), Int(args, 2), Bool(args, 3), true};
            // Grey tiles stand in for the ad network's icons where the game leaves room for them.
            eng::Director::Get().RunOnMainThread(
                [id, x = Int(args, 0), y = Int(args, 1)] { DesktopNote::MakeIconAd(id, x, y); });
            return HostValue::Int(id);
        }
        case HostMethodId::ShowHideIconAdView: {
            // An id that is not in the map changes no state here, but the request still goes on to
            // DesktopNote.
            auto it = m_ads.icons.find(Int(args, 0));
            if (it != m_ads.icons.end()) it->second.visible = Bool(args, 1);
            eng::Director::Get().RunOnMainThread(
                [id = Int(args, 0), show = Bool(args, 1)] { DesktopNote::ShowIconAd(id, show); });
            return HostValue::Void();
        }
        case HostMethodId::DestroyIconAdView:
            m_ads.icons.erase(Int(args, 0));
            eng::Director::Get().RunOnMainThread([id = Int(args, 0)] { DesktopNote::DestroyIconAd(id); });
            return HostValue::Void();
        case HostMethodId::ShowAdFurikunPopup:
            eng::Log("[host] popup ad");
            return HostValue::Void();
        case HostMethodId::ShowGameFeatAdView:
            eng::Log("[host] offer wall");
            Note("Opens the offer wall", "オファーウォールを開きます", std::string());
            return HostValue::Void();
        case HostMethodId::ShowMyAppWebView:
            eng::Log("[host] maker's app page");
            Note("Opens the maker's app page", "アプリ一覧のページを開きます", std::string());
            return HostValue::Void();
        // Count is listed in place of a default case, so compilers that check enum switches can
        // warn when a new id has no case.
        case HostMethodId::Count:
            break;
    }
    return std::nullopt;
}
