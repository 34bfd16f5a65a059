/*
 * Plays a colour fade between two scenes while being the running scene itself. SetOutScene has to
 * come before OnEnter, which enters the new scene and starts one sequence on the colour layer.
 * That sequence drives the rest: its middle callback flips m_inShown, and its last one hands the
 * new scene to the director. Visit draws the scene that m_inShown selects, then the colour above
 * it.
 */
#include "engine/scene/TransitionFade.h"

#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/base/DumpWriter.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/scene/ColorLayer.h"

namespace eng {

TransitionFade* TransitionFade::create(float duration, Scene* scene, const Color3B& color) {
    if (!scene) {
        Log("TransitionFade: no scene to fade to");
        return nullptr;
    }
    return eng::InitAutoreleased(
        new TransitionFade(), [&](TransitionFade* t) { return t->InitWithDuration(duration, scene, color); });
}

TransitionFade::TransitionFade() = default;
TransitionFade::~TransitionFade() = default;

bool TransitionFade::InitWithDuration(float duration, Scene* scene, const Color3B& color) {
    Scene::Init();
    // A negative duration becomes 0, so both halves of the fade get length 0.
    m_duration = duration > 0 ? duration : 0;
    m_inScene = scene;
    m_color = color;
    m_colorLayer = ColorLayer::create(Color4B(color, 0));
    AddChild(m_colorLayer, 1);
    return true;
}

void TransitionFade::SetOutScene(Scene* outScene, bool cleanupOut) {
    m_outScene = outScene;
    m_cleanupOut = cleanupOut;
}

void TransitionFade::OnEnter() {
    Scene::OnEnter();
    // With no old scene, the new one is drawn from the start and the colour begins opaque, so only
    // the second half shows a change.
    m_inShown = !m_outScene;
    // The guard keeps a scene that is already running from being entered twice.
    if (m_inScene && !m_inScene->IsRunning()) m_inScene->OnEnter();
    float half = m_duration * 0.5f;
    // Colour over the old scene, swap under the full colour, colour away over the new one.
    m_colorLayer->SetOpacity(m_outScene ? 0 : 255);
    m_colorLayer->RunAction(Sequence::create({
        FadeTo::create(half, 255),
        CallFunc::create([this] { HideOutShowIn(); }),
        FadeTo::create(half, 0),
        CallFunc::create([this] { Finish(); }),
    }));
}

void TransitionFade::HideOutShowIn() {
    m_inShown = true;
}

void TransitionFade::Finish() {
    Director::Get().ReplaceScene(m_inScene);
}

void TransitionFade::OnExit() {
    Scene::OnExit();
    // The old scene leaves only here, so both scenes are entered while the fade runs.
    if (m_outScene) {
        if (m_outScene->IsRunning()) m_outScene->OnExit();
        if (m_cleanupOut) m_outScene->Cleanup();
    }
}

void TransitionFade::Cleanup() {
    Scene::Cleanup();
    // The reference is dropped here and not in OnExit, which still needs the old scene for its own
    // calls.
    m_outScene = nullptr;
}

void TransitionFade::Visit(DrawList& list, const AffineTransform& parentToWorld) const {
    if (!m_visible) return;
    Scene* shown = m_inShown ? m_inScene.Get() : m_outScene.Get();
    if (shown) shown->Visit(list, parentToWorld);
    Scene::Visit(list, parentToWorld);  // the colour on top
}

void TransitionFade::DumpExtra(DumpWriter& w) const {
    w.Field("duration", m_duration);
    w.Key("outScene");
    if (m_outScene) {
        m_outScene->WriteDump(w);
    } else {
        w.Null();
    }
    w.Key("inScene");
    if (m_inScene) {
        m_inScene->WriteDump(w);
    } else {
        w.Null();
    }
}

}  // namespace eng
