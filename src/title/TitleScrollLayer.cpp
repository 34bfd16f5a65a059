/*
 * Holds the title page and the page collection in a ring and slides them sideways by drag, flick
 * or arrow. A touch is offered to the current page first; if the page lets it go, ToucheMoved()
 * turns it into a drag and UpdatePos() lines up the other page beside the current one.
 * ToucheEnded() then keeps the page or makes its neighbour current, Scroll() animates the pages to
 * their places, and ScrollEnd() allows the next drag. The flags for readiness, tracking,
 * recognition and following carry the drag from call to call.
 */
#include "title/TitleScrollLayer.h"

#include <cstdlib>

#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/core/Director.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatch.h"
#include "platform/MyAPI.h"
#include "promo/AdLayer.h"
#include "title/TitleNodePageCollection.h"
#include "title/TitleNodeTitle.h"
#include "pagebase/TitleUtil.h"

namespace {
const eng::Rect kBackRect(0, 0, 320, 480);
const eng::Rect kLeftArrowRect(160, 0, 20, 28);
const eng::Rect kRightArrowRect(180, 0, 20, 28);
// 10 points wider on each side, 20 points longer downwards.
const eng::Rect kArrowMargin(-10, -20, 20, 20);
constexpr float kArrowY = 228;
constexpr float kArrowInset = 16;
// Each arrow bounces towards its own edge: the left one from x 16 to 12, the right one in a
// 320-point window from 304 to 308.
constexpr float kArrowBounce = 4;
// Each step is one point and one more follows at the release, 33 in all. The part left after the
// drag is recognised has to exceed kFlickDistance, or an arrow tap would slide the pages back
// instead of changing them.
constexpr int kArrowSwipeSteps = 32;
const eng::Color3B kBackDimmed(128, 128, 128);

eng::Action* ArrowBounce(float uiX, float uiBounceX) {
    return eng::RepeatForever::create(eng::Sequence::create({
        eng::DelayTime::create(0.5f),
        eng::MoveTo::create(0.2f, TitleUtil::ToGL(uiBounceX, kArrowY)),
        eng::MoveTo::create(0.5f, TitleUtil::ToGL(uiX, kArrowY)),
    }));
}
}  // namespace

TitleScrollLayer* TitleScrollLayer::create() {
    auto* layer = new TitleScrollLayer();
    const eng::Size win = eng::Director::Get().GetWinSize();
    return eng::InitAutoreleased(layer, [&](TitleScrollLayer* o) {
        return o->InitWithColor(eng::Color4B(0, 0, 0, 0), win.width, win.height);
    });
}

TitleScrollLayer::TitleScrollLayer()
    : m_adLayer(nullptr),
      m_currentPage(nullptr),
      m_timer(0),
      m_dragDirection(false),
      m_isScrollReady(true),
      m_isTracking(false),
      m_isDragRecognised(false),
      m_isFollowing(0),
      m_adWaitState(0),
      m_pressedArrow(kArrowNone),
      m_arrowBatch(nullptr),
      m_backImage(nullptr),
      m_leftArrow(nullptr),
      m_rightArrow(nullptr) {
    Init();
}

TitleScrollLayer::~TitleScrollLayer() = default;

bool TitleScrollLayer::Init() {
    const float w = TitleUtil::WinWidth();
    m_arrowBatch = eng::SpriteBatch::create("common_ui.png", kArrowBatchCapacity);
    AddChild(m_arrowBatch, 10);

    SetBackImage();

    TitleNodeTitle* title = TitleNodeTitle::create();
    title->InitTitleItems();
    title->setParentLayer(this);
    AddChild(title, 2);

    TitleNodePageCollection* collection = TitleNodePageCollection::create(this);
    collection->Init();
    AddChild(collection, 3);
    // A fixed 320, the design width, whatever the window.
    collection->SetPosition(title->GetPositionX() + 320, collection->GetPositionY());

    // The entries hold the links, while the nodes are children of this layer. Moving the
    // unique_ptrs into the vector does not move the entries themselves, so next, prev and
    // m_currentPage stay valid.
    auto titleEntry = std::make_unique<PageNode>();
    auto collectionEntry = std::make_unique<PageNode>();
    titleEntry->node = title;
    collectionEntry->node = collection;
    // With two pages, next and prev name the same entry, so a drag either way leads to the other
    // page.
    titleEntry->next = titleEntry->prev = collectionEntry.get();
    collectionEntry->next = collectionEntry->prev = titleEntry.get();
    m_currentPage = titleEntry.get();
    // The title entry has to stay first, because IsTitleEntryCurrent() compares with the front.
    m_pageNodes.push_back(std::move(titleEntry));
    m_pageNodes.push_back(std::move(collectionEntry));

    m_leftArrow = TitleUtil::AddBatchSprite(m_arrowBatch, kLeftArrowRect, kArrowInset, kArrowY);
    if (m_leftArrow) m_leftArrow->RunAction(ArrowBounce(kArrowInset, kArrowInset - kArrowBounce));
    m_rightArrow = TitleUtil::AddBatchSprite(m_arrowBatch, kRightArrowRect, w - kArrowInset, kArrowY);
    if (m_rightArrow) m_rightArrow->RunAction(ArrowBounce(w - kArrowInset, w - kArrowInset + kArrowBounce));

    // The first banner still waits for kFirstAdDelay (tickStateWaitAd).
    m_adLayer = AdLayer::create();
    if (m_adLayer) AddChild(m_adLayer, 10);
    m_adWaitState = 1;
    return true;
}

void TitleScrollLayer::SetBackImage() {
    m_backImage = eng::Sprite::create("main.png", kBackRect);
    if (!m_backImage) return;
    m_backImage->SetPosition(TitleUtil::ToGL(160, 240));
    AddChild(m_backImage, 0);
}

TitleNodeBase* TitleScrollLayer::CurrentPage() const {
    return m_currentPage ? m_currentPage->node : nullptr;
}

bool TitleScrollLayer::IsTitleEntryCurrent() const {
    return !m_pageNodes.empty() && m_currentPage == m_pageNodes.front().get();
}

bool TitleScrollLayer::IsAdLayerShowAd() const {
    return m_adLayer && m_adLayer->IsShowAd();
}

void TitleScrollLayer::SetAdLayerShowAd(bool show) {
    if (m_adLayer) m_adLayer->SetShowAd(show);
}

void TitleScrollLayer::PassAdTouchBegan(const eng::Point& view) {
    if (m_adLayer) m_adLayer->ToucheBegan(view);
}

void TitleScrollLayer::PassAdTouchEnded(const eng::Point& view) {
    if (m_adLayer) m_adLayer->ToucheEnded(view);
}

void TitleScrollLayer::tick(float dt) {
    // One timer with two uses: ToucheBegan() sets it to 0 to time a flick, which also restarts the
    // wait for the first banner if that is still running.
    m_timer += dt;
    if (m_adWaitState == 1) tickStateWaitAd(dt);
}

void TitleScrollLayer::tickStateWaitAd(float /*dt*/) {
    if (m_timer < kFirstAdDelay) return;
    if (m_adLayer) SetAdLayerShowAd(true);
    MyAPI::ShowAdView(true, 1.0f);
    m_timer = 0;
    m_adWaitState = 0;
}

// Puts the current page at x 0 and the other beside it. In a 320-point window left = true places
// it at -320, where a drag to the right uncovers it, and left = false at 320.
void TitleScrollLayer::UpdatePos(bool left) {
    if (!m_currentPage) return;
    const float w = TitleUtil::WinWidth();
    int k = 0;
    PageNode* entry = m_currentPage;
    do {
        entry->node->SetPositionX(float(k) * w);
        entry->node->SetPage(left);
        k += left ? -1 : 1;
        entry = entry->next;
    } while (entry && entry != m_currentPage);
}

// Slides the pages from wherever they are to the places UpdatePos() would give them. The caller
// has to set m_currentPage to the page that should end at x 0 first.
void TitleScrollLayer::Scroll(bool left) {
    for (const auto& entry : m_pageNodes) entry->node->ScrollStart();
    m_isScrollReady = false;

    if (m_backImage) {
        // Full bright behind the title page, half dark behind every other page.
        if (IsTitleEntryCurrent()) {
            m_backImage->RunAction(eng::TintTo::create(kScrollDuration, eng::kColorWhite));
        } else if (m_backImage->GetColor().r == 255) {
            m_backImage->RunAction(eng::TintTo::create(kScrollDuration, kBackDimmed));
        }
    }

    if (!m_currentPage) return;
    const float w = TitleUtil::WinWidth();
    int k = 0;
    PageNode* entry = m_currentPage;
    do {
        TitleNodeBase* page = entry->node;
        // A move still under way would add up with the new one.
        page->StopActionByTag(kScrollActionTag);
        eng::FiniteTimeAction* move =
            eng::MoveTo::create(kScrollDuration, eng::Point(float(k) * w, page->GetPositionY()));
        eng::Action* action = move;
        // Only the current page carries the callback, so ScrollEnd() runs once for a slide and not
        // once per page.
        if (entry == m_currentPage)
            action = eng::Sequence::create({move, eng::CallFunc::create([this] { ScrollEnd(); })});
        action->SetTag(kScrollActionTag);
        page->RunAction(action);
        k += left ? -1 : 1;
        entry = entry->next;
    } while (entry && entry != m_currentPage);
}

void TitleScrollLayer::ScrollEnd() {
    for (const auto& entry : m_pageNodes) entry->node->ScrollEnd();
    m_isScrollReady = true;
    m_isTracking = false;
    m_isFollowing = 0;
    // While the wait for the first banner runs, showing it is left to tickStateWaitAd(); later the
    // page now current decides.
    if (m_adWaitState != 1) UpdateAdView();
    if (IsTitleEntryCurrent()) {
        // The collection lines up its first or last sub-page the next time it comes in.
        for (const auto& entry : m_pageNodes) {
            if (auto* collection = dynamic_cast<TitleNodeCollectionBase*>(entry->node))
                collection->ClearScrollPos();
        }
    }
}

void TitleScrollLayer::SetEnableScroll(bool enable) {
    for (eng::Sprite* arrow : {m_leftArrow, m_rightArrow}) {
        if (!arrow) continue;
        // Stops the earlier fade only, so that two fades do not pull the opacity both ways; the
        // bounce is started without this tag and goes on.
        arrow->StopActionByTag(kArrowFadeTag);
        eng::Action* fade = eng::FadeTo::create(kArrowFadeDuration, enable ? 255 : 0);
        fade->SetTag(kArrowFadeTag);
        arrow->RunAction(fade);
    }
}

void TitleScrollLayer::UpdateAdView() {
    TitleNodeBase* page = CurrentPage();
    if (!page) return;
    const bool show = page->IsEnableShowAd();
    if (show != IsAdLayerShowAd()) SetAdLayerShowAd(show);
}

void TitleScrollLayer::UpdateInfo() {
    for (const auto& entry : m_pageNodes) {
        if (auto* title = dynamic_cast<TitleNodeTitle*>(entry->node)) title->UpdateInfo();
    }
}

void TitleScrollLayer::UpdateAvatarInfo() {
    for (const auto& entry : m_pageNodes) {
        if (auto* collection = dynamic_cast<TitleNodePageCollectionBase*>(entry->node))
            collection->UpdateAvatarInfo();
    }
}

void TitleScrollLayer::SendTweetEnd(int result) {
    if (TitleNodeBase* page = CurrentPage()) page->SendTweetEnd(result);
}

bool TitleScrollLayer::IsAdAreaTouch(const eng::TouchSet& touches) const {
    TitleNodeBase* page = CurrentPage();
    eng::Touch* first = touches.AnyObject();
    if (!page || !first) return false;
    if (!page->IsEnableShowAd() && !page->IsShowPageMark()) return false;
    // View y grows downwards, so this is a band along the bottom of the window.
    return first->GetLocationInView().y >= TitleUtil::WinHeight() - kAdBandHeight;
}

bool TitleScrollLayer::IsArrowHit(int arrow, const eng::Point& gl) const {
    eng::Sprite* sprite = arrow == kArrowLeft ? m_leftArrow : arrow == kArrowRight ? m_rightArrow : nullptr;
    return MyAPI::IsHit(sprite, gl, kArrowMargin);
}

void TitleScrollLayer::ToucheBegan(const eng::TouchSet& touches) {
    eng::Point p, g;
    if (!TitleUtil::TouchPoints(touches, &p, &g)) return;

    if (IsArrowHit(kArrowLeft, g)) {
        m_pressedArrow = kArrowLeft;
    } else if (IsArrowHit(kArrowRight, g)) {
        m_pressedArrow = kArrowRight;
    }

    if (IsAdAreaTouch(touches)) PassAdTouchBegan(touches.AnyObject()->GetLocationInView());

    // One finger leads at a time: another one is not followed until the first is lifted or
    // cancelled.
    if (m_trackedTouch) return;
    m_trackedTouch = touches.AnyObject();
    TitleNodeBase* page = CurrentPage();
    if (page && page->ToucheBegan(touches)) return;

    // No drag can start while a slide runs, although the page has already been given the press.
    if (!m_isScrollReady) return;
    m_touchPoint = m_lastPoint = p;
    m_timer = 0;
    m_dragDirection = false;
    m_isTracking = true;
    m_isDragRecognised = false;
}

void TitleScrollLayer::ToucheMoved(const eng::TouchSet& touches) {
    eng::Point p;
    if (!TitleUtil::TouchPoints(touches, &p, nullptr)) return;

    if (!m_isDragRecognised) {
        const int d = int(m_touchPoint.x - p.x);
        if (std::abs(d) <= kSlop) return;
    }
    TitleNodeBase* page = CurrentPage();
    if (!page) return;
    if (page->IsEnableShowAd() && p.y >= TitleUtil::WinHeight() - kAdBandHeight) return;
    if (!m_trackedTouch || !touches.Contains(m_trackedTouch.Get())) return;

    // The page may keep small moves for itself, but once the pages follow the finger it is no
    // longer asked.
    if (m_isFollowing != 1 && page->ToucheMoved(touches)) return;
    if (!m_isScrollReady || !m_isTracking) return;

    const float dx = p.x - m_lastPoint.x;
    m_isFollowing = 1;
    if (!m_isDragRecognised) {
        m_isDragRecognised = true;
        // Counting from the present point lets the pages start from rest, without a jump over the
        // distance already covered.
        m_lastPoint = p;
        m_dragDirection = p.x > m_touchPoint.x;
        UpdatePos(m_dragDirection);
        // The flick distance counts from where the drag started.
        m_touchPoint = p;
        return;
    }
    const bool right = p.x > m_touchPoint.x;
    // For a drag to the right recognised at x 210, a move on to 215 shifts the pages by 5, while a
    // move back to 210 or less no longer counts as right and ends the drag below.
    if (right == m_dragDirection) {
        for (const auto& entry : m_pageNodes) entry->node->SetPositionX(entry->node->GetPositionX() + dx);
        m_lastPoint = p;
        return;
    }
    // Crossed back over the touch-down point: the pages snap back and the rest of this touch is ignored.
    m_dragDirection = right;
    UpdatePos(m_dragDirection);
    m_isFollowing = 0;
    m_isTracking = false;
}

void TitleScrollLayer::ToucheEnded(const eng::TouchSet& touches) {
    eng::Point p, g;
    if (!TitleUtil::TouchPoints(touches, &p, &g)) return;

    if ((m_pressedArrow == kArrowLeft || m_pressedArrow == kArrowRight) && IsArrowHit(m_pressedArrow, g)) {
        ArrowSwipe(m_pressedArrow);
        return;
    }
    m_pressedArrow = kArrowNone;

    if (IsAdAreaTouch(touches)) PassAdTouchEnded(touches.AnyObject()->GetLocationInView());

    if (!m_trackedTouch || !touches.Contains(m_trackedTouch.Get())) return;
    m_trackedTouch = nullptr;

    TitleNodeBase* page = CurrentPage();
    if (!page) return;
    if (!m_isDragRecognised && page->ToucheEnded(touches)) return;
    if (!m_isScrollReady || !m_isTracking || !m_isDragRecognised) return;

    const int d = int(p.x - m_touchPoint.x);
    const int a = std::abs(d);
    // Two ways to change the page: half the window, 160 of 320 points, at any speed, or a shorter
    // but quick flick. The distance counts from where the drag was recognised.
    if (a >= TitleUtil::WinWidth() * 0.5f || (a > kFlickDistance && m_timer < kFlickTime)) {
        // Cancelled first, so that on the title page the release that follows triggers no button.
        page->TouchCancel();
        page->ToucheEnded(touches);
        m_currentPage = m_touchPoint.x < p.x ? m_currentPage->next : m_currentPage->prev;
        // The old page now lies on the other side of the new one, hence the inverted direction.
        // Dragging the title right by 170 in a 320-point window leaves it at 170 and the
        // collection at -150; the slide then takes the collection to 0 and the title to 320.
        Scroll(!m_dragDirection);
    } else if (d != 0 && m_isFollowing == 1) {
        // Too short for a change: the current page and the direction are kept, so the neighbour
        // goes back to the side it came from.
        Scroll(m_dragDirection);
    }
    m_isTracking = false;
    m_isFollowing = 0;
}

void TitleScrollLayer::ArrowSwipe(int arrow) {
    // The left arrow imitates a finger moving right, which brings in the page on the left.
    const float s = arrow == kArrowLeft ? 1.0f : -1.0f;
    m_isTracking = false;
    m_isFollowing = 0;
    m_pressedArrow = kArrowNone;
    // The finger that tapped the arrow may still be tracked, and ToucheBegan() would then turn the
    // made-up touch away.
    m_trackedTouch = nullptr;

    eng::RefPtr<eng::Touch> touch(new eng::Touch(0, eng::Point(160, 0)));
    touch->Release();  // the RefPtr holds the only reference
    eng::TouchSet set;
    set.Add(touch.Get());
    // This sets m_timer to 0 and no step runs during the loop, so the swipe is quick enough for a
    // flick. While a slide is running it starts no tracking, and the tap changes no page.
    ToucheBegan(set);
    eng::Point point(160, 0);
    for (int i = 0; i < kArrowSwipeSteps; ++i) {
        point.x += s;
        touch->MoveTo(point);
        ToucheMoved(set);
    }
    point.x += s;
    touch->MoveTo(point);
    ToucheEnded(set);
}

// Only the tracked finger matters: losing it during a drag slides the pages back without changing
// the current one.
void TitleScrollLayer::ToucheCancelled(const eng::TouchSet* touches) {
    if (!touches) {
        m_trackedTouch = nullptr;
        return;
    }
    if (!m_trackedTouch || !touches->Contains(m_trackedTouch.Get())) return;
    m_trackedTouch = nullptr;
    // A drag can only be under way while no scroll animation runs; the recognised flag may still be
    // left over from the drag that started the animation.
    if (m_isDragRecognised && m_isScrollReady) Scroll(m_dragDirection);
}
