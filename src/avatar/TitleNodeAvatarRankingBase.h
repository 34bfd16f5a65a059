// TitleNodeAvatarRankingBase: the friends ranking over the account screen. It asks the game server
// for the avatars and scores of the registered friends and the player (as listener of
// SocketManager; it withdraws when destroyed), lists up to eight rows by score and lets the player
// remove a friend through a confirmation box (TitleNodeAvatarDeleteRanking, its overlay).
// Subclasses say how a score reads and which way the list runs. Main thread.
#pragma once

#include <string>
#include <vector>

#include "avatar/AvatarRankingInfo.h"
#include "avatar/TitleNodeAvatarBase.h"
#include "avatar/TitleNodeAvatarDelegate.h"
#include "engine/base/RefPtr.h"
#include "net/SocketManagerDelegate.h"

class TitleNodeAvatarRankingBase : public TitleNodeAvatarBase,
                                   public TitleNodeAvatarDelegate,
                                   public SocketManagerDelegate {
public:
    enum State { kStateIdle = 0, kStateRecvAvatarResInfo = 2 };
    enum Item { kItemNone = 0, kItemClose = 1, kItemRow = 2 };  // kItemRow + i: row i
    static constexpr int kRowMax = 8;
    static constexpr float kLayoutDelay = 0.15f;
    static constexpr float kRowStagger = 0.05f;
    static constexpr int kRowLabelZ = 20;
    static constexpr int kOverlayZ = 100;
    // Sort key of an entry without a positive score.
    static constexpr int kNoScoreKey = 9999999;

    ~TitleNodeAvatarRankingBase() override;

    // Layout and the request (also started by create).
    bool Init() override;
    virtual void GetScoreString(int score, std::string& out) = 0;
    virtual bool IsSortTypeDesc() = 0;

    void OnRecvAvatarResInfo(const std::vector<AvatarResInfo>& list) override;
    // From the confirmation box: 1 removes the selected friend, 0 keeps it.
    void CloseScreen(int value) override;
    void tick(float dt) override;
    void tickStateRecvAvatarResInfo(float dt);
    // Lays the rows out anew from the row array (they fade in one after another).
    void UpdateAvatarRankingInfo();
    bool ToucheBegan(const eng::TouchSet& touches) override;
    bool ToucheMoved(const eng::TouchSet& touches) override;
    bool ToucheEnded(const eng::TouchSet& touches) override;
    void DumpExtra(eng::DumpWriter& w) const override;

    int GetState() const { return m_state; }
    int GetPressedItem() const { return m_pressedItem; }
    int GetSelectedRow() const { return m_selectedRow; }
    eng::Label* GetStatusLabel() const { return m_statusLabel; }
    eng::Sprite* GetCloseButton() const { return m_closeButton; }
    eng::Sprite* GetRowBar(int i) const { return i >= 0 && i < kRowMax ? m_rowBars[i] : nullptr; }
    const std::vector<eng::RefPtr<AvatarRankingInfo>>& GetRows() const { return m_rows; }
    eng::Node* GetOpenOverlay() const { return m_openOverlay; }

protected:
    explicit TitleNodeAvatarRankingBase(TitleNodeAvatarDelegate* delegate);
    void ClearPress();

    TitleNodeAvatarDelegate* m_delegate;  // not owned
    eng::Label* m_statusLabel;
    eng::Sprite* m_closeButton;
    eng::Sprite* m_closeHighlight;
    eng::Sprite* m_rowBars[kRowMax];       // children of the avatar sheet, null where no row
    std::vector<eng::Node*> m_rowSprites;  // everything made for the rows
    std::vector<eng::RefPtr<AvatarRankingInfo>> m_rows;
    float m_timer;
    int m_state;
    int m_pressedItem;
    int m_selectedRow;
    TitleNodeAvatarBase* m_openOverlay;  // the confirmation box while open
};
