#include "title/TitleNodePageCollection.h"

TitleNodePageCollection* TitleNodePageCollection::create(TitleScrollLayer* scroller) {
    TitleNodePageCollection* collection = new TitleNodePageCollection(scroller);
    collection->eng::Layer::Init();
    collection->Autorelease();
    return collection;
}

void TitleNodePageCollection::InitPageNode() {
    // Each sub-page goes in with AddPageNode (anchor (0, 1), child, new entry), in this order, as
    // the pages come into the build:
    // 1. TitleNodeCabinetCollection::create(); told this as its parent page collection, then Init(),
    //    then SetParentCollection(this).
    // 2. TitleNodeLog::create(), then SetParentCollection(this).
    // 3. TitleNodeRanking::create with the title plate (328, 126, 320, 38) of "main.png", then
    //    SetParentCollection(this); kept in m_rankingPage.
    // 4. TitleNodeAchievementCollection::create(); told this as its parent page collection, then Init().
    // 5. TitleNodeAvatar::create with m_scroller and the title plate (328, 206, 320, 38) of "main.png".
    // None of these pages is in this build yet, so the collection starts without sub-pages.
}
