/*
 * Decides which sub-pages the strip holds and in what order. The base's Init() calls
 * InitPageNode() and counts the pages afterwards, so whatever is added here gets its page marks
 * without further work.
 */
#include "title/TitleNodePageCollection.h"

#include "avatar/TitleNodeAvatar.h"
#include "platform/MyAPI.h"
#include "promo/TitleNodeCabinetCollection.h"
#include "title/TitleNodeAchievementCollection.h"
#include "title/TitleNodeLog.h"
#include "title/TitleNodeRanking.h"
#include "title/TitleScrollLayer.h"

TitleNodePageCollection* TitleNodePageCollection::create(TitleScrollLayer* scroller) {
    // Only the layer is set up here; the pages are made later, when Init() reaches InitPageNode().
    return eng::InitAutoreleased(
        new TitleNodePageCollection(scroller),
        [](TitleNodePageCollection* collection) { return collection->eng::Layer::Init(); });
}

void TitleNodePageCollection::InitPageNode() {
    // Left to right; the base appends the apps page after these.
    TitleNodeCabinetCollection* cabinet = TitleNodeCabinetCollection::create();
    cabinet->SetParentCollection(this);
    cabinet->Init();
    AddPageNode(cabinet);
    cabinet->SetParentCollection(this);

    TitleNodeLog* log = TitleNodeLog::create();
    log->SetParentCollection(this);
    AddPageNode(log);

    TitleNodeRanking* ranking = TitleNodeRanking::create(MyAPI::IsLangJapanese() ? eng::Rect(660, 540, 320, 38) : eng::Rect(328, 126, 320, 38), "main.png");
    ranking->SetParentCollection(this);
    AddPageNode(ranking);
    // The base passes the server's ranking answer on through this pointer. Left null, the answer
    // would not reach the page.
    m_rankingPage = ranking;

    TitleNodeAchievementCollection* achievements = TitleNodeAchievementCollection::create();
    achievements->SetParentCollection(this);
    achievements->Init();
    AddPageNode(achievements);

    AddPageNode(TitleNodeAvatar::create(m_scroller, MyAPI::IsLangJapanese() ? eng::Rect(660, 620, 320, 38) : eng::Rect(328, 206, 320, 38), "main.png"));
}
