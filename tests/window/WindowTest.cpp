// The window program for real: under Xvfb it opens, draws, follows a synthetic mouse click (one
// finger), letterboxes after a resize, and its own screenshot of the window matches the same
// frame drawn headless; Escape (the back key) ends it. Input comes from xdotool.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/gfx/Image.h"
#include "tests/window/XvfbSupport.h"

namespace {

using namespace window_test;

// A child process with its environment extended, standard output and error to files.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& out,
            const std::string& err, const std::string& cwd = std::string()) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    if (!out.empty()) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        close(fd);
    }
    if (!err.empty()) {
        int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        close(fd);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

struct Compare {
    double meanDiff = 0;  // mean of the per-pixel largest channel difference
    double farShare = 0;  // share of pixels differing by more than 48 in a channel
    double over30 = 0;    // share of pixels differing by more than 30 in a channel
};

Compare ComparePixels(const eng::Image& a, const eng::Image& b) {
    Compare c;
    const auto& pa = a.GetData();
    const auto& pb = b.GetData();
    const size_t n = pa.size() / 4;
    size_t far = 0, over30 = 0;
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        int d = 0;
        for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(pa[i * 4 + k]) - int(pb[i * 4 + k])));
        sum += d;
        if (d > 48) ++far;
        if (d > 30) ++over30;
    }
    c.meanDiff = sum / double(n);
    c.farShare = double(far) / double(n);
    c.over30 = double(over30) / double(n);
    return c;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "dh-window-XXXXXX").string();
        char* made = mkdtemp(tmpl.data());
        ASSERT_TRUE(made);
        m_dir = std::string(made) + "/";
        std::string error;
        ASSERT_TRUE(m_x.Start(error)) << error;
    }
    void TearDown() override {
        if (m_pid > 0 && WaitExit(m_pid, 0) < 0) {
            kill(m_pid, SIGKILL);
            WaitExit(m_pid, 5);
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    std::string XDo(const std::string& args) { return window_test::XDo(m_x.Display(), args); }

    bool Said(const std::string& line, double seconds = 60) {
        return WaitFor([&] { return ReadFile(m_dir + "out.txt").find(line + "\n") != std::string::npos; },
                       seconds);
    }

    // F12, then both screenshots (the window's and the headless one) once written.
    bool TakeScreenshots(const std::string& window) {
        std::filesystem::remove(m_dir + "shot.png");
        std::filesystem::remove(m_dir + "shot.headless.png");
        const size_t before = Count(ReadFile(m_dir + "err.txt"), "screenshot ");
        XDo("key --window " + window + " F12");
        return WaitFor([&] { return Count(ReadFile(m_dir + "err.txt"), "screenshot ") >= before + 2; }, 60);
    }

    XvfbServer m_x;
    std::string m_dir;
    pid_t m_pid = -1;
};

TEST_F(WindowTest, OpensDrawsFollowsTheMouseAndMatchesTheHeadlessFrame) {
    m_pid = Spawn({WINDOW_PROBE, "--screenshot", m_dir + "shot.png", "--headless-twin"},
                  {"DISPLAY=" + m_x.Display(), "SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + m_dir + "xdg"},
                  m_dir + "out.txt", m_dir + "err.txt");
    ASSERT_TRUE(Said("ready")) << ReadFile(m_dir + "err.txt");
    const std::string window = FindWindow(m_x.Display(), "Window Probe");
    ASSERT_FALSE(window.empty());

    // Window pixel (200, 300) is UI point (100, 150) at x2.
    XDo("mousemove --window " + window + " 200 300 click 1");
    ASSERT_TRUE(Said("touch began 100 150")) << ReadFile(m_dir + "out.txt");
    ASSERT_TRUE(Said("touch ended 100 150"));
    XDo("key --window " + window + " F1");
    EXPECT_TRUE(Said("menu"));

    ASSERT_TRUE(TakeScreenshots(window)) << ReadFile(m_dir + "err.txt");
    eng::Image shot, headless;
    ASSERT_TRUE(shot.InitWithFile(m_dir + "shot.png"));
    ASSERT_TRUE(headless.InitWithFile(m_dir + "shot.headless.png"));
    ASSERT_EQ(shot.GetWidth(), 640);
    ASSERT_EQ(shot.GetHeight(), 960);
    ASSERT_EQ(headless.GetWidth(), 640);
    // The click turned the background green and left the marker under the mouse.
    EXPECT_EQ(Px(shot, 20, 20), (std::array<int, 3>{0, 160, 0}));
    EXPECT_EQ(Px(shot, 200, 300), (std::array<int, 3>{255, 255, 255}));
    // The x4 pixel art keeps hard 8-pixel cells (checker centred at UI (240, 80)).
    EXPECT_EQ(Px(shot, 480 - 32 + 4, 160 - 32 + 4), (std::array<int, 3>{0, 0, 128}));
    EXPECT_EQ(Px(shot, 480 - 32 + 12, 160 - 32 + 4), (std::array<int, 3>{255, 255, 0}));
    const Compare c = ComparePixels(shot, headless);
    EXPECT_LT(c.meanDiff, 1.5);
    EXPECT_LT(c.farShare, 0.005);

    // Wider than the design: bars left and right, and the mouse still lands on the same point.
    XDo("windowsize " + window + " 800 960");
    ASSERT_TRUE(WaitFor(
        [&] {
            return TakeScreenshots(window) && shot.InitWithFile(m_dir + "shot.png") && shot.GetWidth() == 800;
        },
        20));
    EXPECT_EQ(Px(shot, 40, 480), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(Px(shot, 760, 480), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(Px(shot, 100, 20), (std::array<int, 3>{0, 160, 0}));
    ASSERT_TRUE(headless.InitWithFile(m_dir + "shot.headless.png"));
    const Compare wide = ComparePixels(shot, headless);
    EXPECT_LT(wide.meanDiff, 1.5);
    EXPECT_LT(wide.farShare, 0.005);
    XDo("mousemove --window " + window + " 480 600 click 1");
    EXPECT_TRUE(Said("touch ended 200 300"));

    // Escape is the back key: the probe ends its app, the window closes.
    XDo("key --window " + window + " Escape");
    EXPECT_TRUE(Said("back"));
    EXPECT_EQ(WaitExit(m_pid, 60), 0) << ReadFile(m_dir + "err.txt");
    m_pid = -1;
}

// With SDL's software renderer the window shows the backend's own drawing through a streaming
// texture: read back from the window, it is the headless frame pixel for pixel, before and after
// a resize.
TEST_F(WindowTest, SoftwareWindowShowsExactlyTheHeadlessFrame) {
    m_pid = Spawn({WINDOW_PROBE, "--software", "--screenshot", m_dir + "shot.png", "--headless-twin"},
                  {"DISPLAY=" + m_x.Display(), "SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + m_dir + "xdg"},
                  m_dir + "out.txt", m_dir + "err.txt");
    ASSERT_TRUE(Said("ready")) << ReadFile(m_dir + "err.txt");
    const std::string window = FindWindow(m_x.Display(), "Window Probe");
    ASSERT_FALSE(window.empty());
    XDo("mousemove --window " + window + " 200 300 click 1");
    ASSERT_TRUE(Said("touch ended 100 150")) << ReadFile(m_dir + "out.txt");
    for (int width : {640, 800}) {
        SCOPED_TRACE(width);
        if (width != 640) XDo("windowsize " + window + " " + std::to_string(width) + " 960");
        eng::Image shot, headless;
        ASSERT_TRUE(WaitFor(
            [&] {
                return TakeScreenshots(window) && shot.InitWithFile(m_dir + "shot.png") &&
                       shot.GetWidth() == width;
            },
            20))
            << ReadFile(m_dir + "err.txt");
        ASSERT_TRUE(headless.InitWithFile(m_dir + "shot.headless.png"));
        ASSERT_EQ(headless.GetWidth(), width);
        const int left = (width - 640) / 2;
        EXPECT_EQ(Px(shot, left + 20, 20), (std::array<int, 3>{0, 160, 0}));
        EXPECT_EQ(Px(shot, left + 200, 300), (std::array<int, 3>{255, 255, 255}));
        const Compare c = ComparePixels(shot, headless);
        EXPECT_EQ(c.meanDiff, 0);
    }
    XDo("key --window " + window + " Escape");
    EXPECT_TRUE(Said("back"));
    EXPECT_EQ(WaitExit(m_pid, 60), 0) << ReadFile(m_dir + "err.txt");
    m_pid = -1;
}

// The game itself in its window: the first frames match their headless drawing, a click does not
// upset it, and the back key ends it (the launch and title screens end the app on back; during
// the fade between them keys are not taken, so the key is sent again until the window closes).
TEST_F(WindowTest, GameWindowDrawsLikeTheHeadlessRendererAndEndsOnBack) {
    m_pid = Spawn({DOUBLEHEADER_PROGRAM, "--screenshot", m_dir + "game.png", "--screenshot-after", "3",
                   "--headless-twin"},
                  {"DISPLAY=" + m_x.Display(), "SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + m_dir + "xdg"},
                  m_dir + "out.txt", m_dir + "err.txt", m_dir);
    ASSERT_TRUE(WaitFor([&] { return Count(ReadFile(m_dir + "err.txt"), "screenshot ") >= 2; }, 60))
        << ReadFile(m_dir + "err.txt");
    eng::Image shot, headless;
    ASSERT_TRUE(shot.InitWithFile(m_dir + "game.png"));
    ASSERT_TRUE(headless.InitWithFile(m_dir + "game.headless.png"));
    ASSERT_EQ(shot.GetWidth(), 640);
    ASSERT_EQ(shot.GetHeight(), 960);
    // Something was drawn: the launch screen is a picture, not one flat colour.
    const auto first = Px(shot, 0, 0);
    int differentFromCorner = 0;
    for (int y = 0; y < 960; y += 16) {
        for (int x = 0; x < 640; x += 16) differentFromCorner += Px(shot, x, y) != first;
    }
    EXPECT_GT(differentFromCorner, 100);
    const Compare c = ComparePixels(shot, headless);
    EXPECT_LT(c.meanDiff, 1.5);
    EXPECT_LT(c.farShare, 0.005);

    const std::string window = FindWindow(m_x.Display(), "Double Header");
    ASSERT_FALSE(window.empty());
    XDo("mousemove --window " + window + " 320 480 click 1");
    EXPECT_EQ(WaitExit(m_pid, 0.5), -1) << "the window closed after a click: " << ReadFile(m_dir + "err.txt");

    int rc = -1;
    for (int attempt = 0; attempt < 20 && rc < 0; ++attempt) {
        XDo("key --window " + window + " Escape");
        rc = WaitExit(m_pid, 1);
    }
    EXPECT_EQ(rc, 0) << ReadFile(m_dir + "err.txt");
    if (rc >= 0) m_pid = -1;
}

// Veils, flat bands and dimmers are 1 x 1 texels of the art stretched over the screen: the window
// must draw them as flat as the headless frame does. The game is walked as a player walks it
// (first use, nickname, start, the offline message box over its veil, a lost game, the play-count
// bonus screen's black background and red band), and at each screen the window's pixels are
// compared with the same frame drawn headless, pixel by pixel.
TEST_F(WindowTest, GameScreensWithVeilsAndBandsMatchTheHeadlessFrame) {
    m_pid = Spawn({DOUBLEHEADER_PROGRAM, "--offline", "--lang", "en", "--screenshot", m_dir + "shot.png",
                   "--headless-twin"},
                  {"DISPLAY=" + m_x.Display(), "SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + m_dir + "xdg"},
                  m_dir + "out.txt", m_dir + "err.txt", m_dir);
    const std::string window = FindWindow(m_x.Display(), "Double Header");
    ASSERT_FALSE(window.empty()) << ReadFile(m_dir + "err.txt");

    eng::Image shot, headless;
    // Screenshots (F12) until the window shows the screen `is` recognises; then the two frames
    // must agree: no more than 1 % of pixels apart by more than 30 (text edges drawn by two
    // rasterisers), and the mean difference small.
    auto expectScreen = [&](const char* name, auto is) {
        SCOPED_TRACE(name);
        const bool shown = WaitFor(
            [&] {
                return TakeScreenshots(window) && shot.InitWithFile(m_dir + "shot.png") &&
                       headless.InitWithFile(m_dir + "shot.headless.png") && is(headless);
            },
            60);
        ASSERT_TRUE(shown) << "not reached; " << ReadFile(m_dir + "err.txt");
        ASSERT_EQ(shot.GetWidth(), headless.GetWidth());
        ASSERT_EQ(shot.GetHeight(), headless.GetHeight());
        const Compare c = ComparePixels(shot, headless);
        EXPECT_LT(c.over30, 0.01) << "mean " << c.meanDiff;
        EXPECT_LT(c.meanDiff, 1.0);
        EXPECT_TRUE(is(shot)) << "the window does not show what the headless frame shows";
    };

    // A click until the headless frame shows what `to` recognises. While the frame still shows
    // `from` (the screen the click was meant for, say still fading in and not taking touches) the
    // click is made again, at most 8 times, as a player would; once it shows something else the
    // click was taken and only the wait goes on, so a late screen is never clicked twice.
    const auto shows = [&](auto is, double seconds) {
        return WaitFor(
            [&] {
                return TakeScreenshots(window) && headless.InitWithFile(m_dir + "shot.headless.png") &&
                       is(headless);
            },
            seconds);
    };
    auto clickUntil = [&](int x, int y, const char* name, auto from, auto to) {
        SCOPED_TRACE(name);
        bool reached = false;
        for (int attempt = 0; attempt < 8 && !reached; ++attempt) {
            XDo("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
                " click 1");
            reached = shows(to, 5);
            if (!reached && !shows(from, 1)) {
                reached = shows(to, 60);
                break;
            }
        }
        ASSERT_TRUE(reached) << "not reached; " << ReadFile(m_dir + "err.txt");
    };
    const auto avatarScreen = [](const eng::Image& i) {
        return Near(Px(i, 100, 600), {40, 90, 140}, 20) && !screens::KeyboardOpen(i);
    };
    const auto keyboardOpen = screens::KeyboardOpen;
    const auto title = screens::Title;
    const auto offlineBox = screens::OfflineBox;
    const auto result = screens::Result;
    const auto bonus = screens::Bonus;

    // First use: the nickname screen (its close button dimmed until there is a nickname); a
    // nickname is given through the keyboard.
    expectScreen("first use", screens::FirstUse);
    ASSERT_NO_FATAL_FAILURE(clickUntil(320, 480, "keyboard", avatarScreen, keyboardOpen));
    XDo("type --window " + window + " Abc");
    // The keyboard's stand-in at the bottom shows the letters as they are typed, with the caret.
    expectScreen("typing", [&](const eng::Image& i) {
        int white = 0;
        for (int y = 900; y < 950; ++y)
            for (int x = 16; x < 120; ++x) white += Near(Px(i, x, y), {255, 255, 255}, 25);
        return keyboardOpen(i) && white > 150;
    });
    XDo("key --window " + window + " Return");
    ASSERT_NO_FATAL_FAILURE(clickUntil(592, 160, "close", avatarScreen, title));
    expectScreen("title", title);
    // Start; offline: the message box over its veil (the play scene dimmed around a white box).
    ASSERT_NO_FATAL_FAILURE(clickUntil(320, 686, "start", title, offlineBox));
    expectScreen("offline message box", offlineBox);
    XDo("mousemove --window " + window + " 320 534 click 1");
    // Nobody plays: the game is lost; its result screen (dimmed behind its panels); the first game
    // then leads to the bonus screen, the red prize band over the game's sky and pitch.
    expectScreen("result", result);
    ASSERT_NO_FATAL_FAILURE(clickUntil(480, 800, "next", result, bonus));
    expectScreen("play-count bonus", bonus);
}

// F12 in the game's window: numbered screenshots in the data folder's screenshots/, each path
// logged, none overwritten and nothing left in the working folder.
TEST_F(WindowTest, F12WritesNumberedScreenshotsIntoTheDataFolder) {
    const std::string shots = m_dir + "xdg/doubleheader/screenshots/";
    std::filesystem::create_directories(shots);
    std::ofstream(shots + "screenshot-001.png") << "an earlier one";
    m_pid = Spawn({DOUBLEHEADER_PROGRAM, "--offline"},
                  {"DISPLAY=" + m_x.Display(), "SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + m_dir + "xdg"},
                  m_dir + "out.txt", m_dir + "err.txt", m_dir);
    const std::string window = FindWindow(m_x.Display(), "Double Header");
    ASSERT_FALSE(window.empty()) << ReadFile(m_dir + "err.txt");
    for (const char* name : {"screenshot-002.png", "screenshot-003.png"}) {
        SCOPED_TRACE(name);
        const size_t before = Count(ReadFile(m_dir + "err.txt"), "screenshot ");
        XDo("key --window " + window + " F12");
        ASSERT_TRUE(WaitFor([&] { return Count(ReadFile(m_dir + "err.txt"), "screenshot ") > before; }, 60));
        EXPECT_NE(ReadFile(m_dir + "err.txt").find("doubleheader: screenshot " + shots + name + "\n"),
                  std::string::npos)
            << ReadFile(m_dir + "err.txt");
        eng::Image shot;
        ASSERT_TRUE(shot.InitWithFile(shots + name));
        EXPECT_EQ(shot.GetWidth(), 640);
    }
    EXPECT_EQ(ReadFile(shots + "screenshot-001.png"), "an earlier one");
    EXPECT_FALSE(std::filesystem::exists(m_dir + "screenshot.png"));
    kill(m_pid, SIGTERM);
    EXPECT_GE(WaitExit(m_pid, 60), 0);
    m_pid = -1;
}

// The VS panel over its back image (a 1 x 1 texel of the VS sheet, stretched over the screen at
// half opacity, inside the sheet's draw icon) and a translucent colour band: window and headless
// agree pixel by pixel, the veil and the band included.
TEST_F(WindowTest, VSPanelOverItsBackImageMatchesTheHeadlessFrame) {
    m_pid = Spawn({WINDOW_VS_PROBE, "--screenshot", m_dir + "shot.png", "--headless-twin"},
                  {"DISPLAY=" + m_x.Display(), "SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + m_dir + "xdg"},
                  m_dir + "out.txt", m_dir + "err.txt");
    ASSERT_TRUE(Said("ready")) << ReadFile(m_dir + "err.txt");
    const std::string window = FindWindow(m_x.Display(), "VS Panel Probe");
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(TakeScreenshots(window)) << ReadFile(m_dir + "err.txt");
    eng::Image shot, headless;
    ASSERT_TRUE(shot.InitWithFile(m_dir + "shot.png"));
    ASSERT_TRUE(headless.InitWithFile(m_dir + "shot.headless.png"));
    ASSERT_EQ(shot.GetWidth(), headless.GetWidth());
    const Compare c = ComparePixels(shot, headless);
    EXPECT_LT(c.over30, 0.01) << "mean " << c.meanDiff;
    EXPECT_LT(c.meanDiff, 1.0);
    // Below the panel only the veil lies over the ground: one flat colour, the same in both.
    int apart = 0;
    for (int y = 800; y < 960; y += 4)
        for (int x = 0; x < 640; x += 4) apart += !Near(Px(shot, x, y), Px(headless, x, y), 4);
    EXPECT_EQ(apart, 0);
    EXPECT_TRUE(Near(Px(headless, 20, 860), {115, 100, 30}, 16)) << "the ground at half under the dark veil";
    EXPECT_TRUE(Near(Px(headless, 20, 940), {61, 53, 72}, 16)) << "the translucent band over the veil";
    XDo("key --window " + window + " Escape");
    EXPECT_EQ(WaitExit(m_pid, 60), 0) << ReadFile(m_dir + "err.txt");
    m_pid = -1;
}

}  // namespace
