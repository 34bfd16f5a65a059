// TitleNodeAvatarIdle: the account screen, content of the avatar page: the player's card (avatar,
// nickname, a message line with the friend ID) and the buttons that open the friends ranking, the
// friend ID entry and the avatar setting over it (it is their delegate). When built without a
// stored account it asks the request manager for one and uploads the avatar once it exists.
// Its touch handlers answer false, so the pages still swipe under it. Main thread.
#pragma once

#include "avatar/TitleNodeAvatarBase.h"
#include "avatar/TitleNodeAvatarDelegate.h"

class SocketManager;
class PageScroller;

class TitleNodeAvatarIdle : public TitleNodeAvatarBase, public TitleNodeAvatarDelegate {
public:
    enum State { kStateIdle = 0, kStateCheckAccount = 1, kStateWaitMakeAccount = 2 };
    enum Item { kItemNone = 0, kItemRanking = 1, kItemFriend = 2, kItemSetting = 3, kItemMessage = 4 };
    static constexpr float kTickInterval = 0.5f;
    static constexpr float kAccountWait = 3.0f;  // seconds the new account may take
    static constexpr int kOverlayZ = 100;

    // Autoreleased and initialised. scroller may be null; yOffset moves the card down.
    static TitleNodeAvatarIdle* create(PageScroller* scroller, float yOffset);

    bool Init() override;
    void UpdateAvatarInfo() override;
    void UpdateAvatar(int type);
    // The message line: the text of key, or (null) the nickname prompt, the friend ID or the hint.
    void UpdateUserID(const char* key);
    void CloseScreen(int startOpacity) override;
    bool ToucheBegan(const eng::TouchSet& touches) override;
    bool ToucheMoved(const eng::TouchSet& touches) override;
    bool ToucheEnded(const eng::TouchSet& touches) override;
    void tick(float dt) override;
    void tickStateCheckAccount(float dt);
    void tickStateWaitMakeAccount(float dt);
    void DumpExtra(eng::DumpWriter& w) const override;

    int GetState() const { return m_state; }
    int GetPressedItem() const { return m_pressedItem; }
    bool IsShowFriendID() const { return m_isShowFriendID; }
    TitleNodeAvatarBase* GetOpenOverlay() const { return m_openOverlay; }
    eng::Sprite* GetRankingButton() const { return m_rankingButton; }
    eng::Sprite* GetFriendButton() const { return m_friendButton; }
    eng::Sprite* GetSettingButton() const { return m_settingButton; }
    eng::Sprite* GetPressHighlight() const { return m_pressHighlight; }
    eng::Sprite* GetAvatarIcon() const { return m_avatarIcon; }
    eng::Label* GetNicknameLabel() const { return m_nicknameLabel; }
    eng::Label* GetMessageLabel() const { return m_messageLabel; }

protected:
    TitleNodeAvatarIdle(PageScroller* scroller, float yOffset);
    // Adds the sub-screen at z 100 as the open overlay.
    void OpenOverlay(TitleNodeAvatarBase* screen, bool fadeOut);

    SocketManager* m_socketManager;
    PageScroller* m_scroller;  // not owned, may be null
    float m_yOffset;
    eng::Sprite* m_rankingButton;
    eng::Sprite* m_friendButton;
    eng::Sprite* m_settingButton;
    eng::Sprite* m_pressHighlight;
    eng::Sprite* m_avatarIcon;  // child of the avatar sheet
    eng::Label* m_nicknameLabel;
    eng::Label* m_messageLabel;
    int m_pressedItem;
    int m_state;
    float m_accountTimer;
    bool m_isShowFriendID;
    TitleNodeAvatarBase* m_openOverlay;  // child while open
};
