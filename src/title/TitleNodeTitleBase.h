// TitleNodeTitleBase: what title pages have in common: the row of small buttons at the top
// (Facebook, tweet, how-to, options), the page's states, the one-time avatar prompt for a player
// without a nickname, and the changes to other scenes. TitleNodeTitle adds the art, the play, rate
// and more-apps buttons and the world rank. Buttons are pressed at touch-down and act at touch-up.
// Main thread.
#pragma once

#include <string>

#include "avatar/TitleNodeAvatarDelegate.h"
#include "engine/base/Point.h"
#include "pagebase/TitleNodeBase.h"

class RecommendLayer;
class TitleScrollLayer;

// Also the delegate of the avatar setting screen it opens on first use.
class TitleNodeTitleBase : public TitleNodeBase, public TitleNodeAvatarDelegate {
public:
    enum State {
        kStateIdle = 0,
        kStateAvatarCheck = 1,
        kStateLeave = 2,      // another scene is being pushed over the title scene
        kStateShareView = 3,  // the host's share screen is open
        kStateReturn = 4,
    };
    enum Button {
        kButtonNone = 0,
        kButtonPlay = 1,
        kButtonOption = 3,
        kButtonHowto = 4,
        kButtonTweet = 5,
        kButtonFacebook = 6,
    };
    static constexpr float kAvatarCheckDelay = 0.5f;
    static constexpr uint8_t kDisabledOpacity = 76;
    static constexpr int kMoveCancel = 8;  // sideways points that cancel a press
    static constexpr float kSceneFadeDuration = 0.5f;

    ~TitleNodeTitleBase() override;

    bool Init() override;
    bool IsEnableShowAd() override;
    void TouchCancel() override;
    bool ToucheBegan(const eng::TouchSet& touches) override;
    bool ToucheMoved(const eng::TouchSet& touches) override;
    bool ToucheEnded(const eng::TouchSet& touches) override;

    virtual void InitTitleItems() = 0;
    // Hit test of the play button at the touch; a hit also tints it.
    virtual bool IsHitPlayButton(const eng::TouchSet& touches) = 0;
    virtual void BeforeBeginGameMainLayer() {}
    virtual void BeforeHowtoLayer() {}
    virtual bool ToucheBeganStateIdle(const eng::TouchSet& touches);
    virtual bool ToucheEndedStateIdle(const eng::TouchSet& touches);
    void tick(float dt) override;
    // The avatar setting screen opened over this page has closed.
    void CloseScreen(int value) override;
    // Shows a screen of the page's own over it (z-order 50, on a dim veil): it takes every touch of
    // the page, the banner is not asked for and the arrows are hidden until CloseScreen.
    void OpenScreen(TitleNodeBase* screen);
    virtual void GetInitTweetText(std::string& /*text*/) {}
    // Starts a game: the play scene replaces the title scene through a fade.
    virtual void ChangeToGameMainLayer();

    void setParentLayer(TitleScrollLayer* scroller) { m_scroller = scroller; }
    TitleScrollLayer* GetScroller() const { return m_scroller; }
    int GetState() const { return m_state; }
    int GetPressedButton() const { return m_pressedButton; }
    eng::Sprite* GetOptionButton() const { return m_optionButton; }
    eng::Sprite* GetHowtoButton() const { return m_howtoButton; }
    eng::Sprite* GetTweetButton() const { return m_tweetButton; }
    eng::Sprite* GetFacebookButton() const { return m_facebookButton; }
    RecommendLayer* GetRecommendLayer() const { return m_recommendLayer; }

    void DumpExtra(eng::DumpWriter& w) const override;

protected:
    TitleNodeTitleBase();
    void tickStateAvatarCheck(float dt);

    int m_pressedButton;
    int m_state;
    float m_checkTimer;
    eng::Point m_touchPoint;
    eng::Sprite* m_optionButton;
    eng::Sprite* m_howtoButton;
    eng::Sprite* m_tweetButton;  // null where tweeting is not available
    eng::Sprite* m_facebookButton;
    eng::Sprite* m_dimOverlay;  // under the avatar setting screen, or null
    TitleScrollLayer* m_scroller;
    RecommendLayer* m_recommendLayer;  // the recommend popup (a child), or null when it could not be made
    TitleNodeBase* m_openScreen;       // the avatar setting screen while it is shown, or null (a child)
};
