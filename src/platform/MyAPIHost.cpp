// Host calls: each goes through CallHost, which traces it and asks the installed bridge.
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/base/Numbers.h"
#include "engine/base/Trace.h"
#include "engine/core/MainThreadQueue.h"
#include "platform/MyAPI.h"
#include "platform/MyAPISettings.h"

namespace MyAPI {

namespace {

// Read by the native entry points on the host's thread too (NativeRotateAd asks for the connection).
std::atomic<HostBridge*> g_bridge{nullptr};
// None until the game binds its thread: on a device the library is loaded (and its statics are
// made) on the host's UI thread, which is not the engine's drawing thread that runs the game.
std::atomic<std::thread::id> g_gameThread{std::thread::id()};

// An empty result means that no bridge is installed or that the bridge gave no answer; callers
// treat both alike and apply their own fallback. With tracing on, the call is recorded in either
// case, with "answered" telling them apart from a real reply.
std::optional<HostValue> CallHost(HostMethodId id, std::vector<HostValue> args = {}) {
    const HostMethod& method = GetHostMethod(id);
    std::optional<HostValue> result;
    // The pointer is loaded once, so the null check and the call use the same bridge even if
    // another thread installs or removes one in between.
    if (HostBridge* bridge = g_bridge.load()) result = bridge->CallStatic(method, args);
    if (eng::TraceEnabled()) {
        std::string json = "[";
        for (size_t i = 0; i < args.size(); ++i) {
            if (i) json += ",";
            json += args[i].ToJson();
        }
        json += "]";
        eng::TraceEvent ev("host");
        ev.Add("class", method.className).Add("method", method.name).AddRaw("args", json);
        ev.Add("answered", result.has_value());
        // A Void answer carries no value, so only the "answered" flag records it.
        if (result && result->kind != HostValue::Kind::Void) ev.AddRaw("result", result->ToJson());
    }
    return result;
}

HostValue Str(const std::string& s) {
    return HostValue::String(s);
}
// The check is needed because building a std::string from a null pointer is undefined; the host
// receives a null string instead.
HostValue StrOrNull(const char* s) {
    return s ? HostValue::String(s) : HostValue::NullString();
}

// A host that answers with the wrong kind is treated as one that cannot answer.
bool BoolOr(const std::optional<HostValue>& v, bool fallback) {
    return v && v->kind == HostValue::Kind::Bool ? v->boolValue : fallback;
}

// Tweet targets by handle. Locked: the registry is read when a host callback is posted.
struct TweetRegistry {
    std::mutex lock;
    std::unordered_map<int, std::function<void(int)>> targets;
    // Counting starts at 1 because 0 is kNoHandle.
    int next = 1;
};
// Made on first use, so a registration during static initialization finds a complete registry; the
// language makes this first construction thread-safe.
TweetRegistry& Registry() {
    static TweetRegistry r;
    return r;
}

// A default thread id equals that of no running thread, so this is false for every caller until
// BindGameThread has run.
bool OnGameThread() {
    return std::this_thread::get_id() == g_gameThread.load();
}

// These hooks have no lock. That is why NativeRotateAd posts RotateAd to the main thread instead
// of running the hook on the host's thread.
std::function<bool()> g_rotateAd;
std::function<bool()> g_resetRollover;
std::function<void(int, int)> g_sendAppIconClick;

}  // namespace

void InstallHostBridge(HostBridge* bridge) {
    g_bridge.store(bridge);
}

HostBridge* GetHostBridge() {
    return g_bridge.load();
}

void BindGameThread() {
    g_gameThread.store(std::this_thread::get_id());
}

void GetString(const std::string& key, std::string& out, int index) {
    auto v = CallHost(HostMethodId::LocalizedString, {Str(key), HostValue::Int(index)});
    // A Java null answer leaves the caller's text as it was, like a missing method.
    if (v && v->kind == HostValue::Kind::String && !v->isNull) out = v->text;
}

void GetCachesPath(std::string& out) {
    auto v = CallHost(HostMethodId::GetCachesPath);
    if (v && v->kind == HostValue::Kind::String && !v->isNull) out = v->text;
}

bool IsInternetConnection() {
    return BoolOr(CallHost(HostMethodId::IsInternetConnection), true);
}

bool IsSoundPlayEnable() {
    return BoolOr(CallHost(HostMethodId::IsSoundPlayEnable), true);
}

void PlayEffectAsyncCore(const std::string& fileName, bool flag) {
    // The host takes the flag first and as an Int of 1 or 0, the reverse of the parameter order
    // here.
    CallHost(HostMethodId::PlayEffectAsync, {HostValue::Int(flag ? 1 : 0), Str(fileName)});
}

void OpenURL(const std::string& url) {
    CallHost(HostMethodId::OpenURL, {Str(url)});
}

void OpenOtherApp(const std::string& name) {
    CallHost(HostMethodId::OpenOtherApp, {Str(name)});
}

void MoreGames(int n) {
    CallHost(HostMethodId::MoreGames, {HostValue::Int(n)});
}

bool IsInstalledApp(const char* name) {
    // The null case is split off before the prefix is joined, because adding a null char pointer
    // to a std::string is undefined.
    HostValue package = name ? Str(std::string("jp.co.pellomarin.") + name) : HostValue::NullString();
    return BoolOr(CallHost(HostMethodId::IsInstalledApp, {package}), true);
}

void ShowSendTweetView(bool /*flag*/, int handle, const std::string& text) {
    CallHost(HostMethodId::ShowSendTweetView, {HostValue::Int(handle), Str(text)});
}

void SendTweetText(const std::string& text, int handle) {
    // The text goes first here, while ShowSendTweetView sends the handle first; the order must
    // match the host method.
    CallHost(HostMethodId::SendTweetText, {Str(text), HostValue::Int(handle)});
}

void ShowPostFacebookView(bool /*flag*/) {
    CallHost(HostMethodId::ShowPostFacebookView);
}

void CopySaveDataToSDCard(const char* path, const char* fileName) {
    CallHost(HostMethodId::CopySaveDataToSDCard, {StrOrNull(path), StrOrNull(fileName)});
}

bool CopySaveDataFromSDCard(const char* path, const char* fileName) {
    return BoolOr(CallHost(HostMethodId::CopySaveDataFromSDCard, {StrOrNull(path), StrOrNull(fileName)}),
                  false);
}

void SelectViewAd(const char* name) {
    CallHost(HostMethodId::SelectViewAd, {StrOrNull(name)});
}

void ShowAdView(bool show, float /*seconds*/) {
    // Showing and hiding are two host methods without arguments; ShowAdView(false, ...) makes the
    // same call as HideAdViewAnimate.
    CallHost(show ? HostMethodId::ShowAdBanner : HostMethodId::HideAdBanner);
}

void HideAdViewAnimate() {
    CallHost(HostMethodId::HideAdBanner);
}

int MakeIconAdView(int /*kind*/, const eng::Point& position, int n, bool flag) {
    auto v = CallHost(HostMethodId::MakeIconAdView, {HostValue::Int(eng::TruncToInt(position.x)),
                                                     HostValue::Int(eng::TruncToInt(position.y)),
                                                     HostValue::Int(n), HostValue::Bool(flag)});
    // 0 stands for no answer as well as for an answer of another kind.
    return v && v->kind == HostValue::Kind::Int ? v->intValue : 0;
}

void ShowHideIconAdView(int id, bool show) {
    // With the setting off the host is not asked at all, so no trace event appears either.
    if (!settings::EnableIconAd()) return;
    CallHost(HostMethodId::ShowHideIconAdView, {HostValue::Int(id), HostValue::Bool(show)});
}

void DestroyIconAdView(int id) {
    if (!settings::EnableIconAd()) return;
    CallHost(HostMethodId::DestroyIconAdView, {HostValue::Int(id)});
}

void ShowAdFurikunPopup(bool /*flag*/) {
    // The setting is tested first, which saves the host call behind IsInternetConnection. A host
    // that cannot tell counts as online, so the popup is still requested.
    if (!settings::EnablePopupAd() || !IsInternetConnection()) return;
    CallHost(HostMethodId::ShowAdFurikunPopup);
}

void ShowGameFeatAdView() {
    CallHost(HostMethodId::ShowGameFeatAdView);
}

void ShowMyAppWebView() {
    CallHost(HostMethodId::ShowMyAppWebView);
}

// ---- Built on the host calls ----

void GetAppStoreLinkFormat(bool amazon, std::string& out) {
    GetString(amazon ? "AppURLFormatAmazon" : "AppURLFormatGoogle", out, -1);
}

void GetAppURL(std::string& out) {
    std::string format;
    GetAppStoreLinkFormat(false, format);
    std::string appId;
    GetString("AppID", appId, -1);
    // Unlike GetString, this overwrites out in any case: without a host format it becomes empty. A
    // format "app/%s" with the ID "123" gives "app/123".
    out = SafeFormat(format, {appId});
}

void GetReviewURL(std::string& out) {
    GetAppURL(out);
}

void ShowAppReviewScreen() {
    std::string url;
    GetReviewURL(url);
    OpenURL(url);
}

void OpenAppStore(const std::string& /*id*/, const std::string& url) {
    OpenURL(url);
}

// The language code is a number in text form: "0" is Japanese, "1" is not. No answer from the host
// leaves code empty, which counts as not Japanese.
bool IsLangJapanese() {
    std::string code;
    GetString("langCode", code, -1);
    // atoi's reading: a text that is not a number counts as 0, which is Japanese.
    return !code.empty() && std::atoi(code.c_str()) == 0;
}

bool IsEnableIconAdView() {
    return settings::EnableIconAd() && IsLangJapanese();
}

// False can mean offline, no registered hook, or a hook that itself returned false; callers cannot
// tell these apart.
bool RotateAd() {
    if (!IsInternetConnection()) return false;
    return g_rotateAd ? g_rotateAd() : false;
}

bool ResetRollover() {
    if (!IsInternetConnection()) return false;
    return g_resetRollover ? g_resetRollover() : false;
}

void SendAppIconClick(int screenType, int appNumber) {
    if (g_sendAppIconClick) g_sendAppIconClick(screenType, appNumber);
}

int GetOSType() {
    return 1;
}
bool IsTweetAvailable() {
    return true;
}
bool IsEnableGameFeat() {
    return true;
}
bool IsEnableDownloadSSPSetting() {
    return true;
}
bool IsGameCenterAvailable() {
    return false;
}
void ShowLeaderboard() {}
void GetBuildVersion(std::string& /*out*/) {}

void SetAdMediationHooks(std::function<bool()> rotateAd, std::function<bool()> resetRollover) {
    // Both hooks are replaced together. An empty function removes its hook, after which the
    // matching call returns false.
    g_rotateAd = std::move(rotateAd);
    g_resetRollover = std::move(resetRollover);
}

void SetAppIconClickHook(std::function<void(int, int)> sendAppIconClick) {
    g_sendAppIconClick = std::move(sendAppIconClick);
}

// ---- Layer handles ----

int RegisterSendTweetTarget(std::function<void(int)> onSendTweetEnd) {
    TweetRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    int handle = r.next;
    // Handles stay positive and unique among the live ones, also after the counter wraps.
    do {
        // After INT32_MAX the counter restarts at 1, which avoids signed overflow and skips
        // kNoHandle. If handle 1 is still registered by then, the loop goes on to 2. The lock
        // covers the search and the insertion, so two callers cannot get the same handle.
        handle = r.next;
        r.next = r.next == INT32_MAX ? 1 : r.next + 1;
    } while (r.targets.count(handle));
    r.targets.emplace(handle, std::move(onSendTweetEnd));
    return handle;
}

void UnregisterSendTweetTarget(int handle) {
    TweetRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // An unknown handle, kNoHandle included, is ignored. A result already posted but not yet run
    // will find no target after this.
    r.targets.erase(handle);
}

// ---- Native entry points ----

bool NativeIsBuildAmazonAppStore() {
    return false;
}

bool NativeRotateAd() {
    if (OnGameThread()) return RotateAd();
    bool online = IsInternetConnection();
    // RotateAd asks for the connection again when the queue runs it, so true here does not promise
    // that the rotation happened.
    if (online) eng::MainThreadQueue::Get().Post([] { RotateAd(); });
    return online;
}

bool NativeIsEnableGameFeat() {
    return IsEnableGameFeat();
}

void NativeSendTweetEnd(int handle, int result) {
    if (handle == kNoHandle) return;
    // Looked up when the frame runs it: the layer may be destroyed in between.
    eng::MainThreadQueue::Get().Post([handle, result] {
        std::function<void(int)> target;
        {
            TweetRegistry& r = Registry();
            std::lock_guard<std::mutex> guard(r.lock);
            auto it = r.targets.find(handle);
            if (it == r.targets.end()) return;
            // The function is copied and the lock released before the call. The mutex is not
            // recursive, so a target that unregisters itself would otherwise deadlock, and erasing
            // the entry would destroy the function while it runs.
            target = it->second;
        }
        target(result);
    });
}

void NativePlayEffectAsync(const std::string& name) {
    // The name is captured by value because the caller's string may be gone when the queue runs
    // this. Posting also keeps the settings read in PlayEffectAsync on the main thread.
    eng::MainThreadQueue::Get().Post([name] { PlayEffectAsync(name, false); });
}

}  // namespace MyAPI
