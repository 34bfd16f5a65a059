// Window: the desktop program's window. An SDL2 window (640 x 960 by default: the 320 x 480
// design at x2, resizable, letterboxed) drawn by the SDL renderer backend, a frame loop of
// 1/60 s steps, and the desktop's input as the device's: the left mouse button is one finger,
// Escape the back key, F1 the menu key, typed text goes to the edit box being edited. F12 writes
// a numbered screenshot into the data folder. Minimising the window sends the app to the background. Main
// thread only.
#pragma once

#include <chrono>
#include <functional>
#include <string>

class SessionRecorder;

namespace eng {
class Application;
}

struct WindowOptions {
    int width = 640;
    int height = 960;
    std::string title = "Double Header";
    // SDL's software renderer instead of an accelerated one (the frame is then drawn in software
    // by the backend and shown through one texture).
    bool softwareRenderer = false;
    // Where F12 (and screenshotAfterFrames) writes the window's pixels; empty: numbered files
    // ("screenshot-001.png", ...) in the data folder's screenshots/.
    std::string screenshotPath;
    // With each screenshot, also the same frame drawn headless (offscreen, in software) as
    // "<name>.headless.png", to compare the two.
    bool headlessTwin = false;
    // > 0: take a screenshot after that many frames.
    int screenshotAfterFrames = 0;
    // > 0: close after that many frames.
    int quitAfterFrames = 0;
    // Makes the application once the window draws; the window owns it and reports its launch,
    // background and foreground.
    std::function<eng::Application*()> makeApp;
    // --record: every frame and every input event go to the recorder (not owned), and each
    // frame first delivers the HTTP completions of the requests sent before it (waiting up to
    // deliveryBound), as the headless runner does, so the recording replays the same game.
    SessionRecorder* recorder = nullptr;
    std::chrono::milliseconds deliveryBound{10000};
};

// Opens the window and runs until it is closed or the app ends. 0 on a normal end, 1 when the
// window or its renderer cannot be made (the reason is written to standard error).
int RunWindow(const WindowOptions& options);

// Reads the window's command-line options at argv[i] ("--software", "--screenshot FILE",
// "--screenshot-after N", "--headless-twin", "--quit-after N", "--window-size WxH"), advancing
// i past a value. False when argv[i] is none of them; `error` is set when it is one with a bad
// or missing value.
bool ParseWindowOption(int argc, char** argv, int& i, WindowOptions& options, std::string& error);
