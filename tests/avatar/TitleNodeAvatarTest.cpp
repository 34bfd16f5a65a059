// The avatar page and its sub-screens without a game server: the page frame and title bar, the
// common frame's hit test and fades, the account screen's card, message line and buttons, the
// avatar setting with its picker and nickname box, the friend ID entry's local rules and message
// box, and the friends ranking's order, rows and deletion (fed through its listener interface).
#include <algorithm>

#include "avatar/TitleNodeAvatarChangeAvatar.h"
#include "avatar/TitleNodeAvatarDeleteRanking.h"
#include "avatar/TitleNodeAvatarFriendID.h"
#include "avatar/TitleNodeAvatarMessage.h"
#include "avatar/TitleNodeAvatarRanking.h"
#include "avatar/TitleNodeAvatarSetting.h"
#include "engine/base/DumpWriter.h"
#include "engine/base/RefPtr.h"
#include "tests/avatar/AvatarFixture.h"

namespace {

// UI points of the 320 x 480 layout (frame origin (0, 56)).
constexpr float kRankingButtonY = 208, kFriendButtonY = 272, kSettingButtonY = 336;
constexpr float kMessageLineY = 168;
constexpr float kCloseX = 296, kCloseY = 80;
constexpr float kAvatarButtonY = 176, kNicknameButtonY = 240;
// Picker: the page image spans UI x 126..306, y 74..322; cells are 36 points apart.
eng::Point Cell(int column, int row) {
    // The point is also where the cursor is expected to stand for that cell, so tests both tap it
    // and compare the cursor with it. Cell(4, 6) gives (126 + 144 + 16, 74 + 216 + 14) = (286,
    // 304), still inside the page image, whose lower edge at 322 cuts the seventh row 4 points
    // short of a full 36.
    return eng::Point(126 + 36 * column + 16, 74 + 36 * row + 14);
}
// These are the picker's own controls. The two page buttons share one height, and all three points
// lie below the page image, which ends at y 322, so tapping them cannot pick an avatar by
// accident.
constexpr float kDecideX = 216, kDecideY = 356, kPrevX = 138, kNextX = 290, kPageButtonY = 350;

// The node writes its state into a local writer and the finished text is returned, so a test can
// search for a key without depending on the rest of the dump.
std::string DumpOf(const eng::Node* node) {
    eng::DumpWriter w;
    node->WriteDump(w);
    return w.Str();
}

}  // namespace

// ---- page frame and common frame ----

TEST_F(AvatarTest, TitleBarIsHalfResolutionOnlyForDotImages) {
    // A null image is a row of its own: it must give the same full-resolution title as main.png,
    // so the choice may not read the name without checking the pointer.
    struct Case {
        const char* image;
        bool halfResolution;
        float uiY;
    } const kCases[] = {{"main.png", false, 24}, {nullptr, false, 24}, {"main_dot.png", true, 31}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.image ? c.image : "(null)");
        OpenPage(c.image);
        eng::Sprite* title = m_page->GetTitleSprite();
        ASSERT_NE(title, nullptr);
        // Comparing the two booleans checks both directions: the half-resolution sprite type must
        // appear for main_dot.png and must not appear for the other two rows. The scale of 2 below
        // goes with that type, bringing the half-size picture up to the layout's size.
        EXPECT_EQ(title->GetTypeName() == "SpriteUnRetina", c.halfResolution);
        EXPECT_EQ(UI(title), eng::Point(160, c.uiY));
        EXPECT_EQ(title->GetScale(), c.halfResolution ? 2.0f : 1.0f);
        EXPECT_TRUE(m_page->IsEnableShowAd());
        // The page pointer is cleared before the director is reset, so nothing reaches the old
        // page through it, and the next row builds its page from an empty director.
        m_page = nullptr;
        eng::Director::Get().Reset();
    }
}

TEST_F(AvatarTest, ButtonsReachSixteenPointsBelowTheirPicture) {
    GivePlayer("amy");
    OpenPage();
    eng::Sprite* button = Idle()->GetRankingButton();  // 240 x 48 centred at UI (160, 208)
    // The hit test takes GL points, whose y grows upwards, while the layout counts y downwards, so
    // the points are converted first. The button's edges are at 208 - 24 = 184 and 208 + 24 = 232.
    // The reach therefore ends at 248, which still hits, while 249 misses. The upper edge gets no
    // such margin.
    auto gl = [](float y) { return eng::Director::Get().ConvertToGL(eng::Point(160, y)); };
    EXPECT_TRUE(Idle()->IsHitButton(button, gl(232 + 10))) << "10 below the lower edge";
    EXPECT_TRUE(Idle()->IsHitButton(button, gl(232 + 16))) << "edge of the reach";
    EXPECT_FALSE(Idle()->IsHitButton(button, gl(232 + 17)));
    EXPECT_FALSE(Idle()->IsHitButton(button, gl(184 - 10))) << "10 above the upper edge";
}

// Fading in has two halves of 0.15 s, a wait and then the fade itself. The nodes must take the
// start opacity in the call, before a frame runs, or the card would flash at its old opacity
// during the wait.
TEST_F(AvatarTest, FadeinFromZeroHidesAtOnceAndIsBackAfterThreeTenths) {
    GivePlayer("amy");
    OpenPage();
    TitleNodeAvatarIdle* idle = Idle();
    ASSERT_FALSE(idle->GetFadeList().empty());
    idle->Fadein(0);
    for (eng::Node* n : idle->GetFadeList()) EXPECT_EQ(n->GetOpacity(), 0);
    Frames(9);  // 0.15 s: still waiting
    for (eng::Node* n : idle->GetFadeList()) EXPECT_EQ(n->GetOpacity(), 0);
    Frames(9);  // 0.3 s
    for (eng::Node* n : idle->GetFadeList()) EXPECT_EQ(n->GetOpacity(), 255);

    // 511 cut to its low 8 bits is 255, so the fade starts where it ends. The loop checks 20
    // frames, longer than wait and fade together (18), so a dip at either stage would be seen.
    idle->Fadein(255 + 256);  // only the low 8 bits count
    for (int f = 0; f < 20; ++f) {
        for (eng::Node* n : idle->GetFadeList()) ASSERT_EQ(n->GetOpacity(), 255) << "frame " << f;
        Frames(1);
    }
}

// Removal must hang on the fade's time and not on a sprite finishing its fade, since this screen
// has none registered. The box is still attached after 8 frames and gone after 10, which brackets
// 0.15 s (9 frames) without depending on the exact one. The RefPtr keeps the box alive, so its
// parent can be asked for after the removal.
TEST_F(AvatarTest, FadeoutWithRemoveTakesTheScreenAwayEvenWithoutSprites) {
    GivePlayer("amy");
    OpenPage();
    // The message box registers no sprite for fading.
    eng::RefPtr<TitleNodeAvatarMessage> box = TitleNodeAvatarMessage::create(Idle(), "hello");
    ASSERT_TRUE(box->GetFadeList().empty());
    Idle()->AddChild(box, 120);
    box->Fadeout(true);
    Frames(8);
    EXPECT_EQ(box->GetParent(), Idle());
    Frames(2);
    EXPECT_EQ(box->GetParent(), nullptr);
}

// ---- account screen ----

TEST_F(AvatarTest, AccountCardLayout) {
    GivePlayer("amy");
    Avatar()->m_type = 7;
    OpenPage();
    TitleNodeAvatarIdle* idle = Idle();
    EXPECT_EQ(UI(idle->GetRankingButton()), eng::Point(160, kRankingButtonY));
    EXPECT_EQ(UI(idle->GetFriendButton()), eng::Point(160, kFriendButtonY));
    EXPECT_EQ(UI(idle->GetSettingButton()), eng::Point(160, kSettingButtonY));
    EXPECT_FALSE(idle->GetPressHighlight()->IsVisible());
    EXPECT_EQ(UI(idle->GetAvatarIcon()), eng::Point(48, 102));
    EXPECT_EQ(idle->GetAvatarIcon()->GetScale(), 4.0f);
    eng::Rect seven;
    CAvatarInfo::GetAvatarRect(7, &seven);
    EXPECT_EQ(idle->GetAvatarIcon()->GetTextureRect(), seven);
    // The icon hangs under the sheet node and not directly under the screen, yet its position is
    // compared in UI points, so the helper's conversion has to account for the parent. The cast
    // only gives both sides the same pointer type.
    EXPECT_EQ(idle->GetAvatarIcon()->GetParent(), static_cast<eng::Node*>(idle->GetAvatarSheet()));
    EXPECT_EQ(idle->GetNicknameLabel()->GetString(), "amy");
    EXPECT_EQ(UI(idle->GetNicknameLabel()), eng::Point(182, 103));
    EXPECT_EQ(UI(idle->GetMessageLabel()), eng::Point(160, 160));
    EXPECT_NE(DumpOf(idle).find("\"state\":"), std::string::npos);
}

// The account check acts about half a second after the page opens: at 28 frames it is still
// pending, at 30 it has settled. Other helpers run 30 frames after OpenPage for this reason. The
// connection count shows that a stored account is accepted without asking the server.
TEST_F(AvatarTest, StoredAccountSettlesOnTheFirstStepWithoutARequest) {
    GivePlayer("amy");
    OpenPage();
    EXPECT_EQ(Idle()->GetState(), TitleNodeAvatarIdle::kStateCheckAccount);
    Frames(28);
    EXPECT_EQ(Idle()->GetState(), TitleNodeAvatarIdle::kStateCheckAccount);
    Frames(2);
    EXPECT_EQ(Idle()->GetState(), TitleNodeAvatarIdle::kStateIdle);
    EXPECT_EQ(Connects(), 0u);
}

TEST_F(AvatarTest, OfflineWithoutAccountAsksForANicknameAfterThreeSeconds) {
    m_host.online = false;
    Avatar()->m_nickname = "amy";
    OpenPage();
    Frames(30);
    EXPECT_EQ(Idle()->GetState(), TitleNodeAvatarIdle::kStateWaitMakeAccount);
    // The first 30 frames led into the wait, and these 150 make 2.5 s of it, so it must still be
    // running. The 30 frames further down complete the 3 s and end it.
    Frames(30 * 5);  // 3 s in the wait
    EXPECT_EQ(Idle()->GetState(), TitleNodeAvatarIdle::kStateWaitMakeAccount);
    // The nickname is set to "amy" because an empty one shows this very prompt from the start.
    // Here the text can only come from the wait running out.
    EXPECT_NE(Idle()->GetMessageLabel()->GetString(), m_host.Text("avatarMessage8"));
    Frames(30);
    EXPECT_EQ(Idle()->GetState(), TitleNodeAvatarIdle::kStateIdle);
    EXPECT_EQ(Idle()->GetMessageLabel()->GetString(), m_host.Text("avatarMessage8"));
    EXPECT_EQ(Connects(), 0u);
}

TEST_F(AvatarTest, MessageLineTogglesBetweenFriendIDAndHint) {
    GivePlayer("amy", "SXAB");
    OpenPage();
    const std::string friendLine = "Your friend ID\nSXAB";
    EXPECT_EQ(Idle()->GetMessageLabel()->GetString(), friendLine);
    Tap(160, kMessageLineY);
    // Taking the effects also empties the list, so a later check sees just the sounds played
    // since. Tests call it without looking at the result to drop the sounds of their own
    // preparation.
    EXPECT_EQ(m_host.TakeEffects(), std::vector<std::string>{"se00"});
    EXPECT_EQ(Idle()->GetMessageLabel()->GetString(), m_host.Text("avatarMessage2"));
    Tap(160, kMessageLineY);
    EXPECT_EQ(Idle()->GetMessageLabel()->GetString(), friendLine);
}

TEST_F(AvatarTest, EmptyNicknameAlwaysShowsThePromptButTapsStillToggle) {
    GivePlayer("");
    OpenPage();
    EXPECT_EQ(Idle()->GetMessageLabel()->GetString(), m_host.Text("avatarMessage8"));
    Tap(160, kMessageLineY);
    EXPECT_EQ(m_host.TakeEffects(), std::vector<std::string>{"se00"});
    // The label cannot show that the tap worked, because the prompt for a missing nickname takes
    // precedence over both texts. The flag and the sound are what prove the toggle.
    EXPECT_FALSE(Idle()->IsShowFriendID());
    EXPECT_EQ(Idle()->GetMessageLabel()->GetString(), m_host.Text("avatarMessage8"));
}

// The account screen decides on the press and on whether a move followed. Even a 2 point move
// drops the press and its highlight, so the release opens nothing. Without a move, the release
// opens the pressed button's screen wherever the finger lifts.
TEST_F(AvatarTest, PressThenMoveOpensNothingAndTheReleasePointIsNotTested) {
    GivePlayer("amy");
    OpenPage();
    EXPECT_FALSE(Down(160, kSettingButtonY)) << "the account screen never claims a touch";
    EXPECT_TRUE(Idle()->GetPressHighlight()->IsVisible());
    EXPECT_FALSE(Move(162, kSettingButtonY));
    EXPECT_FALSE(Idle()->GetPressHighlight()->IsVisible());
    EXPECT_FALSE(Up(162, kSettingButtonY));
    EXPECT_EQ(Idle()->GetOpenOverlay(), nullptr);

    Down(160, kSettingButtonY);
    Up(10, 470);  // far away, no move in between
    ASSERT_NE(dynamic_cast<TitleNodeAvatarSetting*>(Idle()->GetOpenOverlay()), nullptr);
    EXPECT_EQ(Idle()->GetOpenOverlay()->GetZOrder(), 100);
    // The returned value says whether the touch was claimed. The sub-screen must claim touches
    // even on empty ground, or they would reach the account screen's buttons beneath it.
    EXPECT_TRUE(Down(160, 400)) << "sub-screens claim every touch";
    EXPECT_TRUE(Move(100, 400));
}

// ---- avatar setting and picker ----

class AvatarSettingTest : public AvatarTest {
protected:
    // Needs GivePlayer first. The 20 frames outlast a full fade-in (18 frames), so tests start
    // with the screen settled, and the effects of the opening tap are dropped. The result is null
    // if another screen or none opened. The page owns the screen, so a test that looks at it after
    // closing must hold a reference.
    TitleNodeAvatarSetting* OpenSetting() {
        OpenPage();
        Tap(160, kSettingButtonY);
        Frames(20);
        m_host.TakeEffects();
        return dynamic_cast<TitleNodeAvatarSetting*>(Idle()->GetOpenOverlay());
    }
    // Tells whether anything has been saved in this test. It works as evidence because GivePlayer
    // sets the player up in memory without writing the file.
    bool SaveFileExists() const { return std::filesystem::exists(m_dir + eng::UserDefault::kFileName); }
};

TEST_F(AvatarSettingTest, ClosingWithoutChangesSendsAndSavesNothing) {
    GivePlayer("amy");
    // Held, so the test can still ask it about its parent after the page lets it go.
    eng::RefPtr<TitleNodeAvatarSetting> setting(OpenSetting());
    ASSERT_NE(setting.Get(), nullptr);
    for (eng::Node* n : Idle()->GetFadeList()) EXPECT_EQ(n->GetOpacity(), 0) << "the card faded out";
    Tap(kCloseX, kCloseY);
    EXPECT_EQ(m_host.TakeEffects(), std::vector<std::string>{"se00"});
    EXPECT_EQ(Idle()->GetOpenOverlay(), nullptr);
    EXPECT_FALSE(SaveFileExists());
    // The page lets go of the overlay as soon as the close is tapped, but the node stays attached
    // while it fades. The frames carry it to its removal, and bring the card back to full opacity
    // in the same time.
    Frames(20);
    EXPECT_EQ(setting->GetParent(), nullptr) << "faded out and removed";
    for (eng::Node* n : Idle()->GetFadeList()) EXPECT_EQ(n->GetOpacity(), 255) << "the card is back";
    EXPECT_EQ(Connects(), 0u);
}

TEST_F(AvatarSettingTest, RequestedSendSavesOnClose) {
    GivePlayer("amy");
    TitleNodeAvatarSetting* setting = OpenSetting();
    ASSERT_NE(setting, nullptr);
    // No value is changed here: the request alone must make the close save. Together with the
    // previous test this shows that the flag decides, not a comparison made at closing time.
    setting->SetSendAvatarInfo();
    Tap(kCloseX, kCloseY);
    EXPECT_TRUE(SaveFileExists());
}

// The player cannot leave without a nickname, since closing is the only way out and it is refused.
// The refusal is silent, so the hint line and the dimmed button have to explain it. Both must
// follow the stored nickname and not the mere use of the keyboard, which is why a cancelled entry
// is tried before a real one.
TEST_F(AvatarSettingTest, CloseIgnoredWhileNoNicknameIsStored) {
    GivePlayer("");
    TitleNodeAvatarSetting* setting = OpenSetting();
    ASSERT_NE(setting, nullptr);
    EXPECT_TRUE(setting->GetPlaceholderLabel()->IsVisible());
    EXPECT_FALSE(setting->GetNicknameLabel()->IsVisible());
    // A line says why, and the button looks disabled.
    ASSERT_NE(setting->GetNicknameHint(), nullptr);
    EXPECT_TRUE(setting->GetNicknameHint()->IsVisible());
    EXPECT_EQ(setting->GetNicknameHint()->GetString(), m_host.Text("avatarNicknameNeeded"));
    EXPECT_FALSE(setting->GetNicknameHint()->GetString().empty());
    ASSERT_NE(setting->GetCloseButton(), nullptr);
    // An untinted button has red 255. The bound asks for a clearly darker one without fixing the
    // exact tint.
    EXPECT_LT(setting->GetCloseButton()->GetColor().r, 200);
    Tap(kCloseX, kCloseY);
    EXPECT_EQ(Idle()->GetOpenOverlay(), setting);
    EXPECT_TRUE(m_host.TakeEffects().empty());

    // Cancelling the keyboard keeps both; a nickname takes both away.
    Tap(160, kNicknameButtonY);
    ASSERT_NO_FATAL_FAILURE(TypeAndEnter(""));
    EXPECT_TRUE(setting->GetNicknameHint()->IsVisible());
    Tap(160, kNicknameButtonY);
    ASSERT_NO_FATAL_FAILURE(TypeAndEnter("amy"));
    EXPECT_FALSE(setting->GetNicknameHint()->IsVisible());
    EXPECT_EQ(setting->GetCloseButton()->GetColor(), eng::kColorWhite);
    m_host.TakeEffects();
    Tap(kCloseX, kCloseY);
    EXPECT_EQ(m_host.TakeEffects(), std::vector<std::string>{"se00"});
    EXPECT_EQ(Idle()->GetOpenOverlay(), nullptr);
}

TEST_F(AvatarSettingTest, NicknameEntryChangesOnlyWhatDiffers) {
    GivePlayer("amy");
    TitleNodeAvatarSetting* setting = OpenSetting();
    ASSERT_NE(setting, nullptr);
    struct Case {
        const char* typed;
        const char* stored;
        bool send;
    } const kCases[] = {
        {"", "amy", false},                 // cancelled: the old nickname stays
        {"amy", "amy", false},              // the same again
        {"bob", "bob", true},               // a new one
        {"abcdefghijk", "abcdefgh", true},  // kept to 8 characters
    };
    // The rows share one screen and one player, so their order matters. Each starts from the
    // nickname the previous one left, and the send flag stays set once "bob" has raised it, so the
    // rows expecting false have to come first. The last row types 11 characters and the first 8
    // are kept.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.typed);
        Tap(160, kNicknameButtonY);
        eng::EditBox* box = setting->GetEditBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->IsEditing());
        EXPECT_FALSE(box->IsVisible());
        EXPECT_EQ(box->GetMaxLength(), 8);
        EXPECT_EQ(UI(box), eng::Point(198, 100));
        EXPECT_FALSE(setting->GetNicknameLabel()->IsVisible());
        EXPECT_EQ(box->GetText(), Avatar()->m_nickname) << "preset to the shown nickname";
        ASSERT_NO_FATAL_FAILURE(TypeAndEnter(c.typed));
        // The box exists only during the entry. It is gone once return is pressed, and the label,
        // hidden meanwhile, is shown again with the stored nickname even when nothing changed.
        EXPECT_EQ(setting->GetEditBox(), nullptr);
        EXPECT_EQ(Avatar()->m_nickname, c.stored);
        EXPECT_EQ(setting->GetNicknameLabel()->GetString(), c.stored);
        EXPECT_TRUE(setting->GetNicknameLabel()->IsVisible());
        EXPECT_EQ(setting->IsSendAvatarInfo(), c.send);
    }
    Tap(kCloseX, kCloseY);
    // The close is what writes the nickname, after the entries above raised the send flag, so the
    // file holds the last one, already cut to 8 characters.
    EXPECT_TRUE(SavedNicknameIs("abcdefgh"));
}

TEST_F(AvatarSettingTest, NameFieldOpensTheKeyboardToo) {
    GivePlayer("");
    TitleNodeAvatarSetting* setting = OpenSetting();
    ASSERT_NE(setting, nullptr);
    // The field covers x 94 to 270 and y 82 to 114, well away from the nickname button at y 240,
    // so only the field itself can have opened the keyboard.
    Tap(180, 98);  // inside the name field (94, 82, 176, 32)
    ASSERT_NE(setting->GetEditBox(), nullptr);
    EXPECT_EQ(setting->GetEditBox()->GetPlaceholder(), m_host.Text("initAvatarNickname"));
    ASSERT_NO_FATAL_FAILURE(TypeAndEnter("zed"));
    EXPECT_EQ(Avatar()->m_nickname, "zed");
    EXPECT_FALSE(setting->GetPlaceholderLabel()->IsVisible());
    Tap(kCloseX, kCloseY);
    EXPECT_EQ(Idle()->GetOpenOverlay(), nullptr) << "with a nickname the screen closes";
}

class AvatarPickerTest : public AvatarSettingTest {
protected:
    // The type is stored before the setting screen opens, because the picker takes its first page
    // and its selection from it. The setting screen is kept in m_setting for later checks. The
    // picker comes back as a plain pointer, null if none opened, so a test that uses it after its
    // removal must hold a reference.
    TitleNodeAvatarChangeAvatar* OpenPicker(int storedType) {
        GivePlayer("amy");
        Avatar()->m_type = storedType;
        m_setting = OpenSetting();
        if (!m_setting) return nullptr;
        Tap(160, kAvatarButtonY);
        Frames(20);
        m_host.TakeEffects();
        return m_setting->GetOpenOverlay();
    }
    static eng::Point CursorUI(TitleNodeAvatarChangeAvatar* picker) { return UI(picker->GetCursor()); }
    TitleNodeAvatarSetting* m_setting = nullptr;
};

TEST_F(AvatarPickerTest, OpensOnThePageOfTheStoredAvatar) {
    TitleNodeAvatarChangeAvatar* picker = OpenPicker(40);
    ASSERT_NE(picker, nullptr);
    // A page holds 5 columns by 7 rows, 35 avatars. 40 / 35 gives page 1, and the remaining 5
    // fills row 0 and lands on column 0 of row 1. The pages lie side by side in the texture 90
    // texels apart, hence x = 1 + 90 = 91. Drawn at twice the size, 90 x 124 becomes the 180 x 248
    // area centred at (216, 198).
    EXPECT_EQ(picker->GetPage(), 1);
    EXPECT_EQ(picker->GetPageImage()->GetTextureRect(), eng::Rect(91, 19, 90, 124));
    EXPECT_EQ(UI(picker->GetPageImage()), eng::Point(216, 198));
    ASSERT_TRUE(picker->GetCursor()->IsVisible());
    EXPECT_EQ(CursorUI(picker), Cell(0, 1)) << "column 0 of row 1";
}

TEST_F(AvatarPickerTest, TouchAndDragSelect) {
    TitleNodeAvatarChangeAvatar* picker = OpenPicker(40);
    ASSERT_NE(picker, nullptr);
    const eng::Point topLeft = Cell(0, 0);
    Down(topLeft.x, topLeft.y);
    // The index counts on from the page: page 1 starts at 35. The opposite corner checked below is
    // 35 + 6 * 5 + 4 = 69.
    EXPECT_EQ(picker->GetSelected(), 35);
    EXPECT_EQ(m_host.TakeEffects(), std::vector<std::string>{"se80"});
    Move(topLeft.x + 1, topLeft.y);
    EXPECT_TRUE(m_host.TakeEffects().empty()) << "no sound without a change";
    const eng::Point bottomRight = Cell(4, 6);
    Move(bottomRight.x, bottomRight.y);
    EXPECT_EQ(picker->GetSelected(), 69);
    EXPECT_EQ(m_host.TakeEffects(), std::vector<std::string>{"se80"});
    EXPECT_EQ(CursorUI(picker), bottomRight);
    Up(bottomRight.x, bottomRight.y);

    // While dragging the column boundaries lie 2 points further right.
    const float boundary = 126 + 36;  // between columns 0 and 1
    // The same point must give two answers. The boundary is at 162 for a press, so 163 is column 1
    // and selects 36. For a drag it is at 164, so 163 is still column 0 and selects 35. Sharing
    // one hit calculation between press and drag would break this.
    Down(boundary + 1, topLeft.y);
    EXPECT_EQ(picker->GetSelected(), 36);
    Move(boundary + 1, topLeft.y);
    EXPECT_EQ(picker->GetSelected(), 35);
    Up(boundary + 1, topLeft.y);
}

TEST_F(AvatarPickerTest, PagesWrapAroundAndKeepTheSelection) {
    TitleNodeAvatarChangeAvatar* picker = OpenPicker(3);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->GetPage(), 0);
    Tap(kPrevX, kPageButtonY);
    // Going back from page 0 wraps to page 2, whose texture starts at 1 + 2 * 90 = 181. Turning
    // pages moves neither the selection nor the stored avatar. It only hides the cursor while its
    // avatar's page is not shown, so the cursor's visibility has to be worked out again at each
    // turn.
    EXPECT_EQ(picker->GetPage(), 2);
    EXPECT_EQ(picker->GetPageImage()->GetTextureRect(), eng::Rect(181, 19, 90, 124));
    EXPECT_FALSE(picker->GetCursor()->IsVisible()) << "the selection is on another page";
    Tap(kNextX, kPageButtonY);
    EXPECT_EQ(picker->GetPage(), 0);
    EXPECT_TRUE(picker->GetCursor()->IsVisible());
    EXPECT_EQ(picker->GetSelected(), 3);
    EXPECT_EQ(m_host.TakeEffects(), (std::vector<std::string>{"se00", "se00"}));
}

// Confirming the avatar already stored must leave the send flag alone. This case comes first
// because the flag has to be still unset for the check to mean anything. The second half then
// picks a different avatar on the same screen and expects the flag.
TEST_F(AvatarPickerTest, DecidingTheStoredAvatarDoesNotAskForAnUpload) {
    eng::RefPtr<TitleNodeAvatarChangeAvatar> picker(OpenPicker(12));  // held past its removal
    ASSERT_NE(picker.Get(), nullptr);
    Tap(kDecideX, kDecideY);
    EXPECT_EQ(m_setting->GetOpenOverlay(), nullptr);
    EXPECT_FALSE(m_setting->IsSendAvatarInfo());
    Frames(20);
    EXPECT_EQ(picker->GetParent(), nullptr);

    // Drops the last hold on the first picker before a second one opens, so the following checks
    // cannot be answered by the old one.
    picker = nullptr;
    Tap(160, kAvatarButtonY);
    picker = m_setting->GetOpenOverlay();
    ASSERT_NE(picker, nullptr);
    // Avatar 12 opens page 0, so the index is simply 3 * 5 + 2 = 17.
    const eng::Point cell = Cell(2, 3);  // avatar 17
    Tap(cell.x, cell.y);
    Tap(kDecideX, kDecideY);
    EXPECT_EQ(Avatar()->m_type, 17);
    EXPECT_TRUE(m_setting->IsSendAvatarInfo());
    eng::Rect seventeen;
    CAvatarInfo::GetAvatarRect(17, &seventeen);
    EXPECT_EQ(m_setting->GetAvatarIcon()->GetTextureRect(), seventeen);
}

// ---- friend ID entry (local rules) ----

class AvatarFriendTest : public AvatarTest {
protected:
    // The 30 frames let the account check settle before the button is tapped. Needs GivePlayer
    // first, as the friend ID given there is the one the entry treats as the player's own. Returns
    // null if another screen or none opened.
    TitleNodeAvatarFriendID* OpenFriend() {
        OpenPage();
        Frames(30);
        Tap(160, kFriendButtonY);
        m_host.TakeEffects();
        return dynamic_cast<TitleNodeAvatarFriendID*>(Idle()->GetOpenOverlay());
    }
};

TEST_F(AvatarFriendTest, EmptyOrOwnIDClosesWithoutARequest) {
    // The own ID is tried in both cases because the comparison ignores case. All three rows must
    // be turned away locally, before a connection is made, and without a message.
    for (const char* typed : {"", "SXAB", "sxab"}) {
        SCOPED_TRACE(typed);
        GivePlayer("amy", "SXAB");
        TitleNodeAvatarFriendID* entry = OpenFriend();
        ASSERT_NE(entry, nullptr);
        for (eng::Node* n : Idle()->GetFadeList()) EXPECT_EQ(n->GetOpacity(), 255) << "the card stays";
        eng::EditBox* box = entry->GetEditBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->GetMaxLength(), 10);
        EXPECT_EQ(box->GetInputMode(), eng::EditBox::InputMode::kUrl);
        EXPECT_EQ(box->GetInputFlag(), eng::EditBox::InputFlag::kInitialCapsWord);
        ASSERT_NO_FATAL_FAILURE(TypeAndEnter(typed));
        EXPECT_EQ(Idle()->GetOpenOverlay(), nullptr);
        EXPECT_EQ(Connects(), 0u);
        m_page = nullptr;
        eng::Director::Get().Reset();
    }
}

TEST_F(AvatarFriendTest, FullListShowsTheMessageAndATouchEndsBoth) {
    GivePlayer("amy");
    // Seven friends, F0 to F6, are the limit: with the player they fill the ranking's eight rows.
    // The limit is checked on opening, so no keyboard appears for an ID that could not be stored.
    for (int i = 0; i < 7; ++i) Avatar()->AddRankingFriendID(("F" + std::to_string(i)).c_str());
    TitleNodeAvatarFriendID* entry = OpenFriend();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetEditBox(), nullptr);
    EXPECT_EQ(eng::EditBox::GetActive(), nullptr);
    TitleNodeAvatarMessage* message = entry->GetOpenOverlay();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->GetZOrder(), 120);
    EXPECT_EQ(message->GetTextLabel()->GetString(), m_host.Text("avatarMessage9"));
    // The card fades from full opacity: it never left.
    for (eng::Node* n : Idle()->GetFadeList()) n->SetOpacity(255);
    // The point lies away from the buttons, showing that a touch anywhere is enough. One touch
    // ends the message and the entry under it, so the player never returns to an entry without a
    // box.
    Tap(40, 440);
    EXPECT_EQ(m_host.TakeEffects(), std::vector<std::string>{"se00"});
    EXPECT_EQ(entry->GetOpenOverlay(), nullptr);
    EXPECT_EQ(Idle()->GetOpenOverlay(), nullptr);
    for (eng::Node* n : Idle()->GetFadeList()) EXPECT_EQ(n->GetOpacity(), 255);
    EXPECT_EQ(Avatar()->m_rankingFriendID.size(), 7u);
}

TEST_F(AvatarFriendTest, CheckThatCannotStartReportsAConnectionFailure) {
    GivePlayer("amy");
    TitleNodeAvatarFriendID* entry = OpenFriend();
    ASSERT_NE(entry, nullptr);
    // The connection goes away only once the entry is open, so it is the check itself that fails
    // to start. The failure must give the same message as a reply that never came, and store no
    // friend.
    m_host.online = false;
    ASSERT_NO_FATAL_FAILURE(TypeAndEnter("QQQQ"));
    EXPECT_EQ(entry->GetEntryLabel()->GetString(), "QQQQ");
    ASSERT_NE(entry->GetOpenOverlay(), nullptr);
    EXPECT_EQ(entry->GetOpenOverlay()->GetTextLabel()->GetString(), m_host.Text("avatarMessage6"));
    EXPECT_TRUE(Avatar()->m_rankingFriendID.empty());
}

// ---- friends ranking (reply fed through the listener interface) ----

class AvatarRankingTest : public AvatarTest {
protected:
    TitleNodeAvatarRanking* OpenRanking() {
        OpenPage();
        Frames(30);
        Tap(160, kRankingButtonY);
        m_host.TakeEffects();
        return dynamic_cast<TitleNodeAvatarRanking*>(Idle()->GetOpenOverlay());
    }
    // The nickname is made from the ID, so Entry("B", 30) is shown as "nB" and a test can tell
    // which friend a text speaks of.
    static AvatarResInfo Entry(const std::string& id, int score, int type = 1) {
        AvatarResInfo e;
        e.friendID = id;
        e.nickName = "n" + id;
        e.avatarType = type;
        e.score = score;
        return e;
    }
    // The friend IDs from top to bottom as the screen holds them, after its sorting and cutting,
    // so one comparison covers both order and content.
    static std::vector<std::string> Order(TitleNodeAvatarRanking* r) {
        std::vector<std::string> ids;
        for (const auto& row : r->GetRows()) ids.push_back(row->m_friendID);
        return ids;
    }
};

TEST_F(AvatarRankingTest, OfflineOrFriendlessShowsItsTextAndRequestsNothing) {
    struct Case {
        bool online;
        const char* key;
    } const kCases[] = {{false, "avatarMessage1"}, {true, "avatarText7"}};
    // Neither row stores a friend, so the first also shows that being offline takes precedence
    // over having no friends. The 60 frames give a delayed request time to show itself, and the
    // count must still be 0.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.key);
        GivePlayer("amy");
        m_host.online = c.online;
        TitleNodeAvatarRanking* ranking = OpenRanking();
        ASSERT_NE(ranking, nullptr);
        EXPECT_EQ(ranking->GetStatusLabel()->GetString(), m_host.Text(c.key));
        Frames(60);
        EXPECT_EQ(Connects(), 0u);
        EXPECT_TRUE(ranking->GetRows().empty());
        Tap(kCloseX, kCloseY);
        EXPECT_EQ(Idle()->GetOpenOverlay(), nullptr) << "closing works as usual";
        m_page = nullptr;
        eng::Director::Get().Reset();
    }
}

TEST_F(AvatarRankingTest, RowsRunFromNoScoreThroughHighToLow) {
    GivePlayer("amy", "ME");
    // One stored friend is enough to get past the text for a friendless player and leave the
    // screen waiting for a reply, which the test then hands over itself.
    Avatar()->AddRankingFriendID("A");
    TitleNodeAvatarRanking* ranking = OpenRanking();
    ASSERT_NE(ranking, nullptr);
    // Equal positive scores: the one that arrived last comes first.
    ranking->OnRecvAvatarResInfo({Entry("A", 120), Entry("B", 0), Entry("ME", 300, 40), Entry("C", 120)});
    // B has no score and comes first. Then the scores fall: ME with 300, then the two with 120,
    // where C arrived after A and so stands above it. A plain stable sort by falling score would
    // put B last and A before C.
    EXPECT_EQ(Order(ranking), (std::vector<std::string>{"B", "ME", "C", "A"}));
    EXPECT_FALSE(ranking->GetStatusLabel()->IsVisible());
    EXPECT_EQ(ranking->GetState(), TitleNodeAvatarRankingBase::kStateRecvAvatarResInfo);
    ASSERT_NE(Avatar()->GetAvatarInfoCache("ME"), nullptr);
    // The reply also refreshes the stored avatar details by friend ID, so type 40 is found there
    // before the rows are laid out.
    EXPECT_EQ(Avatar()->GetAvatarInfoCache("ME")->type, 40);
    EXPECT_EQ(ranking->GetRowBar(0), nullptr) << "laid out 0.15 s after the reply";
    Frames(10);
    EXPECT_EQ(ranking->GetState(), TitleNodeAvatarRankingBase::kStateIdle);
    // Bars: the player's own row at texel x 42, the others 22 on even rows and 32 on odd ones.
    const float kBarX[] = {22, 42, 22, 32};
    // A bar is a single texel stretched to 288 x 32, so its colour depends only on the texel
    // chosen. Rows are 32 points apart and touch without a gap: row 3 is centred at 120 + 96 =
    // 216. The player's row keeps its own colour whether its place is even or odd.
    for (int i = 0; i < 4; ++i) {
        eng::Sprite* bar = ranking->GetRowBar(i);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->GetTextureRect(), eng::Rect(kBarX[i], 8, 1, 1)) << "row " << i;
        EXPECT_EQ(UI(bar), eng::Point(160, 120 + 32 * i));
        EXPECT_EQ(bar->GetScaleX(), 288.0f);
        EXPECT_EQ(bar->GetScaleY(), 32.0f);
    }
    EXPECT_EQ(ranking->GetRowBar(4), nullptr);
    // Place numbers are row positions; rows appear one after another.
    std::vector<std::string> places, scores;
    // The row labels are found by their looks: z-order 20, font size 18, and a box 32 wide for the
    // place or 128 for the score. Changing one of these in the layout empties the lists here. The
    // expected order also relies on the rows being added from top to bottom.
    for (const auto& child : ranking->GetChildren()) {
        auto* label = dynamic_cast<eng::Label*>(child.Get());
        if (!label || label->GetZOrder() != 20) continue;
        if (label->GetFontSize() == 18 && label->GetBoxSize().width == 32)
            places.push_back(label->GetString());
        if (label->GetFontSize() == 18 && label->GetBoxSize().width == 128)
            scores.push_back(label->GetString());
    }
    EXPECT_EQ(places, (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(scores, (std::vector<std::string>{"0", "300", "120", "120"}));
    EXPECT_EQ(ranking->GetRowBar(3)->GetOpacity(), 0) << "row 3 waits 0.15 s";
    // Row 0 needs about 0.15 s to fade in, while row 3 first waits that long and so is not yet
    // full. The 10 frames after the next checks bring it past 0.30 s, wait and fade together.
    Frames(9);
    EXPECT_EQ(ranking->GetRowBar(0)->GetOpacity(), 255);
    EXPECT_LT(ranking->GetRowBar(3)->GetOpacity(), 255);
    Frames(10);
    EXPECT_EQ(ranking->GetRowBar(3)->GetOpacity(), 255);
}

// Friend IDs differ only in case between an older save and the server's answer: the own row is
// still the player's (bar, no delete box), the request carries the own ID once, and a deletion
// finds the stored friend.
TEST_F(AvatarRankingTest, FriendIDsMatchWhateverTheirCase) {
    GivePlayer("amy", "me01");
    Avatar()->AddRankingFriendID("ab12");
    Avatar()->AddRankingFriendID("ME01");  // the player's own ID, stored once by an older build
    TitleNodeAvatarRanking* ranking = OpenRanking();
    ASSERT_NE(ranking, nullptr);
    // The reply uses upper case where the save has "me01" and "ab12". By score AB12 takes the row
    // at y 120 and the player the one at 152, which the taps below rely on.
    ranking->OnRecvAvatarResInfo({Entry("AB12", 50), Entry("ME01", 40)});
    Frames(10);
    ASSERT_NE(ranking->GetRowBar(1), nullptr);
    EXPECT_EQ(ranking->GetRowBar(1)->GetTextureRect().origin.x, 42) << "the own row's bar";
    Tap(160, 152);
    EXPECT_EQ(ranking->GetOpenOverlay(), nullptr) << "the player's own row opens nothing";
    Tap(160, 120);
    ASSERT_NE(ranking->GetOpenOverlay(), nullptr);
    Tap(160, 272);  // Done
    // Deleting AB12 has to find the stored "ab12". The stored "ME01" stays, since a deletion takes
    // out just the chosen friend.
    EXPECT_EQ(Avatar()->m_rankingFriendID, std::vector<std::string>{"ME01"});
}

// A friend ID typed in lower case is asked for and stored upper case. The request goes to a
// server that never answers, so only the answer handed over here reaches the screen.
TEST_F(AvatarFriendTest, TypedFriendIDIsStoredUpperCase) {
    SilentGameServer::Use();
    GivePlayer("amy", "ME01");
    TitleNodeAvatarFriendID* entry = OpenFriend();
    ASSERT_NE(entry, nullptr);
    ASSERT_NO_FATAL_FAILURE(TypeAndEnter("ab12x"));
    EXPECT_EQ(entry->GetEntryLabel()->GetString(), "ab12x") << "shown as typed";
    // The answer is handed straight to the entry as the network layer would do it, with 1 as the
    // result that adds the friend. The upper-case form is what gets stored, while the label
    // checked above keeps the typed text.
    entry->OnRecvSystemResCheckFriendID(1, "ann");
    Frames(2);
    EXPECT_EQ(Avatar()->m_rankingFriendID, std::vector<std::string>{"AB12X"});
}

TEST_F(AvatarRankingTest, MoreThanEightEntriesKeepTheFirstEightRows) {
    GivePlayer("amy", "ME");
    Avatar()->AddRankingFriendID("A");
    TitleNodeAvatarRanking* ranking = OpenRanking();
    ASSERT_NE(ranking, nullptr);
    std::vector<AvatarResInfo> list;
    // The scores rise from 10 for P0 to 100 for P9, so the best arrives last. Sorting has to come
    // before the cut: the eight rows kept are P9 down to P2, with 100 in front. Cutting first
    // would lose P8 and P9 and put 80 there.
    for (int i = 0; i < 10; ++i) list.push_back(Entry("P" + std::to_string(i), 10 * (i + 1)));
    ranking->OnRecvAvatarResInfo(list);
    Frames(10);
    ASSERT_EQ(ranking->GetRows().size(), 8u);
    EXPECT_EQ(ranking->GetRows().front()->m_score, 100);
    EXPECT_NE(ranking->GetRowBar(7), nullptr);
}

TEST_F(AvatarRankingTest, RowsOpenTheDeleteBoxOnlyForAFriendPressedAndReleasedOnIt) {
    GivePlayer("amy", "ME");
    Avatar()->AddRankingFriendID("A");
    Avatar()->AddRankingFriendID("B");
    TitleNodeAvatarRanking* ranking = OpenRanking();
    ASSERT_NE(ranking, nullptr);
    ranking->OnRecvAvatarResInfo({Entry("A", 50), Entry("ME", 40), Entry("B", 30)});
    Frames(10);
    // Rows at UI y 120 (A), 152 (ME), 184 (B).
    Down(160, 120);
    // Unlike the account screen's buttons, a row does test the release point: pressed on A and
    // released on B, it opens neither. The player's own row stays closed to a proper tap as well,
    // and none of this makes a sound.
    Up(160, 184);
    EXPECT_EQ(ranking->GetOpenOverlay(), nullptr) << "released on another row";
    Tap(160, 152);
    EXPECT_EQ(ranking->GetOpenOverlay(), nullptr) << "the player's own row";
    EXPECT_TRUE(m_host.TakeEffects().empty());

    // Cancel keeps the friend.
    Tap(160, 184);
    // Held past its removal, so the test can check it left.
    eng::RefPtr<TitleNodeAvatarDeleteRanking> box(
        dynamic_cast<TitleNodeAvatarDeleteRanking*>(ranking->GetOpenOverlay()));
    ASSERT_NE(box.Get(), nullptr);
    EXPECT_EQ(box->GetQuestionLabel()->GetString(), "Remove nB from your friends?");
    Tap(160, 336);
    EXPECT_EQ(ranking->GetOpenOverlay(), nullptr);
    // The delete box leaves in the same step, without the fade of the larger screens. The
    // reference held above is what makes asking for its parent possible.
    EXPECT_EQ(box->GetParent(), nullptr) << "removed at once";
    EXPECT_EQ(ranking->GetRows().size(), 3u);

    // Done removes row and stored ID, and saves.
    Tap(160, 120);
    ASSERT_NE(ranking->GetOpenOverlay(), nullptr);
    Tap(160, 272);
    EXPECT_EQ(Order(ranking), (std::vector<std::string>{"ME", "B"}));
    EXPECT_EQ(Avatar()->m_rankingFriendID, std::vector<std::string>{"B"});
    // The selection is cleared to -1 because the row numbers have shifted: a kept index 0 would
    // now mean the player's own row.
    EXPECT_EQ(ranking->GetSelectedRow(), -1);
    // The bars must be rebuilt along with the list. Two entries remain, so index 2 has none, and
    // ME has moved up to row 0 with the player's bar.
    EXPECT_EQ(ranking->GetRowBar(2), nullptr);
    EXPECT_EQ(ranking->GetRowBar(0)->GetTextureRect().origin.x, 42) << "laid out anew";
    // Settings loaded afresh come from the file, which shows that Done saves by itself, while the
    // ranking is still open.
    CSettings fresh;
    fresh.Load();
    EXPECT_EQ(fresh.m_avatarInfo->m_rankingFriendID, std::vector<std::string>{"B"});
}
