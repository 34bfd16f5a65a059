#include "title/TitleNodeRanking.h"

TitleNodeRanking* TitleNodeRanking::create(const eng::Rect& titleRect, const char* titleImage) {
    TitleNodeRanking* page = new TitleNodeRanking(titleRect, titleImage);
    page->eng::Layer::Init();
    page->Init();
    page->Autorelease();
    return page;
}

void TitleNodeRanking::GetScoreString(int score, std::string& out) {
    out = std::to_string(score);
}
