/*
 * Puts a thin layer over the desktop host: it answers the connection query and URL opening itself
 * and passes other calls down unchanged. Install has to run before the rest, since the calls
 * passed on need the desktop host to exist. The language is read from the browser once, at
 * Install, while the connection is asked for at each query.
 */
#include "host/web/WebHost.h"

#include <emscripten.h>

#include "engine/base/Log.h"
#include "host/desktop/DesktopHost.h"
#include "platform/MyAPI.h"

EM_JS(int, dh_web_online, (), { return navigator.onLine ? 1 : 0; });
// "ja" or "en" from the browser's preferred languages.
EM_JS(int, dh_web_language_is_japanese, (), {
    const langs =
        navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language || ""];
    for (const l of langs) {
        // The first Japanese or English entry wins: "fr", "en-US", "ja" gives English.
        const code = String(l).toLowerCase();
        if (code.startsWith("ja")) return 1;
        if (code.startsWith("en")) return 0;
    }
    return 0;
});
// Opens a web link in a new tab; the page decides nothing else about it.
EM_JS(void, dh_web_open_tab, (const char* url), { Module.dhOpenTab(UTF8ToString(url)); });

namespace {

WebHost* g_host = nullptr;

// A text shorter than the prefix compares unequal, so an empty URL counts as no web link.
bool IsWebUrl(const std::string& url) {
    return url.compare(0, 7, "http://") == 0 || url.compare(0, 8, "https://") == 0;
}

std::string FirstText(const std::vector<HostValue>& args) {
    return !args.empty() && args[0].kind == HostValue::Kind::String ? args[0].text : std::string();
}

}  // namespace

WebHost& WebHost::Install() {
    DesktopHostOptions options;
    options.language = dh_web_language_is_japanese() ? "ja" : "en";
    DesktopHost::Install(options);
    if (!g_host) g_host = new WebHost();
    // Comes after DesktopHost::Install, which makes the desktop host the bridge; in the other
    // order the game would bypass this class.
    MyAPI::InstallHostBridge(g_host);
    return *g_host;
}

WebHost* WebHost::Get() {
    return g_host;
}

void WebHost::SetOnlineOverride(bool online) {
    // Once set, the override is never cleared. The desktop host gets the value too, so that its
    // IsOnline agrees.
    m_online = online;
    Desktop().SetOnline(online);
}

bool WebHost::SetLanguage(const std::string& language) {
    return Desktop().SetLanguage(language);
}

DesktopHost& WebHost::Desktop() {
    return *DesktopHost::Get();
}

std::optional<HostValue> WebHost::CallStatic(const HostMethod& method, const std::vector<HostValue>& args) {
    switch (method.id) {
        case HostMethodId::IsInternetConnection:
            return HostValue::Bool(m_online ? *m_online : dh_web_online() != 0);
        case HostMethodId::OpenURL: {
            const std::string url = FirstText(args);
            eng::Log("[host] open URL %s", url.c_str());
            if (IsWebUrl(url)) {
                dh_web_open_tab(url.c_str());
            } else {
                eng::Log("[host] not a web link, not opened");
            }
            return HostValue::Void();
        }
        default:
            return Desktop().CallStatic(method, args);
    }
}
