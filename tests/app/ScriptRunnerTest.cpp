/*
 * Tests ScriptRunner in two ways: inside this process, on small apps whose effects can be read
 * directly, and as the built program, judged by its exit code and the files and output it leaves.
 * In the first kind, Start opens a runner on a temporary out folder and Run feeds it script lines
 * until one does not return Continue; the test then reads the frame counter, the trace, the dumps
 * or what ProbeLayer recorded. Time is virtual, 60 frames to a second, so the expected frame
 * counts and clock values are exact. The launch seed, the clock and the director belong to the
 * whole process, so a run has to be ended before the next test begins.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/ScriptRunner.h"
#include "engine/Engine.h"
#include "engine/core/GameClock.h"
#include "engine/services/HttpClient.h"
#include "tests/app/PlaceholderApp.h"
#include "tests/services/LocalHttpServer.h"
#include "tests/support/TestPaths.h"

namespace {

namespace fs = std::filesystem;

// What the last probe layer saw, kept when it goes (a run's end releases its scene).
std::vector<std::string> g_lastEvents;
int g_lastTicks = 0;

// A layer that records what reaches it, and the app that runs it.
struct ProbeLayer : eng::Layer {
    // Initialisation and the switching on of touches and ticks all happen here, so the layer
    // records from the moment it is in a running scene.
    ProbeLayer() {
        Init();
        SetTouchEnabled(true);
        ScheduleTick();
    }
    // Hands the record over to the globals, because g_probe no longer points to a live layer once
    // this has run.
    ~ProbeLayer() override {
        g_lastEvents = events;
        g_lastTicks = ticks;
    }
    // Counts the frames that really reached the scene. The runner's own frame counter also
    // advances in the background, so the two can differ.
    void tick(float) override { ++ticks; }
    // Writes one entry per touch, such as "began 2 10,460": the event, the touch id and the GL
    // position. %g prints whole coordinates without decimals, which keeps the expected strings
    // short.
    void Note(const char* what, const eng::TouchSet& set) {
        for (eng::Touch* t : set) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "%s %d %g,%g", what, t->GetId(), double(t->GetLocation().x),
                          double(t->GetLocation().y));
            events.push_back(buf);
        }
    }
    void TouchesBegan(const eng::TouchSet& s) override { Note("began", s); }
    void TouchesMoved(const eng::TouchSet& s) override { Note("moved", s); }
    void TouchesEnded(const eng::TouchSet& s) override { Note("ended", s); }
    void TouchesCancelled(const eng::TouchSet& s) override { Note("cancelled", s); }
    int ticks = 0;
    std::vector<std::string> events;
};

// The probe of the latest ProbeApp launch, not owned here. It may be used only while that run's
// scene is alive; after that, read g_lastEvents and g_lastTicks.
ProbeLayer* g_probe = nullptr;

struct ProbeApp : eng::Application {
    bool ApplicationDidFinishLaunching() override {
        eng::Scene* scene = eng::Scene::create();
        g_probe = eng::MakeAutoreleased<ProbeLayer>();
        scene->AddChild(g_probe);
        eng::Director::Get().RunWithScene(scene);
        return true;
    }
    // Stopping the animation is what holds the probe's tick count still between background and
    // foreground.
    void ApplicationDidEnterBackground() override { eng::Director::Get().StopAnimation(); }
    void ApplicationWillEnterForeground() override { eng::Director::Get().StartAnimation(); }
};

// Gives each test its own out folder and holds one runner at a time.
class Runner : public ::testing::Test {
protected:
    void SetUp() override {
        eng::SetLogToStderr(false);
        // mkdtemp writes the name it picks into this array, so it has to be a writable copy and
        // not a pointer to a literal.
        char dir[] = "/tmp/dh_runner_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_out = dir;
    }
    void TearDown() override {
        // The runner goes first, since its end still works with the out folder that is deleted
        // below.
        m_runner.reset();
        // The seed is kept for the whole process; left in place, it would reach the launch of a
        // later test that sets none.
        eng::Application::ClearLaunchSeed();
        eng::SetLogToStderr(true);
        fs::remove_all(m_out);
    }
    // Opens a new runner in m_runner; an empty out means the fixture's folder and an empty record
    // means no recording. The new runner is built before the assignment destroys the old one, so
    // tests that start a second run reset or Close the first beforehand.
    ScriptRunner& Start(std::function<eng::Application*()> make, RunnerHooks hooks = RunnerHooks(),
                        const std::string& record = std::string(), const std::string& out = std::string()) {
        RunnerOptions options(out.empty() ? m_out : out, 1);
        options.recordPath = record;
        m_runner = std::make_unique<ScriptRunner>(options, std::move(hooks), std::move(make));
        std::string error;
        // ASSERT_TRUE cannot be used here, because it needs a function that returns void.
        EXPECT_TRUE(m_runner->Open(error)) << error;
        return *m_runner;
    }
    // Runs the lines (numbered from 1) and returns the status of the last one run.
    ScriptRunner::Status Run(const std::vector<std::string>& lines) {
        // The loop stops at the first status other than Continue, so the lines after an error or a
        // finished run are not given to the runner. Numbering starts again at 1 with each call.
        ScriptRunner::Status s = ScriptRunner::Status::Continue;
        for (size_t i = 0; i < lines.size() && s == ScriptRunner::Status::Continue; ++i)
            s = m_runner->RunLine(lines[i], int(i) + 1);
        return s;
    }
    // Reads the trace in m_out itself, so it does not serve a run that was given another out
    // folder. Its callers Close the runner first.
    std::vector<std::string> TraceLines() const {
        std::ifstream f(m_out + "/trace.jsonl");
        std::vector<std::string> lines;
        for (std::string l; std::getline(f, l);) lines.push_back(l);
        return lines;
    }
    // A file that does not exist reads as an empty string, so the comparison that follows fails
    // with a message.
    static std::string ReadFile(const std::string& path) {
        std::ifstream f(path);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    std::string m_out;
    std::unique_ptr<ScriptRunner> m_runner;
};

TEST_F(Runner, WaitsDumpsAndTracesWithTimeAndFrame) {
    ScriptRunner& r = Start([] { return new PlaceholderApp(); });
    std::ostringstream stdoutDump;
    r.SetDumpStream(&stdoutDump);
    ASSERT_EQ(Run({"launch", "wait 0.5", "frames 3", "dump after", "dump -"}), ScriptRunner::Status::Continue)
        << r.GetError();
    // 0.5 s is 30 frames and "frames 3" adds 3; the launch and the dumps take none.
    EXPECT_EQ(r.GetFrame(), 33u);
    EXPECT_TRUE(fs::is_directory(m_out + "/data"));
    // The path ends in a slash, so a file name can be appended to it directly.
    EXPECT_EQ(eng::GetWritablePath(), fs::absolute(m_out + "/data").string() + "/");

    std::string dumped = ReadFile(m_out + "/after.json");
    // A dump to a file is indented over several lines, while "dump -" below gives compact JSON on
    // one line, which a reader at a pipe can take with a single line read.
    EXPECT_EQ(dumped.rfind("{\n  \"type\": \"eng::Scene\"", 0), 0u) << dumped;
    EXPECT_NE(dumped.find("\"type\": \"PlaceholderLayer\""), std::string::npos);
    std::string line = stdoutDump.str();
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one JSON line";
    EXPECT_NE(line.find("\"text\":\"Double Header\""), std::string::npos) << line;

    // Closing adds the end line to the trace, with the reason passed here.
    m_runner->Close("quit");
    auto trace = TraceLines();
    ASSERT_GE(trace.size(), 3u);
    for (const std::string& l : trace) {
        EXPECT_EQ(l.rfind("{\"t\":", 0), 0u) << l;
        EXPECT_NE(l.find(",\"frame\":"), std::string::npos) << l;
        EXPECT_EQ(l.back(), '}') << l;
    }
    // The scene event falls on frame 0, because the launch puts the scene up before the first
    // frame runs. It carries the type name of the layer, not eng::Scene.
    EXPECT_NE(ReadFile(m_out + "/trace.jsonl")
                  .find("{\"t\":0,\"frame\":0,\"event\":\"scene\",\"name\":"
                        "\"PlaceholderLayer\"}"),
              std::string::npos);
    // 33 frames at 60 a second are 0.55 s.
    EXPECT_EQ(trace.back(), "{\"t\":0.55,\"frame\":33,\"event\":\"end\",\"reason\":\"quit\"}");
}

TEST_F(Runner, TouchCommandsReachTheLayerInGlSpace) {
    // The script has no launch line: the first command that needs the app launches it.
    Start([] { return new ProbeApp(); });
    ASSERT_EQ(Run({"tap 100 400", "down 10 20 2", "move 30 40 2", "cancel 30 40 2", "drag 0 480 60 0 0.05"}),
              ScriptRunner::Status::Continue)
        << m_runner->GetError();
    // Script positions count y down from the top and the layer sees it counted up from the bottom
    // of a 480-point screen, so 400 arrives as 80 and 20 as 460. The drag of 0.05 s is 3 frames,
    // each moving a third of the way: x goes 20, 40, 60 and y goes 160, 320, 480.
    EXPECT_EQ(g_probe->events, (std::vector<std::string>{"began 0 100,80", "ended 0 100,80", "began 2 10,460",
                                                         "moved 2 30,440", "cancelled 2 30,440",
                                                         "began 0 0,0", "moved 0 20,160", "moved 0 40,320",
                                                         "moved 0 60,480", "ended 0 60,480"}));
    // A tap needs a frame between its down and its up; single down, move and cancel commands pass
    // no frame.
    EXPECT_EQ(m_runner->GetFrame(), 1u + 4u) << "tap: one frame; drag of 0.05 s: one plus three steps";
}

TEST_F(Runner, BackgroundStopsFramesUntilForeground) {
    Start([] { return new ProbeApp(); });
    ASSERT_EQ(Run({"frames 2", "background", "wait 1", "foreground", "frames 3"}),
              ScriptRunner::Status::Continue);
    // Only the 2 frames before the background and the 3 after it tick the layer. The 60 frames of
    // "wait 1" go to the runner's counter alone, hence 2 + 60 + 3 = 65 below.
    EXPECT_EQ(g_probe->ticks, 5);
    EXPECT_EQ(m_runner->GetFrame(), 65u) << "frames still pass for the clock";
}

TEST_F(Runner, BackKeyEndingTheAppFinishesTheRun) {
    Start([] { return new PlaceholderApp(); });
    EXPECT_EQ(Run({"frames 1", "key back", "wait 5"}), ScriptRunner::Status::Finished);
    // The one frame comes from the first line; the wait would have added 300 more.
    EXPECT_EQ(m_runner->GetFrame(), 1u) << "nothing runs after the app ended";
}

TEST_F(Runner, UnwiredAndMisplacedCommandsStopWithAClearError) {
    struct Case {
        const char* line;
        const char* message;
    };
    // Most of these commands depend on a hook, and the default RunnerHooks has none. The last two
    // are refused because of their place: the seed and the clock start must be settled before the
    // app launches.
    const Case cases[] = {
        {"online on", "'online' is not available in this build"},
        {"lang en", "'lang' is not available"},
        {"server example.org 10015", "'server' is not available"},
        {"web file:///tmp", "'web' is not available"},
        {"type abc", "'type' is not available"},
        {"enter", "'enter' is not available"},
        {"share-result 1", "'share-result' is not available"},
        {"scene play", "'scene play' is not available in this build (no play scene"},
        {"scene title", "'scene title' is not available"},
        {"screenshot shot", "'screenshot' needs a renderer that draws pixels"},
        {"backspace", "'backspace' is not available"},
        {"seed 3", "'seed' must come before the launch"},
        {"clock 1500000000", "'clock' must come before the launch"},
    };
    for (const Case& c : cases) {
        Start([] { return new PlaceholderApp(); });
        EXPECT_EQ(Run({"launch", "# comment", c.line}), ScriptRunner::Status::Error) << c.line;
        EXPECT_EQ(m_runner->GetError().rfind("line 3: ", 0), 0u) << m_runner->GetError();
        EXPECT_NE(m_runner->GetError().find(c.message), std::string::npos) << m_runner->GetError();
        EXPECT_EQ(m_runner->GetErrorExitCode(), ScriptRunner::kExitScript);
        // Ends this run before the next row launches its own app.
        m_runner.reset();
    }
}

TEST_F(Runner, WiredHooksReceiveTheirArguments) {
    std::vector<std::string> calls;
    RunnerHooks hooks;
    hooks.setOnline = [&](bool on) { calls.push_back(on ? "online" : "offline"); };
    // The hook gets host and port as separate arguments; they are joined here only to be compared.
    hooks.setServer = [&](const std::string& h, int p) { calls.push_back(h + ":" + std::to_string(p)); };
    hooks.typeText = [&](const std::string& t) { calls.push_back("type " + t); };
    hooks.scenePlay = [&] { calls.push_back("play"); };
    Start([] { return new PlaceholderApp(); }, hooks);
    ASSERT_EQ(Run({"online off", "server 10.0.0.2 4000", "type a b", "scene play"}),
              ScriptRunner::Status::Continue)
        << m_runner->GetError();
    EXPECT_EQ(calls, (std::vector<std::string>{"offline", "10.0.0.2:4000", "type a b", "play"}));
}

TEST_F(Runner, SeedIsHandedToTheAppForItsLaunch) {
    long seen = 0;
    struct SeedApp : PlaceholderApp {
        explicit SeedApp(long* out) : m_out(out) {}
        // The seed is read inside the launch callback because an app needs it by then, before its
        // first scene is made.
        bool ApplicationDidFinishLaunching() override {
            *m_out = eng::Application::SeedForLaunch();
            return PlaceholderApp::ApplicationDidFinishLaunching();
        }
        // Written through only during the launch, while the test's local still exists; the runner
        // itself is not reset until TearDown.
        long* m_out;
    };
    Start([&] { return new SeedApp(&seen); });
    ASSERT_EQ(Run({"seed 424242", "launch"}), ScriptRunner::Status::Continue);
    EXPECT_EQ(seen, 424242);
}

TEST_F(Runner, TheClockIsVirtualFixedAtTheStartAndOneSixtiethASecondAFrame) {
    long seed = 0;
    struct SeedApp : PlaceholderApp {
        explicit SeedApp(long* out) : m_out(out) {}
        bool ApplicationDidFinishLaunching() override {
            *m_out = eng::Application::SeedForLaunch();
            return PlaceholderApp::ApplicationDidFinishLaunching();
        }
        long* m_out;
    };
    // Without `clock`, a fixed default; the unseeded launch takes its seed from it.
    Start([&] { return new SeedApp(&seed); });
    ASSERT_EQ(Run({"launch", "wait 1.5"}), ScriptRunner::Status::Continue);
    // With neither seed nor clock in the script, repeated runs still start from the same seed.
    EXPECT_EQ(seed, long(kDefaultClockStart));
    // "wait 1.5" is 90 frames, and the clock gives whole seconds, so it has advanced by 1.
    EXPECT_EQ(eng::GameClockSeconds(), kDefaultClockStart + 1);
    // The end of the run has to give the real clock back, or later tests in this process would go
    // on reading virtual time.
    m_runner.reset();
    EXPECT_FALSE(eng::IsVirtualClock()) << "the process's clock again after the run";

    Start([&] { return new SeedApp(&seed); });
    ASSERT_EQ(Run({"clock 1500000000", "seed 8", "launch"}), ScriptRunner::Status::Continue);
    // A seed in the script takes precedence over the one derived from the clock.
    EXPECT_EQ(seed, 8);
    EXPECT_EQ(eng::GameClockSeconds(), 1500000000);
    ASSERT_EQ(Run({"frames 59"}), ScriptRunner::Status::Continue);
    EXPECT_EQ(eng::GameClockSeconds(), 1500000000) << "59 frames are less than a second";
    ASSERT_EQ(Run({"frames 1"}), ScriptRunner::Status::Continue);
    // The 60th frame completes the second.
    EXPECT_EQ(eng::GameClockSeconds(), 1500000001);
}

TEST_F(Runner, WaitUntilEndsOnItsConditionOrItsTimeAndTracesWhich) {
    // The hook reads this variable by reference, so the test can make the network busy in the
    // middle of a run.
    bool networkIdle = true;
    RunnerHooks hooks;
    hooks.isNetworkIdle = [&] { return networkIdle; };
    Start([] { return new ProbeApp(); }, hooks);
    const std::string file = m_out + "/payload.txt";
    std::ofstream(file) << "x";
    ASSERT_EQ(Run({"launch"}), ScriptRunner::Status::Continue);
    // A request sent now is outstanding until the frame that delivers it.
    eng::HttpClient::Get().Send("file://" + file, "probe", nullptr);
    EXPECT_EQ(Run({"wait-until idle 1"}), ScriptRunner::Status::Continue);
    const uint64_t afterIdle = m_runner->GetFrame();
    // Idle needs both the HTTP client to have nothing outstanding and the hook to say so. The hook
    // already does, so the wait lasts just the one frame that delivers the request.
    EXPECT_EQ(afterIdle, 1u);
    networkIdle = false;  // the game server client still busy
    // A condition that already holds ends its wait at once, with 0 frames. ProbeApp has no Label,
    // so that wait uses up its 0.5 s, and the idle wait uses up its 0.1 s.
    EXPECT_EQ(Run({"wait-until scene ProbeLayer 2", "wait-until node ProbeLayer 2",
                   "wait-until node Label 0.5", "wait-until idle 0.1"}),
              ScriptRunner::Status::Continue)
        << m_runner->GetError();
    // A timeout is not an error: the script goes on, and only the frames waited show it, 30 for
    // the Label and 6 for idle.
    EXPECT_EQ(m_runner->GetFrame(), afterIdle + 30 + 6);
    m_runner->Close("quit");
    std::vector<std::string> ends;
    for (const std::string& l : TraceLines()) {
        // The time and frame at the start of each line are cut off, which leaves the part that
        // tells how the wait ended.
        if (l.find("\"event\":\"wait-until\"") != std::string::npos)
            ends.push_back(l.substr(l.find("\"event\"")));
    }
    EXPECT_EQ(
        ends,
        (std::vector<std::string>{
            "\"event\":\"wait-until\",\"condition\":\"idle\",\"ended\":\"condition\",\"frames\":1}",
            "\"event\":\"wait-until\",\"condition\":\"scene ProbeLayer\",\"ended\":\"condition\","
            "\"frames\":0}",
            "\"event\":\"wait-until\",\"condition\":\"node ProbeLayer\",\"ended\":\"condition\","
            "\"frames\":0}",
            "\"event\":\"wait-until\",\"condition\":\"node Label\",\"ended\":\"timeout\",\"frames\":30}",
            "\"event\":\"wait-until\",\"condition\":\"idle\",\"ended\":\"timeout\",\"frames\":6}"}));
}

TEST_F(Runner, ScreenshotsDrawOnlyTheFramesTheyWrite) {
    struct Counting : eng::Renderer {
        explicit Counting(int* draws) : m_draws(draws) {}
        // Called once for each frame that is drawn, which is the number the test is after.
        void Render(const eng::DrawList&) override { ++*m_draws; }
        // Puts a small file in place of a picture, so the test can see that the runner asked for
        // it under the right name.
        bool Capture(const std::string& path) override {
            std::ofstream(path) << "png";
            return true;
        }
        const char* GetName() const override { return "counting"; }
        // Points to the test's own counter, because the runner owns the renderer and the test
        // keeps no hold on it.
        int* m_draws;
    };
    int draws = 0;
    RunnerHooks hooks;
    hooks.makeCaptureRenderer = [&](int) -> std::unique_ptr<eng::Renderer> {
        return std::make_unique<Counting>(&draws);
    };
    Start([] { return new ProbeApp(); }, hooks);
    ASSERT_EQ(Run({"frames 5", "screenshot one", "wait 2", "screenshot two", "frames 10"}),
              ScriptRunner::Status::Continue)
        << m_runner->GetError();
    EXPECT_EQ(draws, 2) << "one drawing per screenshot, none for the 130 frames around them";
    EXPECT_TRUE(fs::exists(m_out + "/one.png"));
    EXPECT_TRUE(fs::exists(m_out + "/two.png"));
    // 5 + 120 + 10 frames: the scene ticks on every frame, drawn or not, and the screenshots add
    // none.
    EXPECT_EQ(g_probe->ticks, 135);
}

TEST_F(Runner, ARecordedSessionReplaysTheSameInput) {
    RunnerHooks hooks;
    std::vector<std::string> typed;
    hooks.typeText = [&](const std::string& t) { typed.push_back(t); };
    // Supplies the host state that the script leaves unsaid. The recorder writes it as online and
    // lang lines before the launch, so a replay does not depend on the host it runs on.
    hooks.readHostSetup = [](RecordedSetup& setup) {
        setup.online = false;
        setup.lang = "en";
    };
    const std::string record = m_out + "/session.script";
    // The two runs get out folders of their own, and the recording lies outside both, so the
    // replay can read it without touching what the first run wrote.
    Start([] { return new ProbeApp(); }, hooks, record, m_out + "/first");
    ASSERT_EQ(Run({"seed 12", "clock 1600000000", "launch", "tap 100.25 400", "wait 0.1",
                   "drag 10 20 30 40 0.05", "type hello world", "frames 2", "down 5 6 3", "cancel 5 6 3",
                   "key menu", "background", "frames 2", "foreground", "frames 1"}),
              ScriptRunner::Status::Continue)
        << m_runner->GetError();
    // Copied while the probe is still alive, since the end of the run releases it.
    const std::vector<std::string> played = g_probe->events;
    const int ticks = g_probe->ticks;
    const uint64_t frames = m_runner->GetFrame();
    m_runner->Close("quit");
    // The recording holds the elementary input and not the commands as typed: a tap becomes down,
    // one frame, up; a wait becomes frames; a drag becomes one move per frame. The drag from 10 to
    // 30 over 3 frames has its first step at 16.6666679. Nine significant digits are enough to
    // read back the very same float, so replayed touches land exactly where they did.
    EXPECT_EQ(ReadFile(record),
              "# doubleheader session; replay: doubleheader --headless --script FILE --out DIR\n"
              "seed 12\nclock 1600000000\nonline off\nlang en\nlaunch\n"
              "down 100.25 400 0\nframes 1\nup 100.25 400 0\nframes 6\n"
              "down 10 20 0\nframes 1\nmove 16.6666679 26.6666679 0\nframes 1\nmove 23.333334 33.3333359 0\n"
              "frames 1\nmove 30 40 0\nframes 1\nup 30 40 0\n"
              "type hello world\nframes 2\ndown 5 6 3\ncancel 5 6 3\nkey menu\nbackground\nframes 2\n"
              "foreground\nframes 1\nquit\n");

    // The file is a script: replayed, the app gets the same input on the same frames.
    hooks.setOnline = [](bool) {};
    // The recording contains a lang line as well as an online line, and without a hook either
    // would stop the replay as not available.
    hooks.setLanguage = [](const std::string&) {};
    // Both runs append to this vector through the same captured reference, so the first run's text
    // has to go.
    typed.clear();
    Start([] { return new ProbeApp(); }, hooks, std::string(), m_out + "/replay");
    std::ifstream in(record);
    // RunStream reads to the recorded quit line and returns the exit code the program would give.
    EXPECT_EQ(m_runner->RunStream(in), ScriptRunner::kExitOk) << m_runner->GetError();
    EXPECT_EQ(m_runner->GetFrame(), frames);
    EXPECT_EQ(typed, (std::vector<std::string>{"hello world"}));
    // The replay's probe went with its run's end; it left what it saw.
    EXPECT_EQ(g_lastEvents, played);
    // Equal tick counts show that the background stretch was replayed too, not only the touches.
    EXPECT_EQ(g_lastTicks, ticks);
}

// ---- the program itself ----

std::string Program() {
    return std::string(DH_BINARY_DIR) + "/bin/doubleheader";
}

// Unpacks a status from waitpid or std::system. A process ended by a signal gives -1, which
// matches none of the expected codes.
int ExitCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Runner, ProgramAnswersStandardInputAsCommandsArrive) {
    // One pipe for each direction; index 0 is the read end and index 1 the write end.
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        // If the child kept its own copy of the write end, its standard input would never reach
        // end of file.
        close(toChild[1]);
        close(fromChild[0]);
        execl(Program().c_str(), "doubleheader", "--headless", "--script", "-", "--out", m_out.c_str(),
              nullptr);
        // Reached only when execl fails. _exit leaves without running the exit handlers or
        // flushing the stdio buffers that the fork copied from the test process.
        _exit(127);
    }
    close(toChild[0]);
    // With the parent's copy of this write end closed, fgets below returns at end of file if the
    // child dies, instead of blocking.
    close(fromChild[1]);
    std::FILE* in = fdopen(toChild[1], "w");
    std::FILE* out = fdopen(fromChild[0], "r");
    // The dump comes back while the program still waits for more commands.
    std::fputs("launch\nwait 0.2\ndump -\n", in);
    // A stream on a pipe is fully buffered. Without this flush the commands would stay in this
    // process while both sides wait for each other.
    std::fflush(in);
    char line[65536];
    ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
    // This is the compact form; a dump to a file has a line break after the first brace.
    EXPECT_EQ(std::string(line).rfind("{\"type\":\"eng::Scene\"", 0), 0u) << line;
    std::fputs("frames 1\nnot-a-command\n", in);
    // Closing the stream sends what is still buffered and then ends the child's input.
    std::fclose(in);
    int status = 0;
    waitpid(pid, &status, 0);
    std::fclose(out);
    EXPECT_EQ(ExitCode(status), 2) << "a bad line stops the run";
    std::string trace = ReadFile(m_out + "/trace.jsonl");
    // 12 frames for 0.2 s and one more make 13. An error closes the trace with an end line as
    // well.
    EXPECT_NE(trace.find("\"frame\":13,\"event\":\"end\",\"reason\":\"error\""), std::string::npos) << trace;
}

TEST_F(Runner, ProgramRunsAScriptFileAndTheDemo) {
    std::string script = m_out + "/s.txt";
    // The last line would be an error if it were read, so exit code 0 shows that quit ends the
    // script there.
    std::ofstream(script) << "# a scenario\nlaunch\nwait 1\ndump one\nquit\nbogus after quit\n";
    std::string cmd = Program() + " --headless --script " + script + " --out " + m_out + "/run 2>/dev/null";
    EXPECT_EQ(ExitCode(std::system(cmd.c_str())), 0);
    EXPECT_TRUE(fs::exists(m_out + "/run/one.json"));
    EXPECT_TRUE(fs::is_directory(m_out + "/run/data"));

    cmd = Program() + " --headless --demo --out " + m_out + "/demo 2>/dev/null";
    EXPECT_EQ(ExitCode(std::system(cmd.c_str())), 0);
    EXPECT_TRUE(fs::exists(m_out + "/demo/demo-4s.json"));

    struct Case {
        const char* args;
        int code;
    };
    // In turn: an option without its value, neither a script nor the demo, an unknown option, and
    // a script file that cannot be opened.
    const Case bad[] = {{"--headless --script", 2},
                        {"--headless --out x", 2},
                        {"--frobnicate", 2},
                        {"--headless --script /nonexistent/script --out ", 2}};
    for (const Case& c : bad) {
        // A row that ends in a blank is waiting for its out folder, which is known only at run
        // time and is appended here.
        cmd = Program() + " " + c.args + (std::string(c.args).back() == ' ' ? m_out + "/bad" : "") +
              " 2>/dev/null";
        EXPECT_EQ(ExitCode(std::system(cmd.c_str())), c.code) << c.args;
    }
}

// A game that scores one header and ends: the game-over screen posts the best score. The runner
// talks to a game server only when the script (or --server) names one, and then only while the
// host reports a connection.
TEST_F(Runner, ProgramTalksToAGameServerOnlyWhenTheScriptNamesOne) {
    testing_support::SilentServer named;
    ASSERT_GT(named.Port(), 0);
    // The server listens on a port found at run time, so the line cannot be a constant.
    const std::string serverLine = "server 127.0.0.1 " + std::to_string(named.Port()) + "\n";
    struct Case {
        const char* name;
        std::string lines;
        bool connects;
    };
    // All four combinations of connection and server line; a connect is expected only where both
    // are present.
    const Case cases[] = {
        {"none-offline", "online off\n", false},
        {"none-online", "online on\n", false},
        {"named-offline", "online off\n" + serverLine, false},
        {"named-online", "online on\n" + serverLine, true},
    };
    for (const Case& c : cases) {
        const std::string out = m_out + "/" + c.name;
        const std::string script = out + ".script";
        // The fixed seed makes the same taps and drags lead to the same game in all four cases.
        std::ofstream(script) << "seed 5\n"
                              << c.lines << "launch\nwait 2\nscene play\nwait 1\ntap 160 267\nwait 4\n"
                              << "drag 160 400 20 400 0.1\nwait 8\ndump over\nquit\n";
        const std::string cmd =
            Program() + " --headless --script " + script + " --out " + out + " 2>/dev/null";
        // A failed run ends the test, since its dump and trace could not be relied on.
        ASSERT_EQ(ExitCode(std::system(cmd.c_str())), 0) << c.name;
        const std::string dump = ReadFile(out + "/over.json");
        const size_t score = dump.find("\"score\": 1");
        // The text searched for is 10 characters long, so index score + 10 is the character after
        // the 1; a digit there would mean a score such as 10 or 12. The cast matters because
        // isdigit is undefined for negative char values.
        ASSERT_TRUE(score != std::string::npos && !std::isdigit(static_cast<unsigned char>(dump[score + 10])))
            << "the game scores and ends";
        const std::string trace = ReadFile(out + "/trace.jsonl");
        EXPECT_EQ(trace.find("\"event\":\"connect\"") != std::string::npos, c.connects)
            << c.name << trace.substr(0, 2000);
        EXPECT_EQ(trace.find("10015"), std::string::npos) << "never the built-in address";
    }
}

TEST_F(Runner, ProgramQuotesOnlyTheStartOfALongBadLine) {
    const std::string script = m_out + "/long.script";
    std::ofstream(script) << "launch\ntap 1 2 " << std::string(2 * 1024 * 1024, '9') << "\n";
    // Standard error goes to a file here, because the message itself is what the test examines.
    const std::string err = m_out + "/stderr.txt";
    const std::string cmd =
        Program() + " --headless --script " + script + " --out " + m_out + "/run 2>" + err;
    EXPECT_EQ(ExitCode(std::system(cmd.c_str())), 2);
    const std::string message = ReadFile(err);
    EXPECT_NE(message.find("line 2: too many arguments"), std::string::npos) << message.substr(0, 400);
    // The cut has to hold in what the program prints, not only in the parser: quoted whole, the
    // argument alone would be 2 MB.
    EXPECT_LT(message.size(), 1000u);
}

}  // namespace
