/*
 * Swaps between the host's banner and the game's own picture. SetShowAd records the wish and
 * starts the picture's fade at once, but the host's show call waits for tick, which moves the
 * banner state on and then runs the rotation timer; a hide goes to the host immediately. The
 * connection is asked for afresh at each decision, so a change takes effect at the next call.
 */
#include "promo/AdLayer.h"

#include <string>

#include "engine/actions/ActionInterval.h"
#include "engine/base/DumpWriter.h"
#include "engine/core/Director.h"
#include "engine/gfx/TextureCache.h"
#include "engine/scene/Sprite.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"
#include "promo/AdMediationManager.h"

namespace {
// Online the name stays empty when the host has no text for the key, and UpdateMyAdTexture then
// loads nothing.
std::string MyAdFileName() {
    if (!MyAPI::IsInternetConnection())
        return MyAPI::IsLangJapanese() ? AdLayer::kOfflineAdFileJapanese : AdLayer::kOfflineAdFile;
    std::string name;
    MyAPI::GetString("adFileName1", name);
    return name;
}
}  // namespace

AdLayer* AdLayer::create() {
    auto* layer = new AdLayer();
    return eng::InitAutoreleased(layer, [&](AdLayer* o) { return o->InitAdLayer(); });
}

AdLayer::AdLayer()
    : m_myAd(nullptr),
      m_timer(0),
      m_refreshTime(kDefaultRefreshTime),
      m_isShowAd(false),
      m_isShowMyAd(false),
      m_isPressed(false),
      m_bannerState(kBannerHidden) {}

bool AdLayer::InitAdLayer() {
    if (!InitWithColor(eng::Color4B(0, 0, 0, 0))) return false;
    m_isShowMyAd = !MyAPI::IsInternetConnection();
    UpdateMyAdTexture();
    // Online the picture starts loaded but transparent, ready for SetShowAd to fade it in.
    if (m_myAd) m_myAd->SetOpacity(m_isShowMyAd ? 255 : 0);
    m_refreshTime = float(CSettings::sharedSettings()->m_timeAdRefreshTime);
    ScheduleTick();
    return true;
}

void AdLayer::UpdateMyAdTexture() {
    const std::string name = MyAdFileName();
    eng::Texture* texture = name.empty() ? nullptr : eng::TextureCache::Get().AddImage(name);
    if (!texture) return;  // the picture shown so far stays
    const eng::Rect rect(0, 0, float(texture->GetPixelsWide()), float(texture->GetPixelsHigh()));
    if (m_myAd) {
        m_myAd->SetTexture(texture);
        // The new picture may differ in size from the old one, so the rectangle has to follow the
        // texture.
        m_myAd->SetTextureRect(rect);
        return;
    }
    m_myAd = eng::Sprite::createWithTexture(texture, rect);
    if (!m_myAd) return;
    const eng::Size win = eng::Director::Get().GetWinSize();
    m_myAd->SetAnchorPoint(eng::Point(0.5f, 0));
    // The bottom centre of the window.
    m_myAd->SetPosition(eng::Director::Get().ConvertToGL(eng::Point(win.width / 2, win.height)));
    AddChild(m_myAd, 0);
}

void AdLayer::SetShowAd(bool show) {
    // The own picture fades to 0 just when a banner is wanted and there is a connection; the other
    // three cases keep 255.
    uint8_t target = 255;
    if (MyAPI::IsInternetConnection()) {
        m_isShowMyAd = !show;
        if (show) {
            m_isShowAd = true;
            target = 0;
        } else {
            UpdateMyAdTexture();
            m_isShowAd = false;
        }
    } else {
        // The own picture stands in for the banner; the host still hears the request.
        m_isShowMyAd = true;
        UpdateMyAdTexture();
        m_isShowAd = show;
    }
    if (show) {
        m_bannerState = kBannerToShow;
    } else {
        m_bannerState = kBannerHidden;
        MyAPI::HideAdViewAnimate();
    }
    if (m_myAd) {
        // A fade still running would go on pulling the opacity towards its old target.
        m_myAd->StopAllActions();
        m_myAd->RunAction(eng::FadeTo::create(kFadeDuration, target));
    }
}

void AdLayer::tick(float dt) {
    if (m_bannerState == kBannerHidden) return;
    if (m_bannerState == kBannerToShow) {
        MyAPI::ShowAdView(true, kShowBannerSeconds);
        m_bannerState = kBannerShown;
    }
    // Time counts just while the banner is up, and hiding does not reset it: with a period of 30,
    // a banner hidden after 20 seconds rotates 10 seconds after it is shown again. A period of
    // zero or less turns rotation off.
    if (m_refreshTime > 0) {
        m_timer += dt;
        if (m_timer >= m_refreshTime) {
            m_timer = 0;
            if (AdMediationManager::sharedAdMediationManager()->IsEnableRotateAd()) MyAPI::RotateAd();
        }
    }
}

void AdLayer::ToucheBegan(const eng::Point& ui) {
    const eng::Point gl = eng::Director::Get().ConvertToGL(ui);
    // IsHit expects the point in the space of the sprite's parent, which is this layer.
    m_isPressed = m_myAd && MyAPI::IsHit(m_myAd, ConvertToNodeSpace(gl)) && MyAPI::IsInternetConnection();
}

void AdLayer::ToucheEnded(const eng::Point& ui) {
    const eng::Point gl = eng::Director::Get().ConvertToGL(ui);
    // A click needs both press and release on the picture; the press is forgotten below either
    // way.
    if (m_isPressed && MyAPI::IsHit(m_myAd, ConvertToNodeSpace(gl))) {
        MyAPI::SendAppIconClick(kClickPlace, 0);
        MyAPI::ShowMyAppWebView();
    }
    m_isPressed = false;
}

void AdLayer::DumpExtra(eng::DumpWriter& w) const {
    w.Field("state", m_bannerState);
}
