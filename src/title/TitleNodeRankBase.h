// TitleNodeRankBase: a showcase page of the six rank titles reached in play and the three
// play-count bonuses. Items not yet obtained show the locked placeholder; touching an obtained one
// shows its localized name. Built once when its collection initialises it. Main thread.
#pragma once

#include "engine/base/Point.h"
#include "pagebase/TitleNodeBase.h"

namespace eng {
class Label;
}

class TitleNodeRankBase : public TitleNodeBase {
public:
    static constexpr int kRankItemCount = 6;
    static constexpr int kBonusItemCount = 3;
    static constexpr int kItemCount = kRankItemCount + kBonusItemCount;

    TitleNodeRankBase();

    // The item batch node, the nine items, the title plate and the name label.
    bool Init() override;
    // Shows the name of the first obtained item under the touch (or clears it); never claims.
    bool ToucheBegan(const eng::TouchSet& touches) override;
    // Adds the title plate; nothing here.
    virtual void SetTitle();

    // Bonuses earned by a play count: 0, then 1 from 1 game, 2 from 10, 3 from 100.
    static int GetBonusCount(int playCount);

    // The obtained item i (ranks 0..5, then bonuses), or null while it is locked.
    eng::Sprite* GetItemSprite(int i) const {
        return (i >= 0 && i < kItemCount) ? m_itemSprites[i] : nullptr;
    }
    eng::Label* GetNameLabel() const { return m_nameLabel; }

protected:
    eng::Sprite* m_itemSprites[kItemCount];  // children of the item batch node; null when locked
    eng::Label* m_nameLabel;                 // child
    eng::Point m_offset;                     // added to every item position (UI points)
};
