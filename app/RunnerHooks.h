// RunnerHooks: how the headless runner reaches subsystems it does not own (host answers, server
// and web settings, the edit box, the share screen, the game's scenes, a capturing renderer).
// Each is empty until a program wires it (app/RunnerWiring.cpp for the game's own, then the
// program's host side); a script command whose hook is empty stops the run with a clear error.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

struct RecordedSetup;

namespace eng {
class Renderer;
}

struct RunnerHooks {
    std::function<void(bool online)> setOnline;                        // online on|off
    std::function<void(const std::string& lang)> setLanguage;          // lang ja|en
    std::function<void(const std::string& host, int port)> setServer;  // server HOST PORT
    std::function<void(const std::string& url)> setWebBase;            // web URL
    std::function<void(const std::string& text)> typeText;             // type TEXT
    std::function<void()> enterText;                                   // enter
    std::function<void()> deleteBackward;                              // backspace
    std::function<void(int result)> shareResult;                       // share-result N
    std::function<void(bool open)> setOpenUrls;                        // --open-urls (window)
    std::function<void()> scenePlay;                                   // scene play
    std::function<void()> sceneTitle;                                  // scene title
    // True when the game server client has no request outstanding (wait-until idle).
    std::function<bool()> isNetworkIdle;
    // The host answers and addresses in force now (online, lang, server, web), for --record.
    std::function<void(RecordedSetup& setup)> readHostSetup;
    // A renderer that draws pixels (for `screenshot`), at `scale` window pixels per point.
    std::function<std::unique_ptr<eng::Renderer>(int scale)> makeCaptureRenderer;
};
