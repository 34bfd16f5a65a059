// TitleNodeCollectionBase: a page that is itself a horizontal strip of sub-pages with its own drag,
// flick and snap. At either end of the strip a drag is left to the scroller that holds the
// collection, so the player swipes on into the neighbouring page as if all pages were one strip.
// The inherited page number is the index of the sub-page on screen; leaf pages are numbered left
// to right across nested collections. Owns its PageNode entries. Main thread.
#pragma once

#include <memory>
#include <vector>

#include "engine/base/Point.h"
#include "pagebase/PageNode.h"
#include "pagebase/TitleNodeBase.h"

class TitleNodeCollectionBase : public TitleNodeBase {
public:
    static constexpr float kScrollDuration = 0.25f;
    static constexpr float kFlickTime = 0.25f;
    static constexpr int kFlickDistance = 16;  // more than this within kFlickTime is a flick
    static constexpr int kScrollActionTag = 0x7101;

    TitleNodeCollectionBase();
    ~TitleNodeCollectionBase() override;

    // The item batch node, then tick every frame.
    bool Init() override;
    void SetPage(bool left) override;
    int SetPageNo(int first) override;
    int GetPageNo() override;
    bool ToucheBegan(const eng::TouchSet& touches) override;
    bool ToucheMoved(const eng::TouchSet& touches) override;
    bool ToucheEnded(const eng::TouchSet& touches) override;
    void ScrollStart() override;
    void ScrollEnd() override;

    virtual void SetEnableTouch(bool enable);
    // Redraw the page marks (the page collection's; nothing here).
    virtual void UpdatePageMark();
    // Rebuild the page marks after a sub-page changed its own page count (the page collection's;
    // nothing here).
    virtual void UpdatePageNodeCount();
    // Run after a flick has started the move to another sub-page.
    virtual void BeginScrollToNextPage();
    void tick(float dt) override;
    // Leaf pages: a sub-page that is a collection counts its own.
    virtual int GetPageNodeCount();

    // Forget where the last drag of this collection (and of nested ones) stood, so the next layout
    // beside the page on screen takes effect.
    void ClearScrollPos();
    // The sub-page on screen is the last one in the drag's direction.
    bool IsPageEnd();
    // Puts the sub-page on screen at x 0 (a leaf also hears SetPage).
    void UpdatePos(bool left);
    // Animates every sub-page to its place around the current index.
    void Scroll(bool left);

    // Appends a sub-page: anchor (0, 1), added as child, a new entry at the end of the strip.
    void AddPageNode(TitleNodeBase* page);
    const std::vector<std::unique_ptr<PageNode>>& GetPageNodes() const { return m_pageNodes; }
    // The sub-page on screen, or null when the index is out of range.
    TitleNodeBase* GetCurrentPage() const;
    bool IsTracking() const { return m_isTracking; }
    bool IsTouchEnabled() const { return m_isTouchEnabled; }

protected:
    bool IsCurrentInRange() const;

    std::vector<std::unique_ptr<PageNode>> m_pageNodes;
    eng::Point m_touchPoint;
    eng::Point m_lastPoint;
    float m_timer;
    bool m_dragDirection;  // true: the finger is right of the touch-down point
    bool m_isTouchEnabled;
    bool m_isTracking;
    bool m_isDragRecognised;
    int m_firstPageNo;
};
