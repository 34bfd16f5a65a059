// doubleheader: the desktop program. Without --headless it opens the game's window;
// `--headless --script FILE|- --out DIR` runs a scenario; `--demo` runs a short built-in one.
// `--record FILE` writes the session (window or runner) as a script that replays it.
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

// Everything the command line says.
struct ProgramOptions {
    bool headless = false, demo = false, scaleGiven = false, realtime = false;
    std::string script, out, record;
    int scale = 1;
    WindowOptions window;
    HostFlags hostFlags;
};

// A bad option: its message and the usage on standard error, and the exit code for it.
int BadOption(const std::string& message) {
    std::cerr << "doubleheader: " << message << "\n" << kUsage;
    return ScriptRunner::kExitScript;
}

// Reads one option (and its value) at argv[i]; -1 to go on, else the exit code to end with.
int ReadOption(int argc, char** argv, int& i, ProgramOptions& o) {
    const std::string a = argv[i];
    auto value = [&](std::string& into) {
        if (i + 1 >= argc) return false;
        into = argv[++i];
        return true;
    };
    std::string v;
    long long n = 0;
    if (a == "--headless") {
        o.headless = true;
    } else if (a == "--demo") {
        o.demo = true;
    } else if (a == "--realtime") {
        o.realtime = true;
    } else if (a == "--record" && value(v)) {
        o.record = v;
    } else if (a == "--script" && value(v)) {
        o.script = v;
    } else if (a == "--out" && value(v)) {
        o.out = v;
    } else if (a == "--scale" && value(v)) {
        if (!eng::ParseInt(v, 1, 8, &n)) return BadOption("--scale takes 1 to 8");
        o.scale = int(n);
        o.scaleGiven = true;
    } else if (std::string werr; ParseWindowOption(argc, argv, i, o.window, werr)) {
        if (!werr.empty()) return BadOption(werr);
    } else if (a == "--server" && value(v)) {
        if (!ParseServer(v, o.hostFlags)) return BadOption("--server takes HOST:PORT");
    } else if (a == "--lang" && value(v)) {
        if (v != "ja" && v != "en") return BadOption("--lang takes ja or en");
        o.hostFlags.lang = v;
    } else if (a == "--offline") {
        o.hostFlags.offline = true;
    } else if (a == "--open-urls") {
        o.hostFlags.openUrls = true;
    } else if (a == "--verbose") {
        // Diagnostics (damaged saves, refused downloads, host calls that failed) on stderr.
        eng::SetDiagnosticsToStderr(true);
    } else if (a == "--help" || a == "-h") {
        std::cout << kUsage;
        return 0;
    } else {
        return BadOption("unknown or incomplete option '" + a + "'");
    }
    return -1;
}

// The game in its window, recorded as a script with --record.
int RunWindowProgram(ProgramOptions& o) {
    RunnerHooks hooks;
    WireRunnerHooks(hooks);  // the desktop host the game talks to
    // A player gets the system's language unless --lang says otherwise.
    if (o.hostFlags.lang.empty()) o.hostFlags.lang = DesktopHost::SystemLanguage();
    ApplyHostFlags(o.hostFlags, hooks);
    if (o.scaleGiven) {
        o.window.width = int(eng::kDesignWidth) * o.scale;
        o.window.height = int(eng::kDesignHeight) * o.scale;
    }
    o.window.makeApp = [] { return CreateGameApplication(); };
    SessionRecorder recorder;
    if (!o.record.empty()) {
        std::string error;
        if (!recorder.Open(o.record, error)) {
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
        o.window.recorder = &recorder;
        o.window.deliveryBound = kDeliveryBound;
    }
    const int rc = RunWindow(o.window);
    recorder.Close();
    if (!o.record.empty()) std::cerr << "doubleheader: session recorded to " << o.record << "\n";
    return rc;
}

// The headless runner on a script file, standard input or the demo.
int RunHeadlessProgram(ProgramOptions& o) {
    if (!o.demo && o.script.empty()) return BadOption("--headless needs --script FILE|- or --demo");
    if (!o.demo && o.out.empty()) return BadOption("--out DIR is required with --script");
    if (o.out.empty()) o.out = "out";

    RunnerHooks hooks;
    WireRunnerHooks(hooks);
    // The runner talks to no game server unless --server or the script's `server` names one: a
    // script's trace never depends on whatever listens at the built-in address.
    if (hooks.setServer) hooks.setServer("", 0);
    ApplyHostFlags(o.hostFlags, hooks);
    RunnerOptions options(o.out, o.scale);
    options.realtime = o.realtime;
    options.recordPath = o.record;
    ScriptRunner runner(options, hooks, [] { return CreateGameApplication(); });
    std::string error;
    if (!runner.Open(error)) {
        std::cerr << "doubleheader: " << error << "\n";
        return ScriptRunner::kExitIo;
    }
    if (o.demo) {
        std::istringstream in(DemoScript(hooks));
        int rc = runner.RunStream(in);
        if (rc == 0) std::cerr << "doubleheader: demo written to " << o.out << "/\n";
        return rc;
    }
    if (o.script == "-") return runner.RunStream(std::cin);
    std::ifstream file(o.script);
    if (!file) {
        std::cerr << "doubleheader: cannot read script " << o.script << "\n";
        return ScriptRunner::kExitScript;
    }
    return runner.RunStream(file);
}

}  // namespace

int main(int argc, char** argv) {
    ProgramOptions options;
    for (int i = 1; i < argc; ++i) {
        const int rc = ReadOption(argc, argv, i, options);
        if (rc >= 0) return rc;
    }
    // Label sizes from the fonts that are drawn, in the window and headless alike.
    eng::SetFontMetrics(std::make_unique<eng::SdlFontMetrics>());
    if (!options.headless && !options.demo) return RunWindowProgram(options);
    return RunHeadlessProgram(options);
}
