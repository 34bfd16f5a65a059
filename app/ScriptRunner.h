// ScriptRunner: the headless scenario runner. Runs the application on the null renderer with
// fixed frames of 1/60 s (a frame is drawn in pixels only for a screenshot), executes script
// commands one by one, and writes the outputs into the out folder: trace.jsonl (every trace
// event with "t" and "frame"), NAME.json dumps, NAME.png screenshots and data/ (the app's
// writable folder).
// Determinism: HTTP completions are held and delivered on the frame after their request (the
// runner waits for them, bounded), and the game's clock is virtual (a fixed start, 1/60 s a
// frame), so one seed and one script give the same run on any machine. `--realtime` (or
// `realtime on`) paces frames to the wall clock and lets completions arrive as on a device.
// Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>

#include "app/RunnerHooks.h"
#include "app/ScriptParser.h"
#include "app/SessionRecorder.h"
#include "engine/core/Application.h"

struct RunnerOptions {
    RunnerOptions() = default;
    RunnerOptions(std::string out, int pixelsPerPoint) : outDir(std::move(out)), scale(pixelsPerPoint) {}

    std::string outDir;
    int scale = 1;           // window pixels per design point (screenshots)
    bool realtime = false;   // --realtime: frames paced to the wall clock
    std::string recordPath;  // --record FILE: the session as a script
};

// The virtual clock's start when the script sets none (`clock EPOCH`): 2026-01-01 00:00:00 UTC.
constexpr int64_t kDefaultClockStart = 1767225600;
// How long a fixed-delivery frame waits for the HTTP transfers sent before it.
constexpr std::chrono::milliseconds kDeliveryBound{10000};

class OnDemandRenderer;

class ScriptRunner {
public:
    enum class Status { Continue, Finished, Error };
    // Exit codes of the program.
    static constexpr int kExitOk = 0;
    static constexpr int kExitIo = 1;      // an output could not be written
    static constexpr int kExitScript = 2;  // a bad script line (or an unwired command)

    ScriptRunner(RunnerOptions options, RunnerHooks hooks, std::function<eng::Application*()> makeApp);
    ~ScriptRunner();
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    // Creates the out folder, data/ and trace.jsonl, and installs the trace sink.
    bool Open(std::string& error);
    // Parses and runs one line.
    Status RunLine(const std::string& text, int line);
    Status Execute(const ScriptCommand& cmd);
    // Runs lines as they arrive until the end, `quit`, the app ending or an error; returns the exit
    // code and prints an error to standard error.
    int RunStream(std::istream& in);
    // Ends the run: the trace gets {"event":"end","reason":...}, the app and director are reset.
    void Close(const char* reason);

    const std::string& GetError() const { return m_error; }
    int GetErrorExitCode() const { return m_errorExit; }
    uint64_t GetFrame() const { return m_frame; }
    bool IsLaunched() const { return m_app != nullptr; }
    // Where `dump -` writes (standard output unless changed).
    void SetDumpStream(std::ostream* out) { m_dumpOut = out; }

private:
    // The steps of Execute, by what a command reaches.
    Status ExecuteSetup(const ScriptCommand& cmd);        // run and host setup, before or after the launch
    Status ExecuteHostSetting(const ScriptCommand& cmd);  // online, lang, server, web
    Status ExecuteTouch(const ScriptCommand& cmd);        // touches, tap, drag
    Status ExecuteDevice(const ScriptCommand& cmd);       // keys, background, foreground
    Status ExecuteHostInput(const ScriptCommand& cmd);    // type, enter, backspace, share-result
    Status ReplaceScene(const ScriptCommand& cmd);        // scene play|title
    Status Fail(const ScriptCommand& cmd, const std::string& why, int exitCode = kExitScript);
    Status Unwired(const ScriptCommand& cmd);
    void Launch();
    void Frame();
    void Pace();
    void SetRealtime(bool on);
    bool ConditionHolds(const ScriptCommand& cmd) const;
    Status WaitUntil(const ScriptCommand& cmd);
    // Records a command that changes the host or the game (after the launch; before it, the
    // setup written at the launch carries it).
    void Record(const std::string& line);
    Status AfterFrames();
    void Touch(ScriptCommand::Kind kind, float x, float y, int id);
    Status Dump(const ScriptCommand& cmd);
    Status Screenshot(const ScriptCommand& cmd);

    RunnerOptions m_options;
    RunnerHooks m_hooks;
    std::function<eng::Application*()> m_makeApp;
    std::unique_ptr<eng::Application> m_app;
    std::FILE* m_trace = nullptr;
    uint64_t m_frame = 0;
    std::string m_error;
    int m_errorExit = kExitOk;
    std::ostream* m_dumpOut;
    bool m_closed = false;
    bool m_realtime = false;
    std::chrono::steady_clock::time_point m_nextFrameAt{};
    int64_t m_clockStart = kDefaultClockStart;
    SessionRecorder m_recorder;
    OnDemandRenderer* m_screenshotRenderer = nullptr;  // owned by the director
};
