// TitleNodeAvatarFriendID: adding a friend by friend ID, drawn over the account screen. The
// keyboard opens at once; a typed ID other than the player's own is checked with the game server
// (as listener of SocketManager; it withdraws when destroyed) and, when it exists, joins the
// stored friend list (at most 7). A message box tells the outcome; any touch on it ends the
// screen. Main thread.
#pragma once

#include <string>

#include "avatar/TitleNodeAvatarBase.h"
#include "avatar/TitleNodeAvatarDelegate.h"
#include "engine/services/EditBox.h"
#include "net/SocketManagerDelegate.h"

class TitleNodeAvatarMessage;

class TitleNodeAvatarFriendID : public TitleNodeAvatarBase,
                                public TitleNodeAvatarDelegate,
                                public SocketManagerDelegate,
                                public eng::EditBoxDelegate {
public:
    static constexpr size_t kFriendMax = 7;
    static constexpr int kFriendIDLength = 10;
    static constexpr int kItemZ = 100;
    static constexpr int kMessageZ = 120;
    static constexpr int kEditBoxZ = 500;
    // A check without an answer by then counts as a connection failure, so the screen never
    // waits for good (the request manager stays silent when it drops a request).
    static constexpr float kReplyWait = 10.0f;

    // Autoreleased and initialised (the keyboard opens); the delegate hears CloseScreen(255).
    static TitleNodeAvatarFriendID* create(TitleNodeAvatarDelegate* delegate);
    ~TitleNodeAvatarFriendID() override;

    bool Init() override;
    void OnEditBoxEditingDidEnd(eng::EditBox* box) override;
    void OnEditBoxReturn(eng::EditBox* box) override;
    void OnEditBoxTextChanged(eng::EditBox* box, const std::string& text) override;
    void EditBoxEnd(eng::EditBox* box);
    void OnRecvSystemResCheckFriendID(int result, const char* nickname) override;
    // The message box was touched: it goes, and so does this screen.
    void CloseScreen(int value) override;
    void tick(float dt) override;
    bool ToucheBegan(const eng::TouchSet& touches) override;
    bool ToucheMoved(const eng::TouchSet& touches) override;
    bool ToucheEnded(const eng::TouchSet& touches) override;

    TitleNodeAvatarMessage* GetOpenOverlay() const { return m_openOverlay; }
    eng::EditBox* GetEditBox() const { return m_editBox; }
    eng::Label* GetEntryLabel() const { return m_entryLabel; }
    bool IsWaitingReply() const { return m_isWaitingReply; }

protected:
    explicit TitleNodeAvatarFriendID(TitleNodeAvatarDelegate* delegate);
    void ShowMessage(const std::string& text);

    TitleNodeAvatarDelegate* m_delegate;    // not owned
    TitleNodeAvatarMessage* m_openOverlay;  // child while shown
    eng::Label* m_entryLabel;
    eng::EditBox* m_editBox;  // child while the keyboard is open
    bool m_isRecvReply;
    int m_result;
    std::string m_friendNickname;
    std::string m_typedID;  // the entry in canonical form
    bool m_isWaitingReply;
    float m_replyTimer;
};
