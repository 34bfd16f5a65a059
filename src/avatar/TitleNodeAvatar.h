// TitleNodeAvatar: the avatar and friends page of the title scene's page collection. It holds its
// title bar and the account screen (TitleNodeAvatarIdle), hands every touch to it and passes the
// scroller's avatar refresh on. It wants the ad banner. Main thread.
#pragma once

#include <string>

#include "engine/base/Rect.h"
#include "pagebase/TitleNodeBase.h"

class TitleNodeAvatarIdle;
class PageScroller;

class TitleNodeAvatar : public TitleNodeBase {
public:
    // Autoreleased and initialised; a null image name means "main.png". scroller may be null.
    static TitleNodeAvatar* create(PageScroller* scroller, const eng::Rect& titleRect,
                                   const char* titleImage);

    bool Init() override;
    bool ToucheBegan(const eng::TouchSet& touches) override;
    bool ToucheMoved(const eng::TouchSet& touches) override;
    bool ToucheEnded(const eng::TouchSet& touches) override;
    void UpdateAvatarInfo();

    TitleNodeAvatarIdle* GetIdle() const { return m_idle; }
    eng::Sprite* GetTitleSprite() const { return m_titleSprite; }

protected:
    TitleNodeAvatar(PageScroller* scroller, const eng::Rect& titleRect, const char* titleImage);

    PageScroller* m_scroller;  // not owned
    eng::Rect m_titleRect;
    std::string m_titleImage;
    TitleNodeAvatarIdle* m_idle;  // child
    eng::Sprite* m_titleSprite;   // child
};
