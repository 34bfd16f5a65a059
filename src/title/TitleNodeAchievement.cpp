/*
 * Supplies the base page with a single entry, the best score, and adds the challenge mode switch
 * below its rows. The base's Init calls the overrides here once it has set m_settings, so they can
 * read the settings freely. Touches pass through this class first and then the base, and both
 * share m_pressedButton.
 */
#include "title/TitleNodeAchievement.h"

#include <cstdio>

#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatch.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"
#include "pagebase/TitleUtil.h"

TitleNodeAchievement* TitleNodeAchievement::create() {
    // The qualified call runs the plain layer setup only. The virtual Init appends titles and
    // rows, so a second run would double them; it is left to the collection.
    return eng::InitAutoreleased(new TitleNodeAchievement(),
                                 [](TitleNodeAchievement* page) { return page->eng::Layer::Init(); });
}

TitleNodeAchievement::TitleNodeAchievement()
    : m_vsBatch(nullptr), m_challengeModePanel(nullptr), m_challengeModeIndicator(nullptr) {}

void TitleNodeAchievement::InitLabelString() {
    char key[32];
    std::snprintf(key, sizeof key, "AchievementTitle%d", 0);
    std::string title;
    MyAPI::GetString(key, title, -1);
    m_entryTitles.push_back(title);
}

void TitleNodeAchievement::GetValueString(int entry, std::string& out) {
    if (entry == 0) m_settings->GetHighscoreString(out);
}

int TitleNodeAchievement::GetValueRank(int entry) {
    return entry == 0 ? CSettings::GetAchievementType(m_settings->GetHishScore(0)) : -1;
}

void TitleNodeAchievement::AddScreenItems(int rows) {
    m_vsBatch = eng::SpriteBatch::create("vs_mode.png", kVsBatchCapacity);
    AddChild(m_vsBatch, 1);
    // rows counts the rows already placed, so this is the next free one: one entry plus the
    // leaderboard gives 2, and y = 96 + 58 * 2 = 212.
    const float y = RowY(rows);
    m_challengeModePanel = TitleUtil::AddBatchSprite(m_vsBatch, eng::Rect(4, 396, 264, 56), 160, y);
    if (m_challengeModePanel) {
        m_challengeModePanel->SetOpacity(MyAPI::IsInternetConnection() ? 255 : kDimmedOpacity);
    }
    // Opacity follows the connection and visibility follows the setting, so offline the indicator
    // stays unseen even with challenge mode on.
    m_challengeModeIndicator = TitleUtil::AddBatchSprite(m_vsBatch, eng::Rect(178, 461, 82, 38), 243, y);
    if (m_challengeModeIndicator) {
        m_challengeModeIndicator->SetOpacity(MyAPI::IsInternetConnection() ? 255 : 0);
    }
    UpdateChallengeModeButton();
}

void TitleNodeAchievement::UpdateChallengeModeButton() {
    if (m_challengeModeIndicator) m_challengeModeIndicator->SetVisible(m_settings->m_challengeModeEnable);
}

bool TitleNodeAchievement::ToucheBegan(const eng::TouchSet& touches) {
    // A press that never saw its release (a touch the system cancelled) must not act on this one.
    m_pressedButton = kButtonNone;
    eng::Point gl;
    // Opacity doubles as the enabled flag: a panel dimmed to 76 fails the test for 255 and cannot
    // be pressed.
    if (TitleUtil::TouchPoints(touches, nullptr, &gl) && MyAPI::IsHit(m_challengeModePanel, gl) &&
        m_challengeModePanel->GetOpacity() == 255) {
        m_pressedButton = kButtonChallengeMode;
    }
    return TitleNodeAchievementBase::ToucheBegan(touches);
}

bool TitleNodeAchievement::ToucheEnded(const eng::TouchSet& touches) {
    if (m_pressedButton == kButtonChallengeMode) {
        MyAPI::PlayEffectAsync("se00", false);
        m_settings->m_challengeModeEnable = !m_settings->m_challengeModeEnable;
        m_settings->Save();
        UpdateChallengeModeButton();
    }
    // The press is still set here; the base clears it on its way out.
    return TitleNodeAchievementBase::ToucheEnded(touches);
}
