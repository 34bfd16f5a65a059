// PageScroller: what a title page may ask of the scroller that shows it, so pages below the title
// scene (the avatar pages) reach it without knowing its class: show or hide the arrows while a
// screen of the page's own is open, and refresh every page's avatar data after such a screen
// closes. TitleScrollLayer implements it. Main thread.
#pragma once

class PageScroller {
public:
    // Shows or hides the arrows (a fade); does not block dragging.
    virtual void SetEnableScroll(bool enable) = 0;
    // Page collections pass avatar changes on to their sub-pages.
    virtual void UpdateAvatarInfo() = 0;

protected:
    ~PageScroller() = default;
};
