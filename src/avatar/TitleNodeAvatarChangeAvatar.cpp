/*
 * Turns touches on a grid of avatar cells into one number, m_selected, that counts through all
 * pages: page is number / 35 and cell is number % 35. m_page is the page on show and may differ
 * from the page of the selection. A touch-down selects in the grid or arms an item, a drag only
 * selects, and the lift carries out the armed item. UpdatePage has to follow a change of m_page or
 * m_selected, since it brings the picture and cursor in line with them.
 */
#include "avatar/TitleNodeAvatarChangeAvatar.h"

#include <algorithm>

#include "engine/base/RefPtr.h"
#include "engine/scene/Sprite.h"
#include "persistence/CAvatarInfo.h"
#include "platform/MyAPI.h"

TitleNodeAvatarChangeAvatar* TitleNodeAvatarChangeAvatar::create(TitleNodeAvatarDelegate* delegate) {
    return eng::InitAutoreleased(new TitleNodeAvatarChangeAvatar(delegate));
}

TitleNodeAvatarChangeAvatar::TitleNodeAvatarChangeAvatar(TitleNodeAvatarDelegate* delegate)
    : m_delegate(delegate),
      m_decideHighlight(nullptr),
      m_pageImage(nullptr),
      m_cursor(nullptr),
      m_pressedItem(kItemNone),
      m_page(0),
      m_selected(0) {}

bool TitleNodeAvatarChangeAvatar::Init() {
    TitleNodeAvatarBase::Init();
    AddPicture(MyAPI::IsLangJapanese() ? "avatar_005_ja.png" : "avatar_005.png", CentreColumn(160));
    m_decideHighlight = AddPicture("avatar_006.png", FramePoint(216, 292));
    if (m_decideHighlight) m_decideHighlight->SetVisible(false);
    // The cursor is a frame with a clear middle: it lies above the opaque avatar cells.
    m_cursor = AddSheetSprite(eng::Rect(1, 1, 16, 16), FramePoint(216, 142), 2, true, 1);
    if (m_cursor) m_cursor->SetVisible(false);
    m_pageImage = AddSheetSprite(eng::Rect(1, 19, 90, 124), FramePoint(216, 142), 2);

    // A stored number outside the sheet (a damaged save) starts on the first avatar.
    const int stored = m_avatarInfo->m_type;
    m_selected = stored >= 0 && stored < CAvatarInfo::kAvatarTypeCount ? stored : 0;
    // The picker opens on the page of the current avatar: number 40 gives 40 / 35 = page 1.
    m_page = m_selected / kPerPage;
    UpdatePage();
    Fadein(0);
    return true;
}

void TitleNodeAvatarChangeAvatar::UpdatePage() {
    if (!m_pageImage) return;
    // The pages lie side by side in the sheet, 90 apart from x 1, so page 2 starts at x 181.
    m_pageImage->SetTextureRect(eng::Rect(m_page * 90 + 1, 19, 90, 124));
    if (!m_cursor) return;
    const bool onPage = m_selected / kPerPage == m_page;
    m_cursor->SetVisible(onPage);
    if (!onPage) return;
    const eng::Point centre = m_pageImage->GetPosition();
    // At scale 2 the 90 x 124 picture covers 180 x 248 points, so its left and top edges lie 90
    // and 124 from the centre.
    const float left = centre.x - 90;
    const float top = centre.y + 124;
    const int cell = m_selected % kPerPage;
    // GL y grows upwards, so rows are subtracted. Number 41 on page 1 is cell 6, column 1 and row
    // 1: the cursor goes to left + 52, top - 50.
    m_cursor->SetPosition(left + (cell % kColumns) * kCell + 16, top - (cell / kColumns) * kCell - 14);
}

// Needs m_pageImage; both callers test it first.
int TitleNodeAvatarChangeAvatar::AvatarAt(const eng::Point& gl, float shift) const {
    const eng::Point centre = m_pageImage->GetPosition();
    const float left = centre.x - 90;
    const float top = centre.y + 124;
    // The right and bottom edges belong to the grid too: the column wraps, the row is capped.
    const int column = static_cast<int>((gl.x - left - shift) / kCell) % kColumns;
    const int row = std::min(static_cast<int>((top - gl.y) / kCell), kPerPage / kColumns - 1);
    // On page 1 without shift, a point 80 right of the left edge and 100 below the top is column
    // 2, row 2: 2 + 10 + 35 = 47.
    return std::max(column, 0) + row * kColumns + m_page * kPerPage;
}

bool TitleNodeAvatarChangeAvatar::ToucheBegan(const eng::TouchSet& touches) {
    eng::Point view, gl;
    if (!TouchPoint(touches, &view, &gl)) return true;
    if (m_pageImage && MyAPI::IsHit(m_pageImage, gl)) {
        m_selected = AvatarAt(gl, 0);
        MyAPI::PlayEffectAsync("se80", false);
        UpdatePage();
    }
    // The page picture ends at frame y 266 (142 + 124) and the item areas start at 272, so the two
    // do not overlap.
    if (FrameRect(168, 280, 96, 40).ContainsPoint(view)) {
        m_pressedItem = kItemDecide;
        if (m_decideHighlight) m_decideHighlight->SetVisible(true);
    }
    if (FrameRect(112, 272, 52, 46).ContainsPoint(view)) m_pressedItem = kItemPrevPage;
    if (FrameRect(264, 272, 52, 46).ContainsPoint(view)) m_pressedItem = kItemNextPage;
    return true;
}

bool TitleNodeAvatarChangeAvatar::ToucheMoved(const eng::TouchSet& touches) {
    eng::Point gl;
    if (!TouchPoint(touches, nullptr, &gl)) return true;
    if (m_pageImage && MyAPI::IsHit(m_pageImage, gl)) {
        const int selected = AvatarAt(gl, kDragShift);
        // Many moves can fall in one cell; the sound marks only a change of avatar.
        if (selected != m_selected) MyAPI::PlayEffectAsync("se80", false);
        m_selected = selected;
        UpdatePage();
    }
    return true;
}

bool TitleNodeAvatarChangeAvatar::ToucheEnded(const eng::TouchSet& touches) {
    // The delegate removes this screen during CloseScreen, which can drop the last reference; keep
    // holds it until the member writes at the end are done.
    eng::RefPtr<TitleNodeAvatarChangeAvatar> keep(this);
    if (!touches.empty()) {
        switch (m_pressedItem) {
            case kItemDecide:
                MyAPI::PlayEffectAsync("se00", false);
                if (m_delegate) m_delegate->CloseScreen(m_selected);
                break;
            case kItemPrevPage:
                MyAPI::PlayEffectAsync("se00", false);
                // Adding kPageCount keeps the remainder from going negative: page 0 steps back to
                // (0 + 3 - 1) % 3 = 2. The selection stays, and its cursor hides until its page
                // returns.
                m_page = (m_page + kPageCount - 1) % kPageCount;
                UpdatePage();
                break;
            case kItemNextPage:
                MyAPI::PlayEffectAsync("se00", false);
                m_page = (m_page + 1) % kPageCount;
                UpdatePage();
                break;
            default:
                break;
        }
    }
    if (m_decideHighlight) m_decideHighlight->SetVisible(false);
    m_pressedItem = kItemNone;
    return true;
}
