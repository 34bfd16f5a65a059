// TitleNodeApps: the apps page of the page collection: a frame of 12 slots showing up to 12 of the
// maker's apps, picked at random among those whose icon is on the device and which are not
// installed; only the slots given an app are drawn once it is filled. Touching an icon reports the click to
// the game server and opens the store page. Filled once, shortly after it is made; stepped by its page
// collection. Main thread.
#pragma once

#include <string>
#include <vector>

#include "pagebase/TitleNodeBase.h"

// One icon of the apps page.
struct AppInfo {
    int indexNo = 0;  // the catalogue entry's "index" read as a decimal number
    std::string appID;
    std::string storeURL;
};

class TitleNodeApps : public TitleNodeBase {
public:
    enum State {
        kStateIdle = 0,
        kStateInitWait = 1,         // fill the page when the timer has run out
        kStateWaitSendCommand = 2,  // open the store when the timer has run out
    };
    static constexpr int kSlotCount = 12;
    static constexpr int kColumns = 3;
    static constexpr float kSlotSpacing = 76;
    static constexpr float kTileSide = 62;
    static constexpr float kFillDelay = 0.25f;  // while the catalogue is still busy
    static constexpr float kSendDelay = 0.25f;
    static constexpr int kClickPlace = 0;  // click report place of the apps pages
    static constexpr const char* kFrameFile = "apps_frame.png";
    // The frame's caption in Japanese; the empty tiles' texel is read from kFrameFile.
    static constexpr const char* kFrameFileJapanese = "apps_frame_ja.png";

    // Autoreleased, with the layer set up; the page collection then calls Init(frame y).
    static TitleNodeApps* create();

    using TitleNodeBase::Init;
    // frameY: UI y of the frame's centre.
    bool Init(float frameY);
    void tick(float dt) override;
    void tickStateInitWait(float dt);
    void tickStateWaitSendCommand(float dt);
    void TouchCancel() override;
    bool ToucheBegan(const eng::TouchSet& touches) override;
    bool ToucheEnded(const eng::TouchSet& touches) override;

    // UI point of the top-left corner of slot i.
    eng::Point GetSlotPoint(int slot) const;
    // "001" is 1; a text that is not a decimal number counts as 0.
    static int IndexNumber(const std::string& index);

    int GetState() const { return m_state; }
    int GetPressed() const { return m_pressed; }
    int GetSelected() const { return m_selected; }
    eng::Sprite* GetTile(int slot) const;
    eng::Sprite* GetIcon(int slot) const;
    const std::vector<AppInfo>& GetInfos() const { return m_infos; }

    void DumpExtra(eng::DumpWriter& w) const override;

protected:
    TitleNodeApps();

private:
    const AppInfo* SlotInfo(int slot) const;

    float m_frameY;
    eng::Sprite* m_tiles[kSlotCount];
    eng::Sprite* m_icons[kSlotCount];
    std::vector<AppInfo> m_infos;  // one per created icon, in slot order
    int m_slotInfo[kSlotCount];    // entry of m_infos for each slot, -1 none
    int m_pressed;                 // 1 + slot of the pressed icon, 0 none
    int m_selected;
    int m_state;
    float m_timer;
};
