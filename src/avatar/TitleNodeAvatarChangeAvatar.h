// TitleNodeAvatarChangeAvatar: the avatar picker over the avatar setting: three pages of 5 x 7
// avatars drawn from the avatar sheet at scale 2 (cells 36 points apart), a cursor over the
// selected one, previous and next page areas and a decide button that hands the choice to the
// delegate. Touching or dragging over the grid selects. Main thread.
#pragma once

#include "avatar/TitleNodeAvatarBase.h"
#include "avatar/TitleNodeAvatarDelegate.h"

class TitleNodeAvatarChangeAvatar : public TitleNodeAvatarBase {
public:
    enum Item { kItemNone = 0, kItemDecide = 1, kItemPrevPage = 2, kItemNextPage = 3 };
    static constexpr int kPageCount = 3;
    static constexpr int kPerPage = 35;
    static constexpr int kColumns = 5;
    static constexpr float kCell = 36;      // points between cells on screen
    static constexpr float kDragShift = 2;  // column boundaries while dragging lie this far right

    // Autoreleased and initialised; the delegate hears CloseScreen(selected avatar).
    static TitleNodeAvatarChangeAvatar* create(TitleNodeAvatarDelegate* delegate);

    bool Init() override;
    void UpdatePage();
    bool ToucheBegan(const eng::TouchSet& touches) override;
    bool ToucheMoved(const eng::TouchSet& touches) override;
    bool ToucheEnded(const eng::TouchSet& touches) override;

    int GetPage() const { return m_page; }
    int GetSelected() const { return m_selected; }
    int GetPressedItem() const { return m_pressedItem; }
    eng::Sprite* GetCursor() const { return m_cursor; }
    eng::Sprite* GetPageImage() const { return m_pageImage; }

protected:
    explicit TitleNodeAvatarChangeAvatar(TitleNodeAvatarDelegate* delegate);
    // The avatar under a GL point of the page image; shift moves the column boundaries right.
    int AvatarAt(const eng::Point& gl, float shift) const;

    TitleNodeAvatarDelegate* m_delegate;  // not owned
    eng::Sprite* m_decideHighlight;
    eng::Sprite* m_pageImage;  // child of the avatar sheet
    eng::Sprite* m_cursor;     // child of the avatar sheet
    int m_pressedItem;
    int m_page;
    int m_selected;
};
