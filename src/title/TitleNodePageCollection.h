// TitleNodePageCollection: the title scene's page collection with the game's sub-pages, left to
// right: other-apps cabinet, play log, world ranking, rank and achievements, avatar page (the apps
// page is added by the base). Main thread.
#pragma once

#include "title/TitleNodePageCollectionBase.h"

class TitleNodePageCollection : public TitleNodePageCollectionBase {
public:
    // Autoreleased; the scroller then calls Init().
    static TitleNodePageCollection* create(TitleScrollLayer* scroller);

    void InitPageNode() override;

protected:
    explicit TitleNodePageCollection(TitleScrollLayer* scroller) : TitleNodePageCollectionBase(scroller) {}
};
