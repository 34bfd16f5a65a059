/*
 * Runs a strip of sub-pages around one index, m_pageNo: each sub-page's resting x is its distance
 * from that index times the window width. A touch goes to the sub-page on screen first; if
 * unclaimed, moves shift the whole strip, and the release either changes the index or keeps it
 * before Scroll animates every sub-page into place. Touch-down and last point double as the mark
 * of a standing drag, which SetPage respects. Returning false from a move or release at the end of
 * the strip passes it to the holder.
 */
#include "pagebase/TitleNodeCollectionBase.h"

#include <cstdlib>

#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "pagebase/TitleUtil.h"

TitleNodeCollectionBase::TitleNodeCollectionBase()
    : m_timer(0),
      m_dragDirection(false),
      m_isTouchEnabled(true),
      m_isTracking(false),
      m_isDragRecognised(false),
      m_firstPageNo(0) {
    m_isEnableShowAd = true;
}

TitleNodeCollectionBase::~TitleNodeCollectionBase() = default;

bool TitleNodeCollectionBase::Init() {
    TitleNodeBase::Init();
    ScheduleTick();
    return true;
}

void TitleNodeCollectionBase::AddPageNode(TitleNodeBase* page) {
    if (!page) return;
    page->SetAnchorPoint(eng::Point(0, 1));
    AddChild(page);
    auto entry = std::make_unique<PageNode>();
    entry->node = page;
    m_pageNodes.push_back(std::move(entry));
}

bool TitleNodeCollectionBase::IsCurrentInRange() const {
    return m_pageNo >= 0 && m_pageNo < int(m_pageNodes.size());
}

TitleNodeBase* TitleNodeCollectionBase::GetCurrentPage() const {
    return IsCurrentInRange() ? m_pageNodes[size_t(m_pageNo)]->node : nullptr;
}

// Enters the strip from the side nearest the page on screen. With three sub-pages and left true
// the index becomes 2 and they lie at -2, -1 and 0 window widths, so the last one is met first.
// Nested collections get the same call and choose the same end.
void TitleNodeCollectionBase::SetPage(bool left) {
    // While a drag of this collection stands (touch-down and last point differ) its layout is its own.
    if (m_touchPoint.x != m_lastPoint.x) return;
    const int n = int(m_pageNodes.size());
    m_pageNo = left ? n - 1 : 0;
    const float w = TitleUtil::WinWidth();
    for (int i = 0; i < n; ++i) {
        TitleNodeBase* page = m_pageNodes[size_t(i)]->node;
        page->SetPositionX(float(i - m_pageNo) * w);
        page->SetPage(left);
    }
}

int TitleNodeCollectionBase::SetPageNo(int first) {
    m_firstPageNo = first;
    int used = 0;
    // Each sub-page starts where the previous one stopped: with first 3 and sub-pages using 1, 2
    // and 1 numbers, they start at 3, 4 and 6, and the result is 4.
    for (const auto& entry : m_pageNodes) used += entry->node->SetPageNo(first + used);
    return used;
}

int TitleNodeCollectionBase::GetPageNo() {
    TitleNodeBase* page = GetCurrentPage();
    // m_pageNo is an index here, not a page number, so the number comes from the sub-page on
    // screen; an empty strip answers with the number it was given.
    return page ? page->GetPageNo() : m_firstPageNo;
}

int TitleNodeCollectionBase::GetPageNodeCount() {
    int count = 0;
    for (const auto& entry : m_pageNodes) {
        auto* collection = dynamic_cast<TitleNodeCollectionBase*>(entry->node);
        count += collection ? collection->GetPageNodeCount() : 1;
    }
    return count;
}

void TitleNodeCollectionBase::SetEnableTouch(bool enable) {
    m_isTouchEnabled = enable;
}

void TitleNodeCollectionBase::UpdatePageMark() {}

void TitleNodeCollectionBase::UpdatePageNodeCount() {}

void TitleNodeCollectionBase::BeginScrollToNextPage() {}

void TitleNodeCollectionBase::tick(float dt) {
    m_timer += dt;
}

void TitleNodeCollectionBase::ClearScrollPos() {
    // SetPage compares only x, so making the two x values equal is enough to let it lay out the
    // strip again.
    m_touchPoint.x = m_lastPoint.x;
    for (const auto& entry : m_pageNodes) {
        if (auto* collection = dynamic_cast<TitleNodeCollectionBase*>(entry->node))
            collection->ClearScrollPos();
    }
}

// A single sub-page is at the end in both directions, so its drags always go to the holder.
bool TitleNodeCollectionBase::IsPageEnd() {
    const int last = int(m_pageNodes.size()) - 1;
    return (m_pageNo == 0 && m_dragDirection) || (m_pageNo == last && !m_dragDirection);
}

void TitleNodeCollectionBase::UpdatePos(bool left) {
    TitleNodeBase* page = GetCurrentPage();
    if (!page) return;
    page->SetPositionX(0);
    // SetPage on a nested collection could move its index to one end, so only leaves get it here.
    if (!dynamic_cast<TitleNodeCollectionBase*>(page)) page->SetPage(left);
}

bool TitleNodeCollectionBase::ToucheBegan(const eng::TouchSet& touches) {
    eng::Point p;
    if (!m_isTouchEnabled || !IsCurrentInRange() || !TitleUtil::TouchPoints(touches, &p, nullptr))
        return false;
    m_isDragRecognised = false;
    // When the sub-page claims the touch, tracking does not start here, and the claim is not
    // passed up.
    if (GetCurrentPage()->ToucheBegan(touches)) return false;
    m_touchPoint = m_lastPoint = p;
    m_timer = 0;
    m_dragDirection = false;
    m_isTracking = true;
    // Never claimed: the scroller keeps its own tracking of the touch.
    return false;
}

bool TitleNodeCollectionBase::ToucheMoved(const eng::TouchSet& touches) {
    eng::Point p;
    if (!IsCurrentInRange() || !TitleUtil::TouchPoints(touches, &p, nullptr)) return false;
    // Also reports the move as used while touch is disabled, as it is during a snap.
    if (GetCurrentPage()->ToucheMoved(touches) || !m_isTouchEnabled || !m_isTracking) return true;
    const float dx = p.x - m_lastPoint.x;
    if (!m_isDragRecognised) {
        m_isDragRecognised = true;
        // The first move only fixes the direction and a new reference point; the strip does not
        // shift yet. Touch down at 100, first move to 106, next to 110: the strip shifts by 4, not
        // 10.
        m_lastPoint = p;
        m_dragDirection = p.x > m_touchPoint.x;
        UpdatePos(m_dragDirection);
        // At the end of the strip in that direction the scroller drags the top-level pages.
        return !IsPageEnd();
    }
    const bool right = p.x > m_touchPoint.x;
    if (right == m_dragDirection) {
        if (IsPageEnd()) return false;
        for (const auto& entry : m_pageNodes) {
            TitleNodeBase* page = entry->node;
            page->SetPositionX(page->GetPositionX() + dx);
            if (!dynamic_cast<TitleNodeCollectionBase*>(page)) page->SetPage(m_dragDirection);
            // A button pressed before the drag began must not stay pressed while its page slides.
            page->TouchCancel();
        }
        m_lastPoint = p;
        return true;
    }
    // The finger crossed back over the touch-down point: a middle sub-page follows it the other way,
    // the first and last stay put while the finger is on the far side.
    const int last = int(m_pageNodes.size()) - 1;
    if (m_pageNo != 0 && m_pageNo != last) m_dragDirection = right;
    return true;
}

bool TitleNodeCollectionBase::ToucheEnded(const eng::TouchSet& touches) {
    eng::Point p;
    if (!IsCurrentInRange() || !TitleUtil::TouchPoints(touches, &p, nullptr)) return false;
    // No move arrived since touch-down, so this is a tap and belongs to the sub-page.
    if (!m_isDragRecognised) {
        GetCurrentPage()->ToucheEnded(touches);
        return true;
    }
    if (!m_isTouchEnabled || !m_isTracking) return true;
    if (IsPageEnd()) {
        m_isTracking = false;
        // Equal points end the standing drag, so a later SetPage is not refused.
        m_touchPoint = m_lastPoint = p;
        return false;
    }
    const int d = int(p.x - m_touchPoint.x);
    const int a = std::abs(d);
    // Half a window turns the page at any speed; a shorter drag needs more than 16 points in under
    // 0.25 seconds. On a 320-point window, 160 turns slowly, 20 only as a flick, and 16 never.
    if (a >= TitleUtil::WinWidth() * 0.5f || (a > kFlickDistance && m_timer < kFlickTime)) {
        // The index must change before Scroll, which computes its targets from it. The IsPageEnd
        // check above keeps the step inside the strip.
        m_pageNo += m_dragDirection ? -1 : 1;
        Scroll(m_dragDirection);
        BeginScrollToNextPage();
    } else if (d != 0) {
        Scroll(m_dragDirection);
    }
    m_isTracking = false;
    m_touchPoint = m_lastPoint = p;
    return true;
}

// Touch stays disabled from here until ScrollEnd turns it on again.
void TitleNodeCollectionBase::Scroll(bool /*left*/) {
    m_isTouchEnabled = false;
    ScrollStart();
    const float w = TitleUtil::WinWidth();
    for (size_t i = 0; i < m_pageNodes.size(); ++i) {
        TitleNodeBase* page = m_pageNodes[i]->node;
        // A move still under way from an earlier scroll would add up with the new one.
        page->StopActionByTag(kScrollActionTag);
        eng::Point target(float(int(i) - m_pageNo) * w, page->GetPositionY());
        eng::FiniteTimeAction* move = eng::MoveTo::create(kScrollDuration, target);
        eng::Action* action = move;
        // All moves last equally long, so hanging ScrollEnd on the first sub-page alone runs it
        // once for the whole strip.
        if (i == 0) action = eng::Sequence::create({move, eng::CallFunc::create([this] { ScrollEnd(); })});
        action->SetTag(kScrollActionTag);
        page->RunAction(action);
    }
}

void TitleNodeCollectionBase::ScrollStart() {
    for (const auto& entry : m_pageNodes) entry->node->ScrollStart();
}

void TitleNodeCollectionBase::ScrollEnd() {
    for (const auto& entry : m_pageNodes) entry->node->ScrollEnd();
    m_isDragRecognised = false;
    m_isTouchEnabled = true;
    m_isTracking = false;
    m_touchPoint.x = m_lastPoint.x;
    UpdatePageMark();
}
