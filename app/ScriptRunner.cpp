/*
 * Runs a script against the game. RunStream reads the lines, RunLine parses each, and Execute
 * applies a setup command directly or launches the app if needed and then acts on it. Time moves
 * through Frame, called for wait, frames, wait-until, tap and drag; other commands act between
 * frames. Open must come first: it sets the trace, the writable path and the virtual clock. Close
 * undoes the process-wide settings of trace, clock and HTTP delivery, so two live runners would
 * disturb each other. The returned Status tells RunStream whether to go on, finish or fail.
 */
#include "app/ScriptRunner.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/DumpWriter.h"
#include "engine/base/Trace.h"
#include "engine/core/Director.h"
#include "engine/core/GameClock.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/ResourcePath.h"
#include "engine/gfx/Renderer.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/services/EditBox.h"
#include "engine/services/HttpClient.h"

// Draws only when asked: frames are stepped on it as on the null renderer, and a screenshot
// draws the current frame in pixels once.
class OnDemandRenderer : public eng::Renderer {
public:
    explicit OnDemandRenderer(std::unique_ptr<eng::Renderer> inner) : m_inner(std::move(inner)) {}
    void Render(const eng::DrawList& /*list*/) override {}
    // Captures what the inner renderer last drew, so DrawNow has to come first.
    bool Capture(const std::string& pngPath) override { return m_inner->Capture(pngPath); }
    const char* GetName() const override { return m_inner->GetName(); }
    // The inner renderer is the one that draws with textures, so it must hear when one goes away.
    void OnTextureDestroyed(eng::Texture& texture) override { m_inner->OnTextureDestroyed(texture); }
    void DrawNow(const eng::DrawList& list) { m_inner->Render(list); }

private:
    std::unique_ptr<eng::Renderer> m_inner;
};

namespace {

constexpr float kFrameSeconds = 1.0f / 60;
// 1/60 s rounded to whole nanoseconds.
constexpr std::chrono::nanoseconds kFramePeriod{16666667};
// Written by the main thread, read by the trace sink from any thread.
std::atomic<uint64_t> g_traceFrame{0};

// The name the trace gives a scene: its first layer's class, else its own.
std::string SceneName(eng::Scene* scene) {
    for (const eng::RefPtr<eng::Node>& child : scene->GetChildren()) {
        if (dynamic_cast<eng::Layer*>(child.Get())) return child->GetTypeName();
    }
    return scene->GetTypeName();
}

// Accepts the full type name or the part after its last "::", so "a::TitleLayer" matches
// "TitleLayer" but not "Layer".
bool TypeMatches(const std::string& type, const std::string& wanted) {
    if (type == wanted) return true;
    const size_t colon = type.rfind("::");
    return colon != std::string::npos && type.compare(colon + 2, std::string::npos, wanted) == 0;
}

// Depth first, starting with the node itself, and stopping at the first match.
bool HasNodeOfType(const eng::Node* node, const std::string& type) {
    if (TypeMatches(node->GetTypeName(), type)) return true;
    for (const eng::RefPtr<eng::Node>& child : node->GetChildren()) {
        if (HasNodeOfType(child.Get(), type)) return true;
    }
    return false;
}

}  // namespace

// Stores its arguments and touches nothing outside the object; files, clock and trace wait for
// Open, which can report an error. Dumps named "-" go to standard output by default.
ScriptRunner::ScriptRunner(RunnerOptions options, RunnerHooks hooks,
                           std::function<eng::Application*()> makeApp)
    : m_options(std::move(options)),
      m_hooks(std::move(hooks)),
      m_makeApp(std::move(makeApp)),
      m_dumpOut(&std::cout) {}

ScriptRunner::~ScriptRunner() {
    // Does nothing after an earlier Close. Otherwise it tidies up without an "end" event, as there
    // is no reason to give.
    Close(nullptr);
}

// On failure the caller gets false and a message; whatever was opened by then is released by
// Close, at the latest from the destructor.
bool ScriptRunner::Open(std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path out = m_options.outDir.empty() ? fs::path("out") : fs::path(m_options.outDir);
    fs::create_directories(out / "data", ec);
    if (ec) {
        error = "cannot create " + (out / "data").string() + ": " + ec.message();
        return false;
    }
    // Stored back so that an empty setting becomes "out" for Dump and Screenshot too, which build
    // their paths from it.
    m_options.outDir = out.string();
    std::string tracePath = (out / "trace.jsonl").string();
    m_trace = std::fopen(tracePath.c_str(), "w");
    if (!m_trace) {
        error = "cannot write " + tracePath;
        return false;
    }
    eng::SetWritablePath(fs::absolute(out / "data", ec).string());
    if (!m_options.recordPath.empty() && !m_recorder.Open(m_options.recordPath, error)) return false;
    eng::UseVirtualClock(m_clockStart);
    SetRealtime(m_options.realtime);
    // The sink holds its own copy of the pointer, so Close has to remove the sink before it closes
    // the file.
    std::FILE* trace = m_trace;
    g_traceFrame = 0;
    eng::SetTraceSink([trace](const std::string& body) {
        // Called under the trace lock: lines never interleave.
        uint64_t frame = g_traceFrame.load();
        // Time is derived from the frame number, not from a clock: frame 90 is written as t 1.5.
        std::fprintf(trace, "{\"t\":%.6g,\"frame\":%llu,%s}\n", double(frame) * kFrameSeconds,
                     static_cast<unsigned long long>(frame), body.c_str());
        // Flushed line by line so that the trace up to the last event survives if the process
        // dies.
        std::fflush(trace);
    });
    return true;
}

// Runs once; later calls return at once. The order matters: the "end" event needs the sink, the
// scenes go before the app, and the trace file closes last, because teardown may still trace.
void ScriptRunner::Close(const char* reason) {
    if (m_closed) return;
    m_closed = true;
    if (reason && m_trace) eng::TraceEvent("end").Add("reason", reason);
    m_recorder.Close();
    eng::Director::Get().Reset();
    m_app.reset();
    eng::Director::Get().Reset();  // what the app's destructor released
    // Not owned: the director was given this renderer, so here the pointer is just forgotten.
    m_screenshotRenderer = nullptr;
    // The process's defaults again, for whatever runs after the runner in this process.
    eng::HttpClient::Get().SetDelivery(eng::HttpClient::Delivery::Immediate);
    eng::UseSystemClock();
    eng::SetTraceSink(nullptr);
    if (m_trace) std::fclose(m_trace);
    m_trace = nullptr;
}

// Keeps the message and exit code for RunStream, which prints the one and returns the other.
ScriptRunner::Status ScriptRunner::Fail(const ScriptCommand& cmd, const std::string& why, int exitCode) {
    m_error = "line " + std::to_string(cmd.line) + ": " + why;
    m_errorExit = exitCode;
    return Status::Error;
}

ScriptRunner::Status ScriptRunner::Unwired(const ScriptCommand& cmd) {
    return Fail(
        cmd, "'" + cmd.name + "' is not available in this build (its subsystem is not wired to the runner)");
}

void ScriptRunner::Launch() {
    // Each command that needs the app comes through here, so a script may leave out `launch`, and
    // a second `launch` changes nothing.
    if (m_app) return;
    eng::Director& d = eng::Director::Get();
    // Set before the app is made, so that it finds the scaled window from the start.
    d.SetWindowSizeInPixels(int(eng::kDesignWidth) * m_options.scale,
                            int(eng::kDesignHeight) * m_options.scale);
    m_app.reset(m_makeApp());
    // Written before the app starts, so the recording holds the settings the launch begins with
    // and its launch comes ahead of whatever is recorded later.
    if (m_recorder.IsOpen()) {
        RecordedSetup setup;
        if (m_hooks.readHostSetup) m_hooks.readHostSetup(setup);
        setup.seed = eng::Application::SeedForLaunch();
        setup.clock = m_clockStart;
        m_recorder.Launch(setup);
        // A `realtime` set before the launch was not recorded at that moment, so it is added here.
        if (m_realtime) m_recorder.Command("realtime on");
    }
    m_app->ApplicationDidFinishLaunching();
}

void ScriptRunner::Record(const std::string& line) {
    // Nothing is recorded before the launch: host settings, seed and clock made by then are
    // gathered in Launch through RecordedSetup.
    if (m_app) m_recorder.Command(line);
}

void ScriptRunner::SetRealtime(bool on) {
    m_realtime = on;
    // The zero time means that no schedule exists yet. Without this, turning realtime on again
    // would measure against a time left from the earlier stretch.
    m_nextFrameAt = std::chrono::steady_clock::time_point{};
    eng::HttpClient::Get().SetDelivery(on ? eng::HttpClient::Delivery::Immediate
                                          : eng::HttpClient::Delivery::NextFrame);
}

void ScriptRunner::Pace() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    // The first frame of a stretch fixes the schedule and does not wait.
    if (m_nextFrameAt == Clock::time_point{}) {
        m_nextFrameAt = now;
        return;
    }
    // Counted from the planned time, not from now, so small delays do not add up: after a frame
    // that ran 5 ms late, the next wait is shorter by about 5 ms.
    m_nextFrameAt += kFramePeriod;
    if (m_nextFrameAt > now) {
        std::this_thread::sleep_until(m_nextFrameAt);
    } else if (now - m_nextFrameAt > std::chrono::milliseconds(250)) {
        m_nextFrameAt = now;  // far behind (a stall): do not rush to catch up
    }
}

// Without realtime, HTTP completions are delivered at this one point in the frame, which ties them
// to frames and not to network timing. The clock and the frame number move before the main loop so
// that game code and its trace events see the new frame.
void ScriptRunner::Frame() {
    if (m_realtime)
        Pace();
    else
        eng::HttpClient::Get().DeliverSent(kDeliveryBound);
    eng::AdvanceVirtualClockFrame();
    // Events traced before the first frame carry number 0; the first frame is 1.
    g_traceFrame = ++m_frame;
    eng::Director::Get().MainLoop(kFrameSeconds);
    // Recorded after the loop, so the frame follows the input that was given ahead of it.
    m_recorder.Frame();
}

bool ScriptRunner::ConditionHolds(const ScriptCommand& cmd) const {
    eng::Scene* scene = eng::Director::Get().GetRunningScene();
    // With no running scene, the scene and node conditions are simply not met.
    if (cmd.text == "scene") return scene && TypeMatches(SceneName(scene), cmd.subject);
    if (cmd.text == "node") return scene && HasNodeOfType(scene, cmd.subject);
    // idle: no HTTP request between its send and its delivery, no completion or socket event
    // queued for the main thread, and the game server client between requests.
    return eng::HttpClient::Get().InFlight() == 0 && eng::MainThreadQueue::Get().Pending() == 0 &&
           (!m_hooks.isNetworkIdle || m_hooks.isNetworkIdle());
}

ScriptRunner::Status ScriptRunner::WaitUntil(const ScriptCommand& cmd) {
    eng::Director& d = eng::Director::Get();
    long long frames = 0;
    // Tested before stepping, so a condition that already holds costs no frames. The limit is the
    // parsed seconds in frames: 2 s allows 120.
    bool met = ConditionHolds(cmd);
    while (!met && frames < cmd.integer && !d.IsEnded()) {
        Frame();
        ++frames;
        met = ConditionHolds(cmd);
    }
    std::string condition = cmd.text;
    if (!cmd.subject.empty()) condition += " " + cmd.subject;
    // A timeout is not an error: the trace tells how the wait ended and the script goes on. A
    // condition met on the same frame the app ends counts as "condition".
    eng::TraceEvent("wait-until")
        .Add("condition", condition)
        .Add("ended", met           ? "condition"
                      : d.IsEnded() ? "app"
                                    : "timeout")
        .Add("frames", frames);
    return AfterFrames();
}

ScriptRunner::Status ScriptRunner::AfterFrames() {
    // The app may have ended itself during a command; the script then finishes without running its
    // remaining lines.
    return eng::Director::Get().IsEnded() ? Status::Finished : Status::Continue;
}

// Hands over one touch and steps no frame; the caller decides when time moves.
void ScriptRunner::Touch(ScriptCommand::Kind kind, float x, float y, int id) {
    eng::Director& d = eng::Director::Get();
    std::vector<eng::TouchInput> touches{{id, eng::Point(x, y)}};
    const char* word = "cancel";
    switch (kind) {
        case ScriptCommand::Kind::Down:
            word = "down";
            d.HandleTouchesBegin(touches);
            break;
        case ScriptCommand::Kind::Move:
            word = "move";
            d.HandleTouchesMove(touches);
            break;
        case ScriptCommand::Kind::Up:
            word = "up";
            d.HandleTouchesEnd(touches);
            break;
        default:
            d.HandleTouchesCancel(touches);
            break;
    }
    m_recorder.Touch(word, x, y, id);
}

ScriptRunner::Status ScriptRunner::RunLine(const std::string& text, int line) {
    ScriptCommand cmd;
    // The parser has already put the line number in the message, so Fail, which would add it
    // again, is not used.
    if (!ParseScriptLine(text, line, cmd, m_error)) {
        m_errorExit = kExitScript;
        return Status::Error;
    }
    return Execute(cmd);
}

namespace {

// Commands that set up the run or the host and need no running application.
bool IsSetupCommand(ScriptCommand::Kind kind) {
    using Kind = ScriptCommand::Kind;
    // `quit` and blank lines belong here so that a script which ends early, or opens with
    // comments, does not launch the app.
    switch (kind) {
        case Kind::None:
        case Kind::Seed:
        case Kind::Clock:
        case Kind::Realtime:
        case Kind::Online:
        case Kind::Lang:
        case Kind::Server:
        case Kind::Web:
        case Kind::Quit:
            return true;
        default:
            return false;
    }
}

}  // namespace

ScriptRunner::Status ScriptRunner::Execute(const ScriptCommand& cmd) {
    using Kind = ScriptCommand::Kind;
    if (IsSetupCommand(cmd.kind)) return ExecuteSetup(cmd);
    // Everything below needs the application.
    Launch();
    switch (cmd.kind) {
        case Kind::Launch:
            // Launch above has done the work; what is left is to notice an app that ended while
            // starting.
            return AfterFrames();
        case Kind::Wait:
        case Kind::Frames:
            // One loop serves both commands because the parser turned seconds into frames: "wait
            // 2" and "frames 120" are the same. A count of 0 steps nothing.
            for (long long i = 0; i < cmd.integer && !eng::Director::Get().IsEnded(); ++i) Frame();
            return AfterFrames();
        case Kind::WaitUntil:
            return WaitUntil(cmd);
        case Kind::Down:
        case Kind::Move:
        case Kind::Up:
        case Kind::Cancel:
        case Kind::Tap:
        case Kind::Drag:
            return ExecuteTouch(cmd);
        case Kind::Key:
        case Kind::Background:
        case Kind::Foreground:
            return ExecuteDevice(cmd);
        case Kind::Type:
        case Kind::Enter:
        case Kind::Backspace:
        case Kind::ShareResult:
            return ExecuteHostInput(cmd);
        case Kind::Scene:
            return ReplaceScene(cmd);
        case Kind::Dump:
            return Dump(cmd);
        case Kind::Screenshot:
            return Screenshot(cmd);
        default:
            return Fail(cmd, "command not handled");
    }
}

ScriptRunner::Status ScriptRunner::ExecuteSetup(const ScriptCommand& cmd) {
    using Kind = ScriptCommand::Kind;
    switch (cmd.kind) {
        case Kind::Seed:
            // The seed is taken when the app launches, so a later change would have no effect on
            // this run.
            if (m_app) return Fail(cmd, "'seed' must come before the launch");
            eng::Application::SetLaunchSeed(long(cmd.integer));
            return Status::Continue;
        case Kind::Clock:
            if (m_app) return Fail(cmd, "'clock' must come before the launch");
            // Kept as well as applied, because Launch writes it into the recording.
            m_clockStart = cmd.integer;
            eng::UseVirtualClock(m_clockStart);
            return Status::Continue;
        case Kind::Realtime:
            SetRealtime(cmd.flag);
            Record(std::string("realtime ") + (cmd.flag ? "on" : "off"));
            return Status::Continue;
        case Kind::Online:
        case Kind::Lang:
        case Kind::Server:
        case Kind::Web:
            return ExecuteHostSetting(cmd);
        case Kind::Quit:
            return Status::Finished;
        default:  // a blank line or a comment
            return Status::Continue;
    }
}

ScriptRunner::Status ScriptRunner::ExecuteHostSetting(const ScriptCommand& cmd) {
    using Kind = ScriptCommand::Kind;
    switch (cmd.kind) {
        case Kind::Online:
            // An unwired hook stops the run before anything is recorded, so a recording holds just
            // the settings that were passed on.
            if (!m_hooks.setOnline) return Unwired(cmd);
            m_hooks.setOnline(cmd.flag);
            Record(std::string("online ") + (cmd.flag ? "on" : "off"));
            return Status::Continue;
        case Kind::Lang:
            if (!m_hooks.setLanguage) return Unwired(cmd);
            m_hooks.setLanguage(cmd.text);
            Record("lang " + cmd.text);
            return Status::Continue;
        case Kind::Server:
            if (!m_hooks.setServer) return Unwired(cmd);
            // The parser has bounded the port to 1..65535, so the narrowing keeps its value.
            m_hooks.setServer(cmd.text, int(cmd.integer));
            Record("server " + cmd.text + " " + std::to_string(cmd.integer));
            return Status::Continue;
        default:  // web
            if (!m_hooks.setWebBase) return Unwired(cmd);
            m_hooks.setWebBase(cmd.text);
            Record("web " + cmd.text);
            return Status::Continue;
    }
}

// down, move, up, cancel, and the tap and drag made of them.
ScriptRunner::Status ScriptRunner::ExecuteTouch(const ScriptCommand& cmd) {
    using Kind = ScriptCommand::Kind;
    if (cmd.kind == Kind::Tap) {
        Touch(Kind::Down, cmd.x, cmd.y, 0);
        // The frame between down and up lets the game see the press on its own. None follows the
        // up, so a script has to step further frames to see what the tap led to.
        Frame();
        Touch(Kind::Up, cmd.x, cmd.y, 0);
    } else if (cmd.kind == Kind::Drag) {
        // A drag of 0 s still makes one move, which also keeps the division below from having a
        // zero divisor.
        const long long steps = cmd.integer > 0 ? cmd.integer : 1;
        Touch(Kind::Down, cmd.x, cmd.y, 0);
        Frame();
        for (long long i = 1; i <= steps && !eng::Director::Get().IsEnded(); ++i) {
            // The fraction reaches exactly 1 on the last step. For "drag 0 0 60 0 0.1" there are 6
            // steps, with x at 10, 20 and so on to 60, and 7 frames counting the one after the
            // down.
            float k = float(i) / float(steps);
            Touch(Kind::Move, cmd.x + (cmd.x2 - cmd.x) * k, cmd.y + (cmd.y2 - cmd.y) * k, 0);
            Frame();
        }
        Touch(Kind::Up, cmd.x2, cmd.y2, 0);
    } else {
        Touch(cmd.kind, cmd.x, cmd.y, int(cmd.integer));
    }
    return AfterFrames();
}

// The device's keys and the app's lifecycle.
ScriptRunner::Status ScriptRunner::ExecuteDevice(const ScriptCommand& cmd) {
    using Kind = ScriptCommand::Kind;
    eng::Director& d = eng::Director::Get();
    if (cmd.kind == Kind::Key) {
        if (cmd.text == "back") {
            // As on the device: the back key first closes the keyboard of an edit box.
            if (eng::EditBox* box = eng::EditBox::GetActive())
                box->CloseKeyboard();
            else
                d.HandleKeyBack();
        } else {
            d.HandleKeyMenu();
        }
        // Recorded as the key, not as what it did; the replay makes the same choice between edit
        // box and director from its own state.
        Record("key " + cmd.text);
    } else if (cmd.kind == Kind::Background) {
        // The pointer is set by now, since Execute launches the app before it comes here.
        m_app->ApplicationDidEnterBackground();
        Record("background");
    } else {
        m_app->ApplicationWillEnterForeground();
        Record("foreground");
    }
    return AfterFrames();
}

// Text for the edit box and the share screen's answer, through the host's hooks.
ScriptRunner::Status ScriptRunner::ExecuteHostInput(const ScriptCommand& cmd) {
    using Kind = ScriptCommand::Kind;
    switch (cmd.kind) {
        case Kind::Type:
            if (!m_hooks.typeText) return Unwired(cmd);
            m_hooks.typeText(cmd.text);
            m_recorder.Text(cmd.text);
            break;
        case Kind::Enter:
            if (!m_hooks.enterText) return Unwired(cmd);
            m_hooks.enterText();
            Record("enter");
            break;
        case Kind::Backspace:
            if (!m_hooks.deleteBackward) return Unwired(cmd);
            m_hooks.deleteBackward();
            Record("backspace");
            break;
        default:  // share-result
            if (!m_hooks.shareResult) return Unwired(cmd);
            m_hooks.shareResult(int(cmd.integer));
            Record("share-result " + std::to_string(cmd.integer));
            break;
    }
    return AfterFrames();
}

ScriptRunner::Status ScriptRunner::ReplaceScene(const ScriptCommand& cmd) {
    // The parser lets through just "play" and "title", so whatever is not "play" means the title
    // scene.
    auto& hook = cmd.text == "play" ? m_hooks.scenePlay : m_hooks.sceneTitle;
    if (!hook)
        return Fail(cmd, "'scene " + cmd.text + "' is not available in this build (no " + cmd.text +
                             " scene is linked in)");
    hook();
    Record("scene " + cmd.text);
    return AfterFrames();
}

ScriptRunner::Status ScriptRunner::Dump(const ScriptCommand& cmd) {
    eng::Scene* scene = eng::Director::Get().GetRunningScene();
    bool toStdout = cmd.text == "-";
    eng::DumpWriter w(!toStdout);
    if (scene) {
        scene->WriteDump(w);
    } else {
        // With no running scene the dump is a null value, not an error, so the output still
        // exists.
        w.Null();
    }
    if (toStdout) {
        *m_dumpOut << w.Str() << '\n';
        // Flushed so that a program reading the output gets the whole dump while the script is
        // still running.
        m_dumpOut->flush();
        return AfterFrames();
    }
    std::string path = m_options.outDir + "/" + cmd.text + ".json";
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << w.Str() << '\n';
    // Closed before the test because a buffered write may fail only at this point; the test then
    // covers opening, writing and closing together.
    f.close();
    if (!f) return Fail(cmd, "cannot write " + path, kExitIo);
    return AfterFrames();
}

ScriptRunner::Status ScriptRunner::Screenshot(const ScriptCommand& cmd) {
    eng::Director& d = eng::Director::Get();
    std::string path = m_options.outDir + "/" + cmd.text + ".png";
    // True on the first screenshot, when the pointer is null, and again if another renderer has
    // been put in place since. Once the on-demand renderer is installed, later screenshots skip
    // this block.
    if (&d.GetRenderer() != m_screenshotRenderer) {
        // A renderer that draws every frame itself (set by whoever embeds the runner).
        if (d.GetRenderer().Capture(path)) return AfterFrames();
        if (!m_hooks.makeCaptureRenderer) {
            return Fail(
                cmd,
                "'screenshot' needs a renderer that draws pixels; this build only has the null renderer");
        }
        // Frames stay as cheap as on the null renderer: only screenshots draw pixels.
        auto renderer = std::make_unique<OnDemandRenderer>(m_hooks.makeCaptureRenderer(m_options.scale));
        // Taken before the move: the director becomes the owner, and this plain pointer is what
        // later screenshots draw through.
        m_screenshotRenderer = renderer.get();
        d.SetRenderer(std::move(renderer));
    }
    // The current state, drawn once, without stepping a frame.
    m_screenshotRenderer->DrawNow(d.BuildDrawList());
    if (!m_screenshotRenderer->Capture(path)) return Fail(cmd, "cannot write " + path, kExitIo);
    return AfterFrames();
}

// Serves one stream: each way out calls Close, after which the runner is finished. Reaching the
// end of the input is as good as `quit`, apart from the reason in the trace.
int ScriptRunner::RunStream(std::istream& in) {
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        // Blank and comment lines count too, so the numbers in messages match the script file,
        // starting at 1.
        ++line;
        Status s = RunLine(text, line);
        if (s == Status::Error) {
            std::cerr << "doubleheader: " << m_error << std::endl;
            Close("error");
            return m_errorExit;
        }
        if (s == Status::Finished) {
            // The director is asked before Close resets it: "app" means the game ended itself,
            // "quit" that the script did.
            Close(eng::Director::Get().IsEnded() ? "app" : "quit");
            return kExitOk;
        }
    }
    Close("eof");
    return kExitOk;
}
