// TitleNodeBase: the page interface of every full-screen page of the title scene. The scroller
// (TitleScrollLayer) or a page collection moves a page sideways, feeds it touches and asks whether
// it wants the ad banner and the page marks and which page number it has. Pages never take touches
// from the dispatcher themselves. Main thread.
#pragma once

#include "engine/core/Touch.h"
#include "engine/scene/Layer.h"
#include "shell/TextureUpdateWrapper.h"

namespace eng {
class Sprite;
class SpriteBatch;
}  // namespace eng
class TitleNodeCollectionBase;

class TitleNodeBase : public eng::Layer, public TextureUpdateWrapper {
public:
    static constexpr int kItemBatchCapacity = 40;

    TitleNodeBase();
    ~TitleNodeBase() override;

    // Creates the item batch node on "common_ui.png".
    bool Init() override;
    virtual bool IsShowPageMark();
    virtual bool IsEnableShowAd();
    // The page was laid out beside the page on screen, on its left when left is true.
    virtual void SetPage(bool left);
    // Takes first as the page number; answers how many page numbers it used.
    virtual int SetPageNo(int first);
    virtual int GetPageNo();
    // Forget a touch interaction under way (a pressed button).
    virtual void TouchCancel();
    // true claims the touch: the scroller will not drag.
    virtual bool ToucheBegan(const eng::TouchSet& touches);
    // true when the page used the move.
    virtual bool ToucheMoved(const eng::TouchSet& touches);
    // true when the page used the release.
    virtual bool ToucheEnded(const eng::TouchSet& touches);
    virtual void SendTweetEnd(int result);
    virtual void ScrollStart();
    virtual void ScrollEnd();
    // Refresh shown values from the settings.
    virtual void UpdateInfo();
    // The collection that holds this page (the title scene's page collection), told by it.
    virtual void SetParentCollection(TitleNodeCollectionBase* collection);

    TitleNodeCollectionBase* GetParentCollection() const { return m_parentCollection; }
    eng::SpriteBatch* GetItemBatch() const { return m_itemBatch; }

protected:
    // A sprite of the item sheet at a UI point, added to the item batch node; null without it.
    eng::Sprite* AddItemSprite(const eng::Rect& rect, float uiX, float uiY, int z = 0);

    int m_pageNo;
    bool m_isEnableShowAd;
    bool m_isShowPageMark;
    eng::SpriteBatch* m_itemBatch;  // child node
    TitleNodeCollectionBase* m_parentCollection;
};
