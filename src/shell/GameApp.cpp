#include "shell/GameApp.h"

#include "engine/core/Director.h"
#include "game/GameMainLayer.h"
#include "net/SocketManager.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"
#include "promo/AdMediationManager.h"
#include "promo/CAppInfoDownloadManager.h"
#include "shell/LaunchLayer.h"
#include "shell/SceneFactory.h"
#include "title/TitleLayer.h"

GameApp::GameApp() = default;
GameApp::~GameApp() = default;

bool GameApp::OnAppLaunched() {
    return GameAppBase::OnAppLaunched();
}
void GameApp::OnAppBackground() {
    GameAppBase::OnAppBackground();
}
void GameApp::OnAppForeground() {
    GameAppBase::OnAppForeground();
}

void GameApp::FinishLaunching() {
    // The title page starts the play scene and the play scene returns to a new title scene; each
    // reaches the other through the shell's makers.
    SceneFactory::SetTitleScene(&TitleLayer::scene);
    SceneFactory::SetPlayScene(&GameMainLayer::scene);
    // The host bridge cannot reach the request manager itself (it sits below it): hand it the
    // icon-tap report before anything can show an icon.
    MyAPI::SetAppIconClickHook([](int screenType, int appNumber) {
        SocketManager::sharedSocketManager()->SendAppIconClick(screenType, appNumber);
    });
    CSettings::sharedSettings()->Load();
    CAppInfoDownloadManager::sharedAppInfoDownloadManager()->Init();
    AdMediationManager::sharedAdMediationManager()->Init();
    eng::Director::Get().RunWithScene(LaunchLayer::scene());
}
