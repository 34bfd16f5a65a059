/*
 * Builds a column of achievement rows and carries a button press from touch-down to touch-up. Init
 * takes the titles from the subclass, makes a panel, two labels and a hidden medal for each, lets
 * the subclass add items below, and then fills in values and medals through the subclass's
 * getters. Labels and medals sit in parallel vectors indexed by entry. The pending press lives in
 * m_pressedButton, which the subclass also sets.
 */
#include "title/TitleNodeAchievementBase.h"

#include <cmath>

#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"
#include "pagebase/TitleUtil.h"

namespace {
constexpr int kLabelZ = 10;
const eng::Rect kPanelRect(0, 92, 264, 56);
const eng::Rect kLeaderboardRect(0, 148, 264, 56);
// The medal's place before its level is known; UpdateAchievement cuts the level's picture.
const eng::Rect kMedalRect(0, 40, 48, 44);
}  // namespace

TitleNodeAchievementBase::TitleNodeAchievementBase()
    : m_settings(nullptr),
      m_leaderboardButton(nullptr),
      m_pressedButton(kButtonNone),
      m_isLeaderboardAvailable(MyAPI::IsGameCenterAvailable()) {
    m_isEnableShowAd = true;
}

bool TitleNodeAchievementBase::Init() {
    TitleNodeBase::Init();
    m_settings = CSettings::sharedSettings();
    // The titles must be in place before the next line, because their number decides how many rows
    // are built.
    InitLabelString();
    const int n = int(m_entryTitles.size());

    for (int k = 0; k < n; ++k) {
        const float y = RowY(k);
        AddItemSprite(kPanelRect, 160, y);

        eng::Label* title = eng::Label::create(m_entryTitles[size_t(k)], "Arial", 16, eng::Size(198, 18),
                                               eng::TextHAlignment::Right, eng::TextVAlignment::Center);
        title->SetColor(eng::kColorWhite);
        // Anchored by the top-left corner, so the box hangs down from its position: in row 0 (y =
        // 96) the title covers 76 to 94 and the value below it starts at 96.
        title->SetAnchorPoint(eng::Point(0, 1));
        title->SetPosition(TitleUtil::ToGL(84, y - 20));
        AddChild(title, kLabelZ);

        eng::Label* value = eng::Label::create("", "Arial", 16, eng::Size(198, 18),
                                               eng::TextHAlignment::Right, eng::TextVAlignment::Center);
        value->SetColor(eng::kColorBlack);
        value->SetAnchorPoint(eng::Point(0, 1));
        value->SetPosition(TitleUtil::ToGL(84, y));
        AddChild(value, kLabelZ);
        m_valueLabels.push_back(value);

        eng::Sprite* medal = AddItemSprite(kMedalRect, 56, y);
        if (medal) medal->SetVisible(false);
        // Stored even when null, so that index k still means entry k; readers check for null.
        m_medalSprites.push_back(medal);
    }

    int rows = n;
    if (m_isLeaderboardAvailable) {
        m_leaderboardButton = AddItemSprite(kLeaderboardRect, 160, RowY(n));
        if (m_leaderboardButton) {
            // The connection is asked about only here, while the page is built; a button dimmed
            // now stays dimmed and ToucheBegan ignores it.
            m_leaderboardButton->SetOpacity(MyAPI::IsInternetConnection() ? 255 : kDimmedOpacity);
        }
        // The leaderboard takes row n, so the subclass's items start one row lower.
        rows = n + 1;
    }
    AddScreenItems(rows);
    UpdateAchievement();
    return true;
}

void TitleNodeAchievementBase::AddScreenItems(int /*rows*/) {}

void TitleNodeAchievementBase::UpdateAchievement() {
    for (size_t k = 0; k < m_valueLabels.size(); ++k) {
        // A fresh string for each entry: a getter that leaves it untouched yields an empty label,
        // not the previous entry's text.
        std::string text;
        GetValueString(int(k), text);
        m_valueLabels[k]->SetString(text);
    }
    for (size_t k = 0; k < m_medalSprites.size(); ++k) {
        eng::Sprite* medal = m_medalSprites[k];
        if (!medal) continue;
        const int level = GetValueRank(int(k));
        if (level >= 0) {
            // Medal pictures lie 48 apart and are cut 44 wide, 2 in from the left of each cell:
            // level 0 starts at x = 2, level 2 at x = 98.
            medal->SetTextureRect(eng::Rect(float(2 + 48 * level), 40, 44, 44));
            medal->SetVisible(true);
        } else {
            medal->SetVisible(false);
        }
    }
}

bool TitleNodeAchievementBase::ToucheBegan(const eng::TouchSet& touches) {
    eng::Point gl;
    // Keeps the view-space point for ToucheMoved to measure from; the GL point serves the hit
    // test.
    if (!TitleUtil::TouchPoints(touches, &m_touchPoint, &gl)) return false;
    if (m_leaderboardButton && MyAPI::IsHit(m_leaderboardButton, gl) &&
        m_leaderboardButton->GetOpacity() == 255) {
        m_pressedButton = kButtonLeaderboard;
    }
    // Never claimed: the collection may still scroll from here.
    return false;
}

bool TitleNodeAchievementBase::ToucheMoved(const eng::TouchSet& touches) {
    eng::Point view;
    if (!TitleUtil::TouchPoints(touches, &view, nullptr)) return false;
    // Measured from the touch-down point, not the last move, and on x alone: 7 points either way
    // keeps the press, 8 drops it. Moving back does not restore it.
    if (std::fabs(view.x - m_touchPoint.x) >= kCancelDistance) {
        m_pressedButton = kButtonNone;
        return false;
    }
    // Small moves stay with the page, so a press survives a trembling finger.
    return true;
}

bool TitleNodeAchievementBase::ToucheEnded(const eng::TouchSet& /*touches*/) {
    // Any release of a press that was not cancelled acts, wherever the finger is now.
    if (m_pressedButton == kButtonLeaderboard) {
        MyAPI::PlayEffectAsync("se00", false);
        MyAPI::ShowLeaderboard();
        m_pressedButton = kButtonNone;
        return true;
    }
    m_pressedButton = kButtonNone;
    return false;
}

void TitleNodeAchievementBase::TouchCancel() {
    m_pressedButton = kButtonNone;
}
