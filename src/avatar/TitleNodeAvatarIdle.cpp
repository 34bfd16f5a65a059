/*
 * Shows the player's card and drives it from three sides: a repeating tick, touches and the
 * sub-screens it opens. Init builds the pictures and labels, then starts the tick, which asks for
 * an account if none is stored and waits a limited time for it. A touch only records the pressed
 * item; the release acts on it, and a move in between cancels it. While m_openOverlay is set, all
 * three touch handlers pass their input to that sub-screen, until CloseScreen clears the pointer
 * and refreshes the card from m_avatarInfo.
 */
#include "avatar/TitleNodeAvatarIdle.h"

#include "avatar/TitleNodeAvatarFriendID.h"
#include "avatar/TitleNodeAvatarRanking.h"
#include "avatar/TitleNodeAvatarSetting.h"
#include "engine/base/DumpWriter.h"
#include "engine/core/Director.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "net/SocketManager.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"
#include "pagebase/PageScroller.h"

namespace {
// Interval steps gather 1/60 s frames in floats: half a second six times may fall a hair short.
constexpr float kTimeSlack = 1e-4f;
}  // namespace

TitleNodeAvatarIdle* TitleNodeAvatarIdle::create(PageScroller* scroller, float yOffset) {
    return eng::InitAutoreleased(new TitleNodeAvatarIdle(scroller, yOffset));
}

TitleNodeAvatarIdle::TitleNodeAvatarIdle(PageScroller* scroller, float yOffset)
    : m_socketManager(nullptr),
      m_scroller(scroller),
      m_yOffset(yOffset),
      m_rankingButton(nullptr),
      m_friendButton(nullptr),
      m_settingButton(nullptr),
      m_pressHighlight(nullptr),
      m_avatarIcon(nullptr),
      m_nicknameLabel(nullptr),
      m_messageLabel(nullptr),
      m_pressedItem(kItemNone),
      m_state(kStateIdle),
      m_accountTimer(0),
      m_isShowFriendID(true),
      m_openOverlay(nullptr) {}

bool TitleNodeAvatarIdle::Init() {
    TitleNodeAvatarBase::Init();
    m_socketManager = SocketManager::sharedSocketManager();
    // The shift must come before the layout, since the nickname position below is computed from
    // m_origin.y.
    m_origin.y += m_yOffset;

    AddPicture("avatar_004.png", CentreColumn(160));
    AddPicture("avatar_010.png", FramePoint(147, 47));
    AddPicture("avatar_007.png", FramePoint(160, 104));
    m_rankingButton = AddPicture("avatar_011.png", CentreColumn(152));
    AddTextLabel(Text("avatarText1"), CentreColumn(152));
    m_friendButton = AddPicture("avatar_011.png", CentreColumn(216));
    AddTextLabel(Text("avatarText2"), CentreColumn(216));
    m_settingButton = AddPicture("avatar_011.png", CentreColumn(280));
    AddTextLabel(Text("avatarText3"), CentreColumn(280));
    // One highlight serves all three buttons: ToucheBegan moves it onto the pressed one, so its
    // position here is only a start value.
    m_pressHighlight = AddPicture("avatar_013.png", CentreColumn(152));
    if (m_pressHighlight) m_pressHighlight->SetVisible(false);
    // This picture area is provisional; UpdateAvatar below replaces it with the one for the stored
    // avatar type.
    m_avatarIcon = AddSheetSprite(eng::Rect(1, 18, 16, 16), FramePoint(48, 46), 4);

    m_nicknameLabel =
        AddLabel(m_avatarInfo->m_nickname, 20, eng::Size(164, 30), true,
                 eng::Director::Get().ConvertToGL(eng::Point(m_winSize.width * 0.5f + 22, m_origin.y + 47)));
    AddFadeSprite(m_nicknameLabel);
    m_messageLabel = AddLabel(Text("avatarMessage2"), 16, eng::Size(280, 72), false, CentreColumn(104));
    m_messageLabel->SetColor(eng::kColorWhite);
    AddFadeSprite(m_messageLabel);

    m_state = kStateCheckAccount;
    UpdateUserID(nullptr);
    UpdateAvatar(m_avatarInfo->m_type);
    Schedule([this](float dt) { tick(dt); }, kTickInterval, "tick");
    return true;
}

void TitleNodeAvatarIdle::UpdateAvatarInfo() {
    UpdateAvatar(m_avatarInfo->m_type);
}

// The type selects only the icon; the nickname and message line are reread from m_avatarInfo. The
// labels must exist, so this cannot run before Init has made them.
void TitleNodeAvatarIdle::UpdateAvatar(int type) {
    if (m_avatarIcon) {
        eng::Rect rect;
        CAvatarInfo::GetAvatarRect(type, &rect);
        m_avatarIcon->SetTextureRect(rect);
    }
    m_nicknameLabel->SetString(m_avatarInfo->m_nickname);
    UpdateUserID(nullptr);
}

// A key wins over everything but is not remembered, so the next null call replaces its text. With
// a null key an empty nickname comes first: tapping the line then still flips m_isShowFriendID,
// but the prompt stays.
void TitleNodeAvatarIdle::UpdateUserID(const char* key) {
    if (key) {
        m_messageLabel->SetString(Text(key));
    } else if (m_avatarInfo->m_nickname.empty()) {
        m_messageLabel->SetString(Text("avatarMessage8"));
    } else if (m_isShowFriendID) {
        m_messageLabel->SetString(MyAPI::SafeFormat(Text("avatarMessage7"), {m_avatarInfo->m_friendID}));
    } else {
        m_messageLabel->SetString(Text("avatarMessage2"));
    }
}

void TitleNodeAvatarIdle::tick(float dt) {
    switch (m_state) {
        case kStateCheckAccount:
            tickStateCheckAccount(dt);
            break;
        case kStateWaitMakeAccount:
            tickStateWaitMakeAccount(dt);
            break;
        default:
            break;
    }
}

// Leaves this state on its first run either way, so the account is requested at most once per
// Init.
void TitleNodeAvatarIdle::tickStateCheckAccount(float /*dt*/) {
    if (!m_avatarInfo->m_accountID.empty()) {
        m_state = kStateIdle;
        return;
    }
    m_socketManager->MakeNewAccount();
    m_accountTimer = 0;
    m_state = kStateWaitMakeAccount;
}

// The ID is tested before the time limit, so an account that arrives by the last tick still
// counts. With ticks of 0.5 s the timer reads 2.5 after the fifth and 3.0 after the sixth, which
// gives up.
void TitleNodeAvatarIdle::tickStateWaitMakeAccount(float dt) {
    m_accountTimer += dt;
    if (!m_avatarInfo->m_accountID.empty()) {
        m_socketManager->SendAvatarInfo();
        UpdateUserID(nullptr);
        m_state = kStateIdle;
    } else if (m_accountTimer + kTimeSlack >= kAccountWait) {
        // No further attempt while this screen lives; the next title scene tries again.
        UpdateUserID("avatarMessage8");
        m_state = kStateIdle;
    }
}

void TitleNodeAvatarIdle::OpenOverlay(TitleNodeAvatarBase* screen, bool fadeOut) {
    // Page scrolling stays off while the sub-screen is open; CloseScreen turns it on again.
    if (m_scroller) m_scroller->SetEnableScroll(false);
    MyAPI::PlayEffectAsync("se00", false);
    AddChild(screen, kOverlayZ);
    m_openOverlay = screen;
    if (fadeOut) Fadeout(false);
}

// The sub-screens get this object as their delegate and come back through here. The card is
// refreshed before it fades in, so it reappears with the new avatar and nickname.
void TitleNodeAvatarIdle::CloseScreen(int startOpacity) {
    if (m_scroller) {
        // Comes back to UpdateAvatarInfo through the page collection.
        m_scroller->UpdateAvatarInfo();
        m_scroller->SetEnableScroll(true);
    } else {
        UpdateAvatarInfo();
    }
    if (m_openOverlay) {
        m_openOverlay->Fadeout(true);
        // From here on touches reach the card's own buttons again.
        m_openOverlay = nullptr;
    }
    Fadein(startOpacity);
}

bool TitleNodeAvatarIdle::ToucheBegan(const eng::TouchSet& touches) {
    if (m_openOverlay) return m_openOverlay->ToucheBegan(touches);
    eng::Point view, gl;
    if (!TouchPoint(touches, &view, &gl)) return false;
    eng::Sprite* const buttons[] = {m_rankingButton, m_friendButton, m_settingButton};
    for (int i = 0; i < 3; ++i) {
        if (!buttons[i] || !IsHitButton(buttons[i], gl)) continue;
        if (m_pressHighlight) {
            m_pressHighlight->SetPosition(buttons[i]->GetPosition());
            m_pressHighlight->SetVisible(true);
        }
        // Relies on the button array having the same order as the Item values: index 2 gives 1 + 2
        // = 3, kItemSetting.
        m_pressedItem = kItemRanking + i;
    }
    // Tested last, so the message line wins if its area overlaps a button. It is compared in view
    // coordinates, the buttons in GL ones.
    if (FrameRect(20, 94, 280, 36).ContainsPoint(view)) m_pressedItem = kItemMessage;
    return false;
}

bool TitleNodeAvatarIdle::ToucheMoved(const eng::TouchSet& touches) {
    if (m_openOverlay) return m_openOverlay->ToucheMoved(touches);
    // Any move cancels the press: the finger is swiping the pages.
    if (m_pressedItem != kItemNone) ToucheEnded(eng::TouchSet());
    return false;
}

// Acts on the item recorded at touch down without testing where the finger lifts; that is enough
// because any move has already cancelled the press.
bool TitleNodeAvatarIdle::ToucheEnded(const eng::TouchSet& touches) {
    if (m_openOverlay) return m_openOverlay->ToucheEnded(touches);
    if (!touches.empty()) {
        switch (m_pressedItem) {
            case kItemRanking:
                OpenOverlay(TitleNodeAvatarRanking::create(this), true);
                break;
            case kItemFriend:
                // Drawn over the card, which stays visible underneath.
                OpenOverlay(TitleNodeAvatarFriendID::create(this), false);
                break;
            case kItemSetting:
                OpenOverlay(TitleNodeAvatarSetting::create(this), true);
                break;
            case kItemMessage:
                MyAPI::PlayEffectAsync("se00", false);
                m_isShowFriendID = !m_isShowFriendID;
                UpdateUserID(nullptr);
                break;
            default:
                break;
        }
    }
    // Cleared after the switch has read it, on release and cancel alike. It must also happen when
    // an overlay has just opened, because later touches go to that overlay and would leave the
    // press and highlight standing.
    m_pressedItem = kItemNone;
    if (m_pressHighlight) m_pressHighlight->SetVisible(false);
    return false;
}

void TitleNodeAvatarIdle::DumpExtra(eng::DumpWriter& w) const {
    w.Field("state", m_state);
}
