/*
 * Lays out nine items in three rows of three, six ranks and then three bonuses, and shows the name
 * of the one touched. Init() draws each item as obtained or locked from the saved settings but
 * stores sprites for obtained ones only, and ToucheBegan() relies on that to ignore the rest. A
 * subclass has to set m_offset before Init(), which adds it to the positions.
 */
#include "title/TitleNodeRankBase.h"

#include <string>

#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"
#include "pagebase/TitleUtil.h"

namespace {
const eng::Rect kLockedRect(352, 240, 48, 64);
constexpr float kNameLabelY = 364;
constexpr float kItemSpacing = 80;

// Same order as m_itemSprites: entries 0 to 5 are ranks, 6 to 8 bonuses. Changing one order
// without the other would show wrong names.
const char* const kItemNameKeys[TitleNodeRankBase::kItemCount] = {
    "RankName0", "RankName1",           "RankName2",           "RankName3",           "RankName4",
    "RankName5", "playCountBonusName1", "playCountBonusName2", "playCountBonusName3",
};
}  // namespace

TitleNodeRankBase::TitleNodeRankBase() : m_nameLabel(nullptr), m_offset(0, 0) {
    for (eng::Sprite*& item : m_itemSprites) item = nullptr;
}

int TitleNodeRankBase::GetBonusCount(int playCount) {
    if (playCount <= 0) return 0;
    if (playCount < 10) return 1;
    if (playCount < 100) return 2;
    return 3;
}

bool TitleNodeRankBase::Init() {
    TitleNodeBase::Init();
    CSettings* settings = CSettings::sharedSettings();

    for (int i = 0; i < kRankItemCount; ++i) {
        const int col = i % 3;
        const int row = i / 3;
        const bool obtained = settings->m_getRank[i] >= 1;
        // Item 4 is column 1, row 1: its picture is cut at (352, 80) and it stands at (160, 208)
        // before the offset.
        const eng::Rect rect = obtained ? eng::Rect(272 + 80 * col, 80 * row, 80, 80) : kLockedRect;
        eng::Sprite* item =
            AddItemSprite(rect, 80 + kItemSpacing * col + m_offset.x, 128 + kItemSpacing * row + m_offset.y);
        if (obtained) m_itemSprites[i] = item;
    }

    const int bonuses = GetBonusCount(settings->m_playCount);
    for (int i = 0; i < kBonusItemCount; ++i) {
        // Bonuses are earned from the left: a play count of 25 gives 2, so the third stays locked.
        const bool obtained = i < bonuses;
        const eng::Rect rect = obtained ? eng::Rect(272 + 80 * i, 160, 80, 80) : kLockedRect;
        eng::Sprite* item = AddItemSprite(rect, 80 + kItemSpacing * i + m_offset.x, 288 + m_offset.y);
        if (obtained) m_itemSprites[kRankItemCount + i] = item;
    }

    // The name label does not exist yet, so an override of SetTitle() cannot use it.
    SetTitle();

    m_nameLabel = eng::Label::create("", "Arial", 16, eng::Size(320, 24), eng::TextHAlignment::Center,
                                     eng::TextVAlignment::Center);
    m_nameLabel->SetColor(eng::kColorWhite);
    m_nameLabel->SetPosition(TitleUtil::ToGL(160, kNameLabelY));
    AddChild(m_nameLabel);
    return true;
}

void TitleNodeRankBase::SetTitle() {}

bool TitleNodeRankBase::ToucheBegan(const eng::TouchSet& touches) {
    eng::Point gl;
    if (!m_nameLabel || !TitleUtil::TouchPoints(touches, nullptr, &gl)) return false;
    std::string text;
    for (int i = 0; i < kItemCount; ++i) {
        // Locked items have no sprite here, so IsHit never picks them.
        if (MyAPI::IsHit(m_itemSprites[i], gl)) {
            MyAPI::GetString(kItemNameKeys[i], text, -1);
            break;
        }
    }
    // If no item was hit the text is still empty, which clears the name shown before.
    m_nameLabel->SetString(text);
    // Never claimed: the page can still be swiped from an item.
    return false;
}
