#include "app/ScriptRunner.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/DumpWriter.h"
#include "engine/base/Trace.h"
#include "engine/core/Director.h"
#include "engine/core/ResourcePath.h"
#include "engine/scene/Scene.h"

namespace {

constexpr float kFrameSeconds = 1.0f / 60;
// Written by the main thread, read by the trace sink from any thread.
std::atomic<uint64_t> g_traceFrame{0};

}  // namespace

ScriptRunner::ScriptRunner(RunnerOptions options, RunnerHooks hooks,
                           std::function<eng::Application*()> makeApp)
    : m_options(std::move(options)),
      m_hooks(std::move(hooks)),
      m_makeApp(std::move(makeApp)),
      m_dumpOut(&std::cout) {}

ScriptRunner::~ScriptRunner() {
    Close(nullptr);
}

bool ScriptRunner::Open(std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path out = m_options.outDir.empty() ? fs::path("out") : fs::path(m_options.outDir);
    fs::create_directories(out / "data", ec);
    if (ec) {
        error = "cannot create " + (out / "data").string() + ": " + ec.message();
        return false;
    }
    m_options.outDir = out.string();
    std::string tracePath = (out / "trace.jsonl").string();
    m_trace = std::fopen(tracePath.c_str(), "w");
    if (!m_trace) {
        error = "cannot write " + tracePath;
        return false;
    }
    eng::SetWritablePath(fs::absolute(out / "data", ec).string());
    std::FILE* trace = m_trace;
    g_traceFrame = 0;
    eng::SetTraceSink([trace](const std::string& body) {
        // Called under the trace lock: lines never interleave.
        uint64_t frame = g_traceFrame.load();
        std::fprintf(trace, "{\"t\":%.6g,\"frame\":%llu,%s}\n", double(frame) * kFrameSeconds,
                     static_cast<unsigned long long>(frame), body.c_str());
        std::fflush(trace);
    });
    return true;
}

void ScriptRunner::Close(const char* reason) {
    if (m_closed) return;
    m_closed = true;
    if (reason && m_trace) eng::TraceEvent("end").Add("reason", reason);
    eng::Director::Get().Reset();
    m_app.reset();
    eng::Director::Get().Reset();  // what the app's destructor released
    eng::SetTraceSink(nullptr);
    if (m_trace) std::fclose(m_trace);
    m_trace = nullptr;
}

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
    if (m_app) return;
    eng::Director& d = eng::Director::Get();
    d.SetWindowSizeInPixels(int(eng::kDesignWidth) * m_options.scale,
                            int(eng::kDesignHeight) * m_options.scale);
    m_app.reset(m_makeApp());
    m_app->ApplicationDidFinishLaunching();
}

void ScriptRunner::Frame() {
    g_traceFrame = ++m_frame;
    eng::Director::Get().MainLoop(kFrameSeconds);
}

ScriptRunner::Status ScriptRunner::AfterFrames() {
    return eng::Director::Get().IsEnded() ? Status::Finished : Status::Continue;
}

void ScriptRunner::Touch(ScriptCommand::Kind kind, float x, float y, int id) {
    eng::Director& d = eng::Director::Get();
    std::vector<eng::TouchInput> touches{{id, eng::Point(x, y)}};
    switch (kind) {
        case ScriptCommand::Kind::Down:
            d.HandleTouchesBegin(touches);
            break;
        case ScriptCommand::Kind::Move:
            d.HandleTouchesMove(touches);
            break;
        case ScriptCommand::Kind::Up:
            d.HandleTouchesEnd(touches);
            break;
        default:
            d.HandleTouchesCancel(touches);
            break;
    }
}

ScriptRunner::Status ScriptRunner::RunLine(const std::string& text, int line) {
    ScriptCommand cmd;
    if (!ParseScriptLine(text, line, cmd, m_error)) {
        m_errorExit = kExitScript;
        return Status::Error;
    }
    return Execute(cmd);
}

ScriptRunner::Status ScriptRunner::Execute(const ScriptCommand& cmd) {
    using Kind = ScriptCommand::Kind;
    eng::Director& d = eng::Director::Get();
    switch (cmd.kind) {
        case Kind::None:
            return Status::Continue;
        case Kind::Seed:
            if (m_app) return Fail(cmd, "'seed' must come before the launch");
            eng::Application::SetLaunchSeed(long(cmd.integer));
            return Status::Continue;
        case Kind::Online:
            if (!m_hooks.setOnline) return Unwired(cmd);
            m_hooks.setOnline(cmd.flag);
            return Status::Continue;
        case Kind::Lang:
            if (!m_hooks.setLanguage) return Unwired(cmd);
            m_hooks.setLanguage(cmd.text);
            return Status::Continue;
        case Kind::Server:
            if (!m_hooks.setServer) return Unwired(cmd);
            m_hooks.setServer(cmd.text, int(cmd.integer));
            return Status::Continue;
        case Kind::Web:
            if (!m_hooks.setWebBase) return Unwired(cmd);
            m_hooks.setWebBase(cmd.text);
            return Status::Continue;
        case Kind::Quit:
            return Status::Finished;
        default:
            break;
    }

    // Everything below needs the application.
    Launch();
    switch (cmd.kind) {
        case Kind::Launch:
            return AfterFrames();
        case Kind::Wait:
        case Kind::Frames:
            for (long long i = 0; i < cmd.integer && !d.IsEnded(); ++i) Frame();
            return AfterFrames();
        case Kind::Down:
        case Kind::Move:
        case Kind::Up:
        case Kind::Cancel:
            Touch(cmd.kind, cmd.x, cmd.y, int(cmd.integer));
            return AfterFrames();
        case Kind::Tap:
            Touch(Kind::Down, cmd.x, cmd.y, 0);
            Frame();
            Touch(Kind::Up, cmd.x, cmd.y, 0);
            return AfterFrames();
        case Kind::Drag: {
            long long steps = cmd.integer > 0 ? cmd.integer : 1;
            Touch(Kind::Down, cmd.x, cmd.y, 0);
            Frame();
            for (long long i = 1; i <= steps && !d.IsEnded(); ++i) {
                float k = float(i) / float(steps);
                Touch(Kind::Move, cmd.x + (cmd.x2 - cmd.x) * k, cmd.y + (cmd.y2 - cmd.y) * k, 0);
                Frame();
            }
            Touch(Kind::Up, cmd.x2, cmd.y2, 0);
            return AfterFrames();
        }
        case Kind::Key:
            if (cmd.text == "back") {
                d.HandleKeyBack();
            } else {
                d.HandleKeyMenu();
            }
            return AfterFrames();
        case Kind::Background:
            m_app->ApplicationDidEnterBackground();
            return AfterFrames();
        case Kind::Foreground:
            m_app->ApplicationWillEnterForeground();
            return AfterFrames();
        case Kind::Type:
            if (!m_hooks.typeText) return Unwired(cmd);
            m_hooks.typeText(cmd.text);
            return AfterFrames();
        case Kind::Enter:
            if (!m_hooks.enterText) return Unwired(cmd);
            m_hooks.enterText();
            return AfterFrames();
        case Kind::ShareResult:
            if (!m_hooks.shareResult) return Unwired(cmd);
            m_hooks.shareResult(int(cmd.integer));
            return AfterFrames();
        case Kind::Scene: {
            auto& hook = cmd.text == "play" ? m_hooks.scenePlay : m_hooks.sceneTitle;
            if (!hook)
                return Fail(cmd, "'scene " + cmd.text + "' is not available in this build (no " + cmd.text +
                                     " scene is linked in)");
            hook();
            return AfterFrames();
        }
        case Kind::Dump:
            return Dump(cmd);
        case Kind::Screenshot:
            return Screenshot(cmd);
        default:
            return Fail(cmd, "command not handled");
    }
}

ScriptRunner::Status ScriptRunner::Dump(const ScriptCommand& cmd) {
    eng::Scene* scene = eng::Director::Get().GetRunningScene();
    bool toStdout = cmd.text == "-";
    eng::DumpWriter w(!toStdout);
    if (scene) {
        scene->WriteDump(w);
    } else {
        w.Null();
    }
    if (toStdout) {
        *m_dumpOut << w.Str() << '\n';
        m_dumpOut->flush();
        return AfterFrames();
    }
    std::string path = m_options.outDir + "/" + cmd.text + ".json";
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << w.Str() << '\n';
    f.close();
    if (!f) return Fail(cmd, "cannot write " + path, kExitIo);
    return AfterFrames();
}

ScriptRunner::Status ScriptRunner::Screenshot(const ScriptCommand& cmd) {
    eng::Director& d = eng::Director::Get();
    std::string path = m_options.outDir + "/" + cmd.text + ".png";
    if (d.GetRenderer().Capture(path)) return AfterFrames();
    if (!m_hooks.makeCaptureRenderer) {
        return Fail(cmd,
                    "'screenshot' needs a renderer that draws pixels; this build only has the null renderer");
    }
    // Switch to the drawing renderer and draw the current state once, without stepping a frame.
    d.SetRenderer(m_hooks.makeCaptureRenderer(m_options.scale));
    d.GetRenderer().Render(d.BuildDrawList());
    if (!d.GetRenderer().Capture(path)) return Fail(cmd, "cannot write " + path, kExitIo);
    return AfterFrames();
}

int ScriptRunner::RunStream(std::istream& in) {
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        ++line;
        Status s = RunLine(text, line);
        if (s == Status::Error) {
            std::cerr << "doubleheader: " << m_error << std::endl;
            Close("error");
            return m_errorExit;
        }
        if (s == Status::Finished) {
            Close(eng::Director::Get().IsEnded() ? "app" : "quit");
            return kExitOk;
        }
    }
    Close("eof");
    return kExitOk;
}
