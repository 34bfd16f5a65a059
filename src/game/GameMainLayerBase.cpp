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
#include "game/VSModeWindow.h"
#include "net/SocketManager.h"
#include "persistence/CAvatarInfo.h"
#include "persistence/CSettings.h"
#include "persistence/ChallengerInfo.h"
#include "persistence/HistoryInfo.h"
#include "platform/MyAPI.h"
#include "promo/MyIconAdNode.h"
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
// The play count whose bonus asks for a review before leaving.
constexpr int kReviewRequestPlayCount = 10;

struct PlayCountBonus {
    int playCount;
    int index;  // of the prize name "playCountBonusName%d"
    eng::Rect prize;
};
const PlayCountBonus kPlayCountBonuses[] = {
    {1, 1, eng::Rect(272, 160, 80, 80)},
    {10, 2, eng::Rect(352, 160, 80, 80)},
    {100, 3, eng::Rect(432, 160, 80, 80)},
};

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

void GameMainLayerBase::RemoveIconAdNode() {
    if (!m_iconAdNode) return;
    m_iconAdNode->RemoveFromParent();
    m_iconAdNode = nullptr;
}

void GameMainLayerBase::OpenOfflineWindow() {
    m_offlineWindow = OfflineMessageWindow::create(this);
    if (m_offlineWindow) AddChild(m_offlineWindow, 500);
}

// ---- callbacks ----

void GameMainLayerBase::OnRecvGameResChallengerInfo() {
    // Only while the opening waits for the answer: the registration is withdrawn at the time-out,
    // but the state must never jump back from anywhere else.
    if (m_state == kStateReqChallengerInfo) m_state = kStateInitVSMode;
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
        case kStateInitReqChallengerInfo:
            tickStateInitReqChallengerInfo(dt);
            break;
        case kStateReqChallengerInfo:
            tickStateReqChallengerInfo(dt);
            break;
        case kStateInitVSMode:
            tickStateInitVSMode(dt);
            break;
        case kStateInitEndVSMode:
            tickStateInitEndVSMode(dt);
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
        case kStateInitVSModeResult:
            tickStateInitVSModeResult(dt);
            break;
        case kStateInitGetCountBonus:
            tickStateInitGetCountBonus(dt);
            break;
        default:
            // The other states wait for an action's end or a touch.
            break;
    }
}

void GameMainLayerBase::tickStateInitWaitFadeIn(float dt) {
    m_timer -= dt;
    if (m_timer > 0) return;
    const bool vs = MyAPI::IsInternetConnection() && CSettings::sharedSettings()->m_challengeModeEnable;
    m_state = vs ? kStateInitReqChallengerInfo : kStateInitStart;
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
    RemoveIconAdNode();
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
    // Without the host's icon-ad view our own icon row stands in its place, hidden until the
    // screen has faded in.
    if (!MyAPI::IsEnableIconAdView() && !m_iconAdNode) {
        m_iconAdNode = MyIconAdNode::create(eng::Point(0, 280), 3);
        AddChild(m_iconAdNode, 500);
        m_iconAdNode->SetVisible(false);
    }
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
    if (MyAPI::IsEnableIconAdView())
        MyAPI::ShowHideIconAdView(m_iconAdViewId, true);
    else if (m_iconAdNode)
        m_iconAdNode->SetVisible(true);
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
            if (m_challenger)
                m_state = kStateInitVSModeResult;
            else
                m_state = GetPlayCountType() >= 0 ? kStateInitGetCountBonus : kStateInitFadeToTitle;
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

// ---- VS opening ----

void GameMainLayerBase::tickStateInitReqChallengerInfo(float /*dt*/) {
    if (CSettings::sharedSettings()->m_avatarInfo->GetChallengerInfoCount() > 0) {
        m_state = kStateInitVSMode;
        return;
    }
    SocketManager::sharedSocketManager()->ReqChallengerInfo(this);
    m_timer = kReqChallengerTimeOut;
    m_state = kStateReqChallengerInfo;
}

void GameMainLayerBase::tickStateReqChallengerInfo(float dt) {
    m_timer -= dt;
    if (m_timer > 0) return;
    // No answer in time: play without VS mode. Challengers that still arrive are stored for the
    // next game, but no longer reported here.
    SocketManager::sharedSocketManager()->Cancel(this);
    m_state = kStateInitStart;
}

VSModeWindow* GameMainLayerBase::CreateVSModeWindow() {
    CSettings* settings = CSettings::sharedSettings();
    const CAvatarInfo* avatar = settings->m_avatarInfo.get();
    VSModeWindow* window = VSModeWindow::create(this);
    window->SetWinsCount(settings->m_wins);
    window->SetAvatarType(0, avatar->m_type);
    window->SetAvatarType(1, m_challenger->avatarType);
    window->SetName(0, avatar->m_nickname);
    window->SetName(1, m_challenger->nickName);
    window->SetHistoryCount(settings->m_winCount, settings->m_loseCount, settings->m_drawCount);
    return window;
}

void GameMainLayerBase::tickStateInitVSMode(float /*dt*/) {
    CAvatarInfo* avatar = CSettings::sharedSettings()->m_avatarInfo.get();
    if (avatar->GetChallengerInfoCount() <= 0) {
        // The server had nobody to offer: a normal game.
        m_state = kStateInitStart;
        return;
    }
    MyAPI::PlayEffectAsync("se02", false);
    // Each challenger is played once.
    m_challenger = std::make_unique<ChallengerInfo>(*avatar->GetChallengerInfo(0));
    avatar->DeleteChallengerInfo(0);

    m_vsModeWindow = CreateVSModeWindow();
    m_vsModeWindow->SetTitleType(VSModeWindow::kTitleVS);
    m_vsModeWindow->SetBackImage(true);
    AddChild(m_vsModeWindow, 500);
    m_vsModeWindow->FadeIn(0.2f);

    m_button1 = eng::Sprite::create("common_ui.png", eng::Rect(136, 244, 136, 40));
    if (m_button1) {
        m_button1->SetPosition(GL(160, 400));
        m_button1->SetOpacity(0);
        AddChild(m_button1, 500);
        m_button1->RunAction(eng::Sequence::create({
            eng::DelayTime::create(0.3f),
            eng::CallFunc::create([this] { ShowTapButtonEndInitVSMode(); }),
            eng::FadeTo::create(0.2f, 255),
        }));
    } else {
        // Without the picture there is nothing to tap: the opening goes on by itself.
        RunAction(eng::Sequence::create({eng::DelayTime::create(0.3f),
                                         eng::CallFunc::create([this] { m_state = kStateInitEndVSMode; })}));
    }
    m_state = kStateWaitVSMode;
}

void GameMainLayerBase::ShowTapButtonEndInitVSMode() {
    m_state = kStateWaitPushTap;
}

void GameMainLayerBase::TouchesBeganStateWaitPushTap(const eng::TouchSet& touches) {
    eng::Touch* touch = GetTouch(touches, true);
    // The start button counts while it is still fading in.
    if (touch && m_button1 && IsHitButton(kButton1, touch->GetLocation())) {
        m_button1->SetColor(kPressedTint);
        m_pressedButton = kButton1;
    }
}

void GameMainLayerBase::TouchesEndedStateWaitPushTap(const eng::TouchSet& touches) {
    eng::Touch* touch = GetTouch(touches, true);
    const bool onButton = touch && m_pressedButton == kButton1 && IsHitButton(kButton1, touch->GetLocation());
    ResetButtonTint();
    if (!onButton) return;
    MyAPI::PlayEffectAsync("se00", false);
    m_state = kStateInitEndVSMode;
}

void GameMainLayerBase::tickStateInitEndVSMode(float /*dt*/) {
    if (m_button1) {
        m_button1->RemoveFromParent();
        m_button1 = nullptr;
    }
    if (m_vsModeWindow) {
        m_vsModeWindow->FadeOut(0.2f);
        m_vsModeWindow->RunAction(eng::Sequence::create({
            eng::DelayTime::create(0.2f),
            eng::CallFunc::create([this] { FadeOutInitEndVSMode(); }),
            eng::RemoveSelf::create(),
        }));
        m_state = kStateWaitEndVSMode;
    } else {
        m_state = kStateInitStart;
    }
}

void GameMainLayerBase::FadeOutInitEndVSMode() {
    // The panel takes itself off the layer right after this step of its own sequence.
    m_vsModeWindow = nullptr;
    m_state = kStateInitStart;
}

// ---- VS result ----

void GameMainLayerBase::tickStateInitVSModeResult(float /*dt*/) {
    if (!m_challenger) {
        // Not reachable from the result screen without a challenger; leave as after a normal game.
        m_state = GetPlayCountType() >= 0 ? kStateInitGetCountBonus : kStateInitFadeToTitle;
        return;
    }
    CSettings* settings = CSettings::sharedSettings();
    const int s = m_score;
    const int c = m_challenger->score;
    int winner;
    if (s < c) {
        settings->m_wins = 0;
        settings->m_loseCount += 1;
        winner = kVSLost;
    } else if (s == c) {
        settings->m_wins = 0;
        settings->m_drawCount += 1;
        winner = kVSDraw;
    } else {
        settings->m_winCount += 1;
        settings->m_wins += 1;
        winner = kVSWon;
    }
    CAvatarInfo* avatar = settings->m_avatarInfo.get();
    HistoryInfo entry;
    entry.avatarType = m_challenger->avatarType;
    entry.result = winner;
    entry.score = c;
    entry.nickName = m_challenger->nickName;
    avatar->AddHistoryInfo(entry);
    if (avatar->GetHistoryInfoCount() > kHistoryMax) avatar->DeleteHistoryInfo(0);
    settings->Save();

    m_vsModeWindow = CreateVSModeWindow();
    // The winner index doubles as the title type: 0 won, 1 lost, 2 draw.
    m_vsModeWindow->SetWinnerIndex(winner);
    m_vsModeWindow->SetTitleType(winner);
    m_vsModeWindow->SetScore(0, s);
    m_vsModeWindow->SetScore(1, c);
    AddChild(m_vsModeWindow, 500);
    // In from the right, ending where the opening's fade-in left its panel.
    m_vsModeWindow->MoveBy(0, eng::Point(320, 36));
    m_vsModeWindow->MoveBy(0.35f, eng::Point(-320, 0));

    if (m_button1) m_button1->SetOpacity(0);
    for (eng::Node* item : m_resultItems)
        item->RunAction(eng::EaseOut::create(eng::MoveBy::create(0.35f, eng::Point(-320, 0)), 2));

    RunAction(eng::Sequence::create(
        {eng::DelayTime::create(0.35f), eng::CallFunc::create([this] { InitVSModeResultEnd(); })}));
    m_state = kStateWaitVSModeResult;
}

void GameMainLayerBase::InitVSModeResultEnd() {
    if (m_button1) {
        // Straight back to the title: the plain next picture; a bonus follows: the VS one stays.
        if (GetPlayCountType() < 0) m_button1->SetTextureRect(eng::Rect(0, 244, 136, 40));
        m_button1->StopAllActions();
        m_button1->SetPosition(GL(160, 400));
        m_button1->RunAction(eng::FadeTo::create(0.2f, 255));
    }
    m_state = kStateWaitPushTapResult;
}

void GameMainLayerBase::TouchesBeganStateWaitPushTapResult(const eng::TouchSet& touches) {
    eng::Touch* touch = GetTouch(touches, true);
    if (touch && m_button1 && m_button1->GetOpacity() == 255 && IsHitButton(kButton1, touch->GetLocation())) {
        m_button1->SetColor(kPressedTint);
        m_pressedButton = kButton1;
    }
}

void GameMainLayerBase::TouchesEndedStateWaitPushTapResult(const eng::TouchSet& touches) {
    eng::Touch* touch = GetTouch(touches, true);
    const bool onButton = touch && m_pressedButton == kButton1 && IsHitButton(kButton1, touch->GetLocation());
    ResetButtonTint();
    if (!onButton) return;
    MyAPI::PlayEffectAsync("se00", false);
    m_state = GetPlayCountType() < 0 ? kStateInitFadeToTitle : kStateInitGetCountBonus;
}

// ---- play-count bonus ----

void GameMainLayerBase::tickStateInitGetCountBonus(float /*dt*/) {
    MyAPI::DestroyIconAdView(m_iconAdViewId);
    RemoveIconAdNode();

    const int playCount = CSettings::sharedSettings()->m_playCount;
    // Any other count does not come here; it would show the first prize.
    const PlayCountBonus* bonus = &kPlayCountBonuses[0];
    for (const PlayCountBonus& b : kPlayCountBonuses)
        if (b.playCount == playCount) bonus = &b;

    eng::SpriteBatch* batch = eng::SpriteBatch::create("common_ui.png", 15);
    if (batch) AddChild(batch, 510);

    // A 1 x 1 texel of "common_ui.png" stretched over an area of the screen at a UI point.
    auto fill = [&](float texelY, float w, float h, float x, float y, int z) -> eng::Sprite* {
        eng::Sprite* sprite = eng::Sprite::create("common_ui.png", eng::Rect(208, texelY, 1, 1));
        if (!sprite) return nullptr;
        sprite->SetScaleX(w);
        sprite->SetScaleY(h);
        sprite->SetPosition(GL(x, y));
        sprite->SetOpacity(0);
        AddChild(sprite, z);
        return sprite;
    };
    auto batchSprite = [&](const eng::Rect& rect, float x, float y, int z) -> eng::Sprite* {
        if (!batch) return nullptr;
        eng::Sprite* sprite = eng::Sprite::createWithTexture(batch->GetTexture(), rect);
        if (!sprite) return nullptr;
        sprite->SetPosition(GL(x, y));
        sprite->SetOpacity(0);
        batch->AddChild(sprite, z);
        return sprite;
    };
    // Revealed at once when the first flash has washed the screen out.
    auto showAfterFlash = [](eng::Node* node) {
        if (node)
            node->RunAction(
                eng::Sequence::create({eng::DelayTime::create(0.5f), eng::FadeTo::create(0, 255)}));
    };

    if (eng::Sprite* flashIn = fill(8, 320, 480, 160, 240, 550))
        flashIn->RunAction(
            eng::Sequence::create({eng::FadeTo::create(0.5f, 255), eng::RemoveSelf::create()}));
    showAfterFlash(fill(8, 320, 480, 160, 240, 500));
    if (eng::Sprite* title = eng::Sprite::create("common_ui.png", eng::Rect(0, 284, 232, 32))) {
        title->SetPosition(GL(160, 102));
        title->SetOpacity(0);
        AddChild(title, 550);
        showAfterFlash(title);
    }
    if (eng::Sprite* band = fill(24, 320, 176, 160, 216, 500)) {
        band->SetColor(eng::Color3B(189, 0, 0));
        showAfterFlash(band);
    }
    if (eng::Sprite* shine = batchSprite(eng::Rect(400, 240, 112, 112), 160, 216, 1000)) {
        shine->RunAction(eng::RepeatForever::create(
            eng::Sequence::create({eng::RotateTo::create(1, 30), eng::RotateTo::create(0, 0)})));
        showAfterFlash(shine);
    }
    showAfterFlash(batchSprite(bonus->prize, 160, 216, 1000));

    std::string name;
    MyAPI::GetString(IndexedTextKey("playCountBonusName%d", bonus->index), name, -1);
    eng::Label* nameLabel = eng::Label::create(MyAPI::SafeFormat(name, {}), "Arial", 16, eng::Size(320, 48),
                                               eng::TextHAlignment::Center, eng::TextVAlignment::Center);
    nameLabel->SetColor(kNormalTint);
    nameLabel->SetPosition(GL(160, 336));
    nameLabel->SetOpacity(0);
    AddChild(nameLabel, 1000);
    nameLabel->RunAction(
        eng::Sequence::create({eng::DelayTime::create(0.5f), eng::FadeTo::create(0.55f, 255)}));

    // The result screen's buttons stay under the bonus; these two take their place.
    const bool online = MyAPI::IsInternetConnection();
    m_button3 = batchSprite(eng::Rect(MyAPI::IsLangJapanese() ? 0 : 136, 204, 136, 40), 80, 400, 100);
    if (m_button3)
        m_button3->RunAction(eng::Sequence::create(
            {eng::DelayTime::create(1.9f), eng::FadeTo::create(0.2f, online ? 255 : kDimmedOpacity)}));
    m_button1 = batchSprite(eng::Rect(0, 244, 136, 40), 240, 400, 0);
    if (m_button1)
        m_button1->RunAction(
            eng::Sequence::create({eng::DelayTime::create(1.9f), eng::FadeTo::create(0.2f, 255)}));

    if (eng::Sprite* flashOut = fill(8, 320, 480, 160, 240, 1000))
        flashOut->RunAction(
            eng::Sequence::create({eng::DelayTime::create(0.5f), eng::FadeTo::create(0, 255),
                                   eng::FadeTo::create(0.55f, 0), eng::RemoveSelf::create()}));
    m_state = kStateGetCountBonus;
}

void GameMainLayerBase::TouchesEndedStateGetCountBonus(const eng::TouchSet& touches) {
    eng::Touch* touch = touches.AnyObject();
    const int pressed = m_pressedButton;
    const bool onButton =
        touch && (pressed == kButton1 || pressed == kButton3) && IsHitButton(pressed, touch->GetLocation());
    ResetButtonTint();
    if (!onButton) return;
    MyAPI::PlayEffectAsync("se00", false);
    if (pressed == kButton3) {
        if (MyAPI::IsEnableGameFeat())
            MyAPI::ShowGameFeatAdView();
        else
            MyAPI::ShowMyAppWebView();
        MyAPI::ShowAdFurikunPopup(true);
        return;
    }
    if (CSettings::sharedSettings()->m_playCount == kReviewRequestPlayCount && MyAPI::IsInternetConnection())
        OpenReviewRequest();  // its buttons lead on (OnClickButton)
    else
        m_state = kStateInitFadeToTitle;
}

void GameMainLayerBase::OpenReviewRequest() {
    MessageBoxView* box = MessageBoxView::create(this);
    std::string text;
    MyAPI::GetString("ReviewRequestMessage", text, -1);
    box->m_text = MyAPI::SafeFormat(text, {});
    box->m_type = 4;  // review, share and close
    box->m_boxCenter = eng::Point(160, 212);
    box->m_boxSize = eng::Size(288, 112);
    AddChild(box, 800);
    box->Show();
    m_messageBox = box;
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
    // The row is hidden for the screen's first 1.4 s: icons nobody sees must not open a store.
    if (m_iconAdNode && m_iconAdNode->IsVisible()) m_iconAdNode->ToucheBegan(touches);
    switch (m_state) {
        case kStateWaitPushTap:
            TouchesBeganStateWaitPushTap(touches);
            break;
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
        case kStateWaitPushTapResult:
            TouchesBeganStateWaitPushTapResult(touches);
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
        // The box's button closes the box from inside its own handler: keep it alive till then.
        eng::RefPtr<MessageBoxView> box(m_messageBox);
        if (eng::Touch* touch = GetTouch(touches, true)) box->TouchesEnded(touch);
    } else if (m_offlineWindow) {
        eng::RefPtr<OfflineMessageWindow> window(m_offlineWindow);
        window->TouchEnded(touches);
    } else {
        // Always told, so a press on the row never stays held (it only acts on its own press).
        if (m_iconAdNode) m_iconAdNode->ToucheEnded(&touches);
        switch (m_state) {
            case kStateWaitPushTap:
                TouchesEndedStateWaitPushTap(touches);
                break;
            case kStateGame:
                TouchesEndedStateGame(touches);
                break;
            case kStateGameOver:
                TouchesEndedStateGameOver(touches);
                break;
            case kStateWaitPushTapResult:
                TouchesEndedStateWaitPushTapResult(touches);
                break;
            case kStateGetCountBonus:
                TouchesEndedStateGetCountBonus(touches);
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
