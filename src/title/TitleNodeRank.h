// TitleNodeRank: the rank page, first page of the achievement collection: the rank showcase
// raised 16 points under its name plate. Main thread.
#pragma once

#include "title/TitleNodeRankBase.h"

class TitleNodeRank : public TitleNodeRankBase {
public:
    // Autoreleased, with the layer set up; the collection then calls Init().
    static TitleNodeRank* create();

    void SetTitle() override;

protected:
    TitleNodeRank();
};
