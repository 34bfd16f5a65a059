// TitleNodeAchievementCollection: the rank and achievements sub-pages under one header plate.
// Main thread.
#pragma once

#include "title/TitleNodeAchievementCollectionBase.h"

class TitleNodeAchievementCollection : public TitleNodeAchievementCollectionBase {
public:
    // Autoreleased, with the layer set up; the page collection tells it its parent, then Init().
    static TitleNodeAchievementCollection* create();

    void InitPageNode() override;

protected:
    TitleNodeAchievementCollection() = default;
};
