// TitleNodeTitle: the title page, the first top-level page of the title scene: the title art, the
// play button (starts a game), the rate and more-apps buttons, the player's world rank with its
// last change, and the hand that points at the how-to button until that screen has been opened
// once. Main thread.
#pragma once

#include <string>

#include "title/TitleNodeTitleBase.h"

class CSettings;
namespace eng {
class Label;
}

class TitleNodeTitle : public TitleNodeTitleBase {
public:
    enum TitleButton { kButtonRate = 101, kButtonMoreApps = 102 };
    static constexpr int kArtBatchCapacity = 40;

    // Autoreleased; the scroller then calls InitTitleItems() and setParentLayer().
    static TitleNodeTitle* create();

    void InitTitleItems() override;
    bool IsHitPlayButton(const eng::TouchSet& touches) override;
    void BeforeHowtoLayer() override;
    bool ToucheBeganStateIdle(const eng::TouchSet& touches) override;
    bool ToucheEndedStateIdle(const eng::TouchSet& touches) override;
    void tick(float dt) override;
    void GetInitTweetText(std::string& text) override;
    void ScrollStart() override;
    // The rank display is refreshed at the next step.
    void UpdateInfo() override;
    // Shows the world rank and, when it changed, the rank before the change.
    void UpdateRank();

    eng::Sprite* GetPlayButton() const { return m_playButton; }
    eng::Sprite* GetRateButton() const { return m_rateButton; }
    eng::Sprite* GetMoreAppsButton() const { return m_moreAppsButton; }
    eng::Sprite* GetHandIcon() const { return m_handIcon; }
    eng::Sprite* GetRankPlate() const { return m_rankPlate; }
    eng::Label* GetPrevRankLabel() const { return m_prevRankLabel; }
    eng::Label* GetRankLabel() const { return m_rankLabel; }

protected:
    TitleNodeTitle();
    void ResetButtonTint();

    CSettings* m_settings;
    eng::SpriteBatch* m_artBatch;
    eng::Sprite* m_playButton;
    eng::Sprite* m_rateButton;
    eng::Sprite* m_moreAppsButton;
    eng::Sprite* m_handIcon;  // null once the how-to screen has been opened
    eng::Sprite* m_rankPlate;
    eng::Label* m_prevRankLabel;
    eng::Label* m_rankLabel;
    int m_refreshPending;
};
