#include "app/AppFactory.h"

#include "app/RunnerWiring.h"
#include "app/SessionRecorder.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/gfx/SdlRenderer.h"
#include "host/desktop/DesktopHost.h"
#include "net/SocketManagerBase.h"
#include "promo/PromoWeb.h"
#include "shell/GameApp.h"

// The game's application object: launch scene, then the title scene.
eng::Application* CreateGameApplication() {
    return new GameApp();
}

void WireRunnerHooks(RunnerHooks& hooks) {
    // The desktop program answers the host methods itself; installed before the app launches so
    // the first host calls of the launch already reach it.
    DesktopHost::Install(DesktopHostOptions{});

    WireGameRunnerHooks(hooks);
    hooks.setOnline = [](bool online) { DesktopHost::Get()->SetOnline(online); };
    hooks.setLanguage = [](const std::string& lang) {
        if (!DesktopHost::Get()->SetLanguage(lang)) eng::Log("runner: lang: no texts for '%s'", lang.c_str());
    };
    hooks.setOpenUrls = [](bool open) { DesktopHost::Get()->SetOpenUrls(open); };
    hooks.readHostSetup = [](RecordedSetup& setup) {
        setup.online = DesktopHost::Get()->IsOnline();
        setup.lang = DesktopHost::Get()->GetLanguage();
        setup.serverHost = SocketManagerBase::GetServerHost();
        setup.serverPort = SocketManagerBase::GetServerPort();
        setup.webBase = PromoWeb::GetBaseURL();
    };
    // Screenshots: the SDL backend's own software canvas, offscreen; no display needed.
    hooks.makeCaptureRenderer = [](int scale) -> std::unique_ptr<eng::Renderer> {
        return eng::SdlRenderer::CreateOffscreen(int(eng::kDesignWidth) * scale,
                                                 int(eng::kDesignHeight) * scale);
    };
}
