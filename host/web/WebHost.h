// WebHost: the host side of the web page. It answers the game's host methods as the desktop host
// does (the same texts, caches folder, share screen, ads and save copies, whose "external" folder
// lives in the browser's storage with the save), except where a page has its own answer: the
// language from the browser's (navigator.language: Japanese or English), the connection from
// navigator.onLine (unless a script sets it), and web, store and share links opened in a new tab.
// Main thread.
#pragma once

#include <optional>
#include <vector>

#include "platform/HostBridge.h"

class DesktopHost;

class WebHost : public HostBridge {
public:
    // Installs the desktop host underneath, then this one as the game's host bridge.
    static WebHost& Install();
    static WebHost* Get();
    // A script's `online on|off` replaces the browser's answer from then on.
    void SetOnlineOverride(bool online);
    bool SetLanguage(const std::string& language);
    DesktopHost& Desktop();

    std::optional<HostValue> CallStatic(const HostMethod& method,
                                        const std::vector<HostValue>& args) override;

private:
    WebHost() = default;
    std::optional<bool> m_online;
};
