// TitleScrollLayer: the title scene's page scroller. It draws the shared background and the two
// bouncing arrows, holds the two top-level pages (the title page and the page collection) on a
// circular strip, lets the finger drag them, decides at release whether the page changes (half
// the width, or a flick), animates the change, turns taps on the arrows into quick swipes and
// keeps the background tint and the ad banner in step with the page on screen. TitleLayer feeds
// it every touch and every frame; it takes no touches itself. Main thread.
#pragma once

#include <memory>
#include <vector>

#include "engine/base/Point.h"
#include "engine/base/RefPtr.h"
#include "shell/LayerBase.h"
#include "pagebase/PageNode.h"
#include "pagebase/PageScroller.h"

namespace eng {
class Sprite;
class SpriteBatch;
}  // namespace eng
class AdLayer;
class TitleNodeBase;

class TitleScrollLayer : public LayerBase, public PageScroller {
public:
    static constexpr float kScrollDuration = 0.25f;
    static constexpr float kFlickTime = 0.5f;
    static constexpr int kFlickDistance = 16;   // more than this within kFlickTime is a flick
    static constexpr int kSlop = 7;             // sideways points a drag needs to start
    static constexpr float kAdBandHeight = 50;  // bottom band whose touches go to the ad layer
    static constexpr float kFirstAdDelay = 0.5f;
    static constexpr float kArrowFadeDuration = 0.25f;
    static constexpr int kArrowBatchCapacity = 10;
    static constexpr int kScrollActionTag = 0x7102;
    static constexpr int kArrowFadeTag = 0x7103;

    enum Arrow { kArrowNone = 0, kArrowLeft = 1, kArrowRight = 2 };

    // Autoreleased; null when the colour layer cannot be set up.
    static TitleScrollLayer* create();
    ~TitleScrollLayer() override;

    bool Init() override;
    // Creates the background picture.
    virtual void SetBackImage();

    void tick(float dt) override;
    void tickStateWaitAd(float dt);

    void ToucheBegan(const eng::TouchSet& touches);
    void ToucheMoved(const eng::TouchSet& touches);
    void ToucheEnded(const eng::TouchSet& touches);
    void ToucheCancelled(const eng::TouchSet* touches);

    // Lays the strip out at once around the current page: the others at -W, -2W, ... when left
    // is true, else at +W, +2W, ...
    void UpdatePos(bool left);
    // The same layout, animated; ScrollEnd runs when the current page arrives.
    void Scroll(bool left);
    void ScrollEnd();

    // Shows or hides the arrows (a fade); does not block dragging.
    void SetEnableScroll(bool enable) override;
    // Asks the ad layer for the banner when the current top-level page wants it, and back.
    void UpdateAdView();
    // The title page refreshes its rank display.
    void UpdateInfo();
    // Page collections pass avatar changes on to their sub-pages.
    void UpdateAvatarInfo() override;
    void SendTweetEnd(int result) override;

    // The ad banner layer's requested state, and a new request; without an ad layer the banner
    // counts as not requested and requests go nowhere.
    bool IsAdLayerShowAd() const;
    void SetAdLayerShowAd(bool show);

    AdLayer* GetAdLayer() const { return m_adLayer; }
    const std::vector<std::unique_ptr<PageNode>>& GetPageNodes() const { return m_pageNodes; }
    PageNode* GetCurrentPageNode() const { return m_currentPage; }
    eng::Sprite* GetBackImage() const { return m_backImage; }
    eng::Sprite* GetLeftArrow() const { return m_leftArrow; }
    eng::Sprite* GetRightArrow() const { return m_rightArrow; }
    bool IsScrollReady() const { return m_isScrollReady; }
    int GetAdWaitState() const { return m_adWaitState; }

protected:
    TitleScrollLayer();

private:
    // The current top-level page (never null once built).
    TitleNodeBase* CurrentPage() const;
    bool IsTitleEntryCurrent() const;
    // The bottom band reaches the ad layer when the page shows ads or, failing that, page marks.
    bool IsAdAreaTouch(const eng::TouchSet& touches) const;
    bool IsArrowHit(int arrow, const eng::Point& gl) const;
    // A tap on an arrow replayed as a quick swipe of a touch of its own.
    void ArrowSwipe(int arrow);
    void PassAdTouchBegan(const eng::Point& view);
    void PassAdTouchEnded(const eng::Point& view);

    AdLayer* m_adLayer;  // the ad banner layer (a child), or null when it could not be made
    PageNode* m_currentPage;
    std::vector<std::unique_ptr<PageNode>> m_pageNodes;  // title page first, page collection second
    eng::Point m_touchPoint;
    eng::Point m_lastPoint;
    float m_timer;
    bool m_dragDirection;  // true: the finger is right of the touch-down point
    bool m_isScrollReady;
    bool m_isTracking;
    bool m_isDragRecognised;
    int m_isFollowing;  // 1 while the pages follow the finger
    int m_adWaitState;  // 1 until the first banner is shown
    int m_pressedArrow;
    eng::SpriteBatch* m_arrowBatch;
    eng::Sprite* m_backImage;
    eng::Sprite* m_leftArrow;
    eng::Sprite* m_rightArrow;
    // Held so the identity stays unique while tracked (a freed touch's address can come back).
    eng::RefPtr<eng::Touch> m_trackedTouch;
};
