// TitleNodeCabinet: one shelf page of the other-apps cabinet: up to nine of the maker's apps of
// catalogue group 1, installed or not. An installed app is started directly; one that is not
// carries a bouncing badge and opens its store page. Below the shelf, the own icon ad row where
// the host's icon ad view is not available. Ticks itself every frame. Main thread.
#pragma once

#include <string>
#include <vector>

#include "pagebase/TitleNodeBase.h"

class MyIconAdNode;

// One icon of a cabinet page.
struct CabinetAppInfo {
    int appIndex = 0;             // catalogue entry number
    eng::Sprite* icon = nullptr;  // child of the page
    std::string urlScheme;        // package to start; empty when the app is not installed
};

class TitleNodeCabinet : public TitleNodeBase {
public:
    enum State {
        kStateIdle = 0,
        kStateWait = 1,             // make the icon ad row
        kStateFill = 2,             // place the icons
        kStateWaitSendCommand = 3,  // open the store when the timer has run out
    };
    static constexpr int kAppsPerPage = 9;
    static constexpr int kColumns = 3;
    static constexpr int kBatchCapacity = 10;
    static constexpr int kIconAdZ = 500;
    static constexpr int kIconAdCount = 3;
    static constexpr float kSendDelay = 0.25f;
    static constexpr int kClickPlace = 0;  // click report place of the apps pages
    static constexpr int kBadgeActionTag = 0x8201;

    // Autoreleased and built; the cabinet collection then gives it its apps.
    static TitleNodeCabinet* create();

    bool Init() override;
    // Appends a catalogue entry to show (at most nine are kept); the icons follow on the next frames.
    void AddAppInfoIndex(int appIndex);
    void tick(float dt) override;
    bool ToucheBegan(const eng::TouchSet& touches) override;
    bool ToucheEnded(const eng::TouchSet& touches) override;
    void ScrollStart() override;
    void ScrollEnd() override;

    // UI point of the centre of shelf place i.
    static eng::Point GetIconPoint(int place);

    int GetState() const { return m_state; }
    int GetPressed() const { return m_pressed; }
    const std::vector<int>& GetAppIndexes() const { return m_appIndexes; }
    const std::vector<CabinetAppInfo>& GetAppInfos() const { return m_appInfos; }
    MyIconAdNode* GetIconAdNode() const { return m_iconAdNode; }
    eng::SpriteBatch* GetMainBatch() const { return m_mainBatch; }

    void DumpExtra(eng::DumpWriter& w) const override;

protected:
    TitleNodeCabinet();

private:
    void tickStateWait(float dt);
    void tickStateFill(float dt);
    void tickStateWaitSendCommand(float dt);
    void ReleasePressed();
    // This page and the collection holding it stand at x 0: the page is the one in view.
    bool IsInView() const;

    std::vector<int> m_appIndexes;
    eng::SpriteBatch* m_mainBatch;  // "main.png", child at z 0
    std::vector<CabinetAppInfo> m_appInfos;
    int m_pressed;  // entry of m_appInfos, -1 none
    int m_chosen;   // catalogue entry whose store page opens next
    int m_state;
    float m_timer;
    MyIconAdNode* m_iconAdNode;  // child, or null
};
