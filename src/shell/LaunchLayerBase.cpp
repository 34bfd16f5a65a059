/*
 * Runs the launch screen as a chain of states, one step per tick. Init starts the splash delay,
 * whose end calls FadeOutEnd to leave idle; from there each step sets the state that the next tick
 * acts on. Nothing moves unless both the delay action and the scheduled tick are running.
 */
#include "shell/LaunchLayerBase.h"

#include "engine/actions/Actions.h"
#include "engine/base/DumpWriter.h"
#include "engine/core/Director.h"
#include "engine/scene/Sprite.h"

LaunchLayerBase::LaunchLayerBase() : m_state(kStateIdle) {}

bool LaunchLayerBase::Init() {
    if (!InitWithColor(eng::Color4B(255, 255, 255, 255))) return false;
    const eng::Size win = eng::Director::Get().GetWinSize();
    auto delay = eng::Sequence::create(
        {eng::DelayTime::create(kSplashDelay), eng::CallFunc::create([this] { FadeOutEnd(); })});
    if (eng::Sprite* splash = eng::Sprite::create("Default.png")) {
        splash->SetPosition(win.width / 2, win.height / 2);
        AddChild(splash);
        splash->RunAction(delay);
    } else {
        // Without the picture the delay still has to run, or the game would never start.
        RunAction(delay);
    }
    ScheduleTick();
    return true;
}

void LaunchLayerBase::tick(float dt) {
    LayerBase::tick(dt);
    // Only one case runs per tick, even though the step changes m_state. That leaves a frame
    // between showing the loading mark and the preload, so the mark can be drawn before the
    // loading holds up the thread.
    switch (m_state) {
        case kStateFadeOutEnd:
            tickStateFadeOutEnd(dt);
            break;
        case kStateCacheFile:
            tickStateCacheFile(dt);
            break;
        case kStateReplaceScene:
            tickStateReplaceScene(dt);
            break;
        default:
            break;
    }
}

void LaunchLayerBase::FadeOutEnd() {
    m_state = kStateFadeOutEnd;
}

void LaunchLayerBase::tickStateFadeOutEnd(float /*dt*/) {
    eng::Director& director = eng::Director::Get();
    const eng::Size win = director.GetWinSize();
    // A missing picture only costs the mark; the state still advances below.
    if (eng::Sprite* loading = eng::Sprite::create("loading.png")) {
        // Nearest-neighbour sampling keeps the pixels sharp at the double scale set below.
        loading->GetTexture()->SetAliasTexParameters();
        // Its top-left corner near the bottom right of the screen.
        loading->SetPosition(director.ConvertToGL(eng::Point(win.width - 82, win.height - 20)));
        loading->SetAnchorPoint(eng::Point(0, 1));
        loading->SetScale(2);
        AddChild(loading);
    }
    m_state = kStateCacheFile;
}

void LaunchLayerBase::tickStateCacheFile(float /*dt*/) {
    m_state = kStateReplaceScene;
}

void LaunchLayerBase::tickStateReplaceScene(float /*dt*/) {
    m_state = kStateIdle;
}

void LaunchLayerBase::DumpExtra(eng::DumpWriter& w) const {
    w.Field("state", m_state);
}
