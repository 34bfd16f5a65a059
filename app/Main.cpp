// doubleheader: the desktop program. Without --headless it opens the game's window;
// `--headless --script FILE|- --out DIR` runs a scenario; `--demo` runs a short built-in one.
// `--record FILE` writes the session (window or runner) as a script that replays it.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "app/AppFactory.h"
#include "app/ScriptRunner.h"
#include "app/SessionRecorder.h"
#include "app/Window.h"
#include "engine/base/Log.h"
#include "engine/base/Numbers.h"
#include "engine/core/Application.h"
#include "engine/core/Director.h"
#include "engine/core/GameClock.h"
#include "engine/gfx/SdlFontMetrics.h"
#include "engine/services/HttpClient.h"
#include "host/desktop/DesktopHost.h"

namespace {

const char* const kUsage =
    "usage: doubleheader [--scale N] [--window-size WxH] [--software] [--screenshot FILE]\n"
    "                    [--screenshot-after N] [--headless-twin] [--quit-after N]\n"
    "       doubleheader --headless --script FILE|- --out DIR [--scale N] [--realtime]\n"
    "       doubleheader [--headless] --demo [--out DIR] [--scale N]\n"
    "common: [--server HOST:PORT] [--lang ja|en] [--offline] [--open-urls] [--record FILE]\n"
    "        [--verbose]\n";

// What the command line says about the outside world; applied through the runner hooks, so the
// window and the runner share one way to set it.
struct HostFlags {
    std::string serverHost;
    int serverPort = 0;
    std::string lang;
    bool offline = false;
    bool openUrls = false;
};

bool ParseServer(const std::string& text, HostFlags& flags) {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    long long port = 0;
    if (!eng::ParseInt(text.substr(colon + 1), 1, 65535, &port)) return false;
    flags.serverHost = text.substr(0, colon);
    flags.serverPort = int(port);
    return true;
}

void ApplyHostFlags(const HostFlags& flags, RunnerHooks& hooks) {
    if (!flags.serverHost.empty() && hooks.setServer) hooks.setServer(flags.serverHost, flags.serverPort);
    if (!flags.lang.empty() && hooks.setLanguage) hooks.setLanguage(flags.lang);
    if (flags.offline && hooks.setOnline) hooks.setOnline(false);
    if (flags.openUrls && hooks.setOpenUrls) hooks.setOpenUrls(true);
}

// The demo looks at every scene it passes: the launch scene, the title scene and, when the
// build has it, the play scene.
std::string DemoScript(const RunnerHooks& hooks) {
    const bool shots = static_cast<bool>(hooks.makeCaptureRenderer);
    std::string s = "launch\n";
    if (shots) s += "screenshot demo-launch\n";
    s += "wait 1\ndump demo-1s\n";
    if (shots) s += "screenshot demo-1s\n";
    s += "wait 3\ndump demo-4s\n";
    if (shots) s += "screenshot demo-4s\n";
    if (hooks.scenePlay) {
        s += "scene play\nwait 2\ndump demo-play\n";
        if (shots) s += "screenshot demo-play\n";
    }
    s += "quit\n";
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    bool headless = false, demo = false, scaleGiven = false, realtime = false;
    std::string script, out, record;
    int scale = 1;
    WindowOptions window;
    HostFlags hostFlags;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--headless") {
            headless = true;
        } else if (a == "--demo") {
            demo = true;
        } else if (a == "--realtime") {
            realtime = true;
        } else if (a == "--record" && value(v)) {
            record = v;
        } else if (a == "--script" && value(v)) {
            script = v;
        } else if (a == "--out" && value(v)) {
            out = v;
        } else if (a == "--scale" && value(v)) {
            long long n = 0;
            if (!eng::ParseInt(v, 1, 8, &n)) {
                std::cerr << "doubleheader: --scale takes 1 to 8\n" << kUsage;
                return ScriptRunner::kExitScript;
            }
            scale = int(n);
            scaleGiven = true;
        } else if (std::string werr; ParseWindowOption(argc, argv, i, window, werr)) {
            if (!werr.empty()) {
                std::cerr << "doubleheader: " << werr << "\n" << kUsage;
                return ScriptRunner::kExitScript;
            }
        } else if (a == "--server" && value(v)) {
            if (!ParseServer(v, hostFlags)) {
                std::cerr << "doubleheader: --server takes HOST:PORT\n" << kUsage;
                return ScriptRunner::kExitScript;
            }
        } else if (a == "--lang" && value(v)) {
            if (v != "ja" && v != "en") {
                std::cerr << "doubleheader: --lang takes ja or en\n" << kUsage;
                return ScriptRunner::kExitScript;
            }
            hostFlags.lang = v;
        } else if (a == "--offline") {
            hostFlags.offline = true;
        } else if (a == "--open-urls") {
            hostFlags.openUrls = true;
        } else if (a == "--verbose") {
            // Diagnostics (damaged saves, refused downloads, host calls that failed) on stderr.
            eng::SetDiagnosticsToStderr(true);
        } else if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else {
            std::cerr << "doubleheader: unknown or incomplete option '" << a << "'\n" << kUsage;
            return ScriptRunner::kExitScript;
        }
    }
    // Label sizes from the fonts that are drawn, in the window and headless alike.
    eng::SetFontMetrics(std::make_unique<eng::SdlFontMetrics>());
    if (!headless && !demo) {
        RunnerHooks hooks;
        WireRunnerHooks(hooks);  // the desktop host the game talks to
        // A player gets the system's language unless --lang says otherwise.
        if (hostFlags.lang.empty()) hostFlags.lang = DesktopHost::SystemLanguage();
        ApplyHostFlags(hostFlags, hooks);
        if (scaleGiven) {
            window.width = int(eng::kDesignWidth) * scale;
            window.height = int(eng::kDesignHeight) * scale;
        }
        window.makeApp = [] { return CreateGameApplication(); };
        SessionRecorder recorder;
        if (!record.empty()) {
            std::string error;
            if (!recorder.Open(record, error)) {
                std::cerr << "doubleheader: " << error << "\n";
                return ScriptRunner::kExitIo;
            }
            // A recorded session runs as the runner does: a virtual clock (started at the time of
            // day) and each HTTP completion on the frame after its request, so that the replay
            // plays the same game.
            eng::UseVirtualClock(int64_t(std::time(nullptr)));
            eng::HttpClient::Get().SetDelivery(eng::HttpClient::Delivery::NextFrame);
            RecordedSetup setup;
            hooks.readHostSetup(setup);
            setup.seed = eng::Application::SeedForLaunch();
            setup.clock = eng::GameClockSeconds();
            recorder.Launch(setup);
            window.recorder = &recorder;
            window.deliveryBound = kDeliveryBound;
        }
        const int rc = RunWindow(window);
        recorder.Close();
        if (!record.empty()) std::cerr << "doubleheader: session recorded to " << record << "\n";
        return rc;
    }
    if (!demo && script.empty()) {
        std::cerr << "doubleheader: --headless needs --script FILE|- or --demo\n" << kUsage;
        return ScriptRunner::kExitScript;
    }
    if (!demo && out.empty()) {
        std::cerr << "doubleheader: --out DIR is required with --script\n" << kUsage;
        return ScriptRunner::kExitScript;
    }
    if (out.empty()) out = "out";

    RunnerHooks hooks;
    WireRunnerHooks(hooks);
    // The runner talks to no game server unless --server or the script's `server` names one: a
    // script's trace never depends on whatever listens at the built-in address.
    if (hooks.setServer) hooks.setServer("", 0);
    ApplyHostFlags(hostFlags, hooks);
    RunnerOptions options(out, scale);
    options.realtime = realtime;
    options.recordPath = record;
    ScriptRunner runner(options, hooks, [] { return CreateGameApplication(); });
    std::string error;
    if (!runner.Open(error)) {
        std::cerr << "doubleheader: " << error << "\n";
        return ScriptRunner::kExitIo;
    }
    if (demo) {
        std::istringstream in(DemoScript(hooks));
        int rc = runner.RunStream(in);
        if (rc == 0) std::cerr << "doubleheader: demo written to " << out << "/\n";
        return rc;
    }
    if (script == "-") return runner.RunStream(std::cin);
    std::ifstream file(script);
    if (!file) {
        std::cerr << "doubleheader: cannot read script " << script << "\n";
        return ScriptRunner::kExitScript;
    }
    return runner.RunStream(file);
}
