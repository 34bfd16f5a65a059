// TitleNodeRanking: the game's world-ranking page; scores are plain numbers. Main thread.
#pragma once

#include "title/TitleNodeRankingBase.h"

class TitleNodeRanking : public TitleNodeRankingBase {
public:
    // Autoreleased and initialised; image null: "main.png".
    static TitleNodeRanking* create(const eng::Rect& titleRect, const char* titleImage = nullptr);

    void GetScoreString(int score, std::string& out) override;

protected:
    TitleNodeRanking(const eng::Rect& titleRect, const char* titleImage)
        : TitleNodeRankingBase(titleRect, titleImage) {}
};
