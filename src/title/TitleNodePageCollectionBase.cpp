/*
 * Runs the strip of sub-pages: it builds them, numbers them, fades their marks and passes events
 * on to them. Init() has the subclass add its pages, appends the apps page and then makes the
 * marks. When the page changes, SetPage() renumbers the pages and ScrollStart() adjusts the marks
 * and the ad, both ending in UpdatePageMark(). tick() counts down to the ranking request, whose
 * answer goes to the ranking page and from there back through UpdateInfo() to all pages and the
 * scroller.
 */
#include "title/TitleNodePageCollectionBase.h"

#include "avatar/TitleNodeAvatar.h"
#include "engine/actions/ActionInterval.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatch.h"
#include "net/SocketManager.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"
#include "promo/TitleNodeApps.h"
#include "title/TitleNodeRankingBase.h"
#include "title/TitleScrollLayer.h"
#include "pagebase/TitleUtil.h"

namespace {
const eng::Rect kPageMarkRect(160, 28, 8, 8);
constexpr float kPageMarkBottom = 62;  // points above the bottom edge
constexpr int kPageMarkSpacing = 16;
}  // namespace

TitleNodePageCollectionBase::TitleNodePageCollectionBase(TitleScrollLayer* scroller)
    : m_markBatch(nullptr),
      m_scroller(scroller),
      m_appsPage(nullptr),
      m_rankingPage(nullptr),
      m_settings(nullptr),
      m_markCount(0),
      m_rankingCountdown(0) {
    m_isEnableShowAd = true;
}

TitleNodePageCollectionBase::~TitleNodePageCollectionBase() {
    // First of all: a ranking answer that arrives late must not reach a page being torn down.
    SocketManager::sharedSocketManager()->Cancel(this);
}

bool TitleNodePageCollectionBase::Init() {
    TitleNodeCollectionBase::Init();
    m_settings = CSettings::sharedSettings();
    InitPageNode();
    // The apps page is the last sub-page; this collection steps it (see tick).
    TitleNodeApps* apps = TitleNodeApps::create();
    apps->Init(kAppsFrameY);
    AddPageNode(apps);
    m_appsPage = apps;
    m_markBatch = eng::SpriteBatch::create("common_ui.png", kMarkBatchCapacity);
    AddChild(m_markBatch);
    // Comes last because it counts the pages already added and puts its sprites into the mark
    // batch.
    UpdatePageNodeCount();
    // Offline the countdown stays 0, and tick() then sends no ranking request.
    if (MyAPI::IsInternetConnection()) m_rankingCountdown = kRankingWait;
    return true;
}

void TitleNodePageCollectionBase::UpdatePageNodeCount() {
    const int n = GetPageNodeCount();
    m_markCount = n;
    // The marks must leave the batch before the list is cleared, as the list holds the only
    // pointers kept here for removing them.
    for (eng::Sprite* mark : m_pageMarks) mark->RemoveFromParent();
    m_pageMarks.clear();
    const float h = TitleUtil::WinHeight();
    for (int i = 0; i < n; ++i) {
        // A row centred on x 160, in integers: 160 + 16 * (i - (n - 1) / 2).
        const int x = 168 - 8 * n + kPageMarkSpacing * i;
        // With n = 5 the marks stand at x 128, 144, 160, 176 and 192; with n = 4 at 136, 152, 168
        // and 184. Both rows are centred on 160.
        eng::Sprite* mark =
            TitleUtil::AddBatchSprite(m_markBatch, kPageMarkRect, float(x), h - kPageMarkBottom);
        if (mark) m_pageMarks.push_back(mark);
    }
}

void TitleNodePageCollectionBase::UpdatePageMark() {
    TitleNodeBase* page = GetCurrentPage();
    if (!page || !page->IsShowPageMark()) return;
    const int current = page->GetPageNo();
    for (size_t i = 0; i < m_pageMarks.size(); ++i) {
        eng::Sprite* mark = m_pageMarks[i];
        // Ends a fade still running from an earlier call, so that two fades do not pull the
        // opacity different ways.
        mark->StopAllActions();
        mark->RunAction(eng::FadeTo::create(kMarkFadeDuration, int(i) == current ? 255 : 128));
    }
}

void TitleNodePageCollectionBase::ScrollStart() {
    TitleNodeCollectionBase::ScrollStart();
    if (TitleNodeBase* page = GetCurrentPage()) {
        const uint8_t opacity = page->IsShowPageMark() ? 255 : 0;
        // Fades the whole row in or out. If the page shows marks, UpdatePageMark() below replaces
        // these fades at once with 255 for the current mark and 128 for the others; if not, it
        // returns early and the fade to 0 goes on.
        for (eng::Sprite* mark : m_pageMarks) {
            mark->StopAllActions();
            mark->RunAction(eng::FadeTo::create(kMarkFadeDuration, opacity));
        }
        const bool showAd = page->IsEnableShowAd();
        // The scroller is called only when the ad's state has to change.
        if (m_scroller && showAd != m_scroller->IsAdLayerShowAd()) m_scroller->SetAdLayerShowAd(showAd);
    }
    UpdatePageMark();
}

void TitleNodePageCollectionBase::SetPage(bool left) {
    TitleNodeCollectionBase::SetPage(left);
    int used = 0;
    // SetPageNo() takes the first free number and returns how many it used, since an entry can
    // itself hold several pages. Entries returning 1, 3 and 1 start at 0, 1 and 4. This must
    // precede UpdatePageMark(), which matches marks to pages by number.
    for (const auto& entry : m_pageNodes) used += entry->node->SetPageNo(used);
    UpdatePageMark();
}

bool TitleNodePageCollectionBase::IsEnableShowAd() {
    TitleNodeBase* page = GetCurrentPage();
    return page && page->IsEnableShowAd();
}

bool TitleNodePageCollectionBase::IsShowPageMark() {
    TitleNodeBase* page = GetCurrentPage();
    return page && page->IsShowPageMark();
}

void TitleNodePageCollectionBase::UpdateAvatarInfo() {
    // The ranking lists show avatars: they redraw from the stored ranking; the avatar page reloads.
    for (const auto& entry : m_pageNodes) {
        if (auto* ranking = dynamic_cast<TitleNodeRankingBase*>(entry->node)) {
            // Sends nothing to the server: it marks the page for a redraw, as if a ranking had
            // just arrived.
            ranking->OnRecvScoreResRanking();
        } else if (auto* avatar = dynamic_cast<TitleNodeAvatar*>(entry->node)) {
            avatar->UpdateAvatarInfo();
        }
    }
}

void TitleNodePageCollectionBase::UpdateInfo() {
    // The ranking page calls this at the end of its own redraw and so gets UpdateInfo() back; it
    // sets its state to idle afterwards, which keeps the redraw from repeating at each step.
    for (const auto& entry : m_pageNodes) entry->node->UpdateInfo();
    if (m_scroller) m_scroller->UpdateInfo();
}

void TitleNodePageCollectionBase::OnRecvScoreResRanking() {
    // The world-ranking page redraws from the stored ranking and refreshes the title page.
    if (auto* ranking = dynamic_cast<TitleNodeRankingBase*>(m_rankingPage)) ranking->OnRecvScoreResRanking();
}

void TitleNodePageCollectionBase::SendTweetEnd(int result) {
    if (TitleNodeBase* page = GetCurrentPage()) page->SendTweetEnd(result);
}

void TitleNodePageCollectionBase::tick(float dt) {
    TitleNodeCollectionBase::tick(dt);
    if (m_appsPage) m_appsPage->tick(dt);
    if (m_rankingCountdown > 0) {
        m_rankingCountdown -= dt;
        // Zero also means switched off, so one countdown leads to one request. Without a friend ID
        // it starts again at two seconds.
        if (m_rankingCountdown <= 0) {
            m_rankingCountdown = 0;
            if (m_settings->m_avatarInfo->m_friendID.empty()) {
                // No account yet: look again in a while.
                m_rankingCountdown = kRankingWait;
            } else {
                SocketManager::sharedSocketManager()->ReqRanking(this);
            }
        }
    }
}
