// ScriptRunner: the headless scenario runner. Runs the application on the null renderer (or a
// capturing one for screenshots) with fixed frames of 1/60 s, executes script commands one by
// one, and writes the outputs into the out folder: trace.jsonl (every trace event with "t" and
// "frame"), NAME.json dumps, NAME.png screenshots and data/ (the app's writable folder).
// Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "app/RunnerHooks.h"
#include "app/ScriptParser.h"
#include "engine/core/Application.h"

struct RunnerOptions {
    std::string outDir;
    int scale = 1;  // window pixels per design point (screenshots)
};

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
    Status Fail(const ScriptCommand& cmd, const std::string& why, int exitCode = kExitScript);
    Status Unwired(const ScriptCommand& cmd);
    void Launch();
    void Frame();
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
};
