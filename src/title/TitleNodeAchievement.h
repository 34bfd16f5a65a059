// TitleNodeAchievement: the achievements page, second page of the achievement collection: the
// best score with its medal, and the challenge (VS) mode switch kept in the settings. Offline at
// build time the switch is dimmed and cannot be pressed. Main thread.
#pragma once

#include "title/TitleNodeAchievementBase.h"

namespace eng {
class SpriteBatch;
}

class TitleNodeAchievement : public TitleNodeAchievementBase {
public:
    static constexpr int kVsBatchCapacity = 10;

    // Autoreleased, with the layer set up; the collection then calls Init().
    static TitleNodeAchievement* create();

    void AddScreenItems(int rows) override;
    void InitLabelString() override;
    void GetValueString(int entry, std::string& out) override;
    int GetValueRank(int entry) override;
    bool ToucheBegan(const eng::TouchSet& touches) override;
    bool ToucheEnded(const eng::TouchSet& touches) override;

    // The indicator shows while challenge mode is on.
    void UpdateChallengeModeButton();

    eng::Sprite* GetChallengeModePanel() const { return m_challengeModePanel; }
    eng::Sprite* GetChallengeModeIndicator() const { return m_challengeModeIndicator; }

protected:
    TitleNodeAchievement();

    eng::SpriteBatch* m_vsBatch;        // child, on "vs_mode.png"
    eng::Sprite* m_challengeModePanel;  // children of m_vsBatch
    eng::Sprite* m_challengeModeIndicator;
};
