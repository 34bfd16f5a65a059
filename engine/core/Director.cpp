/*
 * Runs the game frame by frame and decides which scene is live. While the stack holds a scene,
 * replace and push only edit it and record the next scene; ApplySceneChange then does the exits,
 * cleanups and entries in one place, after steps and actions have run. End only sets a flag, and
 * the following MainLoop call purges the scenes. Viewport and scale are derived from the design
 * and window sizes, so a change to either size must go through UpdateViewport before the pixel
 * conversions or the draw list use them.
 */
#include "engine/core/Director.h"

#include <algorithm>

#include "engine/base/Assert.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/base/Trace.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/gfx/NullRenderer.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/TransitionFade.h"

namespace eng {

Director& Director::Get() {
    // Never destroyed: nodes released while the process ends still reach it.
    static Director* director = new Director();
    return *director;
}

Director::Director() {
    // A null renderer from the start lets GetRenderer and MainLoop dereference m_renderer without
    // a check.
    m_renderer = std::make_unique<NullRenderer>();
    SetActiveRenderer(m_renderer.get());
    m_drawList.commands.reserve(1024);
    UpdateViewport();
}

// ---- resolution and coordinates ----

void Director::SetDesignResolution(float width, float height) {
    // Written as a negated test so that NaN is rejected too; UpdateViewport divides by both
    // values.
    if (!(width > 0 && height > 0)) {
        Log("Director: design resolution %gx%g ignored", double(width), double(height));
        return;
    }
    m_designSize = Size(width, height);
    UpdateViewport();
}

void Director::SetWindowSizeInPixels(int width, int height) {
    if (width <= 0 || height <= 0) {
        Log("Director: window size %dx%d ignored", width, height);
        return;
    }
    m_windowWidth = width;
    m_windowHeight = height;
    UpdateViewport();
}

// The smaller ratio wins so that both sides fit, and the spare pixels are split evenly. A 320x480
// design in a 640x1136 window has ratios 2 and about 2.37, so the scale is 2, the viewport is
// 640x960 and it starts at y = (1136 - 960) / 2 = 88.
void Director::UpdateViewport() {
    float sx = float(m_windowWidth) / m_designSize.width;
    float sy = float(m_windowHeight) / m_designSize.height;
    m_viewportScale = std::min(sx, sy);
    float w = m_designSize.width * m_viewportScale;
    float h = m_designSize.height * m_viewportScale;
    m_viewport = Rect((float(m_windowWidth) - w) * 0.5f, (float(m_windowHeight) - h) * 0.5f, w, h);
}

// The flip is its own inverse: with a height of 480, y 100 becomes 380 and 380 becomes 100.
Point Director::ConvertToGL(const Point& ui) const {
    return Point(ui.x, m_designSize.height - ui.y);
}

Point Director::ConvertToUI(const Point& gl) const {
    return Point(gl.x, m_designSize.height - gl.y);
}

// Pixels in the letterbox bars give points outside the design area, as nothing is clamped. With
// scale 2 and the viewport at y 88, pixel (320, 568) maps to (160, 240).
Point Director::ConvertWindowToView(const Point& px) const {
    return Point((px.x - m_viewport.origin.x) / m_viewportScale,
                 (px.y - m_viewport.origin.y) / m_viewportScale);
}

Point Director::ConvertViewToWindow(const Point& view) const {
    return Point(view.x * m_viewportScale + m_viewport.origin.x,
                 view.y * m_viewportScale + m_viewport.origin.y);
}

// ---- scenes ----

void Director::RunWithScene(Scene* scene) {
    if (!scene) {
        Log("Director: RunWithScene without a scene");
        return;
    }
    DH_ASSERT(!m_runningScene && m_sceneStack.empty(), "a scene already runs: use ReplaceScene");
    // Clearing both flags lets the director run again after an earlier End and purge.
    m_endRequested = false;
    m_purged = false;
    m_sceneStack.push_back(scene);
    m_nextScene = scene;
    ApplySceneChange();
}

void Director::ReplaceScene(Scene* scene) {
    if (!scene) {
        Log("Director: ReplaceScene without a scene");
        return;
    }
    if (m_sceneStack.empty()) {
        RunWithScene(scene);
        return;
    }
    // The replaced scene loses its place on the stack and will not come back, so it is cleaned up
    // after it exits.
    m_cleanupRunningScene = true;
    m_sceneStack.back() = scene;
    m_nextScene = scene;
}

void Director::PushScene(Scene* scene) {
    if (!scene) {
        Log("Director: PushScene without a scene");
        return;
    }
    if (m_sceneStack.empty()) {
        RunWithScene(scene);
        return;
    }
    // The covered scene stays on the stack for a later PopScene, so it exits without cleanup.
    m_cleanupRunningScene = false;
    m_sceneStack.push_back(scene);
    m_nextScene = scene;
}

void Director::PopScene() {
    if (m_sceneStack.empty()) return;
    m_sceneStack.pop_back();
    // Nothing is left to return to. The running scene stays referenced by m_runningScene until the
    // purge in the next MainLoop call.
    if (m_sceneStack.empty()) {
        End();
        return;
    }
    m_cleanupRunningScene = true;
    m_nextScene = m_sceneStack.back();
}

namespace {

std::string SceneName(Scene* scene) {
    for (const RefPtr<Node>& child : scene->GetChildren()) {
        if (dynamic_cast<Layer*>(child.Get())) return child->GetTypeName();
    }
    return scene->GetTypeName();
}

}  // namespace

void Director::ApplySceneChange() {
    if (!m_nextScene) return;
    RefPtr<Scene> next = m_nextScene;
    // Cleared before any scene callback runs, so a change requested from OnEnter or OnExit stays
    // pending instead of being wiped here.
    m_nextScene = nullptr;
    RefPtr<Scene> old = m_runningScene;
    // Pushing B over A and popping it in the same frame leaves A as the next scene; A must not
    // exit and enter again.
    if (old == next) return;

    auto* oldTransition = old ? dynamic_cast<TransitionFade*>(old.Get()) : nullptr;
    auto* nextTransition = dynamic_cast<TransitionFade*>(next.Get());
    // Set before the callbacks below, so code in OnEnter and OnExit already sees the new running
    // scene.
    m_runningScene = next;

    if (nextTransition) {
        if (oldTransition) {
            // A transition cut short by another: the old one's scenes are done with.
            Scene* in = oldTransition->GetInScene();
            oldTransition->OnExit();
            oldTransition->Cleanup();
            nextTransition->SetOutScene(in, true);
        } else {
            // The old scene goes on running under the transition until it ends.
            nextTransition->SetOutScene(old, m_cleanupRunningScene);
        }
        next->OnEnter();
        return;
    }

    if (oldTransition) {
        // Holds a reference across the transition's exit and cleanup, because the scene is still
        // compared and used below.
        RefPtr<Scene> in = oldTransition->GetInScene();
        oldTransition->OnExit();  // the old scene under it leaves
        oldTransition->Cleanup();
        if (in != next) {
            // Another scene was requested instead of the one fading in, which has to leave if it
            // had already entered.
            if (in && in->IsRunning()) {
                in->OnExit();
                in->Cleanup();
            }
            next->OnEnter();
        } else if (!next->IsRunning()) {
            // The fade reached its own incoming scene, which may be running already and must not
            // enter twice.
            next->OnEnter();
        }
    } else {
        if (old) {
            old->OnExit();
            if (m_cleanupRunningScene) old->Cleanup();
        }
        next->OnEnter();
    }
    // Changes to a transition returned earlier, so a fade is traced once, when its target scene
    // takes over.
    TraceEvent("scene").Add("name", SceneName(next));
}

void Director::End() {
    m_endRequested = true;
}

void Director::Purge() {
    m_purged = true;
    m_nextScene = nullptr;
    if (m_runningScene) {
        RefPtr<Scene> running = m_runningScene;
        // The member is emptied first, so callbacks of the leaving scene find no running scene;
        // the local reference keeps it alive through its cleanup.
        m_runningScene = nullptr;
        if (running->IsRunning()) running->OnExit();
        running->Cleanup();
    }
    // Scenes pushed under the running one have already left; they only need their cleanup.
    std::vector<RefPtr<Scene>> stack;
    // Swapping the stack out leaves the member empty while the cleanups run scene code.
    stack.swap(m_sceneStack);
    for (const RefPtr<Scene>& scene : stack) scene->Cleanup();
    stack.clear();
    // Drained last, so objects autoreleased during the exits and cleanups go too.
    AutoreleasePool::Get().Drain();
}

// ---- frame loop ----

void Director::MainLoop(float dt) {
    // Tested before m_animating, so an ended director purges even while animation is stopped.
    if (m_endRequested) {
        if (!m_purged) Purge();
        return;
    }
    if (!m_animating) return;
    m_deltaTime = dt;
    ++m_frameCount;
    MainThreadQueue::Get().Drain();
    m_scheduler.Update(dt);
    m_actionManager.Update(dt);
    // Scenes change only after the scheduler and the actions have finished their loops, and before
    // drawing, so this frame already shows the new scene.
    ApplySceneChange();
    AutoreleasePool::Get().Drain();
    BuildDrawList();
    m_renderer->Render(m_drawList);
}

void Director::RunOnMainThread(std::function<void()> fn) {
    MainThreadQueue::Get().Post(std::move(fn));
}

bool Director::IsInputEnabled() const {
    return m_runningScene && !m_runningScene->IsTransition() && !m_endRequested;
}

// ---- rendering ----

void Director::SetRenderer(std::unique_ptr<Renderer> renderer) {
    if (!renderer) renderer = std::make_unique<NullRenderer>();
    // The old renderer lives until this method returns, so the active renderer pointer is moved to
    // the new one before the old is destroyed.
    std::unique_ptr<Renderer> old = std::move(m_renderer);
    m_renderer = std::move(renderer);
    SetActiveRenderer(m_renderer.get());
}

const DrawList& Director::BuildDrawList() {
    m_drawList.Clear();
    FrameInfo& f = m_drawList.frame;
    f.designWidth = m_designSize.width;
    f.designHeight = m_designSize.height;
    f.windowWidth = m_windowWidth;
    f.windowHeight = m_windowHeight;
    f.viewport = m_viewport;
    f.scale = m_viewportScale;
    f.frame = m_frameCount;
    if (m_runningScene) m_runningScene->Visit(m_drawList, AffineTransform::Identity());
    return m_drawList;
}

void Director::Reset() {
    // Scenes leave first, so whatever their exit code schedules or registers is cleared by the
    // resets that follow.
    Purge();
    m_scheduler.Reset();
    m_actionManager.Reset();
    m_touches.Reset();
    m_keypad.Reset();
    AutoreleasePool::Get().Drain();
    m_designSize = Size(kDesignWidth, kDesignHeight);
    m_windowWidth = int(kDesignWidth);
    m_windowHeight = int(kDesignHeight);
    m_contentScaleFactor = 1;
    UpdateViewport();
    m_cleanupRunningScene = true;
    m_endRequested = false;
    // Has to come after Purge, which sets the flag.
    m_purged = false;
    m_animationInterval = 1.0 / 60;
    m_animating = true;
    m_frameCount = 0;
    m_deltaTime = 0;
    SetRenderer(nullptr);
    m_drawList.Clear();
}

}  // namespace eng
