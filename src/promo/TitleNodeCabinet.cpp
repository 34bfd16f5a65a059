/*
 * Draws one shelf of app icons and turns a tap into starting the installed app or opening its
 * store page. Entries queued through AddAppInfoIndex take the page from waiting to filling over
 * the next ticks, and filling builds m_appInfos, the list the touch handlers search. A tap on an
 * app without a URL scheme sets m_chosen and uses the same state field, so the store opens from a
 * later tick.
 */
#include "promo/TitleNodeCabinet.h"

#include <cmath>

#include "engine/actions/ActionInterval.h"
#include "engine/base/DumpWriter.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatch.h"
#include "platform/MyAPI.h"
#include "promo/CAppInfoDownloadManager.h"
#include "promo/MyIconAdNode.h"
#include "pagebase/TitleUtil.h"

namespace {
const eng::Rect kTitleBarRect(328, 46, 320, 38);
const eng::Rect kTitleBarRectJapanese(660, 460, 320, 38);
const eng::Rect kShelfRect(328, 256, 256, 224);
const eng::Rect kBadgeRect(600, 316, 48, 24);
// The own icon row (60-point icons 28 points below the origin) between the shelf's foot (UI y
// 303) and the grass (y 379), clear of both.
const eng::Point kIconAdOrigin(0, 312);
const eng::Color3B kPressedTint(128, 128, 128);
const eng::Color3B kWhite(255, 255, 255);
constexpr float kFirstIconX = 88;
constexpr float kFirstIconY = 121;
constexpr float kIconSpacing = 72;
constexpr float kBadgeBelowIcon = 22;
constexpr float kBadgeBounce = 4;
}  // namespace

TitleNodeCabinet* TitleNodeCabinet::create() {
    TitleNodeCabinet* page = new TitleNodeCabinet();
    page->Autorelease();
    return page;
}

TitleNodeCabinet::TitleNodeCabinet()
    : m_mainBatch(nullptr),
      m_pressed(-1),
      m_chosen(-1),
      m_state(kStateIdle),
      m_timer(0),
      m_iconAdNode(nullptr) {
    m_isEnableShowAd = true;
    eng::Layer::Init();
    // Init runs here, so create() does not call it; a second run would add another batch with its
    // own title bar and shelf.
    Init();
}

bool TitleNodeCabinet::Init() {
    TitleNodeBase::Init();
    m_mainBatch = eng::SpriteBatch::create("main.png", kBatchCapacity);
    AddChild(m_mainBatch, 0);
    TitleUtil::AddBatchSprite(m_mainBatch, MyAPI::IsLangJapanese() ? kTitleBarRectJapanese : kTitleBarRect, 160,
                              24);
    TitleUtil::AddBatchSprite(m_mainBatch, kShelfRect, 160, 192);
    ScheduleTick();
    return true;
}

// Places run left to right, then down. Place 5 is column 2 of row 1, which gives x = 88 + 72 * 2 =
// 232 and y = 121 + 72 * 1 = 193.
eng::Point TitleNodeCabinet::GetIconPoint(int place) {
    return eng::Point(kFirstIconX + kIconSpacing * float(place % kColumns),
                      kFirstIconY + kIconSpacing * float(place / kColumns));
}

void TitleNodeCabinet::AddAppInfoIndex(int appIndex) {
    // The shelf has nine places; more would be drawn over the icon ad row.
    if (int(m_appIndexes.size()) >= kAppsPerPage) return;
    m_appIndexes.push_back(appIndex);
    // Each accepted entry sends the page back to the wait state, so entries added before the next
    // tick are filled together. Filling walks m_appIndexes from its start, so the whole set has to
    // be added in one go. A page given no entry stays idle and makes no icon ad row.
    m_state = kStateWait;
    m_timer = 0;
}

void TitleNodeCabinet::tick(float dt) {
    switch (m_state) {
        case kStateWait:
            tickStateWait(dt);
            break;
        case kStateFill:
            tickStateFill(dt);
            break;
        case kStateWaitSendCommand:
            tickStateWaitSendCommand(dt);
            break;
        default:
            break;
    }
}

void TitleNodeCabinet::tickStateWait(float dt) {
    if (m_timer > 0) {
        m_timer -= dt;
        if (m_timer > 0) return;
    }
    if (!MyAPI::IsEnableIconAdView() && !m_iconAdNode) {
        m_iconAdNode = MyIconAdNode::create(kIconAdOrigin, kIconAdCount);
        AddChild(m_iconAdNode, kIconAdZ);
        m_iconAdNode->SetVisible(true);
    }
    m_state = kStateFill;
}

void TitleNodeCabinet::tickStateFill(float /*dt*/) {
    CAppInfoDownloadManager* catalogue = CAppInfoDownloadManager::sharedAppInfoDownloadManager();
    for (size_t i = 0; i < m_appIndexes.size() && i < size_t(kAppsPerPage); ++i) {
        const int entry = m_appIndexes[i];
        std::string path;
        catalogue->GetAppIconFileName(entry, path);
        eng::Sprite* icon = path.empty() ? nullptr : eng::Sprite::create(path);
        // An icon that went missing since the list was made leaves its place empty.
        if (!icon) continue;
        // The place comes from i, not from the size of m_appInfos, so a skipped icon shifts
        // nothing on the shelf. If entry 2 has no icon, entry 3 still stands at place 3 but
        // becomes m_appInfos[2]; m_pressed therefore counts created icons, not places.
        const eng::Point p = GetIconPoint(int(i));
        icon->SetPosition(TitleUtil::ToGL(p.x, p.y));
        AddChild(icon, 1);
        CabinetAppInfo info;
        info.appIndex = entry;
        info.icon = icon;
        if (catalogue->IsInstalledApp(entry)) {
            catalogue->GetURLScheme(entry, info.urlScheme);
        } else if (m_mainBatch) {
            eng::Sprite* badge =
                TitleUtil::AddBatchSprite(m_mainBatch, kBadgeRect, p.x, p.y + kBadgeBelowIcon, 1);
            if (badge) {
                // The two moves cancel out, so each 0.95 s cycle ends where it began and the badge
                // does not drift.
                eng::Action* bounce = eng::RepeatForever::create(eng::Sequence::create({
                    eng::MoveBy::create(0.5f, eng::Point(0, kBadgeBounce)),
                    eng::MoveBy::create(0.45f, eng::Point(0, -kBadgeBounce)),
                }));
                bounce->SetTag(kBadgeActionTag);
                badge->RunAction(bounce);
            }
        }
        m_appInfos.push_back(info);
    }
    m_state = kStateIdle;
}

// The timer counts up here but down in tickStateWait, so ToucheEnded sets it to 0 before entering
// this state. At 1/60 s a frame the delay lasts about 15 frames. With an empty URL nothing opens,
// and the page still returns to idle.
void TitleNodeCabinet::tickStateWaitSendCommand(float dt) {
    m_timer += dt;
    if (m_timer < kSendDelay) return;
    CAppInfoDownloadManager* catalogue = CAppInfoDownloadManager::sharedAppInfoDownloadManager();
    std::string index, appID, url;
    catalogue->GetAppInfo(m_chosen, index, appID);
    catalogue->GetAppURL(m_chosen, url);
    if (!url.empty()) MyAPI::OpenAppStore(appID, url);
    m_state = kStateIdle;
}

bool TitleNodeCabinet::ToucheBegan(const eng::TouchSet& touches) {
    if (m_iconAdNode) m_iconAdNode->ToucheBegan(touches);
    eng::Point gl;
    if (!TitleUtil::TouchPoints(touches, nullptr, &gl)) return false;
    const eng::Point p = ConvertToNodeSpace(gl);
    // Restores an icon still tinted by an earlier touch, which would stay dark once m_pressed
    // moves on.
    ReleasePressed();
    for (size_t i = 0; i < m_appInfos.size(); ++i) {
        if (MyAPI::IsHit(m_appInfos[i].icon, p)) {
            m_pressed = int(i);
            m_appInfos[i].icon->SetColor(kPressedTint);
            break;
        }
    }
    return false;
}

bool TitleNodeCabinet::ToucheEnded(const eng::TouchSet& touches) {
    if (m_iconAdNode) m_iconAdNode->ToucheEnded(&touches);
    if (m_pressed < 0 || m_pressed >= int(m_appInfos.size())) {
        m_pressed = -1;
        return false;
    }
    const CabinetAppInfo info = m_appInfos[size_t(m_pressed)];
    eng::Point gl;
    if (TitleUtil::TouchPoints(touches, nullptr, &gl) && MyAPI::IsHit(info.icon, ConvertToNodeSpace(gl))) {
        MyAPI::PlayEffectAsync("se00", false);
        if (!info.urlScheme.empty()) {
            MyAPI::OpenOtherApp(info.urlScheme);
        } else {
            MyAPI::SendAppIconClick(kClickPlace, info.appIndex);
            // A second tap within the delay replaces m_chosen and restarts the timer, so only the
            // last app's store page opens, though both clicks are reported.
            m_chosen = info.appIndex;
            m_timer = 0;
            m_state = kStateWaitSendCommand;
        }
    }
    ReleasePressed();
    return false;
}

void TitleNodeCabinet::ReleasePressed() {
    if (m_pressed >= 0 && m_pressed < int(m_appInfos.size()))
        m_appInfos[size_t(m_pressed)].icon->SetColor(kWhite);
    m_pressed = -1;
}

bool TitleNodeCabinet::IsInView() const {
    const eng::Node* parent = GetParent();
    return std::fabs(GetPositionX()) < 0.5f && parent && std::fabs(parent->GetPositionX()) < 0.5f;
}

void TitleNodeCabinet::ScrollStart() {
    TitleNodeBase::ScrollStart();
    // With the press forgotten, the ToucheEnded that follows returns early, so a drag begun on an
    // icon does not open its app.
    ReleasePressed();
    if (m_iconAdNode) m_iconAdNode->ToucheEnded(nullptr);
}

void TitleNodeCabinet::ScrollEnd() {
    TitleNodeBase::ScrollEnd();
    if (IsInView() && m_iconAdNode) m_iconAdNode->ToucheEnded(nullptr);
}

void TitleNodeCabinet::DumpExtra(eng::DumpWriter& w) const {
    w.Field("state", m_state);
}
