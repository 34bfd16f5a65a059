// The game as the headless runner starts it: a seeded launch to the title scene, and the save
// kept in the out folder from one run to the next.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/AppFactory.h"
#include "app/ScriptRunner.h"
#include "engine/core/ResourcePath.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/TestPaths.h"

namespace {

class RunnerLaunch : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        eng::UserDefault::SetFilePathOverride("");  // the store follows the runner's data folder
    }
    void TearDown() override {
        // The runner's hooks install the desktop host; later tests must not copy saves through it.
        MyAPI::InstallHostBridge(nullptr);
        eng::SetWritablePath("");
        ShellTest::TearDown();
    }
    // Runs the script into out; returns the trace lines.
    static std::vector<std::string> Run(const std::string& out, const std::vector<std::string>& script) {
        RunnerHooks hooks;
        WireRunnerHooks(hooks);
        ScriptRunner runner(RunnerOptions{out, 1}, hooks, [] { return CreateGameApplication(); });
        std::string error;
        EXPECT_TRUE(runner.Open(error)) << error;
        int line = 0;
        for (const std::string& text : script) {
            if (runner.RunLine(text, ++line) != ScriptRunner::Status::Continue) break;
        }
        runner.Close("end");
        std::ifstream in(out + "/trace.jsonl");
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    static std::vector<std::string> With(const std::vector<std::string>& lines, const std::string& needle) {
        std::vector<std::string> out;
        for (const std::string& l : lines) {
            if (l.find(needle) != std::string::npos) out.push_back(l);
        }
        return out;
    }
};

}  // namespace

TEST_F(RunnerLaunch, ASeededLaunchReachesTheTitleTheSameWayEveryRun) {
    // The real program, one process per run as a player's launch is.
    const std::string script = m_dir + "launch.script";
    {
        std::ofstream out(script);
        // No web content: a finished catalogue download would save its time of day.
        out << "seed 1\nweb file://" << m_dir << "no-web\nlaunch\nwait 2\nquit\n";
    }
    auto runProgram = [&](const std::string& out) {
        const std::string command =
            std::string(DH_BINARY_DIR) + "/bin/doubleheader --headless --script " + script + " --out " + out;
        EXPECT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command;
        std::ifstream in(out + "/trace.jsonl");
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    };
    const std::vector<std::string> first = runProgram(m_dir + "a");
    const std::vector<std::string> second = runProgram(m_dir + "b");

    const std::vector<std::string> random = With(first, "Init Random = ");
    ASSERT_EQ(random.size(), 1u);
    EXPECT_EQ(With(second, "Init Random = "), random);

    const std::vector<std::string> scenes = With(first, "\"event\":\"scene\"");
    ASSERT_EQ(scenes.size(), 2u);
    EXPECT_NE(scenes[0].find("\"name\":\"LaunchLayer\""), std::string::npos) << scenes[0];
    EXPECT_NE(scenes[1].find("\"name\":\"TitleLayer\""), std::string::npos) << scenes[1];
    EXPECT_EQ(With(second, "\"event\":\"scene\""), scenes);

    // Same seed, same save, byte for byte.
    const std::string storeA = ReadFile(m_dir + "a/data/UserDefault.xml");
    EXPECT_FALSE(storeA.empty());
    EXPECT_EQ(ReadFile(m_dir + "b/data/UserDefault.xml"), storeA);
}

TEST_F(RunnerLaunch, TheGameLogHoldsOnlyItsOwnLineAndDiagnosticsHaveTheirChannel) {
    // A damaged save and missing web content: the store and the catalogue both have notices.
    const std::string script = m_dir + "diag.script";
    {
        std::ofstream out(script);
        out << "seed 1\nweb file://" << m_dir << "no-web\nlaunch\nwait 2\nquit\n";
    }
    struct Run {
        std::vector<std::string> trace;
        std::string stderrText;
    };
    auto runProgram = [&](const std::string& out, const std::string& flags) {
        std::filesystem::create_directories(out + "/data");
        std::ofstream(out + "/data/UserDefault.xml") << "<not a store";
        const std::string command = std::string(DH_BINARY_DIR) + "/bin/doubleheader --headless " + flags +
                                    " --script " + script + " --out " + out;
        EXPECT_EQ(std::system((command + " 2>" + out + ".err").c_str()), 0) << command;
        Run run;
        std::ifstream in(out + "/trace.jsonl");
        for (std::string l; std::getline(in, l);) run.trace.push_back(l);
        run.stderrText = ReadFile(out + ".err");
        return run;
    };
    const Run quiet = runProgram(m_dir + "quiet", "");
    const std::vector<std::string> logs = With(quiet.trace, "\"event\":\"log\"");
    ASSERT_EQ(logs.size(), 1u) << "the game writes one log line";
    EXPECT_NE(logs[0].find("\"text\":\"Init Random = "), std::string::npos) << logs[0];
    EXPECT_FALSE(With(quiet.trace, "\"event\":\"diag\",\"text\":\"[userdefault]").empty())
        << "the damaged store is noted on the diagnostics channel";
    EXPECT_NE(quiet.stderrText.find("Init Random = "), std::string::npos);
    EXPECT_EQ(quiet.stderrText.find("[userdefault]"), std::string::npos) << quiet.stderrText;

    const Run verbose = runProgram(m_dir + "verbose", "--verbose");
    EXPECT_NE(verbose.stderrText.find("[userdefault]"), std::string::npos) << verbose.stderrText;
    EXPECT_EQ(With(verbose.trace, "\"event\":\"log\"").size(), 1u);
}

TEST_F(RunnerLaunch, ASecondRunReadsTheSaveTheFirstLeft) {
    const std::string out = m_dir + "run";
    // No web content: a finished catalogue download would save as well.
    const std::string noWeb = "web file://" + m_dir + "no-web";
    Run(out, {"seed 3", noWeb, "launch", "wait 1", "quit"});
    const std::string store = out + "/data/UserDefault.xml";
    ASSERT_TRUE(std::filesystem::exists(store));

    // Progress made between the runs, saved the game's way.
    eng::UserDefault::SetFilePathOverride(store);
    eng::UserDefault::Purge();
    {
        CSettings settings;
        settings.Load();
        settings.m_playCount = 42;
        settings.m_highScoreTop3[0] = 77;
        settings.m_avatarInfo->m_nickname = "second run";
        settings.Save();
    }
    eng::UserDefault::SetFilePathOverride("");
    const std::string saved = ReadFile(store);

    // Another seed: a launch that took the store for a first start would write a different file.
    Run(out, {"seed 4", noWeb, "launch", "wait 1", "quit"});
    CSettings* game = CSettings::sharedSettings();
    EXPECT_EQ(game->m_playCount, 42);
    EXPECT_EQ(game->m_highScoreTop3[0], 77);
    EXPECT_EQ(game->m_avatarInfo->m_nickname, "second run");
    EXPECT_EQ(ReadFile(store), saved);
}
