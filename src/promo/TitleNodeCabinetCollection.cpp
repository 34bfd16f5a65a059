/*
 * Splits the catalogue's app list over as many shelf pages as it needs and keeps the host's icon
 * ad view in step with scrolling. Init starts a countdown that tick runs down, and the pages are
 * then built in a single tick. The parent collection has to be set before that tick to receive the
 * new page count; page mark updates are forwarded to it as well.
 */
#include "promo/TitleNodeCabinetCollection.h"

#include <cmath>
#include <vector>

#include "engine/base/DumpWriter.h"
#include "platform/MyAPI.h"
#include "promo/CAppInfoDownloadManager.h"
#include "promo/TitleNodeCabinet.h"
#include "pagebase/TitleUtil.h"

namespace {
// Where the host puts its icon ad view: below the shelf.
const eng::Point kIconAdViewPoint(0, 320);
}  // namespace

TitleNodeCabinetCollection* TitleNodeCabinetCollection::create() {
    return eng::InitAutoreleased(
        new TitleNodeCabinetCollection(),
        [](TitleNodeCabinetCollection* collection) { return collection->eng::Layer::Init(); });
}

TitleNodeCabinetCollection::TitleNodeCabinetCollection()
    : m_parentPageCollection(nullptr), m_iconAdViewId(0), m_state(kStateIdle), m_waitTimer(0) {}

TitleNodeCabinetCollection::~TitleNodeCabinetCollection() {
    // Each title scene makes its own view; the host would keep every old one otherwise.
    if (m_iconAdViewId != 0) MyAPI::DestroyIconAdView(m_iconAdViewId);
}

bool TitleNodeCabinetCollection::Init() {
    TitleNodeCollectionBase::Init();
    if (MyAPI::IsEnableIconAdView()) {
        m_iconAdViewId = MyAPI::MakeIconAdView(1, kIconAdViewPoint, -1, true);
        MyAPI::ShowHideIconAdView(m_iconAdViewId, false);
    }
    SetPage(false);
    m_state = kStateWait;
    m_waitTimer = kBuildDelay;
    return true;
}

void TitleNodeCabinetCollection::SetParentCollection(TitleNodeCollectionBase* collection) {
    m_parentPageCollection = collection;
    TitleNodeCollectionBase::SetParentCollection(collection);
}

void TitleNodeCabinetCollection::tick(float dt) {
    TitleNodeCollectionBase::tick(dt);
    switch (m_state) {
        case kStateWait:
            m_waitTimer -= dt;
            // Only the state changes here; the pages are built on the next tick, after the base
            // class has been stepped again.
            if (m_waitTimer <= 0) m_state = kStateBuildPages;
            break;
        case kStateBuildPages:
            tickStateBuildPages();
            break;
        default:
            break;
    }
}

void TitleNodeCabinetCollection::tickStateBuildPages() {
    std::vector<int> list;
    CAppInfoDownloadManager::sharedAppInfoDownloadManager()->GetAppInfoIndex(list, false, kCabinetGroup);
    const int perPage = TitleNodeCabinet::kAppsPerPage;
    // Rounds up to whole pages: 9 apps give 17 / 9 = 1 page and 10 give 18 / 9 = 2. An empty list
    // gives 0, which is raised to 1 so that the cabinet still shows a shelf.
    int pages = (int(list.size()) + perPage - 1) / perPage;
    if (pages < 1) pages = 1;
    const float w = TitleUtil::WinWidth();
    size_t next = 0;
    for (int p = 0; p < pages; ++p) {
        TitleNodeCabinet* page = TitleNodeCabinet::create();
        AddPageNode(page);
        // Laid out beside the page on screen, so a cabinet already in view shows one shelf.
        page->SetPositionX(float(p - m_pageNo) * w);
        for (int i = 0; i < perPage && next < list.size(); ++i) page->AddAppInfoIndex(list[next++]);
    }
    if (m_parentPageCollection) m_parentPageCollection->UpdatePageNodeCount();
    m_state = kStateIdle;
}

bool TitleNodeCabinetCollection::IsInView() const {
    const eng::Node* parent = GetParent();
    return std::fabs(GetPositionX()) < 0.5f && parent && std::fabs(parent->GetPositionX()) < 0.5f;
}

void TitleNodeCabinetCollection::ScrollStart() {
    TitleNodeCollectionBase::ScrollStart();
    // The host view is held by a handle, not as a child node, so it is hidden and shown
    // explicitly. It is hidden here only if the cabinet is already away from x 0, and ScrollEnd
    // shows it once the cabinet rests there.
    if (m_iconAdViewId != 0 && !IsInView()) MyAPI::ShowHideIconAdView(m_iconAdViewId, false);
}

void TitleNodeCabinetCollection::ScrollEnd() {
    TitleNodeCollectionBase::ScrollEnd();
    if (m_iconAdViewId != 0 && IsInView()) MyAPI::ShowHideIconAdView(m_iconAdViewId, true);
}

void TitleNodeCabinetCollection::UpdatePageMark() {
    if (m_parentPageCollection) m_parentPageCollection->UpdatePageMark();
}

void TitleNodeCabinetCollection::DumpExtra(eng::DumpWriter& w) const {
    w.Field("state", m_state);
}
