#include "game/GameVSOpening.h"

#include <memory>

#include "engine/actions/Actions.h"
#include "engine/scene/Sprite.h"
#include "game/GameMainLayer.h"
#include "game/GameMainLayerBase.h"
#include "game/VSModeWindow.h"
#include "net/SocketManager.h"
#include "persistence/CAvatarInfo.h"
#include "persistence/CSettings.h"
#include "persistence/ChallengerInfo.h"
#include "platform/MyAPI.h"

using L = GameMainLayerBase;

void GameVSOpening::tickStateInitReqChallengerInfo(float /*dt*/) {
    if (CSettings::sharedSettings()->m_avatarInfo->GetChallengerInfoCount() > 0) {
        m_layer.m_state = L::kStateInitVSMode;
        return;
    }
    SocketManager::sharedSocketManager()->ReqChallengerInfo(&m_layer);
    m_layer.m_timer = L::kReqChallengerTimeOut;
    m_layer.m_state = L::kStateReqChallengerInfo;
}

void GameVSOpening::tickStateReqChallengerInfo(float dt) {
    m_layer.m_timer -= dt;
    // A timer of exactly zero already counts as expired. This tick looks only at the time, never
    // at whether an answer has come.
    if (m_layer.m_timer > 0) return;
    // No answer in time: play without VS mode. Challengers that still arrive are stored for the
    // next game, but no longer reported here.
    SocketManager::sharedSocketManager()->Cancel(&m_layer);
    m_layer.m_state = L::kStateInitStart;
}

void GameVSOpening::tickStateInitVSMode(float /*dt*/) {
    CAvatarInfo* avatar = CSettings::sharedSettings()->m_avatarInfo.get();
    if (avatar->GetChallengerInfoCount() <= 0) {
        // The server had nobody to offer: a normal game.
        m_layer.m_state = L::kStateInitStart;
        return;
    }
    MyAPI::PlayEffectAsync("se02", false);
    // Each challenger is played once.
    m_layer.m_challenger = std::make_unique<ChallengerInfo>(*avatar->GetChallengerInfo(0));
    avatar->DeleteChallengerInfo(0);

    VSModeWindow* window = m_layer.CreateVSModeWindow();
    m_layer.m_vsModeWindow = window;
    window->SetTitleType(VSModeWindow::kTitleVS);
    window->SetBackImage(true);
    m_layer.AddChild(window, 500);
    window->FadeIn(0.2f);

    // The start button stands where the drag hint is; the hint comes back with the game.
    SetGuideVisible(false);
    eng::Sprite* button = eng::Sprite::create("common_ui.png", eng::Rect(136, 244, 136, 40));
    m_layer.m_button1 = button;
    if (button) {
        button->SetPosition(L::GL(160, 400));
        button->SetOpacity(0);
        m_layer.AddChild(button, 500);
        button->RunAction(eng::Sequence::create({
            eng::DelayTime::create(0.3f),
            eng::CallFunc::create([this] { ShowTapButtonEndInitVSMode(); }),
            eng::FadeTo::create(0.2f, 255),
        }));
    } else {
        // Without the picture there is nothing to tap: the opening goes on by itself.
        m_layer.RunAction(eng::Sequence::create({eng::DelayTime::create(0.3f), eng::CallFunc::create([this] {
                                                     m_layer.m_state = L::kStateInitEndVSMode;
                                                 })}));
    }
    m_layer.m_state = L::kStateWaitVSMode;
}

void GameVSOpening::ShowTapButtonEndInitVSMode() {
    m_layer.m_state = L::kStateWaitPushTap;
}

void GameVSOpening::TouchesBeganStateWaitPushTap(const eng::TouchSet& touches) {
    eng::Touch* touch = m_layer.GetTouch(touches, true);
    // The start button counts while it is still fading in.
    if (touch && m_layer.m_button1 && m_layer.IsHitButton(L::kButton1, touch->GetLocation())) {
        m_layer.m_button1->SetColor(L::kPressedTint);
        m_layer.m_pressedButton = L::kButton1;
    }
}

// Starts the game only if the press began on the button and the finger is lifted on it; in any
// other case the state stays and the player can try again.
void GameVSOpening::TouchesEndedStateWaitPushTap(const eng::TouchSet& touches) {
    eng::Touch* touch = m_layer.GetTouch(touches, true);
    const bool onButton = touch && m_layer.m_pressedButton == L::kButton1 &&
                          m_layer.IsHitButton(L::kButton1, touch->GetLocation());
    m_layer.ResetButtonTint();
    if (!onButton) return;
    MyAPI::PlayEffectAsync("se00", false);
    m_layer.m_state = L::kStateInitEndVSMode;
}

void GameVSOpening::tickStateInitEndVSMode(float /*dt*/) {
    if (m_layer.m_button1) {
        // The pointer is cleared together with the removal, so later code that tests m_button1
        // does not find a sprite that has left the layer.
        m_layer.m_button1->RemoveFromParent();
        m_layer.m_button1 = nullptr;
    }
    if (VSModeWindow* window = m_layer.m_vsModeWindow) {
        window->FadeOut(0.2f);
        // The delay equals the fade-out time, so the callback comes when the panel has become
        // invisible. It must stand before RemoveSelf, so that the layer's pointer is cleared while
        // the panel is still attached.
        window->RunAction(eng::Sequence::create({
            eng::DelayTime::create(0.2f),
            eng::CallFunc::create([this] { FadeOutInitEndVSMode(); }),
            eng::RemoveSelf::create(),
        }));
        m_layer.m_state = L::kStateWaitEndVSMode;
    } else {
        m_layer.m_state = L::kStateInitStart;
    }
}

void GameVSOpening::SetGuideVisible(bool visible) {
    auto* field = dynamic_cast<GameMainLayer*>(&m_layer);
    if (eng::Sprite* guide = field ? field->GetGuideSprite() : nullptr) guide->SetVisible(visible);
}

void GameVSOpening::FadeOutInitEndVSMode() {
    // The panel takes itself off the layer right after this step of its own sequence.
    m_layer.m_vsModeWindow = nullptr;
    SetGuideVisible(true);
    m_layer.m_state = L::kStateInitStart;
}
