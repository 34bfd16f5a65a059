// TitleNodeLog: the play log page: the player's past VS matches from the avatar record's history,
// newest first, each with the result icon and the opponent's avatar, nickname and score. Built
// once when the page is created; no touch behaviour of its own. Main thread.
#pragma once

#include "pagebase/TitleNodeBase.h"

class TitleNodeLog : public TitleNodeBase {
public:
    static constexpr int kBatchCapacity = 20;

    // Autoreleased and built; the page collection then gives it its parent.
    static TitleNodeLog* create();

    bool Init() override;

protected:
    TitleNodeLog();
};
