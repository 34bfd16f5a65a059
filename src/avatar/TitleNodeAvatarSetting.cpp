/*
 * Lets the player change the avatar and nickname, writing both straight into the shared avatar
 * info and noting in one flag whether they need sending. A press is remembered in ToucheBegan and
 * acted on in ToucheEnded, which opens the picker, opens the edit box or closes the screen. The
 * picker answers through CloseScreen and the edit box through its end notification, and both paths
 * finish in UpdateAvatar, which brings the display in line with the stored values. While the
 * picker is open it gets the touches; while the edit box exists they are swallowed.
 */
#include "avatar/TitleNodeAvatarSetting.h"

#include "avatar/TitleNodeAvatarChangeAvatar.h"
#include "engine/actions/Actions.h"
#include "engine/core/Director.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "net/SocketManager.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"

namespace {
const eng::Color3B kPlaceholderColor(166, 166, 166);
// The close button while it cannot close (no nickname yet), and the line saying why.
const eng::Color3B kDisabledTint(120, 120, 120);
const eng::Color3B kHintColor(150, 20, 20);
}  // namespace

TitleNodeAvatarSetting* TitleNodeAvatarSetting::create(TitleNodeAvatarDelegate* delegate) {
    return eng::InitAutoreleased(new TitleNodeAvatarSetting(delegate));
}

TitleNodeAvatarSetting::TitleNodeAvatarSetting(TitleNodeAvatarDelegate* delegate)
    : m_delegate(delegate),
      m_avatarButton(nullptr),
      m_nicknameButton(nullptr),
      m_pressHighlight(nullptr),
      m_closeButton(nullptr),
      m_closeHighlight(nullptr),
      m_avatarIcon(nullptr),
      m_nicknameLabel(nullptr),
      m_placeholderLabel(nullptr),
      m_nicknameHint(nullptr),
      m_openOverlay(nullptr),
      m_editBox(nullptr),
      m_pressedItem(kItemNone),
      m_isSendAvatarInfo(false) {}

TitleNodeAvatarSetting::~TitleNodeAvatarSetting() {
    // The box may outlive this screen by a moment (released after its parent).
    if (m_editBox) m_editBox->SetDelegate(nullptr);
}

bool TitleNodeAvatarSetting::Init() {
    TitleNodeAvatarBase::Init();
    AddPicture("avatar_004.png", CentreColumn(160));
    AddPicture("avatar_010.png", FramePoint(147, 47));
    // The sheet area given here is only a start value: UpdateAvatar below replaces it with that of
    // the stored avatar.
    m_avatarIcon = AddSheetSprite(eng::Rect(1, 18, 16, 16), FramePoint(48, 46), 4);
    m_closeButton = AddPicture("avatar_009.png", FramePoint(296, 24));
    m_closeHighlight = AddPicture("avatar_012.png", FramePoint(296, 24));
    if (m_closeHighlight) m_closeHighlight->SetVisible(false);
    m_avatarButton = AddPicture("avatar_011.png", CentreColumn(120));
    AddTextLabel(Text("avatarText4"), CentreColumn(120));
    m_nicknameButton = AddPicture("avatar_011.png", CentreColumn(184));
    AddTextLabel(Text("avatarText5"), CentreColumn(184));
    // One highlight serves both the avatar and the nickname button; ToucheBegan moves it onto the
    // one pressed.
    m_pressHighlight = AddPicture("avatar_013.png", CentreColumn(120));
    if (m_pressHighlight) m_pressHighlight->SetVisible(false);

    eng::Sprite* notePanel = AddPicture("avatar_008.png", FramePoint(160, 264));
    // Without the panel picture the note falls back to 280 by 80, which leaves 280 - 32 = 248 for
    // the width of the text.
    const eng::Size panelSize = notePanel ? notePanel->GetContentSize() : eng::Size(280, 80);
    eng::Label* note = AddLabel(Text("avatarText6"), 16, eng::Size(panelSize.width - 32, panelSize.height),
                                true, FramePoint(160, 264));
    note->SetColor(eng::kColorWhite);
    AddFadeSprite(note);

    // Nickname and placeholder share this point, and UpdateAvatar shows just one of them at a
    // time.
    const eng::Point namePoint =
        eng::Director::Get().ConvertToGL(eng::Point(m_winSize.width * 0.5f + 22, m_origin.y + 47));
    m_nicknameLabel = AddLabel("", 20, eng::Size(164, 30), true, namePoint);
    AddFadeSprite(m_nicknameLabel);
    m_placeholderLabel = AddLabel(Text("initAvatarNickname"), 20, eng::Size(164, 30), true, namePoint);
    m_placeholderLabel->SetColor(kPlaceholderColor);
    AddFadeSprite(m_placeholderLabel);
    m_nicknameHint =
        // Under the nickname field, clear of the avatar picture on its left.
        AddLabel(Text("avatarNicknameNeeded"), 12, eng::Size(196, 18), false, FramePoint(180, 79));
    m_nicknameHint->SetColor(kHintColor);
    AddFadeSprite(m_nicknameHint);

    // Must follow the creation of the labels, since UpdateAvatar uses the nickname and placeholder
    // labels without a null check.
    UpdateAvatar();
    Fadein(0);
    return true;
}

void TitleNodeAvatarSetting::SetSendAvatarInfo() {
    // Nothing in this class lowers the flag again, so it holds from here until the screen closes.
    m_isSendAvatarInfo = true;
}

// Derives everything shown from the stored avatar info, so it has to be called after each change
// to the type or the nickname.
void TitleNodeAvatarSetting::UpdateAvatar() {
    if (m_avatarIcon) {
        eng::Rect rect;
        CAvatarInfo::GetAvatarRect(m_avatarInfo->m_type, &rect);
        m_avatarIcon->SetTextureRect(rect);
    }
    const std::string& nickname = m_avatarInfo->m_nickname;
    m_nicknameLabel->SetString(nickname);
    m_nicknameLabel->SetVisible(!nickname.empty());
    m_placeholderLabel->SetVisible(nickname.empty());
    // The screen closes only once there is a nickname: until then the button looks disabled and
    // a line says what is missing.
    if (m_nicknameHint) m_nicknameHint->SetVisible(nickname.empty());
    if (m_closeButton) m_closeButton->SetColor(nickname.empty() ? kDisabledTint : eng::kColorWhite);
}

void TitleNodeAvatarSetting::CloseScreen(int type) {
    // Compared before the new type is stored, as afterwards the two would be equal. Picking the
    // current avatar again leaves the flag as it was.
    if (type != m_avatarInfo->m_type) m_isSendAvatarInfo = true;
    m_avatarInfo->m_type = type;
    UpdateAvatar();
    if (m_openOverlay) {
        m_openOverlay->Fadeout(true);
        // Cleared without waiting for the fade, so touches reach this screen again at once.
        m_openOverlay = nullptr;
    }
}

bool TitleNodeAvatarSetting::ToucheBegan(const eng::TouchSet& touches) {
    if (m_openOverlay) return m_openOverlay->ToucheBegan(touches);
    // While the keyboard is up the screen waits for the nickname.
    if (m_editBox) return true;
    eng::Point view, gl;
    if (!TouchPoint(touches, &view, &gl)) return true;
    // With an empty nickname the press is not recorded, so the release finds no item and the
    // screen stays open.
    if (IsHitButton(m_closeButton, gl) && !m_avatarInfo->m_nickname.empty()) {
        if (m_closeHighlight) m_closeHighlight->SetVisible(true);
        m_pressedItem = kItemClose;
    }
    if (IsHitButton(m_avatarButton, gl)) {
        if (m_pressHighlight) {
            m_pressHighlight->SetPosition(m_avatarButton->GetPosition());
            m_pressHighlight->SetVisible(true);
        }
        m_pressedItem = kItemAvatar;
    }
    // The name field itself also opens the editor, without a highlight. It is tested in view
    // coordinates, while the buttons are tested in GL coordinates.
    if (FrameRect(94, 26, 176, 32).ContainsPoint(view)) m_pressedItem = kItemNickname;
    if (IsHitButton(m_nicknameButton, gl)) {
        if (m_pressHighlight) {
            m_pressHighlight->SetPosition(m_nicknameButton->GetPosition());
            m_pressHighlight->SetVisible(true);
        }
        m_pressedItem = kItemNickname;
    }
    return true;
}

bool TitleNodeAvatarSetting::ToucheMoved(const eng::TouchSet& touches) {
    if (m_openOverlay) return m_openOverlay->ToucheMoved(touches);
    return true;
}

bool TitleNodeAvatarSetting::ToucheEnded(const eng::TouchSet& touches) {
    if (m_openOverlay) return m_openOverlay->ToucheEnded(touches);
    if (m_editBox) return true;
    // The delegate may remove this screen at once.
    eng::RefPtr<TitleNodeAvatarSetting> keep(this);
    if (!touches.empty()) {
        // Decided by the pressed item alone; the place of release is not looked at.
        switch (m_pressedItem) {
            case kItemClose:
                MyAPI::PlayEffectAsync("se00", false);
                if (m_isSendAvatarInfo) {
                    // Saved whatever the upload achieves: the store is the player's copy.
                    SocketManager::sharedSocketManager()->SendAvatarInfo();
                    m_settings->Save();
                }
                // The press is cleared before the delegate is told, as that call may take the
                // screen down.
                ClearPress();
                if (m_delegate) m_delegate->CloseScreen(0);
                return true;
            case kItemAvatar: {
                MyAPI::PlayEffectAsync("se00", false);
                TitleNodeAvatarChangeAvatar* picker = TitleNodeAvatarChangeAvatar::create(this);
                AddChild(picker, kOverlayZ);
                // The pointer makes the touch methods forward to the picker until CloseScreen
                // clears it.
                m_openOverlay = picker;
                break;
            }
            case kItemNickname:
                MyAPI::PlayEffectAsync("se00", false);
                OpenNicknameEditor();
                break;
            default:
                break;
        }
    }
    // Reached after opening the picker or the editor too, so no highlight stays lit behind them.
    ClearPress();
    return true;
}

void TitleNodeAvatarSetting::ClearPress() {
    m_pressedItem = kItemNone;
    if (m_closeHighlight) m_closeHighlight->SetVisible(false);
    if (m_pressHighlight) m_pressHighlight->SetVisible(false);
}

void TitleNodeAvatarSetting::OpenNicknameEditor() {
    // Both labels make way for the editor; EditBoxEnd brings back the right one through
    // UpdateAvatar.
    m_nicknameLabel->SetVisible(false);
    m_placeholderLabel->SetVisible(false);
    eng::EditBox* box = eng::EditBox::create(eng::Size(212, 32), "edit_box.png");
    box->SetPosition(eng::Director::Get().ConvertToGL(eng::Point(198, 100)));
    box->SetFontColor(eng::kColorBlack);
    box->SetPlaceholder(Text("initAvatarNickname"));
    // The limit of 8 characters is applied by the box; EditBoxEnd takes the text as it comes.
    box->SetMaxLength(kNicknameLength);
    box->SetReturnType(eng::EditBox::ReturnType::kDone);
    box->SetDelegate(this);
    // Hiding the label did not change its string, so editing starts from the current nickname, or
    // from an empty box when there is none.
    box->SetText(m_nicknameLabel->GetString());
    AddChild(box, kEditBoxZ);
    box->SetVisible(false);
    // Set before the keyboard opens: from now on the touch methods ignore input, and the
    // destructor knows which box to detach.
    m_editBox = box;
    box->OpenKeyboard();
}

void TitleNodeAvatarSetting::OnEditBoxEditingDidEnd(eng::EditBox* box) {
    // After the box's notification has returned: the box goes away in EditBoxEnd.
    eng::RefPtr<eng::EditBox> held(box);
    // The captured reference keeps the box alive until the action runs.
    RunAction(eng::CallFunc::create([this, held] { EditBoxEnd(held); }));
}

// Nothing to do: the nickname is taken over when editing ends.
void TitleNodeAvatarSetting::OnEditBoxReturn(eng::EditBox* /*box*/) {}

void TitleNodeAvatarSetting::EditBoxEnd(eng::EditBox* box) {
    const std::string text = box->GetText();
    // Empty text keeps the old nickname, so a stored name cannot be wiped here. The flag is raised
    // only for a real change: confirming the same name sends nothing by itself.
    if (!text.empty()) {
        if (text != m_avatarInfo->m_nickname) m_isSendAvatarInfo = true;
        m_avatarInfo->m_nickname = text;
        m_nicknameLabel->SetString(text);
    }
    // Detached before removal, so the box can no longer notify this screen while it goes away.
    box->SetDelegate(nullptr);
    box->RemoveFromParent();
    // Lets touches through again.
    if (m_editBox == box) m_editBox = nullptr;
    m_nicknameLabel->SetVisible(true);
    // Has the last word on visibility: if there is still no nickname, the label shown just above
    // is hidden again, the placeholder and hint appear and the close button stays tinted.
    UpdateAvatar();
}
