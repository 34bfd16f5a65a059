/*
 * Takes one entry from the keyboard to a closing message. The end of editing leads to EditBoxEnd,
 * which either closes the screen or sends the check. The answer, a failed send and a timeout all
 * meet in OnRecvSystemResCheckFriendID, which only stores the result; the next pass through tick
 * updates the friend list and shows the message, whose touch comes back through CloseScreen. The
 * edit box and the socket manager both have this screen as listener, so the destructor withdraws
 * from both.
 */
#include "avatar/TitleNodeAvatarFriendID.h"

#include <algorithm>

#include "avatar/TitleNodeAvatarMessage.h"
#include "engine/actions/Actions.h"
#include "engine/base/RefPtr.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "net/SocketManager.h"
#include "persistence/CSettings.h"
#include "platform/MyAPI.h"

namespace {
constexpr uint8_t kDimmerOpacity = 178;
// The dimmer covers the panel of the screen beneath ("avatar_004.png", 304 x 336 at centre column
// 160, UI y 48 to 384) across the whole width: the close button on it is dimmed whole and the
// page below the panel is not.
constexpr float kDimmerWidth = 320, kDimmerHeight = 336, kDimmerCentreY = 160;
}  // namespace

TitleNodeAvatarFriendID* TitleNodeAvatarFriendID::create(TitleNodeAvatarDelegate* delegate) {
    return eng::InitAutoreleased(new TitleNodeAvatarFriendID(delegate));
}

TitleNodeAvatarFriendID::TitleNodeAvatarFriendID(TitleNodeAvatarDelegate* delegate)
    : m_delegate(delegate),
      m_openOverlay(nullptr),
      m_entryLabel(nullptr),
      m_editBox(nullptr),
      m_isRecvReply(false),
      m_result(0),
      m_isWaitingReply(false),
      m_replyTimer(0) {}

TitleNodeAvatarFriendID::~TitleNodeAvatarFriendID() {
    SocketManager::sharedSocketManager()->Cancel(this);
    // EditBoxEnd clears m_editBox, so it is set here only when the screen goes before the entry
    // was handled.
    if (m_editBox) m_editBox->SetDelegate(nullptr);
}

bool TitleNodeAvatarFriendID::Init() {
    TitleNodeAvatarBase::Init();
    // Stays out of the fade list: a fade-in brings its sprites to opacity 255, which would turn
    // the dimmer solid black.
    if (eng::Sprite* dimmer = AddSheetSprite(eng::Rect(1, 1, 1, 1), CentreColumn(kDimmerCentreY), 1, false)) {
        dimmer->SetScaleX(kDimmerWidth);
        dimmer->SetScaleY(kDimmerHeight);
        dimmer->SetColor(eng::kColorBlack);
        dimmer->SetOpacity(kDimmerOpacity);
    }
    AddPicture("avatar_002.png", CentreColumn(52), kItemZ, false);
    m_entryLabel = AddLabel("", 16, eng::Size(256, 30), true, CentreColumn(52), kItemZ);

    // With a full list no keyboard opens and no check is sent; the message appears at once and
    // tick finds nothing to do.
    if (m_avatarInfo->m_rankingFriendID.size() < kFriendMax) {
        eng::EditBox* box = eng::EditBox::create(eng::Size(212, 32), "edit_box.png");
        box->SetPosition(CentreColumn(52));
        box->SetFontColor(eng::kColorBlack);
        box->SetPlaceholder(Text("avatarText2"));
        box->SetMaxLength(kFriendIDLength);
        box->SetReturnType(eng::EditBox::ReturnType::kDone);
        box->SetInputMode(eng::EditBox::InputMode::kUrl);
        box->SetInputFlag(eng::EditBox::InputFlag::kInitialCapsWord);
        box->SetDelegate(this);
        AddChild(box, kEditBoxZ);
        box->SetVisible(false);
        m_editBox = box;
        // Opened last, once the delegate and m_editBox are set, because OnEditBoxTextChanged
        // ignores text from a box other than m_editBox.
        box->OpenKeyboard();
    } else {
        ShowMessage(Text("avatarMessage9"));
    }
    ScheduleTick();
    return true;
}

void TitleNodeAvatarFriendID::OnEditBoxEditingDidEnd(eng::EditBox* box) {
    // EditBoxEnd removes the box, so it runs later as an action and not inside the box's own
    // callback; held keeps the box alive until then.
    eng::RefPtr<eng::EditBox> held(box);
    RunAction(eng::CallFunc::create([this, held] { EditBoxEnd(held); }));
}

void TitleNodeAvatarFriendID::OnEditBoxReturn(eng::EditBox* /*box*/) {}

void TitleNodeAvatarFriendID::OnEditBoxTextChanged(eng::EditBox* box, const std::string& text) {
    // The edit box itself stays hidden: the entry field shows what is typed as it is typed.
    if (box == m_editBox && m_entryLabel) m_entryLabel->SetString(text);
}

void TitleNodeAvatarFriendID::EditBoxEnd(eng::EditBox* box) {
    // Shown as typed; asked for and stored in the one canonical form.
    const std::string text = box->GetText();
    m_typedID = CAvatarInfo::CanonicalFriendID(text);
    // The delegate is cleared before the removal, so the box leaving cannot call back into this
    // screen.
    box->SetDelegate(nullptr);
    box->RemoveFromParent();
    if (m_editBox == box) m_editBox = nullptr;
    m_entryLabel->SetString(text);
    if (text.empty() || IsSameFriendID(text, m_avatarInfo->m_friendID)) {
        // The delegate takes this screen down, so no member is used after this call.
        if (m_delegate) m_delegate->CloseScreen(255);
        return;
    }
    // Without an account of our own the manager would drop the check without a word.
    if (m_avatarInfo->m_accountID.empty() ||
        !SocketManager::sharedSocketManager()->ReqCheckFriendID(m_typedID, this)) {
        // A check that could not be sent is handled like a failed connection: -1 is stored and
        // tick shows the message.
        OnRecvSystemResCheckFriendID(-1, nullptr);
        return;
    }
    m_isWaitingReply = true;
    m_replyTimer = 0;
}

void TitleNodeAvatarFriendID::OnRecvSystemResCheckFriendID(int result, const char* nickname) {
    m_result = result;
    // Copied because the message is built later, in tick; a null nickname becomes empty text.
    m_friendNickname = nickname ? nickname : "";
    m_isRecvReply = true;
}

void TitleNodeAvatarFriendID::tick(float dt) {
    if (m_isWaitingReply && !m_isRecvReply) {
        m_replyTimer += dt;
        if (m_replyTimer >= kReplyWait) {
            // A late answer reaches nobody.
            SocketManager::sharedSocketManager()->Cancel(this);
            OnRecvSystemResCheckFriendID(-1, nullptr);
        }
    }
    // A timeout stored just above passes this test in the same tick. Clearing both flags makes one
    // result give one message.
    if (!m_isRecvReply) return;
    m_isWaitingReply = false;
    m_isRecvReply = false;
    std::string message;
    // The sign decides: negative is a failed check, positive a friend who was found, and zero
    // stores nothing.
    if (m_result < 0) {
        message = Text("avatarMessage6");
    } else if (m_result > 0) {
        message = MyAPI::SafeFormat(Text("avatarMessage4"), {m_friendNickname});
        // A friend who is registered already keeps the one place in the list.
        const std::string& id = m_typedID;
        const std::vector<std::string>& list = m_avatarInfo->m_rankingFriendID;
        const bool known = std::any_of(list.begin(), list.end(),
                                       [&](const std::string& other) { return IsSameFriendID(other, id); });
        if (!known) {
            // Init opens the keyboard only below 7 friends, so adding one to a list of 6 just
            // reaches the limit.
            m_avatarInfo->AddRankingFriendID(id.c_str());
            m_settings->Save();
        }
    } else {
        message = Text("avatarMessage5");
    }
    ShowMessage(message);
}

void TitleNodeAvatarFriendID::ShowMessage(const std::string& text) {
    // An earlier message is taken out first, so m_openOverlay stays the one box on show.
    if (m_openOverlay) m_openOverlay->RemoveFromParent();
    m_openOverlay = TitleNodeAvatarMessage::create(this, text);
    AddChild(m_openOverlay, kMessageZ);
}

void TitleNodeAvatarFriendID::CloseScreen(int /*value*/) {
    if (m_openOverlay) {
        // The message goes and its pointer is cleared before the delegate is told, since that call
        // may end this screen.
        m_openOverlay->RemoveFromParent();
        m_openOverlay = nullptr;
    }
    if (m_delegate) m_delegate->CloseScreen(255);
}

bool TitleNodeAvatarFriendID::ToucheBegan(const eng::TouchSet& touches) {
    if (m_openOverlay) return m_openOverlay->ToucheBegan(touches);
    return true;
}

bool TitleNodeAvatarFriendID::ToucheMoved(const eng::TouchSet& touches) {
    if (m_openOverlay) return m_openOverlay->ToucheMoved(touches);
    return true;
}

bool TitleNodeAvatarFriendID::ToucheEnded(const eng::TouchSet& touches) {
    // The message may close itself and this screen within this call, so its answer is returned
    // directly and no member is read afterwards.
    if (m_openOverlay) return m_openOverlay->ToucheEnded(touches);
    return true;
}
