// TitleNodeRank: the rank page, first page of the achievement collection: the rank showcase
// raised 16 points under its name plate, which shows a hint until an item is touched. Main thread.
#pragma once

#include "title/TitleNodeRankBase.h"

class TitleNodeRank : public TitleNodeRankBase {
public:
    // Autoreleased, with the layer set up; the collection then calls Init().
    static TitleNodeRank* create();

    void SetTitle() override;
    bool ToucheBegan(const eng::TouchSet& touches) override;

    eng::Label* GetHintLabel() const { return m_hintLabel; }

protected:
    TitleNodeRank();

private:
    eng::Label* m_hintLabel = nullptr;  // child of the page; shown while no name is
};
