// TransitionFade: a scene that leads from the running scene to a new one through a colour: the
// colour fades in over the first half of the duration over the old scene, the new scene replaces
// the old one under it, and the colour fades out over the second half. The new scene enters when
// the transition starts and the old one leaves when it ends; the director then runs the new scene.
// While it runs, the transition is the running scene (no layer of it takes touches or keys).
#pragma once

#include "engine/base/Color.h"
#include "engine/base/RefPtr.h"
#include "engine/scene/Scene.h"

namespace eng {

class ColorLayer;

class TransitionFade : public Scene {
public:
    static TransitionFade* create(float duration, Scene* scene, const Color3B& color = kColorBlack);
    TransitionFade();
    ~TransitionFade() override;
    virtual bool InitWithDuration(float duration, Scene* scene, const Color3B& color);

    bool IsTransition() const override { return true; }
    Scene* GetInScene() const { return m_inScene; }
    Scene* GetOutScene() const { return m_outScene; }
    float GetDuration() const { return m_duration; }

    // Called by the director when the transition becomes the running scene; cleanupOut says
    // whether the old scene is cleaned up when it leaves (a replace) or kept (a push).
    void SetOutScene(Scene* outScene, bool cleanupOut);

    void OnEnter() override;
    void OnExit() override;
    void Cleanup() override;
    void Visit(DrawList& list, const AffineTransform& parentToWorld) const override;
    void DumpExtra(DumpWriter& w) const override;

private:
    void HideOutShowIn();
    void Finish();

    RefPtr<Scene> m_inScene;
    RefPtr<Scene> m_outScene;
    RefPtr<ColorLayer> m_colorLayer;
    float m_duration = 0;
    Color3B m_color;
    bool m_cleanupOut = true;
    bool m_inShown = false;
};

}  // namespace eng
