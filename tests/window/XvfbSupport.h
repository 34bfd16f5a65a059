// Shared by the window tests: waiting on a condition or a child process, an Xvfb server on a
// display number of its own, so parallel runs never clash, xdotool on it, and reading what the
// window program wrote (files, screenshots' pixels).
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "engine/gfx/Image.h"

namespace window_test {

using Clock = std::chrono::steady_clock;

// Waits until pred() holds, checking every 50 ms; false after `seconds`.
template <class Pred>
inline bool WaitFor(Pred pred, double seconds) {
    const auto end = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (Clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pred();
}

// Exit status, or -1 if it is still running after `seconds`.
inline int WaitExit(pid_t pid, double seconds) {
    int status = 0;
    const bool done = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
    if (!done) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// How often `what` occurs in text.
inline size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// xdotool on a display; its standard and error output.
inline std::string XDo(const std::string& display, const std::string& args) {
    const std::string cmd = "DISPLAY=" + display + " timeout 60 xdotool " + args + " 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

// The id of the window titled exactly `title`, waiting for it to appear; empty if it never does.
inline std::string FindWindow(const std::string& display, const std::string& title) {
    std::string window = XDo(display, "search --sync --name '^" + title + "$'");
    window = window.substr(0, window.find('\n'));
    return window.find_first_not_of("0123456789") == std::string::npos ? window : std::string();
}

inline std::array<int, 3> Px(const eng::Image& img, int x, int y) {
    const uint8_t* p = img.GetData().data() + (size_t(y) * size_t(img.GetWidth()) + size_t(x)) * 4;
    return {p[0], p[1], p[2]};
}

// Every channel within `tolerance` of the wanted colour.
inline bool Near(const std::array<int, 3>& got, const std::array<int, 3>& want, int tolerance = 12) {
    for (int k = 0; k < 3; ++k)
        if (std::abs(got[k] - want[k]) > tolerance) return false;
    return true;
}

// The game's screens as the window's pixels show them (window pixels are UI points x2).
namespace screens {
// The keyboard's bar: near-black grey, whatever lies under its slight translucency.
inline bool KeyboardOpen(const eng::Image& i) {
    return Near(Px(i, 300, 896), {38, 38, 42}, 12);
}
// First use: the nickname screen, its close button dimmed until there is a nickname.
inline bool FirstUse(const eng::Image& i) {
    return Near(Px(i, 600, 160), {96, 37, 37}, 30) && Near(Px(i, 100, 600), {40, 90, 140}, 20);
}
inline bool Title(const eng::Image& i) {
    return Near(Px(i, 240, 700), {255, 156, 57}, 20);
}
// Offline: the message box over its veil (the play scene dimmed around a white box).
inline bool OfflineBox(const eng::Image& i) {
    return Near(Px(i, 100, 600), {255, 255, 255}, 8) && Near(Px(i, 20, 100), {59, 93, 125}, 30);
}
inline bool Result(const eng::Image& i) {
    return Near(Px(i, 400, 800), {96, 194, 112}, 20) && Near(Px(i, 20, 100), {174, 177, 122}, 30);
}
// The play-count bonus screen: the red prize band over the game's sky and pitch.
inline bool Bonus(const eng::Image& i) {
    return Near(Px(i, 20, 50), {96, 171, 246}, 30) && Near(Px(i, 20, 400), {176, 0, 0}, 30) &&
           Near(Px(i, 620, 560), {176, 0, 0}, 30) && Near(Px(i, 620, 900), {110, 196, 86}, 30);
}
}  // namespace screens

class XvfbServer {
public:
    // Starts Xvfb on a display number it picks itself (-displayfd), so parallel runs never clash.
    bool Start(std::string& error) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x1280x24", "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < end && number.find('\n') == std::string::npos) {
            if (poll(&p, 1, 200) > 0) {
                char buf[32];
                const ssize_t n = read(fds[0], buf, sizeof buf);
                if (n <= 0) break;
                number.append(buf, size_t(n));
            }
        }
        close(fds[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
        if (number.empty()) {
            error = "Xvfb did not start (is the xvfb package installed?)";
            return false;
        }
        m_display = ":" + number;
        return true;
    }
    ~XvfbServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            if (WaitExit(m_pid, 5) < 0) kill(m_pid, SIGKILL), WaitExit(m_pid, 5);
        }
    }
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

}  // namespace window_test
