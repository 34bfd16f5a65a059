// TitleNodeAchievementBase: a page of 58-point-high panels, one per achievement entry, each with
// its title, its value and a medal for the level the value reaches, and a leaderboard button where
// the platform has one. Subclasses name the entries and add their own items below the column.
// Buttons are pressed at touch-down and act at touch-up; a sideways move cancels. Main thread.
#pragma once

#include <string>
#include <vector>

#include "engine/base/Point.h"
#include "pagebase/TitleNodeBase.h"

class CSettings;
namespace eng {
class Label;
}

class TitleNodeAchievementBase : public TitleNodeBase {
public:
    enum PressedButton { kButtonNone = 0, kButtonLeaderboard = 1, kButtonChallengeMode = 3 };
    static constexpr float kFirstRowY = 96;
    static constexpr float kRowHeight = 58;
    static constexpr float kCancelDistance = 8;  // a sideways move this long cancels a press
    static constexpr uint8_t kDimmedOpacity = 76;

    TitleNodeAchievementBase();

    bool Init() override;
    bool ToucheBegan(const eng::TouchSet& touches) override;
    bool ToucheMoved(const eng::TouchSet& touches) override;
    bool ToucheEnded(const eng::TouchSet& touches) override;
    // A drag of the collection took the touch: no button acts at its release.
    void TouchCancel() override;

    // Items of the subclass below the column of rows; nothing here.
    virtual void AddScreenItems(int rows);
    // Fills the entry titles (one per row).
    virtual void InitLabelString() = 0;
    virtual void GetValueString(int entry, std::string& out) = 0;
    // The medal level of an entry's value, -1 for none.
    virtual int GetValueRank(int entry) = 0;

    // Values and medals from the settings.
    void UpdateAchievement();

    static float RowY(int row) { return kFirstRowY + kRowHeight * float(row); }
    eng::Label* GetValueLabel(size_t entry) const {
        return entry < m_valueLabels.size() ? m_valueLabels[entry] : nullptr;
    }
    eng::Sprite* GetMedalSprite(size_t entry) const {
        return entry < m_medalSprites.size() ? m_medalSprites[entry] : nullptr;
    }
    eng::Sprite* GetLeaderboardButton() const { return m_leaderboardButton; }
    int GetPressedButton() const { return m_pressedButton; }

protected:
    CSettings* m_settings;
    std::vector<eng::Label*> m_valueLabels;    // children
    std::vector<eng::Sprite*> m_medalSprites;  // children of the item batch node
    std::vector<std::string> m_entryTitles;
    eng::Sprite* m_leaderboardButton;  // null where the platform has no leaderboard
    eng::Point m_touchPoint;           // view space
    int m_pressedButton;
    // Asked once at construction; a platform's answer does not change while the app runs.
    bool m_isLeaderboardAvailable;
};
