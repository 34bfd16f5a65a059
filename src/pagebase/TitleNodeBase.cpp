/*
 * Neutral defaults for a title page: it uses one page number, claims no touch, wants no ad banner
 * and ignores scroll and refresh calls, so a page overrides just what it needs. Init creates the
 * item batch that AddItemSprite fills, so it has to run first; before that the batch is null and
 * AddItemSprite returns null.
 */
#include "pagebase/TitleNodeBase.h"

#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatch.h"
#include "pagebase/TitleUtil.h"

TitleNodeBase::TitleNodeBase()
    : m_pageNo(0),
      m_isEnableShowAd(false),
      m_isShowPageMark(true),
      m_itemBatch(nullptr),
      m_parentCollection(nullptr) {}

TitleNodeBase::~TitleNodeBase() = default;

bool TitleNodeBase::Init() {
    m_itemBatch = eng::SpriteBatch::create("common_ui.png", kItemBatchCapacity);
    AddChild(m_itemBatch, 1);
    return true;
}

bool TitleNodeBase::IsShowPageMark() {
    return m_isShowPageMark;
}

bool TitleNodeBase::IsEnableShowAd() {
    return m_isEnableShowAd;
}

void TitleNodeBase::SetPage(bool /*left*/) {}

int TitleNodeBase::SetPageNo(int first) {
    m_pageNo = first;
    // The count lets the caller number the next page: a page given 4 takes 4, and its neighbour
    // gets 5.
    return 1;
}

int TitleNodeBase::GetPageNo() {
    return m_pageNo;
}

void TitleNodeBase::TouchCancel() {}

bool TitleNodeBase::ToucheBegan(const eng::TouchSet& /*touches*/) {
    return false;
}

bool TitleNodeBase::ToucheMoved(const eng::TouchSet& /*touches*/) {
    return false;
}

bool TitleNodeBase::ToucheEnded(const eng::TouchSet& /*touches*/) {
    return false;
}

void TitleNodeBase::SendTweetEnd(int /*result*/) {}

void TitleNodeBase::ScrollStart() {}

void TitleNodeBase::ScrollEnd() {}

void TitleNodeBase::UpdateInfo() {}

void TitleNodeBase::SetParentCollection(TitleNodeCollectionBase* collection) {
    m_parentCollection = collection;
}

eng::Sprite* TitleNodeBase::AddItemSprite(const eng::Rect& rect, float uiX, float uiY, int z) {
    return TitleUtil::AddBatchSprite(m_itemBatch, rect, uiX, uiY, z);
}
