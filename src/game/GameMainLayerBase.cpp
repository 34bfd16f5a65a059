#include "game/GameMainLayerBase.h"

#include <cstdio>
#include <string>

#include "engine/actions/Actions.h"
#include "engine/base/DumpWriter.h"
#include "engine/core/Director.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatch.h"
#include "engine/scene/TransitionFade.h"
#include "net/SocketManager.h"
#include "persistence/CSettings.h"
#include "persistence/ChallengerInfo.h"
#include "platform/MyAPI.h"
#include "shell/SpriteUnRetina.h"
#include "title/MyAPILocal.h"
#include "title/TitleLayer.h"

namespace {

const eng::Color3B kPressedTint(128, 128, 128);
const eng::Color3B kNormalTint(255, 255, 255);
// Buttons 1 and 3 take touches 20 points below their picture, the share button 28 points.
const eng::Rect kButtonMargin(0, -20, 0, 20);
const eng::Rect kShareButtonMargin(0, -28, 0, 28);
constexpr int kPopupAdEveryGames = 6;

eng::Point GL(float x, float y) {
    return eng::Director::Get().ConvertToGL(eng::Point(x, y));
}

std::string IndexedTextKey(const char* format, int index) {
    char key[64];
    std::snprintf(key, sizeof(key), format, index);
    return key;
}

}  // namespace

GameMainLayerBase::GameMainLayerBase() = default;

GameMainLayerBase::~GameMainLayerBase() {
    // A late answer must not reach a layer that is gone.
    SocketManager::sharedSocketManager()->Cancel(this);
}

bool GameMainLayerBase::Init() {
    if (!InitWithColor(eng::Color4B(0, 0, 0, 255))) return false;
    SetTouchEnabled(true);

    m_batchNodeA = eng::SpriteBatch::create("main_dot.png", 40);
    m_batchNodeB = eng::SpriteBatch::create("main_dot.png", 10);
    m_batchNodeC = eng::SpriteBatch::create("common_ui.png", 50);
    if (!m_batchNodeA || !m_batchNodeB || !m_batchNodeC) return false;
    AddUpdateNeedTexture(m_batchNodeA->GetTexture());
    AddChild(m_batchNodeA, 10);
    AddUpdateNeedTexture(m_batchNodeB->GetTexture());
    AddChild(m_batchNodeB, 100);
    AddChild(m_batchNodeC, 500);

    if (!MyAPI::IsInternetConnection()) OpenOfflineWindow();

    if (MyAPI::IsEnableIconAdView()) {
        m_iconAdViewId = MyAPI::MakeIconAdView(1, eng::Point(0, 280), -1, true);
        MyAPI::ShowHideIconAdView(m_iconAdViewId, false);
    }

    m_timer = kWaitFadeInTime;
    m_state = kStateInitWaitFadeIn;
    ScheduleTick();
    return true;
}

void GameMainLayerBase::OpenOfflineWindow() {
    m_offlineWindow = OfflineMessageWindow::create(this);
    if (m_offlineWindow) AddChild(m_offlineWindow, 500);
}

// ---- callbacks ----

void GameMainLayerBase::OnRecvGameResChallengerInfo() {
    m_state = kStateInitVSMode;
}

void GameMainLayerBase::OnClickButton(MessageBoxView* /*view*/, int id) {
    if (id == 4) {
        if (MyAPI::IsInternetConnection()) MyAPI::ShowAppReviewScreen();
    } else if (id == 5) {
        if (MyAPI::IsInternetConnection()) {
            std::string text;
            CSettings::sharedSettings()->GetTweetTextFormat(true, false, false, text);
            MyAPI::ShowSendTweetView(true, GetTweetHandle(), text);
        }
    }
    if (m_messageBox) {
        m_messageBox->RemoveFromParent();
        m_messageBox = nullptr;
    }
    m_state = kStateInitFadeToTitle;
}

void GameMainLayerBase::OfflineMessageWindowDelegateOnOK() {
    if (m_offlineWindow) {
        m_offlineWindow->RemoveFromParent();
        m_offlineWindow = nullptr;
    }
}

void GameMainLayerBase::SendTweetEnd(int result) {
    if (result == 1 && m_button2) m_button2->SetOpacity(kDimmedOpacity);
}

void GameMainLayerBase::OnEnterBackground() {
    m_resumeMusic = MyAPI::IsBackgroundMusicPlaying() && m_state <= kStateGame;
}

void GameMainLayerBase::OnEnterForeground() {
    if (!MyAPI::IsInternetConnection() && !m_offlineWindow) OpenOfflineWindow();
    if (m_resumeMusic) {
        m_resumeMusic = false;
        MyAPI::PlayBackgroundMusic("bgm1", true);
    }
}

// ---- per-frame step ----

void GameMainLayerBase::tick(float dt) {
    LayerBase::tick(dt);
    if (m_offlineWindow) return;  // paused until the notice is closed
    switch (m_state) {
        case kStateInitWaitFadeIn:
            tickStateInitWaitFadeIn(dt);
            break;
        case kStateInitStart:
            tickStateInitStart(dt);
            break;
        case kStateStart:
            tickStateStart(dt);
            break;
        case kStateGame:
            tickStateGame(dt);
            break;
        case kStateInitFinish:
            tickStateInitFinish(dt);
            break;
        case kStateFinish:
            tickStateFinish(dt);
            break;
        case kStateInitGameOver:
            tickStateInitGameOver(dt);
            break;
        case kStateGameOver:
            tickStateGameOver(dt);
            break;
        case kStateInitFadeToTitle:
            tickStateInitFadeToTitle(dt);
            break;
        default:
            // The states of the VS opening and result and of the play-count bonus are not reached
            // in this build (see tickStateInitWaitFadeIn and RunButtonAction); the others wait for
            // an action or a touch.
            break;
    }
}

void GameMainLayerBase::tickStateInitWaitFadeIn(float dt) {
    m_timer -= dt;
    if (m_timer > 0) return;
    // Online with challenge mode on, the VS opening (states 2 to 8) would come first. Those
    // screens are not part of this build yet, so every game starts with the start banner.
    m_state = kStateInitStart;
}

void GameMainLayerBase::tickStateInitStartCore(float /*dt*/, const eng::Rect& bannerRect) {
    const eng::Point p = GL(160, 256);
    if (SpriteUnRetina* banner = SpriteUnRetina::createWithTexture(m_batchNodeB->GetTexture(), bannerRect)) {
        banner->SetScale(2);
        banner->SetOpacity(0);
        banner->SetPosition(p);
        m_batchNodeB->AddChild(banner, 50);
        banner->RunAction(eng::Sequence::create({
            PlaySoundAction(2),
            eng::EaseOut::create(eng::Spawn::create({eng::FadeTo::create(0.2f, 255),
                                                     eng::MoveTo::create(0.2f, eng::Point(p.x, p.y + 16))}),
                                 2),
            eng::DelayTime::create(0.35f),
            PlaySoundAction(2),
            eng::EaseOut::create(
                eng::Spawn::create({eng::FadeTo::create(0.2f, 0), eng::ScaleTo::create(0.2f, 4, 0.4f)}), 2),
            eng::DelayTime::create(0.1f),
            eng::CallFunc::create([this] { tickStateInitStartEnd(); }),
            eng::RemoveSelf::create(),
        }));
    } else {
        // Without the picture the game must still start.
        RunAction(eng::Sequence::create(
            {eng::DelayTime::create(0.85f), eng::CallFunc::create([this] { tickStateInitStartEnd(); })}));
    }
    m_state = kStateStart;
}

void GameMainLayerBase::tickStateInitStartEnd() {
    MyAPI::PlayBackgroundMusic("bgm1", true);
    m_state = kStateGame;
    m_timer = 0;
}

void GameMainLayerBase::tickStateInitFadeToTitle(float dt) {
    if (m_timer > 0) {
        m_timer -= dt;
        return;
    }
    CSettings* settings = CSettings::sharedSettings();
    if (settings->m_waitPopupAdViewCount == kPopupAdEveryGames) MyAPI::ShowAdFurikunPopup(true);
    MyAPI::DestroyIconAdView(m_iconAdViewId);
    // The own icon-ad node of the promotion subsystem is not part of this build; nothing to remove.
    MyAPI::ShowAdView(false, 0);
    eng::Director::Get().ReplaceScene(eng::TransitionFade::create(kFadeToTitleTime, TitleLayer::scene()));
    m_state = kStateFadeToTitle;
}

// ---- result screen ----

int GameMainLayerBase::GetPlayCountType() {
    const int count = CSettings::sharedSettings()->m_playCount;
    return (count == 1 || count == 10 || count == 100) ? 0 : -1;
}

void GameMainLayerBase::tickStateInitGameOver(float /*dt*/) {
    // Without the host's icon-ad view the promotion subsystem's own icon-ad node would be made
    // here; that node is not part of this build yet.
    CSettings* settings = CSettings::sharedSettings();
    settings->m_waitPopupAdViewCount -= 1;
    if (settings->m_waitPopupAdViewCount <= 0) settings->m_waitPopupAdViewCount = kPopupAdEveryGames;
    const int rank = GetRank(m_score);
    if (rank >= 0 && rank < CSettingsBase::kRankCount) settings->m_getRank[rank] += 1;
    settings->UpdateHighscore(m_score);
    settings->m_playCount += 1;
    // Saved before anything shows, so the game counts even if the player leaves now.
    settings->Save();
    MyAPILocal::SendHighscore(settings->GetHishScore(0));

    BuildResultScreen();
    MyAPI::HideAdViewAnimate();
    m_state = kStateGameOver;
}

eng::FiniteTimeAction* GameMainLayerBase::PlaySoundAction(int number) {
    // The number is allocated when the step runs, so a sequence that never gets there leaks nothing.
    return eng::CallFunc::create([this, number] { PlaySound(this, new int(number)); });
}

void GameMainLayerBase::BuildResultScreen() {
    const bool online = MyAPI::IsInternetConnection();
    const bool japanese = MyAPI::IsLangJapanese();
    CSettings* settings = CSettings::sharedSettings();
    const int rank = GetRank(m_score);

    eng::SpriteBatch* mainBatch = eng::SpriteBatch::create("main.png", 50);
    if (mainBatch) AddChild(mainBatch, 300);

    if (eng::Sprite* dimmer = eng::Sprite::create("common_ui.png", eng::Rect(10, 100, 1, 1))) {
        dimmer->SetScaleX(320);
        dimmer->SetScaleY(480);
        dimmer->SetPosition(GL(160, 240));
        dimmer->SetOpacity(0);
        AddChild(dimmer, 50);
        dimmer->RunAction(eng::FadeTo::create(0.3f, 127));
    }

    // Adds a hidden item that fades in after a wait (with a sound after the wait when sound >= 0).
    auto fadeIn = [&](eng::Node* item, float wait, uint8_t opacity, int sound) {
        if (!item) return;
        item->SetOpacity(0);
        std::vector<eng::FiniteTimeAction*> steps{eng::DelayTime::create(wait)};
        if (sound >= 0) steps.push_back(PlaySoundAction(sound));
        steps.push_back(eng::FadeTo::create(0.2f, opacity));
        item->RunAction(eng::Sequence::create(steps));
        m_resultItems.push_back(item);
    };
    auto mainSprite = [&](const eng::Rect& rect, float x, float y) -> eng::Sprite* {
        if (!mainBatch) return nullptr;
        eng::Sprite* sprite = eng::Sprite::createWithTexture(mainBatch->GetTexture(), rect);
        sprite->SetPosition(GL(x, y));
        mainBatch->AddChild(sprite);
        return sprite;
    };
    auto uiSprite = [&](const eng::Rect& rect, float x, float y, int z) -> eng::Sprite* {
        eng::Sprite* sprite = eng::Sprite::createWithTexture(m_batchNodeC->GetTexture(), rect);
        sprite->SetPosition(GL(x, y));
        m_batchNodeC->AddChild(sprite, z);
        return sprite;
    };

    // Group A: the rank plate, its name and the medal.
    fadeIn(mainSprite(eng::Rect(750, 6, 226, 44), 207, 68), 0.5f, 255, -1);
    std::string rankName;
    MyAPI::GetString(IndexedTextKey("RankName%d", rank), rankName, -1);
    eng::Label* rankLabel = eng::Label::create(rankName, "Arial", 16, eng::Size(216, 24),
                                               eng::TextHAlignment::Right, eng::TextVAlignment::Center);
    rankLabel->SetPosition(GL(204, 64));
    rankLabel->SetColor(eng::Color3B(255, 255, 255));
    AddChild(rankLabel, 300);
    fadeIn(rankLabel, 0.5f, 255, -1);
    eng::Sprite* shine = uiSprite(eng::Rect(400, 240, 112, 112), 44, 62, 100);
    shine->RunAction(eng::RepeatForever::create(
        eng::Sequence::create({eng::RotateTo::create(1, 30), eng::RotateTo::create(0, 0)})));
    fadeIn(shine, 0.5f, 255, 2);
    fadeIn(uiSprite(eng::Rect(272 + 80.0f * (rank % 3), 80.0f * (rank / 3), 80, 80), 44, 62, 100), 0.5f, 255,
           -1);

    // The share button; dimmed (and so dead) without a connection.
    m_button2 = mainSprite(eng::Rect(328, japanese ? 488 : 544, 304, 56), 160, 124);
    fadeIn(m_button2, 0.6f, online ? 255 : kDimmedOpacity, 2);

    // Group B: the panel with the three best scores.
    fadeIn(mainSprite(eng::Rect(662, 94, 308, 58), 160, 179), 0.75f, 255, 2);
    for (int i = 0; i < CSettings::kHighScoreCount; ++i) {
        char text[16];
        std::snprintf(text, sizeof(text), "%d", settings->GetHishScore(i));
        eng::Label* label = eng::Label::create(text, "Arial", 14, eng::Size(80, 16),
                                               eng::TextHAlignment::Center, eng::TextVAlignment::Center);
        label->SetPosition(GL(56 + 104.0f * i, 188));
        label->SetColor(eng::Color3B(0, 0, 0));
        AddChild(label, 300);
        fadeIn(label, 0.75f, 255, -1);
    }

    RunAction(eng::Sequence::create(
        {eng::DelayTime::create(1.4f), eng::CallFunc::create([this] { StateInitGameOverEnd(); })}));

    m_button3 = uiSprite(eng::Rect(japanese ? 0 : 136, 204, 136, 40), 80, 400, 100);
    fadeIn(m_button3, 0.75f, online ? 255 : kDimmedOpacity, -1);
    m_button1 = uiSprite(eng::Rect(m_challenger ? 136 : 0, 244, 136, 40), 240, 400, 0);
    fadeIn(m_button1, 0.75f, 255, -1);
}

void GameMainLayerBase::StateInitGameOverEnd() {
    // Without the host's icon-ad view the own icon-ad node would be shown here (not in this build).
    if (MyAPI::IsEnableIconAdView()) MyAPI::ShowHideIconAdView(m_iconAdViewId, true);
    MyAPI::ShowAdView(true, 0.25f);
}

eng::Sprite* GameMainLayerBase::GetButton(int button) const {
    switch (button) {
        case kButton1:
            return m_button1;
        case kButton2:
            return m_button2;
        case kButton3:
            return m_button3;
        default:
            return nullptr;
    }
}

bool GameMainLayerBase::IsHitButton(int button, const eng::Point& point) const {
    return MyAPI::IsHit(GetButton(button), point, button == kButton2 ? kShareButtonMargin : kButtonMargin);
}

void GameMainLayerBase::ResetButtonTint() {
    for (int b : {kButton1, kButton2, kButton3}) {
        if (eng::Sprite* sprite = GetButton(b)) sprite->SetColor(kNormalTint);
    }
    m_pressedButton = kButtonNone;
}

void GameMainLayerBase::TouchesBeganStateGameOver(const eng::TouchSet& touches) {
    eng::Touch* touch = touches.AnyObject();
    if (!touch) return;
    const eng::Point p = touch->GetLocation();
    for (int b : {kButton1, kButton2, kButton3}) {
        eng::Sprite* sprite = GetButton(b);
        // Only a button fully shown counts: the dimmed ones are dead.
        if (sprite && sprite->GetOpacity() == 255 && IsHitButton(b, p)) {
            sprite->SetColor(kPressedTint);
            m_pressedButton = b;
            return;
        }
    }
}

void GameMainLayerBase::TouchesEndedStateGameOver(const eng::TouchSet& touches) {
    eng::Touch* touch = touches.AnyObject();
    const int pressed = m_pressedButton;
    const bool onButton = touch && pressed != kButtonNone && IsHitButton(pressed, touch->GetLocation());
    ResetButtonTint();
    if (onButton) RunButtonAction(pressed);
}

void GameMainLayerBase::RunButtonAction(int button) {
    MyAPI::PlayEffectAsync("se00", false);
    switch (button) {
        case kButton3:
            if (MyAPI::IsEnableGameFeat())
                MyAPI::ShowGameFeatAdView();
            else
                MyAPI::ShowMyAppWebView();
            MyAPI::ShowAdFurikunPopup(true);
            break;
        case kButton1:
            if (m_challenger) {
                m_state = kStateInitVSModeResult;
            } else if (GetPlayCountType() >= 0) {
                // The play-count bonus screen (states 21 and 22) follows here; it is not part of
                // this build yet, so the game goes back to the title as after any other game.
                m_state = kStateInitFadeToTitle;
            } else {
                m_state = kStateInitFadeToTitle;
            }
            break;
        case kButton2: {
            std::string text;
            CSettings::sharedSettings()->GetTweetTextFormat(true, true, false, text);
            MyAPI::ShowSendTweetView(true, GetTweetHandle(), text);
            break;
        }
        default:
            break;
    }
}

// ---- touch routing ----

void GameMainLayerBase::TouchesBegan(const eng::TouchSet& touches) {
    if (m_messageBox) {
        if (eng::Touch* touch = GetTouch(touches, true)) m_messageBox->TouchesBegan(touch);
        return;
    }
    if (m_offlineWindow) {
        m_offlineWindow->TouchBegan(touches);
        return;
    }
    switch (m_state) {
        case kStateStart:
            TouchesBeganStateStart(touches);
            break;
        case kStateGame:
            TouchesBeganStateGame(touches);
            break;
        case kStateGameOver:
        case kStateGetCountBonus:
            TouchesBeganStateGameOver(touches);
            break;
        default:
            break;
    }
}

void GameMainLayerBase::TouchesMoved(const eng::TouchSet& touches) {
    if (m_messageBox || m_offlineWindow) return;
    if (m_state == kStateGame) TouchesMovedStateGame(touches);
}

void GameMainLayerBase::TouchesEnded(const eng::TouchSet& touches) {
    if (m_messageBox) {
        if (eng::Touch* touch = GetTouch(touches, true)) m_messageBox->TouchesEnded(touch);
    } else if (m_offlineWindow) {
        m_offlineWindow->TouchEnded(touches);
    } else {
        switch (m_state) {
            case kStateGame:
                TouchesEndedStateGame(touches);
                break;
            case kStateGameOver:
                TouchesEndedStateGameOver(touches);
                break;
            default:
                break;
        }
    }
    // Last, so a touch that ended on a dialog does not stay held.
    LayerBase::TouchesEnded(touches);
}

void GameMainLayerBase::DumpExtra(eng::DumpWriter& w) const {
    w.Field("state", m_state);
    w.Field("score", m_score);
}
