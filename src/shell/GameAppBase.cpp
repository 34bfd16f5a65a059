#include "shell/GameAppBase.h"

#include <stdlib.h>

#include <functional>
#include <vector>

#include "engine/base/Log.h"
#include "engine/core/Application.h"
#include "engine/core/Director.h"
#include "engine/scene/Scene.h"
#include "engine/services/AudioEngine.h"
#include "platform/MyAPI.h"
#include "promo/AdMediationManager.h"
#include "promo/CAppInfoDownloadManager.h"
#include "shell/LayerBase.h"
#include "shell/TextureUpdateManager.h"

namespace {

constexpr float kDesignWidth = 320;
constexpr float kDesignHeight = 480;

// Calls fn on every direct child of the running scene that is a LayerBase. Anything else (a
// running transition, other nodes) is skipped. The children are held while the calls run, so a
// handler may change the scene.
void ForEachLayerBase(const std::function<void(LayerBase*)>& fn) {
    eng::Scene* scene = eng::Director::Get().GetRunningScene();
    if (!scene) return;
    std::vector<eng::RefPtr<eng::Node>> children = scene->GetChildren();
    for (const eng::RefPtr<eng::Node>& child : children) {
        if (auto* layer = dynamic_cast<LayerBase*>(child.Get())) fn(layer);
    }
}

}  // namespace

GameAppBase::GameAppBase() = default;
GameAppBase::~GameAppBase() = default;

bool GameAppBase::OnAppLaunched() {
    // The engine's main thread runs the game from here on; native callbacks from the host's
    // threads are posted to it.
    MyAPI::BindGameThread();
    // The drawing view belongs to the desktop program or the host glue, which attached it
    // before launching finished.
    eng::Director& director = eng::Director::Get();
    director.SetDesignResolution(kDesignWidth, kDesignHeight);
    director.SetAnimationInterval(1.0 / 60);

    srand48(eng::Application::SeedForLaunch());
    eng::GameLog("Init Random = %d", static_cast<int>(lrand48() % 256));

    FinishLaunching();
    return true;
}

void GameAppBase::OnAppBackground() {
    ForEachLayerBase([](LayerBase* layer) { layer->OnEnterBackground(); });
    eng::Director::Get().StopAnimation();
    eng::AudioEngine& audio = eng::AudioEngine::Get();
    audio.StopAllEffects();
    audio.StopBackgroundMusic();
}

void GameAppBase::OnAppForeground() {
    eng::Director::Get().StartAnimation();
    CAppInfoDownloadManager::sharedAppInfoDownloadManager()->Init();
    TextureUpdateManager::sharedTextureUpdateManager()->Update();
    ResetRollover();
    ForEachLayerBase([](LayerBase* layer) { layer->OnEnterForeground(); });
}

void GameAppBase::TouchCancel() {
    ForEachLayerBase([](LayerBase* layer) { layer->TouchCancel(); });
}

void GameAppBase::ResetRollover() {
    AdMediationManager::sharedAdMediationManager()->ResetRollover();
}
