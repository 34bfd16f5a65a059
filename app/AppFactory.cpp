/*
 * Connects the game and the desktop host to whoever drives the program, window or runner. One
 * function makes the application object; the other installs the host and then fills the hook table
 * with lambdas that forward to process-wide objects. The lambdas capture nothing and look their
 * target up at call time, so the table can be copied freely, but the host hooks rely on the
 * install having run first.
 */
#include "app/AppFactory.h"

#include "app/SessionRecorder.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/gfx/SdlRenderer.h"
#include "engine/services/EditBox.h"
#include "game/GameMainLayer.h"
#include "host/desktop/DesktopHost.h"
#include "net/SocketManager.h"
#include "net/SocketManagerBase.h"
#include "promo/PromoWeb.h"
#include "shell/GameApp.h"
#include "title/TitleLayer.h"

// The game's application object: launch scene, then the title scene.
eng::Application* CreateGameApplication() {
    return new GameApp();
}

void WireRunnerHooks(RunnerHooks& hooks) {
    // The desktop program answers the host methods itself; installed before the app launches so
    // the first host calls of the launch already reach it.
    DesktopHost::Install(DesktopHostOptions{});

    hooks.setOnline = [](bool online) { DesktopHost::Get()->SetOnline(online); };
    // The hook returns nothing, so a refused language is only logged and the caller carries on as
    // if it had been set.
    hooks.setLanguage = [](const std::string& lang) {
        if (!DesktopHost::Get()->SetLanguage(lang)) eng::Log("runner: lang: no texts for '%s'", lang.c_str());
    };
    hooks.shareResult = [](int result) {
        if (!DesktopHost::Get()->ReportShareResult(result))
            eng::Log("runner: share-result: no share screen is open");
    };
    hooks.setOpenUrls = [](bool open) { DesktopHost::Get()->SetOpenUrls(open); };
    hooks.setServer = [](const std::string& host, int port) {
        SocketManagerBase::SetServerAddress(host, port);
    };
    hooks.setWebBase = [](const std::string& url) { PromoWeb::SetBaseURL(url); };
    hooks.typeText = [](const std::string& text) {
        if (!eng::EditBox::InsertText(text)) eng::Log("runner: type: no edit box is being edited");
    };
    hooks.enterText = [] {
        if (!eng::EditBox::PressReturn()) eng::Log("runner: enter: no edit box is being edited");
    };
    hooks.deleteBackward = [] {
        if (!eng::EditBox::DeleteBackward()) eng::Log("runner: backspace: no edit box is being edited");
    };
    // Both tests are needed: the client's state can be idle while a connection is still open.
    hooks.isNetworkIdle = [] {
        SocketManager* manager = SocketManager::sharedSocketManager();
        return manager->IsStateIdle() && !manager->HasOpenConnection();
    };
    // Fills in the host side only; the caller adds the seed and the clock itself.
    hooks.readHostSetup = [](RecordedSetup& setup) {
        setup.online = DesktopHost::Get()->IsOnline();
        setup.lang = DesktopHost::Get()->GetLanguage();
        setup.serverHost = SocketManagerBase::GetServerHost();
        setup.serverPort = SocketManagerBase::GetServerPort();
        setup.webBase = PromoWeb::GetBaseURL();
    };
    hooks.scenePlay = [] { eng::Director::Get().ReplaceScene(GameMainLayer::scene()); };
    hooks.sceneTitle = [] { eng::Director::Get().ReplaceScene(TitleLayer::scene()); };
    // Screenshots: the SDL backend's own software canvas, offscreen; no display needed.
    hooks.makeCaptureRenderer = [](int scale) -> std::unique_ptr<eng::Renderer> {
        // Design size times scale, the same pixel size the runner gives the director at launch, so
        // drawing and canvas agree.
        return eng::SdlRenderer::CreateOffscreen(int(eng::kDesignWidth) * scale,
                                                 int(eng::kDesignHeight) * scale);
    };
}
