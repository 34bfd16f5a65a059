#include "title/TitleNodeRank.h"

#include "engine/scene/Sprite.h"
#include "pagebase/TitleUtil.h"

TitleNodeRank* TitleNodeRank::create() {
    return eng::InitAutoreleased(new TitleNodeRank(),
                                 [](TitleNodeRank* page) { return page->eng::Layer::Init(); });
}

TitleNodeRank::TitleNodeRank() {
    // The items sit 16 points higher than the base lays them out, clear of the name plate.
    m_offset = eng::Point(0, -16);
}

void TitleNodeRank::SetTitle() {
    eng::Sprite* plate = eng::Sprite::create("main.png", eng::Rect(344, 728, 256, 50));
    if (!plate) return;
    plate->SetPosition(TitleUtil::ToGL(160, 365));
    AddChild(plate);
}
