// OptionLayerBase: the options screen pushed over the title scene: the music and sound switches
// and the close corner. It only changes the two settings, and saves them on closing when either
// differs from its value at open. No per-frame step; the back key keeps the layer base's
// behaviour. Main thread.
#pragma once

#include "engine/base/Rect.h"
#include "shell/LayerBase.h"

class CSettings;

namespace eng {
class Sprite;
class SpriteBatch;
}  // namespace eng

class OptionLayerBase : public LayerBase {
public:
    enum Pressed {
        kPressedNone = 0,
        kPressedMusic = 1,
        kPressedSound = 2,
        kPressedClose = 3,
    };
    static const eng::Rect kSwitchOnRect;   // common_ui.png
    static const eng::Rect kSwitchOffRect;  // common_ui.png
    static const eng::Rect kCloseRect;      // view space, origin top left

    OptionLayerBase();

    bool Init() override;
    // Shows each switch on or off after its setting.
    void UpdateState();
    void TouchesBegan(const eng::TouchSet& touches) override;
    void TouchesEnded(const eng::TouchSet& touches) override;
    void DumpExtra(eng::DumpWriter& w) const override;

    eng::Sprite* GetMusicSwitch() const { return m_musicSwitch; }
    eng::Sprite* GetSoundSwitch() const { return m_soundSwitch; }
    int GetPressed() const { return m_pressed; }
    bool IsActive() const { return m_active; }

protected:
    CSettings* m_settings;
    eng::SpriteBatch* m_switchBatch;  // children of this layer (null when the sheet is missing)
    eng::Sprite* m_musicSwitch;
    eng::Sprite* m_soundSwitch;
    bool m_musicAtOpen;
    bool m_soundAtOpen;
    bool m_active;
    int m_pressed;
};
