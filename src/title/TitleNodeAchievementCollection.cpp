/*
 * Assembles the fixed header and the two sub-pages, rank first and achievements second. The base's
 * Init calls InitPageNode, which fully builds each page before adding it.
 */
#include "title/TitleNodeAchievementCollection.h"

#include "engine/scene/Sprite.h"
#include "platform/MyAPI.h"
#include "title/TitleNodeAchievement.h"
#include "title/TitleNodeRank.h"
#include "pagebase/TitleUtil.h"

TitleNodeAchievementCollection* TitleNodeAchievementCollection::create() {
    return eng::InitAutoreleased(
        new TitleNodeAchievementCollection(),
        [](TitleNodeAchievementCollection* collection) { return collection->eng::Layer::Init(); });
}

void TitleNodeAchievementCollection::InitPageNode() {
    // The header stays put while the two pages slide under it.
    if (eng::Sprite* header = eng::Sprite::create("main.png", MyAPI::IsLangJapanese() ? eng::Rect(660, 580, 320, 38) : eng::Rect(328, 166, 320, 38))) {
        header->SetPosition(TitleUtil::ToGL(160, 24));
        AddChild(header, 1);
    }
    TitleNodeRank* rank = TitleNodeRank::create();
    rank->Init();
    AddPageNode(rank);
    // create() sets up only the bare layer; the explicit Init is what builds the rows, labels and
    // buttons.
    TitleNodeAchievement* achievement = TitleNodeAchievement::create();
    achievement->Init();
    AddPageNode(achievement);
}
