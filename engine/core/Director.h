// Director: the one main loop. Owns the scene stack, the scheduler, the action manager, the touch
// and key dispatch and the renderer, and knows the design resolution and the window.
// MainLoop(dt) is one frame: the main-thread queue, scheduled steps, actions, a pending scene
// change, the autorelease drain, then drawing. Scene changes asked for during a frame (replace,
// push, pop) take effect at its scene-change point; RunWithScene with nothing running takes
// effect at once. When the running scene changes to a scene (not a transition) the trace gets
// {"event":"scene","name":N}, N the class name of the scene's first child that is a layer, or of
// the scene itself when it has none. Main thread only, except RunOnMainThread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/actions/ActionManager.h"
#include "engine/base/Point.h"
#include "engine/base/Rect.h"
#include "engine/base/RefPtr.h"
#include "engine/base/Size.h"
#include "engine/core/KeypadDispatcher.h"
#include "engine/core/Scheduler.h"
#include "engine/core/TouchDispatcher.h"
#include "engine/gfx/DrawCommand.h"
#include "engine/gfx/Renderer.h"

namespace eng {

class Scene;

constexpr float kDesignWidth = 320;
constexpr float kDesignHeight = 480;

class Director {
public:
    static Director& Get();

    // ---- resolution and coordinates ----
    // Show-all: the whole design area stays visible with its aspect ratio, letterboxed.
    void SetDesignResolution(float width, float height);
    void SetWindowSizeInPixels(int width, int height);
    // Design points.
    Size GetWinSize() const { return m_designSize; }
    Size GetVisibleSize() const { return m_designSize; }
    Size GetWindowSizeInPixels() const { return Size(float(m_windowWidth), float(m_windowHeight)); }
    // The design area in window pixels (origin top left of the window) and pixels per point.
    Rect GetViewport() const { return m_viewport; }
    float GetViewportScale() const { return m_viewportScale; }
    // UI (origin top left, y down) <-> GL (origin bottom left, y up), both in design points.
    Point ConvertToGL(const Point& uiPoint) const;
    Point ConvertToUI(const Point& glPoint) const;
    // Window pixels <-> view (UI design points), through the letterboxed viewport.
    Point ConvertWindowToView(const Point& windowPixel) const;
    Point ConvertViewToWindow(const Point& viewPoint) const;
    // Texture pixels per point (1 in this game).
    void SetContentScaleFactor(float factor) { m_contentScaleFactor = factor; }
    float GetContentScaleFactor() const { return m_contentScaleFactor; }

    // ---- scenes ----
    void RunWithScene(Scene* scene);
    void ReplaceScene(Scene* scene);
    void PushScene(Scene* scene);
    // Back to the scene below; popping the last scene ends the director.
    void PopScene();
    Scene* GetRunningScene() const { return m_runningScene; }
    size_t GetSceneStackSize() const { return m_sceneStack.size(); }
    bool IsSceneChangePending() const { return m_nextScene != nullptr; }
    // Ends the application: the running scene leaves at the next frame and IsEnded() is true.
    void End();
    bool IsEnded() const { return m_endRequested; }

    // ---- frame loop ----
    void SetAnimationInterval(double seconds) { m_animationInterval = seconds; }
    double GetAnimationInterval() const { return m_animationInterval; }
    // While stopped, MainLoop does nothing (no steps, no actions, no drawing).
    void StopAnimation() { m_animating = false; }
    void StartAnimation() { m_animating = true; }
    bool IsAnimating() const { return m_animating; }
    void MainLoop(float dt);
    uint64_t GetFrameCount() const { return m_frameCount; }
    float GetDeltaTime() const { return m_deltaTime; }
    // Thread-safe: runs fn on the main thread at the start of the next frame.
    void RunOnMainThread(std::function<void()> fn);

    // ---- rendering ----
    // The director owns the renderer; null puts the null renderer back.
    void SetRenderer(std::unique_ptr<Renderer> renderer);
    Renderer& GetRenderer() { return *m_renderer; }
    // The draw list of the last frame drawn.
    const DrawList& GetDrawList() const { return m_drawList; }
    // Visits the running scene into the draw list now (what the next frame would draw).
    const DrawList& BuildDrawList();

    // ---- input ----
    void HandleTouchesBegin(const std::vector<TouchInput>& touches) { m_touches.HandleTouchesBegin(touches); }
    void HandleTouchesMove(const std::vector<TouchInput>& touches) { m_touches.HandleTouchesMove(touches); }
    void HandleTouchesEnd(const std::vector<TouchInput>& touches) { m_touches.HandleTouchesEnd(touches); }
    void HandleTouchesCancel(const std::vector<TouchInput>& touches) {
        m_touches.HandleTouchesCancel(touches);
    }
    void HandleKeyBack() { m_keypad.DispatchBack(); }
    void HandleKeyMenu() { m_keypad.DispatchMenu(); }
    // True while input may reach layers (a scene runs and it is not a transition).
    bool IsInputEnabled() const;

    Scheduler& GetScheduler() { return m_scheduler; }
    ActionManager& GetActionManager() { return m_actionManager; }
    TouchDispatcher& GetTouchDispatcher() { return m_touches; }
    KeypadDispatcher& GetKeypadDispatcher() { return m_keypad; }

    // Back to the state of a fresh process: scenes leave and are cleaned up, schedules, actions,
    // touches and the autorelease pool are emptied, settings return to their defaults, the
    // renderer becomes a null renderer. For tests and the runner.
    void Reset();

private:
    Director();
    void ApplySceneChange();
    void Purge();
    void UpdateViewport();

    Size m_designSize{kDesignWidth, kDesignHeight};
    int m_windowWidth = int(kDesignWidth);
    int m_windowHeight = int(kDesignHeight);
    Rect m_viewport{0, 0, kDesignWidth, kDesignHeight};
    float m_viewportScale = 1;
    float m_contentScaleFactor = 1;

    std::vector<RefPtr<Scene>> m_sceneStack;
    RefPtr<Scene> m_runningScene;
    RefPtr<Scene> m_nextScene;
    bool m_cleanupRunningScene = true;
    bool m_endRequested = false;
    bool m_purged = false;

    double m_animationInterval = 1.0 / 60;
    bool m_animating = true;
    uint64_t m_frameCount = 0;
    float m_deltaTime = 0;

    Scheduler m_scheduler;
    ActionManager m_actionManager;
    TouchDispatcher m_touches;
    KeypadDispatcher m_keypad;
    std::unique_ptr<Renderer> m_renderer;
    DrawList m_drawList;
};

}  // namespace eng
