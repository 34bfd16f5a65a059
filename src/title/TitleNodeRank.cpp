#include "title/TitleNodeRank.h"

#include <string>

#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "pagebase/TitleUtil.h"
#include "platform/MyAPI.h"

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
    // Until an item is touched the plate would be an empty pill: it says what it is for.
    std::string hint;
    MyAPI::GetString("rankPageHint", hint, -1);
    m_hintLabel = eng::Label::create(hint, "Arial", 13, eng::Size(240, 24), eng::TextHAlignment::Center,
                                     eng::TextVAlignment::Center);
    m_hintLabel->SetColor(eng::Color3B(214, 200, 236));
    m_hintLabel->SetPosition(TitleUtil::ToGL(160, 364));
    AddChild(m_hintLabel);
}

bool TitleNodeRank::ToucheBegan(const eng::TouchSet& touches) {
    const bool claimed = TitleNodeRankBase::ToucheBegan(touches);
    if (m_hintLabel && GetNameLabel()) m_hintLabel->SetVisible(GetNameLabel()->GetString().empty());
    return claimed;
}
