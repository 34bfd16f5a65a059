// TestDriver: how every screen and engine test drives the game by hand, in one place: frames of
// 1/60 s (or any step), frames until a condition holds, frames paced to the wall clock while a
// real peer (a server thread, a socket worker) answers, touches at UI points through the director,
// and a scene run around a layer. The fixtures of each test folder delegate to it under the names
// their tests use. Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "engine/core/Director.h"
#include "engine/core/TouchDispatcher.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"

struct TestDriver {
    static constexpr float kFrame = 1.0f / 60;

    // n frames of dt seconds each.
    static void Frames(int n, float dt = kFrame) {
        for (int i = 0; i < n; ++i) eng::Director::Get().MainLoop(dt);
    }
    // Frames until done() holds, checked before each frame; false if it still does not after
    // maxFrames frames.
    static bool FramesUntil(const std::function<bool()>& done, int maxFrames, float dt = kFrame) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            eng::Director::Get().MainLoop(dt);
        }
        return done();
    }
    // Frames until done() holds, checked after each frame, for waits on a peer that runs in real
    // time: the game's clock is never let run ahead of the wall clock, so the game's own waits
    // (a reply wait, a request's time-out) last at least as long for the peer as on a device, on
    // a busy machine too. False after maxFrames frames (at 60 a second, a generous deadline).
    static bool RealTimeFramesUntil(const std::function<bool()>& done, int maxFrames) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        for (int frame = 1; frame <= maxFrames; ++frame) {
            eng::Director::Get().MainLoop(kFrame);
            if (done()) return true;
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(frame * kFrame)));
        }
        return false;
    }

    // Frames until done() holds, checked before each frame, with a millisecond's pause after each
    // frame for a worker thread (an HTTP transfer) to get on; false once `seconds` of wall time
    // have passed, a deadline that only keeps a broken build from hanging.
    static bool FramesUntilDeadline(const std::function<bool()>& done, double seconds = 20,
                                    float dt = kFrame) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            eng::Director::Get().MainLoop(dt);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // One finger (or finger id) at a UI point, as the director takes it.
    static eng::TouchInput At(float x, float y, int id = 0) {
        eng::TouchInput in;
        in.id = id;
        in.view = eng::Point(x, y);
        return in;
    }
    static void Down(float x, float y, int id = 0) {
        eng::Director::Get().HandleTouchesBegin({At(x, y, id)});
    }
    static void Move(float x, float y, int id = 0) { eng::Director::Get().HandleTouchesMove({At(x, y, id)}); }
    static void Up(float x, float y, int id = 0) { eng::Director::Get().HandleTouchesEnd({At(x, y, id)}); }
    // Down, one frame, up at the same point.
    static void Tap(float x, float y) {
        Down(x, y);
        Frames(1);
        Up(x, y);
    }

    // A fresh scene holding layer (if any), run as the running scene.
    static eng::Scene* RunScene(eng::Node* layer = nullptr) {
        eng::Scene* scene = eng::Scene::create();
        if (layer) scene->AddChild(layer);
        eng::Director::Get().RunWithScene(scene);
        return scene;
    }
};
