// The web page's program: the whole game in the browser. The headless runner owns the app, so the
// page speaks the runner's command language (window.dh.run("tap 160 400"), the dump back as JSON)
// and the same scripts drive both. Played by a person, the game runs on the real clock, seeded
// from it as on a device: each animation frame steps the logic in fixed 1/60 s frames until it has
// caught up with the wall clock (time past kMaxLagFrames behind is dropped, after a stall or a
// hidden tab) and then draws once. Pointer and touch events arrive as touches (several at once),
// Escape as the back key, typed text goes to the edit box being edited. A test turns the pacing
// off and steps frames itself, on the runner's virtual clock and its own seed.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "app/RunnerHooks.h"
#include "app/RunnerWiring.h"
#include "app/ScriptRunner.h"
#include "engine/base/Log.h"
#include "engine/core/Application.h"
#include "engine/core/Director.h"
#include "engine/core/GameClock.h"
#include "engine/gfx/FontMetrics.h"
#include "engine/services/AudioEngine.h"
#include "engine/services/EditBox.h"
#include "engine/web/WebAudio.h"
#include "engine/web/WebFontMetrics.h"
#include "engine/web/WebGlRenderer.h"
#include "engine/web/WebRenderer.h"
#include "host/web/WebHost.h"
#include "shell/GameApp.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 60;
// How far the logic may fall behind the wall clock and still catch up: enough to keep real time
// down to 7.5 drawn frames a second; more is a stall (a hidden tab, a long pause) and is dropped.
constexpr int kMaxLagFrames = 8;

std::unique_ptr<ScriptRunner> g_runner;
std::ostringstream g_dumps;
bool g_paced = true;  // requestAnimationFrame steps the game
double g_lastTime = 0;
double g_pending = 0;
double g_dropped = 0;  // seconds of wall clock not played (past the lag limit)
uint64_t g_draws = 0;  // frames drawn by the paced loop
long g_launchSeed = 0;
bool g_ended = false;
std::string g_answer;

void AppendJsonString(std::string& out, const std::string& s) {
    out += '"';
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    out += '"';
}

// Which renderer shows the page's frames: WebGL2 unless the page asks for the software canvas
// (its test mode does, for the pixel tests) or the browser has no WebGL2.
EM_JS(int, dh_web_wants_webgl, (), { return Module.dhWantsWebGl ? 1 : 0; });
bool g_webgl = false;

eng::WebPageRenderer* EnsureRenderer() {
    eng::Director& d = eng::Director::Get();
    const std::string name = d.GetRenderer().GetName();
    if (name != (g_webgl ? "webgl" : "web")) {
        std::unique_ptr<eng::WebPageRenderer> renderer;
        if (g_webgl) renderer = eng::WebGlRenderer::Create("#screen");
        if (!renderer) {
            g_webgl = false;
            renderer = std::make_unique<eng::WebRenderer>(true);
        }
        d.SetRenderer(std::move(renderer));
    }
    return static_cast<eng::WebPageRenderer*>(&d.GetRenderer());
}

RunnerHooks MakeHooks() {
    RunnerHooks hooks;
    WireGameRunnerHooks(hooks);
    hooks.setOnline = [](bool online) { WebHost::Get()->SetOnlineOverride(online); };
    hooks.setLanguage = [](const std::string& lang) {
        if (!WebHost::Get()->SetLanguage(lang)) eng::Log("runner: lang: no texts for '%s'", lang.c_str());
    };
    // Screenshots: the software canvas, shown on the page too unless WebGL2 owns the page's canvas.
    hooks.makeCaptureRenderer = [](int) -> std::unique_ptr<eng::Renderer> {
        return std::make_unique<eng::WebRenderer>(!g_webgl);
    };
    return hooks;
}

// Runs one command line; the answer is JSON: ok, status, error, frame and the dump of `dump -`.
const char* Run(const std::string& line) {
    g_answer.clear();
    if (!g_runner || g_ended) {
        g_answer = "{\"ok\":false,\"status\":\"ended\",\"error\":\"the game has ended\"}";
        return g_answer.c_str();
    }
    g_dumps.str("");
    EnsureRenderer();
    ScriptRunner::Status status = g_runner->RunLine(line, 1);
    EnsureRenderer();
    const std::string dump = g_dumps.str();
    g_answer = "{\"ok\":";
    g_answer += status == ScriptRunner::Status::Error ? "false" : "true";
    g_answer += ",\"status\":";
    g_answer += status == ScriptRunner::Status::Error      ? "\"error\""
                : status == ScriptRunner::Status::Finished ? "\"finished\""
                                                           : "\"continue\"";
    g_answer += ",\"frame\":" + std::to_string(g_runner->GetFrame());
    if (status == ScriptRunner::Status::Error) {
        g_answer += ",\"error\":";
        AppendJsonString(g_answer, g_runner->GetError());
    }
    g_answer += ",\"dump\":";
    g_answer += dump.empty() ? "null" : dump.substr(0, dump.find_last_not_of('\n') + 1);
    g_answer += "}";
    if (status == ScriptRunner::Status::Finished && eng::Director::Get().IsEnded()) g_ended = true;
    return g_answer.c_str();
}

void Tick() {
    if (!g_runner || g_ended) return;
    const double now = emscripten_get_now() / 1000.0;
    const double elapsed = g_lastTime > 0 ? now - g_lastTime : kFrameSeconds;
    g_lastTime = now;
    if (!g_paced || !g_runner->IsLaunched()) return;
    g_pending += std::max(0.0, elapsed);
    if (g_pending > kMaxLagFrames * kFrameSeconds) {
        g_dropped += g_pending - kMaxLagFrames * kFrameSeconds;
        g_pending = kMaxLagFrames * kFrameSeconds;
    }
    // A small tolerance: a 60 Hz display's callbacks come a little early or late.
    int frames = 0;
    while (g_pending >= kFrameSeconds * 0.98) {
        g_pending -= kFrameSeconds;
        ++frames;
    }
    if (frames == 0) return;  // a faster display: nothing new to draw yet
    // The logic frames without drawing, then the last frame's draw list drawn once.
    eng::WebPageRenderer* renderer = EnsureRenderer();
    renderer->SetDrawing(false);
    Run("frames " + std::to_string(frames));
    renderer = EnsureRenderer();
    renderer->SetDrawing(true);
    if (g_ended) return;
    renderer->Render(eng::Director::Get().GetDrawList());
    // The first frame is on the screen: the page takes its loading mark away.
    if (++g_draws == 1) EM_ASM({ Module.dhShown(); });
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* dh_run(const char* line) {
    return Run(line ? line : "");
}

// A touch in window pixels: kind 0 down, 1 move, 2 up, 3 cancel.
EMSCRIPTEN_KEEPALIVE void dh_touch(int kind, int id, float x, float y) {
    if (!g_runner || !g_runner->IsLaunched() || g_ended) return;
    eng::Director& d = eng::Director::Get();
    std::vector<eng::TouchInput> touches{{id, d.ConvertWindowToView(eng::Point(x, y))}};
    switch (kind) {
        case 0:
            d.HandleTouchesBegin(touches);
            break;
        case 1:
            d.HandleTouchesMove(touches);
            break;
        case 2:
            d.HandleTouchesEnd(touches);
            break;
        default:
            d.HandleTouchesCancel(touches);
            break;
    }
}

// Keyboard text for the edit box being edited; false when none is.
EMSCRIPTEN_KEEPALIVE int dh_text_input(const char* utf8) {
    return utf8 && eng::EditBox::InsertText(utf8) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int dh_text_editing() {
    return eng::EditBox::GetActive() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int dh_text_delete() {
    return eng::EditBox::DeleteBackward() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int dh_text_return() {
    return eng::EditBox::PressReturn() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void dh_resize(int width, int height) {
    if (width > 0 && height > 0) eng::Director::Get().SetWindowSizeInPixels(width, height);
}

EMSCRIPTEN_KEEPALIVE void dh_set_paced(int paced) {
    g_paced = paced != 0;
    g_pending = 0;
}

// A player's game: the system clock and a seed from it (the time in seconds, as on a device),
// then the launch. The seed is fixed here so the page can tell which one the game got.
EMSCRIPTEN_KEEPALIVE int dh_launch_live() {
    if (!g_runner || g_runner->IsLaunched()) return 0;
    eng::UseSystemClock();
    g_launchSeed = eng::Application::SeedForLaunch();
    eng::Application::SetLaunchSeed(g_launchSeed);
    g_lastTime = 0;
    g_pending = 0;
    return std::strcmp(Run("launch"), "") != 0 && g_runner->IsLaunched() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE double dh_launch_seed() {
    return double(g_launchSeed);
}

// What the paced loop has done: game frames run, frames drawn, wall-clock seconds dropped.
EMSCRIPTEN_KEEPALIVE double dh_frame() {
    return g_runner ? double(g_runner->GetFrame()) : 0;
}

EMSCRIPTEN_KEEPALIVE double dh_draws() {
    return double(g_draws);
}

EMSCRIPTEN_KEEPALIVE double dh_dropped_seconds() {
    return g_dropped;
}

// A font face the page was waiting for has loaded: text sizes measured before it are measured
// again (labels, edit boxes' carets) before they are next used, and labels drawn before it are
// drawn again (their pictures and the GPU's copies go now).
EMSCRIPTEN_KEEPALIVE void dh_fonts_changed() {
    eng::NotifyFontsChanged();
    EnsureRenderer()->ForgetLabels();
}

// The frame as the page's renderer draws it now, read back into a PNG (the WebGL frame, for tests).
EMSCRIPTEN_KEEPALIVE int dh_capture_screen(const char* path) {
    if (!path || !g_runner || !g_runner->IsLaunched()) return 0;
    return EnsureRenderer()->Capture(path) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* dh_renderer_name() {
    return EnsureRenderer()->GetName();
}

// The WebGL renderer waits for the GPU after each frame, so `present` measures its work (benchmarks).
EMSCRIPTEN_KEEPALIVE void dh_set_finish_timing(int on) {
    if (auto* gl = dynamic_cast<eng::WebGlRenderer*>(EnsureRenderer())) gl->SetFinishTiming(on != 0);
}

EMSCRIPTEN_KEEPALIVE double dh_last_draw_ms() {
    return EnsureRenderer()->GetLastDrawMs();
}

EMSCRIPTEN_KEEPALIVE double dh_last_present_ms() {
    return EnsureRenderer()->GetLastPresentMs();
}

}  // extern "C"

int main() {
    g_webgl = dh_web_wants_webgl() != 0;
    eng::SetFontMetrics(std::make_unique<eng::WebFontMetrics>());
    WebHost::Install();
    eng::AudioEngine::Get().SetBackend(std::make_unique<eng::WebAudio>());
    // A phone shows its keyboard for a focused text field: the page focuses a hidden one while an
    // edit box is being edited.
    eng::EditBox::SetKeyboardHook([](eng::EditBox* box) { EM_ASM({ Module.dhKeyboard($0); }, box ? 1 : 0); });
    // Outputs (trace, dumps, screenshots) in memory under /run; the app's writable folder and the
    // save copies are /dh/data and /dh/external, kept in the browser's storage by the page.
    g_runner = std::make_unique<ScriptRunner>(RunnerOptions{"/dh", 1}, MakeHooks(),
                                              [] { return static_cast<eng::Application*>(new GameApp()); });
    g_runner->SetDumpStream(&g_dumps);
    std::string error;
    if (!g_runner->Open(error)) {
        eng::Log("web: %s", error.c_str());
        return 1;
    }
    EM_ASM({ Module.dhStarted(); });
    emscripten_set_main_loop(Tick, 0, 0);
    return 0;
}
