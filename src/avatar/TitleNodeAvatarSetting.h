// TitleNodeAvatarSetting: the avatar and nickname screen. The player picks one of the 105 avatars
// in the picker (TitleNodeAvatarChangeAvatar, its overlay) and types a nickname of up to 8
// characters in the edit box; both go straight into the avatar store. Closing uploads them and
// saves when anything changed (or when the opener asked for it); it cannot be closed while no
// nickname is stored. Opened by the account screen and, on first use, by the title page.
// Main thread.
#pragma once

#include "avatar/TitleNodeAvatarBase.h"
#include "avatar/TitleNodeAvatarDelegate.h"
#include "engine/services/EditBox.h"

class TitleNodeAvatarChangeAvatar;

class TitleNodeAvatarSetting : public TitleNodeAvatarBase,
                               public TitleNodeAvatarDelegate,
                               public eng::EditBoxDelegate {
public:
    enum Item { kItemNone = 0, kItemClose = 1, kItemAvatar = 2, kItemNickname = 3 };
    static constexpr int kNicknameLength = 8;
    static constexpr int kOverlayZ = 100;
    static constexpr int kEditBoxZ = 500;

    // Autoreleased and initialised; delegate (not owned) is told when the screen closes.
    static TitleNodeAvatarSetting* create(TitleNodeAvatarDelegate* delegate);
    ~TitleNodeAvatarSetting() override;

    bool Init() override;
    // Closing uploads and saves even when nothing changed.
    void SetSendAvatarInfo();
    void UpdateAvatar();
    // The picker chose an avatar.
    void CloseScreen(int type) override;
    bool ToucheBegan(const eng::TouchSet& touches) override;
    bool ToucheMoved(const eng::TouchSet& touches) override;
    bool ToucheEnded(const eng::TouchSet& touches) override;
    void OnEditBoxEditingDidEnd(eng::EditBox* box) override;
    void OnEditBoxReturn(eng::EditBox* box) override;
    void EditBoxEnd(eng::EditBox* box);

    bool IsSendAvatarInfo() const { return m_isSendAvatarInfo; }
    int GetPressedItem() const { return m_pressedItem; }
    TitleNodeAvatarChangeAvatar* GetOpenOverlay() const { return m_openOverlay; }
    eng::EditBox* GetEditBox() const { return m_editBox; }
    eng::Sprite* GetAvatarButton() const { return m_avatarButton; }
    eng::Sprite* GetNicknameButton() const { return m_nicknameButton; }
    eng::Sprite* GetCloseButton() const { return m_closeButton; }
    eng::Sprite* GetAvatarIcon() const { return m_avatarIcon; }
    eng::Label* GetNicknameLabel() const { return m_nicknameLabel; }
    eng::Label* GetPlaceholderLabel() const { return m_placeholderLabel; }
    // The line saying a nickname is needed; shown while the nickname is empty.
    eng::Label* GetNicknameHint() const { return m_nicknameHint; }

protected:
    explicit TitleNodeAvatarSetting(TitleNodeAvatarDelegate* delegate);
    void OpenNicknameEditor();
    void ClearPress();

    TitleNodeAvatarDelegate* m_delegate;  // not owned
    eng::Sprite* m_avatarButton;
    eng::Sprite* m_nicknameButton;
    eng::Sprite* m_pressHighlight;
    eng::Sprite* m_closeButton;
    eng::Sprite* m_closeHighlight;
    eng::Sprite* m_avatarIcon;  // child of the avatar sheet
    eng::Label* m_nicknameLabel;
    eng::Label* m_placeholderLabel;
    eng::Label* m_nicknameHint;
    TitleNodeAvatarChangeAvatar* m_openOverlay;  // child while open
    eng::EditBox* m_editBox;                     // child while the keyboard is open
    int m_pressedItem;
    bool m_isSendAvatarInfo;
};
