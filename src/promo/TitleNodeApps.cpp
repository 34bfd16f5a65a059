/*
 * Builds a title page showing a random choice of catalogue apps in a grid, and opens the store
 * page of the one touched. Init lays out the frame and placeholder squares, then tick waits for
 * the catalogue and fills the slots once. Touches count only in the idle state, which follows the
 * fill. A release on the pressed icon starts a second timed wait, and tick opens the store when it
 * ends. Slots reach their app data through m_slotInfo, which holds positions in m_infos.
 */
#include "promo/TitleNodeApps.h"

#include <climits>

#include "engine/base/DumpWriter.h"
#include "engine/base/Numbers.h"
#include "engine/scene/Sprite.h"
#include "platform/MyAPI.h"
#include "promo/CAppInfoDownloadManager.h"
#include "promo/MyIconAdNode.h"
#include "pagebase/TitleUtil.h"

namespace {
// One texel of the frame picture; scaled by kTileSide it becomes a plain square without an image
// of its own.
const eng::Rect kTileTexel(32, 40, 1, 1);
constexpr float kFrameX = 160;
constexpr float kFirstSlotX = 54;
constexpr float kFirstSlotAboveCentre = 126;
}  // namespace

// Sets up only the base layer. The page stays empty and idle until Init is called with the height
// of the frame.
TitleNodeApps* TitleNodeApps::create() {
    return eng::InitAutoreleased(new TitleNodeApps(),
                                 [](TitleNodeApps* page) { return page->eng::Layer::Init(); });
}

TitleNodeApps::TitleNodeApps() : m_frameY(0), m_pressed(0), m_selected(-1), m_state(kStateIdle), m_timer(0) {
    for (int i = 0; i < kSlotCount; ++i) {
        m_tiles[i] = nullptr;
        m_icons[i] = nullptr;
        m_slotInfo[i] = -1;
    }
    // With a connection no banner covers the page.
    m_isEnableShowAd = !MyAPI::IsInternetConnection();
}

// Text that is not an int gives 0, and that 0 is then what the click report carries.
int TitleNodeApps::IndexNumber(const std::string& index) {
    long long value = 0;
    return eng::ParseInt(index, INT_MIN, INT_MAX, &value) ? int(value) : 0;
}

// Top-left corner of a slot in UI points, rows running left to right. Slot 0 is at x 54, 126 above
// the frame's centre; slot kColumns is back at x 54, one spacing lower.
eng::Point TitleNodeApps::GetSlotPoint(int slot) const {
    return eng::Point(kFirstSlotX + kSlotSpacing * float(slot % kColumns),
                      m_frameY - kFirstSlotAboveCentre + kSlotSpacing * float(slot / kColumns));
}

bool TitleNodeApps::Init(float frameY) {
    TitleNodeBase::Init();
    m_frameY = frameY;
    if (eng::Sprite* frame = eng::Sprite::create(MyAPI::IsLangJapanese() ? kFrameFileJapanese : kFrameFile)) {
        frame->SetPosition(TitleUtil::ToGL(kFrameX, frameY));
        AddChild(frame);
    }
    for (int i = 0; i < kSlotCount; ++i) {
        eng::Sprite* tile = eng::Sprite::create(kFrameFile, kTileTexel);
        if (!tile) continue;
        const eng::Point p = GetSlotPoint(i);
        tile->SetScale(kTileSide);
        // GL's y axis points up, so anchor (0, 1) puts the sprite's top-left corner on the slot
        // point.
        tile->SetAnchorPoint(eng::Point(0, 1));
        tile->SetPosition(TitleUtil::ToGL(p.x, p.y));
        AddChild(tile);
        m_tiles[i] = tile;
    }
    // An idle catalogue lets the first tick fill the page. Otherwise the page waits kFillDelay,
    // then fills with whatever icons are on the device, even if the catalogue is still busy.
    m_timer = CAppInfoDownloadManager::sharedAppInfoDownloadManager()->IsStateIdle() ? 0 : kFillDelay;
    m_state = kStateInitWait;
    return true;
}

void TitleNodeApps::tick(float dt) {
    switch (m_state) {
        case kStateInitWait:
            tickStateInitWait(dt);
            break;
        case kStateWaitSendCommand:
            tickStateWaitSendCommand(dt);
            break;
        default:
            break;
    }
}

void TitleNodeApps::tickStateInitWait(float dt) {
    if (m_timer > 0) {
        m_timer -= dt;
        if (m_timer > 0) return;
    }
    CAppInfoDownloadManager* catalogue = CAppInfoDownloadManager::sharedAppInfoDownloadManager();
    std::vector<int> eligible;
    catalogue->GetEnableAppInfoIndex(eligible);
    const std::vector<int> picked = MyIconAdNode::PickAtRandom(eligible, kSlotCount);
    const int count = int(picked.size());
    for (int i = 0; i < kSlotCount; ++i) {
        bool filled = false;
        if (i < count) {
            const int entry = picked[size_t(i)];
            std::string path;
            catalogue->GetAppIconFileName(entry, path);
            eng::Sprite* icon = path.empty() ? nullptr : eng::Sprite::create(path);
            if (icon) {
                const eng::Point p = GetSlotPoint(i);
                icon->SetAnchorPoint(eng::Point(0, 1));
                icon->SetPosition(TitleUtil::ToGL(p.x, p.y));
                AddChild(icon);
                m_icons[i] = icon;
                AppInfo info;
                std::string index;
                catalogue->GetAppInfo(entry, index, info.appID);
                info.indexNo = IndexNumber(index);
                catalogue->GetAppURL(entry, info.storeURL);
                // Not always equal to i: if the icon of slot 1 cannot be drawn, slot 1 keeps -1
                // and slot 2 refers to m_infos[1].
                m_slotInfo[i] = int(m_infos.size());
                m_infos.push_back(info);
                filled = true;
            }
        }
        // Squares stand in for the icons while the page waits to be filled; then only a slot
        // given an app whose icon cannot be drawn keeps its square, and slots without an app
        // show nothing (a short catalogue leaves no rows of blank squares).
        if (m_tiles[i]) m_tiles[i]->SetVisible(i < count && !filled);
    }
    // From here touches are accepted. Nothing in this code returns to the waiting state, so icons
    // that arrive later are not added.
    m_state = kStateIdle;
}

// Counts up from the 0 set by ToucheEnded, unlike the fill timer, which counts down.
void TitleNodeApps::tickStateWaitSendCommand(float dt) {
    m_timer += dt;
    if (m_timer < kSendDelay) return;
    if (const AppInfo* info = SlotInfo(m_selected)) MyAPI::OpenAppStore(info->appID, info->storeURL);
    m_state = kStateIdle;
}

// Null for a slot without an app and for -1, so callers can pass "none selected" unchecked. The
// pointer goes into m_infos, so it must not be kept while entries are being added.
const AppInfo* TitleNodeApps::SlotInfo(int slot) const {
    if (slot < 0 || slot >= kSlotCount || m_slotInfo[slot] < 0) return nullptr;
    return &m_infos[size_t(m_slotInfo[slot])];
}

eng::Sprite* TitleNodeApps::GetTile(int slot) const {
    return slot >= 0 && slot < kSlotCount ? m_tiles[slot] : nullptr;
}

eng::Sprite* TitleNodeApps::GetIcon(int slot) const {
    return slot >= 0 && slot < kSlotCount ? m_icons[slot] : nullptr;
}

// Makes a later release resolve to slot -1 and do nothing. A store opening already waiting in tick
// still goes ahead.
void TitleNodeApps::TouchCancel() {
    m_pressed = 0;
}

bool TitleNodeApps::ToucheBegan(const eng::TouchSet& touches) {
    eng::Point gl;
    if (m_state != kStateIdle || !TitleUtil::TouchPoints(touches, nullptr, &gl)) return false;
    const eng::Point p = ConvertToNodeSpace(gl);
    m_pressed = 0;
    for (int i = 0; i < kSlotCount; ++i) {
        if (m_icons[i] && MyAPI::IsHit(m_icons[i], p)) {
            // Stored as slot plus one, leaving 0 to mean no press: slot 0 is kept as 1.
            m_pressed = i + 1;
            break;
        }
    }
    return false;
}

// Returns true only when the release lands on the same icon as the press; sliding off it drops the
// press.
bool TitleNodeApps::ToucheEnded(const eng::TouchSet& touches) {
    eng::Point gl;
    if (m_state != kStateIdle || !TitleUtil::TouchPoints(touches, nullptr, &gl)) return false;
    const int slot = m_pressed - 1;
    m_pressed = 0;
    const AppInfo* info = SlotInfo(slot);
    // The entry is tested first: m_icons[slot] may be read only for a valid slot, and a slot with
    // an entry also has its icon, as both are set together.
    if (!info || !MyAPI::IsHit(m_icons[slot], ConvertToNodeSpace(gl))) return false;
    MyAPI::PlayEffectAsync("se00", false);
    MyAPI::SendAppIconClick(kClickPlace, info->indexNo);
    m_selected = slot;
    m_timer = 0;
    // Leaving the idle state shuts out further touches until tick has opened the store, so one tap
    // cannot open it twice.
    m_state = kStateWaitSendCommand;
    return true;
}

void TitleNodeApps::DumpExtra(eng::DumpWriter& w) const {
    w.Field("state", m_state);
}
