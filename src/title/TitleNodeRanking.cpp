/*
 * Supplies the concrete ranking page: creation runs the layer's setup before the page's own, and
 * scores become undecorated decimal text.
 */
#include "title/TitleNodeRanking.h"

TitleNodeRanking* TitleNodeRanking::create(const eng::Rect& titleRect, const char* titleImage) {
    return eng::InitAutoreleased(new TitleNodeRanking(titleRect, titleImage), [](TitleNodeRanking* page) {
        return page->eng::Layer::Init() && page->Init();
    });
}

void TitleNodeRanking::GetScoreString(int score, std::string& out) {
    out = std::to_string(score);
}
