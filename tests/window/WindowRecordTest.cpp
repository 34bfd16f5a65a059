// A window session recorded with --record replays headless to the same game: the player's
// session is driven under Xvfb with xdotool (first-use nickname, play, the offline notice, a
// drag, the game to its end), and the headless replay of the recorded file leaves the same save,
// byte for byte (scores, play count, the random key indices the save draws). Each step waits on
// what the program shows: the recording, which names every input as the game took it, and the
// window's own screenshots for the screen it is on; never on a fixed pause.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/gfx/Image.h"
#include "tests/support/TestPaths.h"
#include "tests/window/XvfbSupport.h"

namespace {

std::string Program() {
    return DH_BINARY_DIR + "/bin/doubleheader";
}

using namespace window_test;

// Generous: a loaded machine may take many seconds for a frame.
constexpr double kStepSeconds = 60;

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
    std::string XDo(const std::string& args) { return window_test::XDo(m_display, args); }
    std::string Recording() const { return ReadFile(m_dir + "session.script"); }
    std::string Errors() const { return ReadFile(m_dir + "err.txt"); }

    // Waits until the recording holds `line` (a whole line) more often than `before` times.
    bool Recorded(const std::string& line, size_t before, double seconds = kStepSeconds) {
        return WaitFor([&] { return Count(Recording(), "\n" + line + "\n") > before; }, seconds);
    }
    // An input the window takes (its recorded line) once it has reached the game.
    bool Send(const std::string& args, const std::string& line) {
        const size_t before = Count(Recording(), "\n" + line + "\n");
        XDo(args);
        return Recorded(line, before);
    }
    // F12: the window's screenshot of the frame it shows, once written.
    bool Shot(eng::Image& shot) {
        std::filesystem::remove(m_dir + "shot.png");
        const size_t before = Count(Errors(), "screenshot ");
        XDo("key" + m_w + "F12");
        return WaitFor([&] { return Count(Errors(), "screenshot ") > before; }, kStepSeconds) &&
               shot.InitWithFile(m_dir + "shot.png");
    }
    // Screenshots until the window shows what `is` recognises.
    bool Shows(const std::function<bool(const eng::Image&)>& is, double seconds = kStepSeconds) {
        eng::Image shot;
        return WaitFor([&] { return Shot(shot) && is(shot); }, seconds);
    }
    // A click at window pixel (x, y) until the window shows what `to` recognises. The click is
    // waited for in the recording, then the screen; while the window still shows `from` (the
    // screen the click was meant for, say still fading in and not taking touches) the click is
    // made again, at most 8 times, as a player would; once it shows something else the click
    // was taken and only the wait goes on.
    using Screen = std::function<bool(const eng::Image&)>;
    bool ClickUntil(int x, int y, const Screen& from, const Screen& to) {
        const std::string up = "up " + std::to_string(x / 2) + " " + std::to_string(y / 2) + " 0";
        for (int attempt = 0; attempt < 8; ++attempt) {
            if (!Send("mousemove" + m_w + std::to_string(x) + " " + std::to_string(y) + " click 1", up))
                return false;
            if (Shows(to, 5)) return true;
            if (!Shows(from, 1)) return Shows(to);
        }
        return false;
    }

    std::string m_dir, m_display, m_w;
    XvfbServer m_xvfb;  // stopped after the game (members end in reverse order)
    pid_t m_game = -1;
};

}  // namespace

TEST_F(RecordedWindow, AWindowGameReplaysHeadlessToTheSameSave) {
    const std::string record = m_dir + "session.script";
    const std::string program = Program();
    const std::string shot = m_dir + "shot.png";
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
              "--screenshot", shot.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const std::string window = FindWindow(m_display, "Double Header");
    ASSERT_FALSE(window.empty()) << Errors();
    m_w = " --window " + window + " ";

    // The title, whose first-use avatar screen wants a nickname; the keyboard opens on a click
    // on the nickname field and takes the letter (the recording names text only the edit box took).
    const auto avatarScreen = [](const eng::Image& i) {
        return Near(Px(i, 100, 600), {40, 90, 140}, 20) && !screens::KeyboardOpen(i);
    };
    const auto playing = [](const eng::Image& i) { return !screens::OfflineBox(i); };
    ASSERT_TRUE(Shows(screens::FirstUse)) << "no first-use screen; " << Errors();
    ASSERT_TRUE(ClickUntil(320, 480, avatarScreen, screens::KeyboardOpen)) << "no keyboard; " << Recording();
    ASSERT_TRUE(Send("type" + m_w + "Q", "type Q")) << Recording();
    ASSERT_TRUE(Send("key" + m_w + "Return", "enter")) << Recording();
    // Close it: the title page; play; the offline notice and its OK.
    ASSERT_TRUE(ClickUntil(592, 160, avatarScreen, screens::Title)) << "no title page; " << Recording();
    ASSERT_TRUE(ClickUntil(320, 688, screens::Title, screens::OfflineBox))
        << "no offline notice; " << Recording();
    ASSERT_TRUE(ClickUntil(320, 534, screens::OfflineBox, playing)) << "the notice stayed; " << Recording();

    // One drag, each step taken by the game before the next is made; then the game runs to its end.
    const std::string save = m_dir + "xdg/doubleheader/UserDefault.xml";
    const std::string beforeGame = ReadFile(save);
    ASSERT_TRUE(Send("mousemove" + m_w + "320 800 mousedown 1", "down 160 400 0")) << Recording();
    for (int x : {300, 260, 220, 240, 280, 320, 360}) {
        ASSERT_TRUE(
            Send("mousemove" + m_w + std::to_string(x) + " 800", "move " + std::to_string(x / 2) + " 400 0"))
            << Recording();
    }
    ASSERT_TRUE(Send("mouseup" + m_w + "1", "up 180 400 0")) << Recording();
    // The result screen saves the finished game.
    ASSERT_TRUE(WaitFor([&] { return ReadFile(save) != beforeGame; }, 120)) << "the game did not end";
    // SDL turns SIGTERM into a quit: the window closes normally and the recording ends.
    kill(m_game, SIGTERM);
    ASSERT_EQ(WaitExit(m_game, kStepSeconds), 0) << Errors();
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
