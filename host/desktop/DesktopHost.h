// DesktopHost: the host side of the desktop program and the headless runner. Answers the game's
// host methods in C++: localized texts from assets/strings, a caches folder inside the writable
// folder, connection state and sound permission from its settings, effects through the engine's
// audio, URLs / store pages / app launches logged (opened with xdg-open when asked, else noted on
// screen), the share screen as a pending request, ads as state (the icon-ad view drawn as grey
// stand-in tiles), and save copies in an "external" folder beside the writable folder. Main thread.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "host/desktop/LocalizedStrings.h"
#include "platform/HostBridge.h"

struct DesktopHostOptions {
    std::string language = "ja";  // "ja" (language code 0) or "en"
    bool online = true;           // what IsInternetConnection answers
    bool soundEnabled = true;     // what IsSoundPlayEnable answers
    bool openUrls = false;        // window program: open http(s) URLs with xdg-open
    std::string stringsDir;       // empty: the bundled assets/strings
};

class DesktopHost : public HostBridge {
public:
    // Creates the one desktop host (or re-applies the options to it) and installs it as the
    // game's host bridge.
    static DesktopHost& Install(const DesktopHostOptions& options);
    // Removes it from the bridge; the game then gets the fallbacks.
    static void Uninstall();
    static DesktopHost* Get();

    // The language a player's system asks for: the first of LC_ALL, LC_MESSAGES and LANG that is
    // set and not empty decides ("ja" when it starts with "ja", "en" for anything else, "en" when
    // none is set). The window program starts in it unless told otherwise; the runner keeps "ja"
    // unless its script or command line says, so a script plays the same on every machine.
    static std::string SystemLanguage();
    static std::string LanguageFromLocale(const char* lcAll, const char* lcMessages, const char* lang);

    // ---- settings the runner's commands change ----
    void SetOnline(bool online);
    // "ja" or "en"; false (language unchanged) for anything else.
    bool SetLanguage(const std::string& language);
    void SetSoundEnabled(bool enabled);
    void SetOpenUrls(bool open);
    void SetInstalledApps(std::set<std::string> packages);
    // What IsInternetConnection answers, and the language of the texts ("ja" or "en").
    bool IsOnline() const;
    std::string GetLanguage() const;

    // ---- the share screen ----
    struct ShareRequest {
        int handle = 0;
        std::string text;
    };
    // The share screen the game asked for and that has not been closed yet.
    std::optional<ShareRequest> GetOpenShare() const;
    // Closes the open share screen with result (1: shared); the game hears it at the next frame.
    // False when no share screen is open.
    bool ReportShareResult(int result);

    // ---- ads, for the window program's placeholder strips ----
    struct IconAd {
        int x = 0, y = 0, n = 0;
        bool flag = false;
        bool visible = true;
    };
    struct AdState {
        bool bannerShown = false;
        std::string network;  // the last SelectViewAd name
        std::map<int, IconAd> icons;
    };
    AdState GetAdState() const;

    // Where the save copies go: "<writable folder>/../external/".
    static std::string ExternalFolder();

    // Plays effect files; by default the engine's audio. Tests may watch the calls.
    void SetEffectPlayer(std::function<void(const std::string& file)> player);

    std::optional<HostValue> CallStatic(const HostMethod& method,
                                        const std::vector<HostValue>& args) override;

private:
    DesktopHost() = default;
    void Apply(const DesktopHostOptions& options);
    bool LoadLanguage(const std::string& language);
    void OpenLink(const std::string& what, const std::string& url);
    // A note on screen in the host's language: what would open, and where.
    void Note(const char* english, const char* japanese, const std::string& detail);
    std::string CachesPath() const;
    bool CopyToExternal(const std::string& path, const std::string& fileName);
    bool CopyFromExternal(const std::string& path, const std::string& fileName);

    mutable std::mutex m_lock;
    DesktopHostOptions m_options;
    LocalizedStrings m_strings;
    std::set<std::string> m_installedApps;
    std::optional<ShareRequest> m_share;
    AdState m_ads;
    int m_nextIconAd = 1;
    std::function<void(const std::string&)> m_effectPlayer;
};
