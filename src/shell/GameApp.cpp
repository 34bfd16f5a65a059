#include "shell/GameApp.h"

#include "engine/core/Director.h"
#include "persistence/CSettings.h"
#include "shell/LaunchLayer.h"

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
    CSettings::sharedSettings()->Load();
    // The app catalogue manager and the ad mediation manager start here (their Init, in that
    // order) once the promotion subsystem provides them.
    eng::Director::Get().RunWithScene(LaunchLayer::scene());
}
