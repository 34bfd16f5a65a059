/*
 * Steps the play scene through one shared field, m_state. Each frame tick runs the current state's
 * step, in this class, the subclass or one of the four screen objects, and the next state is
 * written by that step, by an action's callback, by the server's answer or by a touch. Touches are
 * routed by the same field, but an open dialog takes them first. Init has to succeed before
 * anything else runs, because later steps use the sprite batches without testing them. The screens
 * also share m_timer, the three buttons and m_pressedButton with the layer.
 */
#include "game/GameMainLayerBase.h"

#include <cstdio>
#include <string>

#include "engine/actions/Actions.h"
#include "engine/base/DumpWriter.h"
#include "engine/core/Director.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatch.h"
#include "engine/scene/TransitionFade.h"
#include "game/VSModeWindow.h"
#include "net/SocketManager.h"
#include "persistence/CAvatarInfo.h"
#include "persistence/CSettings.h"
#include "persistence/ChallengerInfo.h"
#include "platform/MyAPI.h"
#include "promo/MyIconAdNode.h"
#include "shell/SceneFactory.h"
#include "shell/SpriteUnRetina.h"

namespace {

// Buttons 1 and 3 take touches 20 points below their picture, the share button 28 points.
const eng::Rect kButtonMargin(0, -20, 0, 20);
const eng::Rect kShareButtonMargin(0, -28, 0, 28);

}  // namespace

eng::Point GameMainLayerBase::GL(float x, float y) {
    return eng::Director::Get().ConvertToGL(eng::Point(x, y));
}

// The format must take exactly one int: "RankName%d" with 3 gives "RankName3". snprintf cuts a
// longer key to 63 characters plus the terminator.
std::string GameMainLayerBase::IndexedTextKey(const char* format, int index) {
    char key[64];
    std::snprintf(key, sizeof(key), format, index);
    return key;
}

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
    // Later steps, such as the start banner and the result screen, call GetTexture() on these
    // pointers unchecked, so a missing sheet has to stop the scene here.
    if (!m_batchNodeA || !m_batchNodeB || !m_batchNodeC) return false;
    AddUpdateNeedTexture(m_batchNodeA->GetTexture());
    // The z values 10, 100 and 500 leave gaps that other screens rely on: the result screen puts
    // its dimmer at 50, over batch A but under batch B, and its labels at 300, under batch C.
    AddChild(m_batchNodeA, 10);
    AddUpdateNeedTexture(m_batchNodeB->GetTexture());
    AddChild(m_batchNodeB, 100);
    AddChild(m_batchNodeC, 500);

    // With the notice open, tick stops before the state steps, so the fade-in wait below does not
    // start counting until the player closes it.
    if (!MyAPI::IsInternetConnection()) OpenOfflineWindow();

    if (MyAPI::IsEnableIconAdView()) {
        // Made here but hidden at once; the result screen shows it by this id when its opening has
        // finished, and the fade to the title destroys it.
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

// Overwrites m_offlineWindow, so call it only when no notice is open. If the window cannot be
// created the pointer stays null and the scene simply runs on without a pause.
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
    // The review request is the only box this scene opens.
    m_countBonus.OnReviewRequestButton(id);
}

// Clearing the pointer is what ends the pause: the next tick continues in the same state, with
// m_timer where it stopped.
void GameMainLayerBase::OfflineMessageWindowDelegateOnOK() {
    if (m_offlineWindow) {
        m_offlineWindow->RemoveFromParent();
        m_offlineWindow = nullptr;
    }
}

void GameMainLayerBase::SendTweetEnd(int result) {
    // Presses on the result screen count only at opacity 255, so dimming also disables the share
    // button after a share that ended with result 1.
    if (result == 1 && m_button2) m_button2->SetOpacity(kDimmedOpacity);
}

void GameMainLayerBase::OnEnterBackground() {
    // The comparison relies on the order of the State enum: states 0 to 11 resume the music,
    // everything from kStateInitFinish on does not. A new state must be numbered with this in
    // mind.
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
    // One step runs per frame, and a state set inside it gets its own step on a later tick. An
    // "Init" step therefore has to move m_state on itself, or its setup would run again next
    // frame.
    switch (m_state) {
        case kStateInitWaitFadeIn:
            tickStateInitWaitFadeIn(dt);
            break;
        case kStateInitReqChallengerInfo:
            m_vsOpening.tickStateInitReqChallengerInfo(dt);
            break;
        case kStateReqChallengerInfo:
            m_vsOpening.tickStateReqChallengerInfo(dt);
            break;
        case kStateInitVSMode:
            m_vsOpening.tickStateInitVSMode(dt);
            break;
        case kStateInitEndVSMode:
            m_vsOpening.tickStateInitEndVSMode(dt);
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
            m_resultScreen.tickStateInitGameOver(dt);
            break;
        case kStateGameOver:
            tickStateGameOver(dt);
            break;
        case kStateInitFadeToTitle:
            tickStateInitFadeToTitle(dt);
            break;
        case kStateInitVSModeResult:
            m_vsResult.tickStateInitVSModeResult(dt);
            break;
        case kStateInitGetCountBonus:
            m_countBonus.tickStateInitGetCountBonus(dt);
            break;
        default:
            // The other states wait for an action's end or a touch.
            break;
    }
}

// With frames of 0.1 s the 0.25 s wait goes 0.15, 0.05, -0.05, so the third tick moves on. The
// connection is read at that moment, not taken from Init; without it, or with challenge mode off,
// the VS states are skipped.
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
        // The banner rises 16 points while fading in, holds, then stretches wide and flat while
        // fading out. The callback comes after 0.2 + 0.35 + 0.2 + 0.1 = 0.85 s, the same time the
        // branch without a picture waits; change both together.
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
    // Set at once, so the next tick does not add a second banner. The scene then stays in this
    // state until the callback above runs tickStateInitStartEnd.
    m_state = kStateStart;
}

void GameMainLayerBase::tickStateInitStartEnd() {
    MyAPI::PlayBackgroundMusic("bgm1", true);
    m_state = kStateGame;
    m_timer = 0;
}

void GameMainLayerBase::tickStateInitFadeToTitle(float dt) {
    // Time left in m_timer is waited out first. The tick that uses it up still returns, so 0.5 s
    // at 0.25 s a frame takes two ticks and the third one leaves.
    if (m_timer > 0) {
        m_timer -= dt;
        return;
    }
    CSettings* settings = CSettings::sharedSettings();
    // The result screen lowers this counter once per game and puts it back to 6 when it reaches 0.
    // Starting from 6 it reads 5, 4, 3, 2, 1 and then 6 again, so equality here means it has just
    // wrapped.
    if (settings->m_waitPopupAdViewCount == kPopupAdEveryGames) MyAPI::ShowAdFurikunPopup(true);
    MyAPI::DestroyIconAdView(m_iconAdViewId);
    RemoveIconAdNode();
    MyAPI::ShowAdView(false, 0);
    if (eng::Scene* title = SceneFactory::TitleScene())
        eng::Director::Get().ReplaceScene(eng::TransitionFade::create(kFadeToTitleTime, title));
    // This state has no step and no touch handler, so the scene is not replaced a second time
    // while the fade runs.
    m_state = kStateFadeToTitle;
}

// ---- shared by the screens ----

int GameMainLayerBase::GetPlayCountType() {
    const int count = CSettings::sharedSettings()->m_playCount;
    return (count == 1 || count == 10 || count == 100) ? 0 : -1;
}

eng::FiniteTimeAction* GameMainLayerBase::PlaySoundAction(int number) {
    // The number is allocated when the step runs, so a sequence that never gets there leaks nothing.
    return eng::CallFunc::create([this, number] { PlaySound(this, new int(number)); });
}

// Null for kButtonNone and for a button whose screen has not been built yet.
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

// Also forgets the pressed button, so a release handler must copy m_pressedButton before calling
// this, as the result screen does.
void GameMainLayerBase::ResetButtonTint() {
    for (int b : {kButton1, kButton2, kButton3}) {
        if (eng::Sprite* sprite = GetButton(b)) sprite->SetColor(kNormalTint);
    }
    m_pressedButton = kButtonNone;
}

void GameMainLayerBase::OpenMoreApps() {
    if (MyAPI::IsEnableGameFeat())
        MyAPI::ShowGameFeatAdView();
    else
        MyAPI::ShowMyAppWebView();
    MyAPI::ShowAdFurikunPopup(true);
}

// Needs both m_challenger and the stored avatar, which are read without a test. Side 0 is the
// player, side 1 the challenger. Adding the panel to the layer is left to the caller.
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

// ---- touch routing ----

void GameMainLayerBase::TouchesBegan(const eng::TouchSet& touches) {
    // While a dialog is open nothing beneath it gets the press, and the message box goes before
    // the offline notice. The icon row further down does not consume a touch: the state's handler
    // receives it as well.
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
            m_vsOpening.TouchesBeganStateWaitPushTap(touches);
            break;
        case kStateStart:
            TouchesBeganStateStart(touches);
            break;
        case kStateGame:
            TouchesBeganStateGame(touches);
            break;
        case kStateGameOver:
        // The bonus screen shares the press handling, which only tints a button and records it in
        // m_pressedButton. Releases are routed separately in TouchesEnded.
        case kStateGetCountBonus:
            m_resultScreen.TouchesBeganStateGameOver(touches);
            break;
        case kStateWaitPushTapResult:
            m_vsResult.TouchesBeganStateWaitPushTapResult(touches);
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
    // The branch is chosen once, so the touch that closes a dialog is not also passed to the
    // buttons under it.
    if (m_messageBox) {
        // The box's button closes the box from inside its own handler: keep it alive till then.
        eng::RefPtr<MessageBoxView> box(m_messageBox);
        if (eng::Touch* touch = GetTouch(touches, true)) box->TouchesEnded(touch);
    } else if (m_offlineWindow) {
        // Its OK callback removes the window from the layer and clears m_offlineWindow, so this
        // reference holds the window until TouchEnded returns.
        eng::RefPtr<OfflineMessageWindow> window(m_offlineWindow);
        window->TouchEnded(touches);
    } else {
        // Always told, so a press on the row never stays held (it only acts on its own press).
        if (m_iconAdNode) m_iconAdNode->ToucheEnded(&touches);
        switch (m_state) {
            case kStateWaitPushTap:
                m_vsOpening.TouchesEndedStateWaitPushTap(touches);
                break;
            case kStateGame:
                TouchesEndedStateGame(touches);
                break;
            case kStateGameOver:
                m_resultScreen.TouchesEndedStateGameOver(touches);
                break;
            case kStateWaitPushTapResult:
                m_vsResult.TouchesEndedStateWaitPushTapResult(touches);
                break;
            case kStateGetCountBonus:
                m_countBonus.TouchesEndedStateGetCountBonus(touches);
                break;
            default:
                break;
        }
    }
    // Last, so a touch that ended on a dialog does not stay held.
    LayerBase::TouchesEnded(touches);
}

void GameMainLayerBase::DumpExtra(eng::DumpWriter& w) const {
    // Written as the enum's number, for example 11 during the game and 15 on the result screen.
    w.Field("state", m_state);
    w.Field("score", m_score);
}
