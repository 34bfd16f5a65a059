// A window session recorded with --record replays headless to the same game: the player's
// session is driven under Xvfb with xdotool (first-use nickname, play, the offline notice, a
// drag, the game to its end), and the headless replay of the recorded file leaves the same save,
// byte for byte (scores, play count, the random key indices the save draws).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestPaths.h"
#include "tests/window/XvfbSupport.h"

namespace {

std::string Program() {
    return DH_BINARY_DIR + "/bin/doubleheader";
}

using namespace window_test;

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class RecordedWindow : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "dh-record-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(tmpl.data()));
        m_dir = tmpl + "/";
        std::string error;
        ASSERT_TRUE(m_xvfb.Start(error)) << error;
        m_display = m_xvfb.Display();
    }
    void TearDown() override {
        if (m_game > 0) {
            kill(m_game, SIGTERM);
            if (WaitExit(m_game, 5) < 0) kill(m_game, SIGKILL), WaitExit(m_game, 5);
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    std::string XDo(const std::string& args) {
        const std::string cmd = "DISPLAY=" + m_display + " timeout 20 xdotool " + args + " 2>&1";
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[256];
            while (fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        return out;
    }
    static void Pause(double seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(int(seconds * 1000)));
    }

    std::string m_dir, m_display;
    XvfbServer m_xvfb;  // stopped after the game (members end in reverse order)
    pid_t m_game = -1;
};

}  // namespace

TEST_F(RecordedWindow, AWindowGameReplaysHeadlessToTheSameSave) {
    const std::string record = m_dir + "session.script";
    const std::string program = Program();
    m_game = fork();
    if (m_game == 0) {
        if (chdir(m_dir.c_str()) != 0) _exit(126);
        setenv("DISPLAY", m_display.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("XDG_DATA_HOME", (m_dir + "xdg").c_str(), 1);
        int fd = open((m_dir + "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        close(fd);
        execl(program.c_str(), "doubleheader", "--offline", "--lang", "en", "--record", record.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string window = XDo("search --sync --name '^Double Header$'");
    window = window.substr(0, window.find('\n'));
    ASSERT_FALSE(window.empty()) << ReadFile(m_dir + "err.txt");
    const std::string w = " --window " + window + " ";

    // A player's pace (window pixels are UI points x2): the title, whose first-use avatar screen
    // wants a nickname; then play; the offline notice; one drag; the game runs to its end.
    Pause(1.5);
    XDo("mousemove" + w + "320 480 click 1");  // nickname
    Pause(0.4);
    XDo("type" + w + "Q");
    XDo("key" + w + "Return");
    Pause(0.4);
    XDo("mousemove" + w + "592 160 click 1");  // close
    Pause(1.2);
    XDo("mousemove" + w + "320 688 click 1");  // play
    Pause(1.2);
    XDo("mousemove" + w + "320 534 click 1");  // the offline notice's OK
    Pause(0.5);
    const std::string save = m_dir + "xdg/doubleheader/UserDefault.xml";
    const std::string beforeGame = ReadFile(save);
    XDo("mousemove" + w + "320 800 mousedown 1");
    for (int x : {300, 260, 220, 240, 280, 320, 360}) {
        XDo("mousemove" + w + std::to_string(x) + " 800");
        Pause(0.05);
    }
    XDo("mouseup" + w + "1");
    // The result screen saves the finished game.
    EXPECT_TRUE(WaitFor([&] { return ReadFile(save) != beforeGame; }, 20)) << "the game did not end";
    Pause(0.3);
    // SDL turns SIGTERM into a quit: the window closes normally and the recording ends.
    kill(m_game, SIGTERM);
    ASSERT_EQ(WaitExit(m_game, 15), 0) << ReadFile(m_dir + "err.txt");
    m_game = -1;

    const std::string script = ReadFile(record);
    EXPECT_NE(script.find("\ntype Q\n"), std::string::npos) << script;
    EXPECT_NE(script.find("\nenter\n"), std::string::npos) << script;
    EXPECT_NE(script.find("\nmove "), std::string::npos) << script;
    EXPECT_EQ(script.substr(script.size() - 5), "quit\n");

    const std::string out = m_dir + "replay";
    const std::string command = program + " --headless --script " + record + " --out " + out + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string trace = ReadFile(out + "/trace.jsonl");
    // The replay played the game to its result screen (the rank title is asked for there).
    EXPECT_NE(trace.find("\"name\":\"GameMainLayer\""), std::string::npos);
    EXPECT_NE(trace.find("\"RankName"), std::string::npos) << "no result screen in the replay";
    const std::string windowSave = ReadFile(save);
    ASSERT_FALSE(windowSave.empty());
    EXPECT_TRUE(ReadFile(out + "/data/UserDefault.xml") == windowSave)
        << "the replay's save differs from the window's";
}
