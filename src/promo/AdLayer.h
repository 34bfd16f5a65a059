// AdLayer: the banner band at the bottom of the title scene. The banner itself is a host view; this
// layer tells the host when to show or hide it, rotates the ad network after each refresh period
// and draws the game's own ad picture in the banner's place when no banner is asked for or there
// is no connection. Touching the own picture opens the maker's app page. The scroller owns it and
// hands it the touches of the bottom band (UI points). Main thread.
#pragma once

#include "engine/base/Point.h"
#include "engine/scene/ColorLayer.h"

namespace eng {
class Sprite;
}  // namespace eng

class AdLayer : public eng::ColorLayer {
public:
    enum BannerState {
        kBannerHidden = 0,
        kBannerToShow = 1,  // shown by the next tick
        kBannerShown = 2,
    };
    static constexpr float kDefaultRefreshTime = 30;
    static constexpr float kFadeDuration = 0.15f;
    static constexpr float kShowBannerSeconds = 0.25f;
    static constexpr int kClickPlace = 2;  // click report place of the own banner ad
    static constexpr const char* kOfflineAdFile = "my_ad_0_offline.png";
    static constexpr const char* kOfflineAdFileJapanese = "my_ad_0_offline_ja.png";

    // Autoreleased; null when the colour layer cannot be set up.
    static AdLayer* create();

    // Asks for the host banner (true) or the own picture in its place (false).
    void SetShowAd(bool show);
    bool IsShowAd() const { return m_isShowAd; }
    void SetAdRefreshTime(float seconds) { m_refreshTime = seconds; }
    // Reloads the own picture: the localized one online, the offline one without a connection.
    void UpdateMyAdTexture();
    void ToucheBegan(const eng::Point& ui);
    void ToucheEnded(const eng::Point& ui);
    void tick(float dt) override;

    eng::Sprite* GetMyAdSprite() const { return m_myAd; }
    int GetBannerState() const { return m_bannerState; }
    float GetRefreshTime() const { return m_refreshTime; }
    float GetTimer() const { return m_timer; }
    bool IsShowMyAd() const { return m_isShowMyAd; }
    bool IsPressed() const { return m_isPressed; }

    void DumpExtra(eng::DumpWriter& w) const override;

protected:
    AdLayer();
    bool InitAdLayer();

private:
    eng::Sprite* m_myAd;  // child, or null when the picture cannot be loaded
    float m_timer;
    float m_refreshTime;
    bool m_isShowAd;
    bool m_isShowMyAd;
    bool m_isPressed;
    int m_bannerState;
};
