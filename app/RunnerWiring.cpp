/*
 * Connects the script commands that act on the game itself to its process-wide objects. Each hook
 * captures nothing and looks its target up when it is called, so wiring starts nothing and no hook
 * holds a pointer that could go stale. Text or a share result that finds no taker is logged and
 * the script goes on.
 */
#include "app/RunnerWiring.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/services/EditBox.h"
#include "game/GameMainLayer.h"
#include "host/desktop/DesktopHost.h"
#include "net/SocketManager.h"
#include "net/SocketManagerBase.h"
#include "promo/PromoWeb.h"
#include "title/TitleLayer.h"

void WireGameRunnerHooks(RunnerHooks& hooks) {
    // The share screen is the desktop host's in every program (the web host keeps one underneath).
    hooks.shareResult = [](int result) {
        if (!DesktopHost::Get()->ReportShareResult(result))
            eng::Log("runner: share-result: no share screen is open");
    };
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
    hooks.isNetworkIdle = [] {
        SocketManager* manager = SocketManager::sharedSocketManager();
        // Both parts are needed: a client between requests may still hold an open connection, and
        // `wait-until idle` must keep stepping frames until that is gone too.
        return manager->IsStateIdle() && !manager->HasOpenConnection();
    };
    hooks.scenePlay = [] { eng::Director::Get().ReplaceScene(GameMainLayer::scene()); };
    hooks.sceneTitle = [] { eng::Director::Get().ReplaceScene(TitleLayer::scene()); };
}
