// TitleNodeAvatarRanking: the friends ranking as shown: scores as plain numbers, highest first.
// Main thread.
#pragma once

#include "avatar/TitleNodeAvatarRankingBase.h"

class TitleNodeAvatarRanking : public TitleNodeAvatarRankingBase {
public:
    // Autoreleased and initialised: the request is under way when it returns.
    static TitleNodeAvatarRanking* create(TitleNodeAvatarDelegate* delegate);

    void GetScoreString(int score, std::string& out) override;
    bool IsSortTypeDesc() override;

protected:
    explicit TitleNodeAvatarRanking(TitleNodeAvatarDelegate* delegate)
        : TitleNodeAvatarRankingBase(delegate) {}
};
