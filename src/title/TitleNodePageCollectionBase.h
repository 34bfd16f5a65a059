// TitleNodePageCollectionBase: the second top-level page of the title scene, the strip of
// sub-pages between the title page and itself. It draws the row of page marks, keeps the ad
// banner in step with its sub-page on screen, steps the apps page and asks the game server for
// the world ranking shortly after the title scene opens (as listener of SocketManager; it
// withdraws when destroyed). TitleNodePageCollection fills it. Main thread.
#pragma once

#include <vector>

#include "net/SocketManagerDelegate.h"
#include "pagebase/TitleNodeCollectionBase.h"

class CSettings;
class TitleScrollLayer;

class TitleNodePageCollectionBase : public TitleNodeCollectionBase, public SocketManagerDelegate {
public:
    static constexpr int kMarkBatchCapacity = 10;
    static constexpr float kRankingWait = 2.0f;  // after the scene opens, and between account checks
    static constexpr float kMarkFadeDuration = 0.15f;
    static constexpr float kAppsFrameY = 212;

    explicit TitleNodePageCollectionBase(TitleScrollLayer* scroller);
    ~TitleNodePageCollectionBase() override;

    bool Init() override;
    void OnRecvScoreResRanking() override;
    virtual void InitPageNode() = 0;

    // Rebuilds the page marks, one per leaf page.
    void UpdatePageNodeCount() override;
    // Highlights the mark of the page on screen.
    void UpdatePageMark() override;
    void UpdateAvatarInfo();
    void UpdateInfo() override;
    void SendTweetEnd(int result) override;
    bool IsEnableShowAd() override;
    bool IsShowPageMark() override;
    void SetPage(bool left) override;
    void ScrollStart() override;
    void tick(float dt) override;

    TitleScrollLayer* GetScroller() const { return m_scroller; }
    const std::vector<eng::Sprite*>& GetPageMarks() const { return m_pageMarks; }
    float GetRankingCountdown() const { return m_rankingCountdown; }

protected:
    std::vector<eng::Sprite*> m_pageMarks;  // children of the mark batch node
    eng::SpriteBatch* m_markBatch;
    TitleScrollLayer* m_scroller;
    // The apps page (made by Init) and the world-ranking page (once InitPageNode makes it).
    TitleNodeBase* m_appsPage;
    TitleNodeBase* m_rankingPage;
    CSettings* m_settings;
    int m_markCount;
    float m_rankingCountdown;  // 0: no request pending
};
