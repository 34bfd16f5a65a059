// doubleheader: the desktop program. `--headless --script FILE|- --out DIR` runs a scenario;
// `--demo` runs a short built-in one. The window comes with the drawing renderer.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "app/AppFactory.h"
#include "app/ScriptRunner.h"

namespace {

const char* const kUsage =
    "usage: doubleheader --headless --script FILE|- --out DIR [--scale N]\n"
    "       doubleheader [--headless] --demo [--out DIR] [--scale N]\n";

std::string DemoScript(bool screenshots) {
    std::string s = "launch\nwait 1\ndump demo-1s\n";
    if (screenshots) s += "screenshot demo-1s\n";
    s += "wait 3\ndump demo-4s\n";
    if (screenshots) s += "screenshot demo-4s\n";
    s += "quit\n";
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    bool headless = false, demo = false;
    std::string script, out;
    int scale = 1;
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
        } else if (a == "--script" && value(v)) {
            script = v;
        } else if (a == "--out" && value(v)) {
            out = v;
        } else if (a == "--scale" && value(v)) {
            char* end = nullptr;
            long n = std::strtol(v.c_str(), &end, 10);
            if (*end != '\0' || n < 1 || n > 8) {
                std::cerr << "doubleheader: --scale takes 1 to 8\n" << kUsage;
                return ScriptRunner::kExitScript;
            }
            scale = int(n);
        } else if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else {
            std::cerr << "doubleheader: unknown or incomplete option '" << a << "'\n" << kUsage;
            return ScriptRunner::kExitScript;
        }
    }
    if (!headless) {
        std::cerr << "doubleheader: the window program is not built yet; running the headless demo instead\n";
        demo = true;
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
    bool canCapture = static_cast<bool>(hooks.makeCaptureRenderer);
    ScriptRunner runner(RunnerOptions{out, scale}, hooks, [] { return CreateGameApplication(); });
    std::string error;
    if (!runner.Open(error)) {
        std::cerr << "doubleheader: " << error << "\n";
        return ScriptRunner::kExitIo;
    }
    if (demo) {
        std::istringstream in(DemoScript(canCapture));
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
