/*
 * Runs the touch handling, the state steps and the scene changes shared by title pages. A touch
 * goes to an open screen if there is one, else to the recommend popup and then, in the idle state,
 * to the button code, which remembers a button at touch-down and acts at release. The returned
 * bool tells the scroller whether the page keeps the touch. Opening another scene or the share
 * view leaves the idle state, and tick() leads back to it through kStateReturn, switching the
 * banner on the way.
 */
#include "title/TitleNodeTitleBase.h"

#include <cmath>

#include "avatar/TitleNodeAvatarSetting.h"
#include "engine/base/DumpWriter.h"
#include "engine/core/Director.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatch.h"
#include "engine/scene/TransitionFade.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"
#include "promo/RecommendLayer.h"
#include "title/HowtoLayer.h"
#include "title/OptionLayer.h"
#include "pagebase/TitleUtil.h"
#include "shell/SceneFactory.h"
#include "title/TitleScrollLayer.h"

namespace {
const eng::Rect kHowtoRect(80, 0, 40, 40);
const eng::Rect kOptionRect(120, 0, 40, 40);
const eng::Rect kTweetRect(0, 0, 40, 40);
const eng::Rect kFacebookRect(40, 0, 40, 40);
// A single texel, stretched by its scale to cover the window: scaled by 320 it is 320 points wide.
const eng::Rect kFillTexel(208, 8, 1, 1);
constexpr float kSmallButtonY = 24;
constexpr int kScreenZ = 50;
constexpr uint8_t kDimOpacity = 127;

void PlayButtonSound() {
    MyAPI::PlayEffectAsync("se00", false);
}

// Full opacity doubles as the enabled mark: Init() gives the share buttons an opacity of 76 when
// there is no connection, and they then take no press. Fading one of them would disable it as
// well.
bool IsEnabledHit(eng::Sprite* button, const eng::Point& gl) {
    return button && button->GetOpacity() == 255 && MyAPI::IsHit(button, gl);
}
}  // namespace

TitleNodeTitleBase::TitleNodeTitleBase()
    : m_pressedButton(kButtonNone),
      m_state(kStateAvatarCheck),
      m_checkTimer(0),
      m_optionButton(nullptr),
      m_howtoButton(nullptr),
      m_tweetButton(nullptr),
      m_facebookButton(nullptr),
      m_dimOverlay(nullptr),
      m_scroller(nullptr),
      m_recommendLayer(nullptr),
      m_openScreen(nullptr) {
    m_isEnableShowAd = true;
    m_isShowPageMark = false;
    // Inside a constructor this call reaches the version of this class even while a derived page
    // is being built, so Init() must not rely on anything a derived class creates.
    Init();
}

TitleNodeTitleBase::~TitleNodeTitleBase() = default;

bool TitleNodeTitleBase::Init() {
    TitleNodeBase::Init();
    m_howtoButton = AddItemSprite(kHowtoRect, 256, kSmallButtonY);
    m_optionButton = AddItemSprite(kOptionRect, 296, kSmallButtonY);
    const bool online = MyAPI::IsInternetConnection();
    const uint8_t opacity = online ? 255 : kDisabledOpacity;
    // Without a tweet button Facebook takes x 216; with one, tweet stands there and Facebook moves
    // left to 176.
    float facebookX = 216;
    if (MyAPI::IsTweetAvailable()) {
        m_tweetButton = AddItemSprite(kTweetRect, 216, kSmallButtonY);
        if (m_tweetButton) m_tweetButton->SetOpacity(opacity);
        facebookX = 176;
    }
    m_facebookButton = AddItemSprite(kFacebookRect, facebookX, kSmallButtonY);
    if (m_facebookButton) m_facebookButton->SetOpacity(opacity);
    m_recommendLayer = RecommendLayer::create();
    if (m_recommendLayer) AddChild(m_recommendLayer, 10);
    m_state = kStateAvatarCheck;
    ScheduleTick();
    return true;
}

// The avatar check overrides the flag; after it the flag decides, which OpenScreen() clears and
// CloseScreen() sets again.
bool TitleNodeTitleBase::IsEnableShowAd() {
    return m_state == kStateAvatarCheck ? false : m_isEnableShowAd;
}

// The scroller calls this before it passes on the release that ends a page change, so the popup
// still gets that release but no button acts.
void TitleNodeTitleBase::TouchCancel() {
    m_pressedButton = kButtonNone;
}

void TitleNodeTitleBase::tick(float dt) {
    if (m_recommendLayer) m_recommendLayer->tick(dt);
    switch (m_state) {
        case kStateAvatarCheck:
            tickStateAvatarCheck(dt);
            break;
        case kStateLeave:
            // Runs before the pushed scene takes over or, at the latest, when the title scene is
            // back: the banner stays hidden over the other screen.
            MyAPI::ShowAdView(false, 0.0f);
            m_state = kStateReturn;
            break;
        // The banner is not hidden in this state, only asked for again one step later by
        // kStateReturn.
        case kStateShareView:
            m_state = kStateReturn;
            break;
        case kStateReturn:
            MyAPI::ShowAdView(true, 0.0f);
            m_state = kStateIdle;
            break;
        default:
            break;
    }
}

void TitleNodeTitleBase::tickStateAvatarCheck(float dt) {
    // This state answers false to IsEnableShowAd, so no banner yet.
    if (m_checkTimer == 0 && m_scroller) m_scroller->UpdateAdView();
    m_checkTimer += dt;
    if (m_checkTimer < kAvatarCheckDelay) return;
    CSettings* settings = CSettings::sharedSettings();
    // With the pending flag cleared, an empty nickname alone does not bring the prompt back. The
    // state turns idle with or without the screen.
    if (settings->m_avatarInfo->m_nickname.empty() && settings->m_avatarPromptPending) {
        TitleNodeAvatarSetting* screen = TitleNodeAvatarSetting::create(this);
        screen->SetSendAvatarInfo();
        settings->m_avatarPromptPending = false;
        OpenScreen(screen);
    }
    m_state = kStateIdle;
}

void TitleNodeTitleBase::OpenScreen(TitleNodeBase* screen) {
    // One screen at a time: a second one is ignored while the first is open.
    if (!screen || m_openScreen) return;
    m_dimOverlay = eng::Sprite::create("common_ui.png", kFillTexel);
    if (m_dimOverlay) {
        m_dimOverlay->SetScaleX(TitleUtil::WinWidth());
        m_dimOverlay->SetScaleY(TitleUtil::WinHeight());
        m_dimOverlay->SetOpacity(kDimOpacity);
        m_dimOverlay->SetPosition(TitleUtil::ToGL(160, 240));
        // The veil has the same z-order as the screen, so it is added first to lie beneath it.
        AddChild(m_dimOverlay, kScreenZ);
    }
    m_isEnableShowAd = false;
    m_openScreen = screen;
    AddChild(screen, kScreenZ);
    if (m_scroller) m_scroller->SetEnableScroll(false);
}

void TitleNodeTitleBase::CloseScreen(int /*value*/) {
    if (m_dimOverlay) {
        m_dimOverlay->RemoveFromParent();
        m_dimOverlay = nullptr;
    }
    // Set before UpdateAdView() below, which reads it through IsEnableShowAd(); in the other order
    // the banner would stay hidden.
    m_isEnableShowAd = true;
    if (m_openScreen) {
        m_openScreen->RemoveFromParent();
        m_openScreen = nullptr;
    }
    if (m_scroller) {
        m_scroller->SetEnableScroll(true);
        m_scroller->UpdateAdView();
        m_scroller->UpdateAvatarInfo();
    }
}

bool TitleNodeTitleBase::ToucheBegan(const eng::TouchSet& touches) {
    if (m_openScreen) return m_openScreen->ToucheBegan(touches);
    eng::Point view;
    if (m_recommendLayer && TitleUtil::TouchPoints(touches, &view, nullptr))
        m_recommendLayer->ToucheBegan(view);
    switch (m_state) {
        case kStateIdle:
            return ToucheBeganStateIdle(touches);
        // True keeps the scroller from starting a page drag while the scenes change.
        case kStateLeave:
        case kStateReturn:
            return true;
        default:
            return false;
    }
}

bool TitleNodeTitleBase::ToucheMoved(const eng::TouchSet& touches) {
    if (m_openScreen) return m_openScreen->ToucheMoved(touches);
    eng::Point view;
    if (!TitleUtil::TouchPoints(touches, &view, nullptr)) return false;
    // A press at x 100 still holds at 107 and ends at 108; moves up or down do not count. Until
    // then the true below keeps the scroller from dragging.
    if (std::fabs(view.x - m_touchPoint.x) >= kMoveCancel) {
        // A sideways move cancels the press and leaves the drag to the scroller.
        m_pressedButton = kButtonNone;
        return false;
    }
    return true;
}

bool TitleNodeTitleBase::ToucheEnded(const eng::TouchSet& touches) {
    if (m_openScreen) return m_openScreen->ToucheEnded(touches);
    eng::Point view;
    if (m_recommendLayer && TitleUtil::TouchPoints(touches, &view, nullptr))
        m_recommendLayer->ToucheEnded(view);
    switch (m_state) {
        case kStateIdle:
            ToucheEndedStateIdle(touches);
            return false;
        case kStateLeave:
        case kStateReturn:
            return true;
        default:
            return false;
    }
}

bool TitleNodeTitleBase::ToucheBeganStateIdle(const eng::TouchSet& touches) {
    eng::Point view, gl;
    if (!TitleUtil::TouchPoints(touches, &view, &gl)) return false;
    m_touchPoint = view;
    // The first hit wins, with play ahead of the small buttons. A touch that hits nothing leaves
    // m_pressedButton as it was, so the release and the cancel have to clear it.
    if (IsHitPlayButton(touches)) {
        m_pressedButton = kButtonPlay;
    } else if (MyAPI::IsHit(m_howtoButton, gl)) {
        m_pressedButton = kButtonHowto;
    } else if (MyAPI::IsHit(m_optionButton, gl)) {
        m_pressedButton = kButtonOption;
    } else if (IsEnabledHit(m_tweetButton, gl)) {
        m_pressedButton = kButtonTweet;
    } else if (IsEnabledHit(m_facebookButton, gl)) {
        m_pressedButton = kButtonFacebook;
    }
    return false;
}

bool TitleNodeTitleBase::ToucheEndedStateIdle(const eng::TouchSet& touches) {
    // The small buttons act wherever the finger is lifted; play only over the button.
    switch (m_pressedButton) {
        case kButtonPlay:
            if (IsHitPlayButton(touches)) {
                BeforeBeginGameMainLayer();
                ChangeToGameMainLayer();
            }
            break;
        case kButtonOption:
            // Set before the push, so that tick() hides the banner and further touches are
            // swallowed.
            m_state = kStateLeave;
            PlayButtonSound();
            eng::Director::Get().PushScene(OptionLayer::scene());
            break;
        case kButtonHowto:
            BeforeHowtoLayer();
            m_state = kStateLeave;
            PlayButtonSound();
            eng::Director::Get().PushScene(HowtoLayer::scene());
            break;
        case kButtonTweet: {
            m_state = kStateShareView;
            PlayButtonSound();
            std::string text;
            GetInitTweetText(text);
            MyAPI::ShowSendTweetView(true, MyAPI::kNoHandle, text);
            break;
        }
        case kButtonFacebook:
            // The state stays idle here, so the banner is left as it is.
            PlayButtonSound();
            MyAPI::ShowPostFacebookView(true);
            break;
        default:
            break;
    }
    m_pressedButton = kButtonNone;
    return false;
}

void TitleNodeTitleBase::ChangeToGameMainLayer() {
    PlayButtonSound();
    // Hidden directly and not through kStateLeave: the title scene is replaced, so no later
    // kStateReturn step should show the banner again.
    MyAPI::ShowAdView(false, 0.0f);
    eng::Scene* play = SceneFactory::PlayScene();
    if (!play) return;
    eng::Director::Get().ReplaceScene(eng::TransitionFade::create(kSceneFadeDuration, play));
}

void TitleNodeTitleBase::DumpExtra(eng::DumpWriter& w) const {
    w.Field("state", m_state);
}
