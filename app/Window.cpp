/*
 * Runs the application in an SDL window, turning mouse, key and window events into calls on the
 * director, the edit box and the application. RunWindow opens a WindowLoop and runs it; the loop's
 * destructor tears everything down, also after a failed open. Each pass drains the events, steps
 * one fixed frame, takes a screenshot if one is due, presents and sleeps until the next deadline.
 * With a recorder, handled input is also written as script lines, and HTTP deliveries and the
 * virtual clock advance once per frame, as a replay needs. ParseWindowOption fills the options
 * from the command line.
 */
#include "app/Window.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

#include "app/SessionRecorder.h"
#include "engine/core/Application.h"
#include "engine/core/Director.h"
#include "engine/core/GameClock.h"
#include "engine/gfx/SdlFontMetrics.h"
#include "engine/gfx/SdlRenderer.h"
#include "engine/services/EditBox.h"
#include "engine/services/FileUtils.h"
#include "engine/services/HttpClient.h"

namespace {

// Both the step given to the game and the spacing of the deadlines in Run, so game time does not
// depend on how long a frame really took.
constexpr float kFrameSeconds = 1.0f / 60;

// Puts ".headless" before the extension: "out/shot.png" gives "out/shot.headless.png". A dot in a
// folder name is not an extension, so "a.b/shot" gives "a.b/shot.headless.png".
std::string TwinPath(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + ".headless.png";
    return path.substr(0, dot) + ".headless" + path.substr(dot);
}

// Accepts a whole decimal number within low..high, both included; "12x" is refused because strtol
// stops at the x. On failure `out` keeps its old value.
bool ParseInt(const char* text, int low, int high, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // The empty text needs its own test: strtol gives 0 for it and leaves `end` on the terminator,
    // which would pass as a valid 0 wherever the range includes 0.
    if (!*text || *end != '\0' || v < low || v > high) return false;
    out = int(v);
    return true;
}

// Owns the SDL window and renderer, the application and the offscreen twin. Open must succeed
// before Run, since Run uses the renderer without checking it.
class WindowLoop {
public:
    explicit WindowLoop(const WindowOptions& options) : m_options(options) {}
    ~WindowLoop() { Close(); }

    // On failure whatever was already created stays in the members, and Close, run by the
    // destructor, releases it.
    bool Open(std::string& error) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            error = std::string("SDL video: ") + SDL_GetError();
            return false;
        }
        // Set at once, so that Close shuts the subsystems down even when the window or renderer
        // cannot be created.
        m_videoInit = true;
        m_window = SDL_CreateWindow(m_options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    m_options.width, m_options.height, SDL_WINDOW_RESIZABLE);
        if (!m_window) {
            error = std::string("window: ") + SDL_GetError();
            return false;
        }
        if (!m_options.softwareRenderer)
            m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_ACCELERATED);
        // Reached with no renderer in two cases: software was asked for, or the accelerated one
        // could not be created.
        if (!m_renderer) m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_SOFTWARE);
        if (!m_renderer) {
            error = std::string("renderer: ") + SDL_GetError();
            return false;
        }
        // SDL starts with text input on; it is on only while an edit box is being edited.
        SDL_StopTextInput();
        eng::EditBox::SetKeyboardHook([](eng::EditBox* box) {
            if (box)
                SDL_StartTextInput();
            else
                SDL_StopTextInput();
        });

        eng::Director& d = eng::Director::Get();
        auto backend = std::make_unique<eng::SdlRenderer>(m_renderer);
        // The pointer is taken before the move hands ownership to the director; it is valid only
        // until Close replaces the director's renderer.
        m_backend = backend.get();
        d.SetRenderer(std::move(backend));
        eng::SetFontMetrics(std::make_unique<eng::SdlFontMetrics>());
        UpdateWindowSize();
        return true;
    }

    int Run() {
        eng::Director& d = eng::Director::Get();
        if (m_options.makeApp) {
            // Without a makeApp, or when it returns null, the loop still runs; the window event
            // handlers test m_app for that reason.
            m_app.reset(m_options.makeApp());
            if (m_app) m_app->ApplicationDidFinishLaunching();
        }
        const double frequency = double(SDL_GetPerformanceFrequency());
        double next = double(SDL_GetPerformanceCounter()) / frequency;
        int frames = 0;
        while (!m_quit) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) HandleEvent(e);
            if (m_quit) break;
            // The wait takes no event out of the queue, so the one that ends it is handled by the
            // poll at the top of the next pass.
            if (!d.IsAnimating()) {
                // In the background: nothing to draw; wait for the window to come back.
                SDL_WaitEventTimeout(nullptr, 100);
                // The deadline restarts from now, so that time spent in the background is not made
                // up with a burst of frames.
                next = double(SDL_GetPerformanceCounter()) / frequency;
                continue;
            }
            if (m_options.recorder) {
                // Deliveries and the clock step come before the frame, and the frame is counted
                // after it. Input handled earlier in this pass is therefore written ahead of the
                // `frames` line that includes this frame.
                eng::HttpClient::Get().DeliverSent(m_options.deliveryBound);
                eng::AdvanceVirtualClockFrame();
            }
            d.MainLoop(kFrameSeconds);
            if (m_options.recorder) m_options.recorder->Frame();
            if (d.IsEnded()) {
                d.MainLoop(kFrameSeconds);  // lets the ending scene leave
                break;
            }
            // Counts frames run in the foreground only; passes spent waiting in the background do
            // not bring the screenshot or quit limits closer.
            ++frames;
            if (m_options.screenshotAfterFrames > 0 && frames == m_options.screenshotAfterFrames)
                m_screenshotDue = true;
            // Captured before presenting, because SDL does not keep the back buffer's contents
            // valid after SDL_RenderPresent.
            if (m_screenshotDue) {
                m_screenshotDue = false;
                Screenshot();
            }
            SDL_RenderPresent(m_renderer);
            // Tested after the screenshot, so equal limits, such as 30 and 30, still write the
            // picture before leaving.
            if (m_options.quitAfterFrames > 0 && frames >= m_options.quitAfterFrames) break;

            // The deadline moves by exact steps instead of being set from the current time.
            // SDL_Delay takes whole milliseconds, so 16.67 ms is cut to 16, and the lost part is
            // added to the next wait instead of building up. A loop up to 0.25 s late, about 15
            // frames, skips the waits until it has caught up.
            next += kFrameSeconds;
            const double now = double(SDL_GetPerformanceCounter()) / frequency;
            if (next > now) {
                SDL_Delay(Uint32((next - now) * 1000));
            } else if (now - next > 0.25) {
                next = now;  // far behind (a stall): do not rush to catch up
            }
        }
        return 0;
    }

private:
    // Works from any stage of Open and does nothing harmful when repeated, as each handle is
    // cleared after release. The application goes first, while the director still has its
    // renderer; the SDL renderer goes before its window, and the subsystems last.
    void Close() {
        eng::Director& d = eng::Director::Get();
        m_app.reset();
        m_twin.reset();
        if (m_backend) {
            // The backend's SDL textures go before the SDL renderer they belong to.
            d.SetRenderer(nullptr);
            m_backend = nullptr;
        }
        eng::EditBox::SetKeyboardHook(nullptr);
        if (m_renderer) SDL_DestroyRenderer(m_renderer);
        if (m_window) SDL_DestroyWindow(m_window);
        m_renderer = nullptr;
        m_window = nullptr;
        if (m_videoInit) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        m_videoInit = false;
    }

    void UpdateWindowSize() {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(m_renderer, &w, &h);
        // A size of zero, which also remains when the query fails, is ignored and the director
        // keeps its last size.
        if (w > 0 && h > 0) eng::Director::Get().SetWindowSizeInPixels(w, h);
    }

    // Mouse position (window coordinates) in UI design points.
    eng::Point ToView(int x, int y) const {
        int ww = 0, wh = 0, ow = 0, oh = 0;
        SDL_GetWindowSize(m_window, &ww, &wh);
        SDL_GetRendererOutputSize(m_renderer, &ow, &oh);
        // Mouse events use window coordinates while the director expects output pixels. With a
        // window 800 wide and an output 1600 wide, kx is 2 and x = 100 becomes pixel 200.
        const float kx = ww > 0 ? float(ow) / float(ww) : 1, ky = wh > 0 ? float(oh) / float(wh) : 1;
        return eng::Director::Get().ConvertWindowToView(eng::Point(float(x) * kx, float(y) * ky));
    }

    // `handle` and `kind` must name the same phase: one drives the game now, the other is what the
    // replay will do. The mouse is a single finger, so the id is always 0.
    void Touch(void (eng::Director::*handle)(const std::vector<eng::TouchInput>&), const char* kind, int x,
               int y) {
        eng::TouchInput t;
        t.id = 0;
        t.view = ToView(x, y);
        (eng::Director::Get().*handle)({t});
        // The point is recorded after conversion to design points, so the script holds no window
        // coordinates.
        if (m_options.recorder) m_options.recorder->Touch(kind, t.view.x, t.view.y, t.id);
    }

    void Record(const char* command) {
        if (m_options.recorder) m_options.recorder->Command(command);
    }

    void HandleEvent(const SDL_Event& e) {
        switch (e.type) {
            case SDL_QUIT:
                // Only sets the flag: events still queued are handled, then Run leaves before
                // another frame.
                m_quit = true;
                break;
            case SDL_WINDOWEVENT:
                HandleWindowEvent(e.window);
                break;
            case SDL_MOUSEBUTTONDOWN:
                // m_fingerDown keeps the phases in order: a down is sent only when no finger is
                // down, and moves and ups only while one is. Moving the mouse with no button held
                // sends nothing.
                if (e.button.button == SDL_BUTTON_LEFT && !m_fingerDown) {
                    m_fingerDown = true;
                    Touch(&eng::Director::HandleTouchesBegin, "down", e.button.x, e.button.y);
                }
                break;
            case SDL_MOUSEMOTION:
                if (m_fingerDown) Touch(&eng::Director::HandleTouchesMove, "move", e.motion.x, e.motion.y);
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT && m_fingerDown) {
                    m_fingerDown = false;
                    Touch(&eng::Director::HandleTouchesEnd, "up", e.button.x, e.button.y);
                }
                break;
            case SDL_TEXTINPUT:
                // Text is recorded only when InsertText reports that it was taken, so keystrokes
                // without effect leave no line in the script.
                if (eng::EditBox::InsertText(e.text.text) && m_options.recorder)
                    m_options.recorder->Text(e.text.text);
                break;
            case SDL_KEYDOWN:
                // Key repeat counts for deleting only; holding Escape sends one back key, not a
                // stream of them.
                if (e.key.repeat && e.key.keysym.sym != SDLK_BACKSPACE) break;
                HandleKey(e.key.keysym.sym);
                break;
            default:
                break;
        }
    }

    void HandleKey(SDL_Keycode key) {
        eng::Director& d = eng::Director::Get();
        const bool editing = eng::EditBox::GetActive() != nullptr;
        switch (key) {
            case SDLK_ESCAPE:
            case SDLK_AC_BACK:
                // As on the device: the back key first closes the keyboard.
                if (editing)
                    eng::EditBox::GetActive()->CloseKeyboard();
                else
                    d.HandleKeyBack();
                Record("key back");  // the runner's back key closes the keyboard the same way
                break;
            case SDLK_F1:
            case SDLK_MENU:
                d.HandleKeyMenu();
                Record("key menu");
                break;
            case SDLK_F12:
                // Only marks the request, since events are handled before the frame is drawn; Run
                // captures after the next frame.
                m_screenshotDue = true;
                break;
            case SDLK_BACKSPACE:
                if (editing && eng::EditBox::DeleteBackward()) Record("backspace");
                break;
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
                if (editing && eng::EditBox::PressReturn()) Record("enter");
                break;
            default:
                break;
        }
    }

    void HandleWindowEvent(const SDL_WindowEvent& w) {
        switch (w.event) {
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                UpdateWindowSize();
                break;
            case SDL_WINDOWEVENT_MINIMIZED:
                // The flag pairs the two calls: repeated minimize events notify the application
                // once, and the shown or restored events do nothing unless it was sent to the
                // background.
                if (m_app && !m_inBackground) {
                    m_inBackground = true;
                    m_app->ApplicationDidEnterBackground();
                    Record("background");
                }
                break;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_SHOWN:
                if (m_app && m_inBackground) {
                    m_inBackground = false;
                    m_app->ApplicationWillEnterForeground();
                    Record("foreground");
                }
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                // A finger that can no longer be followed is cancelled, not left down.
                if (m_fingerDown) {
                    // Cleared here so that a later button release does not end a touch that was
                    // already cancelled.
                    m_fingerDown = false;
                    int x = 0, y = 0;
                    // The focus event carries no position, so the cancel uses the mouse position
                    // SDL holds.
                    SDL_GetMouseState(&x, &y);
                    Touch(&eng::Director::HandleTouchesCancel, "cancel", x, y);
                }
                break;
            default:
                break;
        }
    }

    // F12 without --screenshot: the next free "screenshot-NNN.png" in the data folder's
    // screenshots/, so earlier ones are kept and nothing lands in the working folder.
    std::string NextScreenshotPath() {
        eng::FileUtils& files = eng::FileUtils::Get();
        std::string dir = files.GetWritablePath();
        if (!dir.empty() && dir.back() != '/') dir += '/';
        dir += "screenshots/";
        // An empty result, here or when no number is free, tells Screenshot that there is nowhere
        // to write.
        if (!files.CreateDirectory(dir)) return std::string();
        // The number is not advanced when a name is returned. The next call finds that file and
        // moves on, or offers the same name again if the capture wrote nothing.
        for (; m_nextShot < 100000; ++m_nextShot) {
            char name[32];
            std::snprintf(name, sizeof name, "screenshot-%03d.png", m_nextShot);
            if (!files.IsFileExist(dir + name)) return dir + name;
        }
        return std::string();
    }

    void Screenshot() {
        // A path from the options is used for each capture, F12 included; numbered names are used
        // only when it is empty.
        const std::string path =
            m_options.screenshotPath.empty() ? NextScreenshotPath() : m_options.screenshotPath;
        if (!path.empty() && m_backend && m_backend->Capture(path))
            std::cerr << "doubleheader: screenshot " << path << "\n";
        else
            std::cerr << "doubleheader: cannot write screenshot "
                      << (path.empty() ? "(no screenshots folder or free name)" : path) << "\n";
        // The twin depends on having a path, not on the first capture having worked.
        if (!m_options.headlessTwin || path.empty()) return;
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(m_renderer, &w, &h);
        // The offscreen renderer is kept between screenshots and rebuilt only when the output size
        // has changed, so both pictures have the same dimensions.
        if (!m_twin || m_twin->GetOutputWidth() != w || m_twin->GetOutputHeight() != h)
            m_twin = eng::SdlRenderer::CreateOffscreen(w, h);
        if (!m_twin) return;
        // The frame just drawn, again, headless.
        m_twin->Render(eng::Director::Get().GetDrawList());
        const std::string twin = TwinPath(path);
        if (m_twin->Capture(twin))
            std::cerr << "doubleheader: screenshot " << twin << "\n";
        else
            std::cerr << "doubleheader: cannot write screenshot " << twin << "\n";
    }

    // A copy of the caller's options. The recorder they point to is written to here but neither
    // opened nor closed.
    WindowOptions m_options;
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    eng::SdlRenderer* m_backend = nullptr;  // owned by the director
    std::unique_ptr<eng::SdlRenderer> m_twin;
    std::unique_ptr<eng::Application> m_app;
    bool m_videoInit = false;
    bool m_quit = false;
    bool m_fingerDown = false;
    bool m_inBackground = false;
    bool m_screenshotDue = false;
    // Starts at 1 in each run; numbers used by earlier runs are skipped by looking at the files.
    int m_nextShot = 1;
};

}  // namespace

// Gives 1 when the window cannot be opened and otherwise Run's result, which is 0.
int RunWindow(const WindowOptions& options) {
    WindowLoop loop(options);
    std::string error;
    if (!loop.Open(error)) {
        std::cerr << "doubleheader: cannot open the window: " << error << "\n";
        return 1;
    }
    return loop.Run();
}

// The result says whether argv[i] is a window option, not whether it was valid: a bad or absent
// value returns true with `error` set, so the caller must check both. When a value is used, `i` is
// left on it, ready for the caller's own increment.
bool ParseWindowOption(int argc, char** argv, int& i, WindowOptions& options, std::string& error) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--software") {
        options.softwareRenderer = true;
    } else if (a == "--headless-twin") {
        options.headlessTwin = true;
    } else if (a == "--screenshot") {
        // The next argument is taken as it stands, even if it looks like another option.
        if (!hasValue)
            error = "--screenshot needs a file name";
        else
            options.screenshotPath = argv[++i];
    } else if (a == "--screenshot-after" || a == "--quit-after") {
        int n = 0;
        // The range starts at 1 because Run treats 0 as no limit.
        if (!hasValue || !ParseInt(argv[i + 1], 1, 1000000, n)) {
            error = a + " takes a number of frames";
        } else {
            ++i;
            (a == "--quit-after" ? options.quitAfterFrames : options.screenshotAfterFrames) = n;
        }
    } else if (a == "--window-size") {
        const std::string v = hasValue ? argv[i + 1] : "";
        const size_t x = v.find('x');
        int w = 0, h = 0;
        // Splits at the first x: "1280x720" gives 1280 and 720, each allowed from 64 to 8192.
        // "800x600x2" fails because "600x2" is not a whole number. The options change only when
        // both parts are good.
        if (x == std::string::npos || !ParseInt(v.substr(0, x).c_str(), 64, 8192, w) ||
            !ParseInt(v.substr(x + 1).c_str(), 64, 8192, h)) {
            error = "--window-size takes WIDTHxHEIGHT";
        } else {
            ++i;
            options.width = w;
            options.height = h;
        }
    } else {
        return false;
    }
    return true;
}
