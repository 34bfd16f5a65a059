/*
 * Builds and animates a panel out of sprites from two sheets plus text labels. Init lays the
 * pieces out and records the movable ones in m_items; the setters then change only a texture
 * rectangle, a string or a visibility flag, so they can run before or during an animation. FadeIn,
 * FadeOut and MoveBy walk m_items and act on the pieces one by one, because the back image has to
 * stay put and keep its own opacity. Pieces from a sheet may be null and are checked before use,
 * while the labels are used unchecked once Init has run.
 */
#include "game/VSModeWindow.h"

#include <cstdio>
#include <string>

#include "engine/actions/Actions.h"
#include "engine/core/Director.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatch.h"
#include "persistence/CAvatarInfo.h"
#include "platform/MyAPI.h"

namespace {

// Positive y is up in GL, so the positions in Init lie 36 points below the resting place: the
// title is laid out at UI y 109 and rests at 73.
constexpr float kRise = 36;  // the fade-in lifts the pieces this far
constexpr float kAvatarScale = 4;
const char* const kUnknownScore = "? ? ? ?";
const eng::Color3B kWhite(255, 255, 255);
const eng::Color3B kStreakColor(102, 51, 0);
// Above both sheets, so no picture ever covers a text.
constexpr int kLabelZ = 2;

eng::Point GL(float x, float y) {
    return eng::Director::Get().ConvertToGL(eng::Point(x, y));
}

// The verdicts carry words: their Japanese pictures lie 512 pixels below the English ones. "VS"
// reads the same in both languages.
eng::Rect TitleRect(int type) {
    // Each title is a row 40 pixels high with a 2 pixel margin: kTitleLost (1) starts at y 42, or
    // at 554 in Japanese, and kTitleVS (3) at 122 in both.
    const float japaneseShift = (type != VSModeWindow::kTitleVS && MyAPI::IsLangJapanese()) ? 512 : 0;
    return eng::Rect(10, 40.0f * type + 2 + japaneseShift, 276, 38);
}

}  // namespace

VSModeWindow::VSModeWindow(eng::Node* parent) : m_parentNode(parent) {}

VSModeWindow* VSModeWindow::create(eng::Node* parent) {
    return eng::InitAutoreleased(new VSModeWindow(parent));
}

bool VSModeWindow::Init() {
    // A missing sheet leaves its pieces out; the texts still tell the player what happens.
    m_vsBatch = eng::SpriteBatch::create("vs_mode.png", 40);
    if (m_vsBatch) AddChild(m_vsBatch, 0);
    m_avatarBatch = eng::SpriteBatch::create("avatar_000.png", 5);
    if (m_avatarBatch) {
        AddUpdateNeedTexture(m_avatarBatch->GetTexture());
        AddChild(m_avatarBatch, 1);
    }

    // One pixel of the sheet, stretched to 320 by 480 points around the centre. It is added before
    // the other pieces so that it is drawn behind them, and it stays out of m_items so that MoveBy
    // leaves it covering the same area.
    m_backImage = AddSheetPiece(eng::Rect(336, 132, 1, 1), 160, 240);
    if (m_backImage) {
        m_backImage->SetScaleX(320);
        m_backImage->SetScaleY(480);
        m_backImage->SetOpacity(kBackImageOpacity);
        m_backImage->SetVisible(false);
    }

    AddItem(AddSheetPiece(eng::Rect(0, 164, 296, 224), 160, 192));
    m_streakPlate = AddSheetPiece(eng::Rect(302, 94, 164, 28), 160, 59);
    AddItem(m_streakPlate);
    // Hidden pieces are still in m_items and move and fade with the rest, so a later
    // SetVisible(true) shows them in the right place.
    if (m_streakPlate) m_streakPlate->SetVisible(false);
    m_title = AddSheetPiece(TitleRect(kTitleVS), 160, 109);
    AddItem(m_title);
    // The columns of the left and right player, shared by marks, avatars, names and scores.
    const float sideX[2] = {72, 248};
    for (int i = 0; i < 2; ++i) {
        m_winnerMarks[i] = AddSheetPiece(eng::Rect(302, 2, 84, 84), sideX[i], 196);
        AddItem(m_winnerMarks[i]);
        if (m_winnerMarks[i]) m_winnerMarks[i]->SetVisible(false);
    }
    for (int i = 0; i < 2; ++i) {
        if (!m_avatarBatch) break;
        eng::Rect rect;
        // Avatar type 0 stands in until SetAvatarType picks the real one.
        CAvatarInfo::GetAvatarRect(0, &rect);
        m_avatars[i] = eng::Sprite::createWithTexture(m_avatarBatch->GetTexture(), rect);
        if (!m_avatars[i]) continue;
        m_avatars[i]->SetScale(kAvatarScale);
        m_avatars[i]->SetPosition(GL(sideX[i], 196));
        m_avatarBatch->AddChild(m_avatars[i]);
        AddItem(m_avatars[i]);
    }

    m_streakLabel = AddLabel("Arial", 12, 120, kStreakColor, 160, 60);
    m_streakLabel->SetVisible(false);
    for (int i = 0; i < 2; ++i) m_nameLabels[i] = AddLabel("Helvetica-Bold", 12, 120, kWhite, sideX[i], 140);
    for (int i = 0; i < 2; ++i) {
        m_scoreLabels[i] = AddLabel("Helvetica-Bold", 19, 120, kWhite, sideX[i], 252);
        m_scoreLabels[i]->SetString(kUnknownScore);
    }
    m_historyLabel = AddLabel("Arial", 14, 320, kWhite, 160, 280);
    return true;
}

// The sprite uses the batch's own texture, as a batch child must. A null result may go straight to
// AddItem, which ignores it.
eng::Sprite* VSModeWindow::AddSheetPiece(const eng::Rect& rect, float x, float y) {
    if (!m_vsBatch) return nullptr;
    eng::Sprite* sprite = eng::Sprite::createWithTexture(m_vsBatch->GetTexture(), rect);
    if (!sprite) return nullptr;
    sprite->SetPosition(GL(x, y));
    m_vsBatch->AddChild(sprite);
    return sprite;
}

// The text is centred in a box 48 points high, so x and y name its middle. The label is already
// entered in m_items here; adding it again would make MoveBy shift it twice.
eng::Label* VSModeWindow::AddLabel(const char* font, float size, float width, const eng::Color3B& color,
                                   float x, float y) {
    eng::Label* label = eng::Label::create("", font, size, eng::Size(width, 48), eng::TextHAlignment::Center,
                                           eng::TextVAlignment::Center);
    label->SetColor(color);
    label->SetPosition(GL(x, y));
    AddChild(label, kLabelZ);
    AddItem(label);
    return label;
}

void VSModeWindow::AddItem(eng::Node* item) {
    if (item) m_items.push_back(item);
}

eng::Sprite* VSModeWindow::GetWinnerMark(int index) const {
    return IsSide(index) ? m_winnerMarks[index] : nullptr;
}
eng::Sprite* VSModeWindow::GetAvatar(int index) const {
    return IsSide(index) ? m_avatars[index] : nullptr;
}
eng::Label* VSModeWindow::GetNameLabel(int index) const {
    return IsSide(index) ? m_nameLabels[index] : nullptr;
}
eng::Label* VSModeWindow::GetScoreLabel(int index) const {
    return IsSide(index) ? m_scoreLabels[index] : nullptr;
}

void VSModeWindow::SetWinsCount(int wins) {
    const bool shown = wins > 1;
    if (m_streakPlate) m_streakPlate->SetVisible(shown);
    m_streakLabel->SetVisible(shown);
    std::string format;
    MyAPI::GetString("VSModeWindow_wins", format, -1);
    m_streakLabel->SetString(MyAPI::SafeFormat(format, {wins}));
}

void VSModeWindow::SetTitleType(int type) {
    // The title rectangles are all the same size, so the sprite needs no repositioning.
    if (m_title) m_title->SetTextureRect(TitleRect(type));
}

void VSModeWindow::SetWinnerIndex(int index) {
    for (int i = 0; i < 2; ++i)
        if (m_winnerMarks[i]) m_winnerMarks[i]->SetVisible(i == index);
}

void VSModeWindow::SetScore(int index, int score) {
    if (!IsSide(index)) return;
    if (score < 0) {
        m_scoreLabels[index]->SetString(kUnknownScore);
        return;
    }
    char text[16];
    std::snprintf(text, sizeof(text), "%d", score);
    m_scoreLabels[index]->SetString(text);
}

void VSModeWindow::SetAvatarType(int index, int type) {
    if (!IsSide(index) || !m_avatars[index]) return;
    eng::Rect rect;
    CAvatarInfo::GetAvatarRect(type, &rect);
    m_avatars[index]->SetTextureRect(rect);
}

void VSModeWindow::SetName(int index, const std::string& text) {
    if (IsSide(index)) m_nameLabels[index]->SetString(text);
}

void VSModeWindow::SetHistoryCount(int wins, int losses, int draws) {
    char text[96];
    // Three ints of up to 11 characters plus 25 fixed ones and the terminator need 59 bytes at
    // most, so the buffer suffices.
    std::snprintf(text, sizeof(text), "Win: %d    Lose: %d    Draw: %d", wins, losses, draws);
    m_historyLabel->SetString(text);
}

void VSModeWindow::SetBackImage(bool visible) {
    if (m_backImage) m_backImage->SetVisible(visible);
}

// The rise is relative to the current position: a second call would lift the pieces another 36
// points.
void VSModeWindow::FadeIn(float duration) {
    for (eng::Node* item : m_items) {
        item->SetOpacity(0);
        item->RunAction(eng::Spawn::create(
            {eng::MoveBy::create(duration, eng::Point(0, kRise)), eng::FadeTo::create(duration, 255)}));
    }
    if (m_backImage) m_backImage->RunAction(eng::FadeTo::create(duration, kBackImageOpacity));
}

// Only the opacity changes; taking the window off its parent is left to the caller, as
// GameVSOpening does after the same 0.2 s.
void VSModeWindow::FadeOut(float duration) {
    for (eng::Node* item : m_items) item->RunAction(eng::FadeTo::create(duration, 0));
    if (m_backImage) m_backImage->RunAction(eng::FadeTo::create(duration, 0));
}

// A zero duration sets the position at once, so a following eased move starts from there.
// GameVSResult relies on this: the title goes from UI (160, 109) to (480, 73), then slides to
// (160, 73).
void VSModeWindow::MoveBy(float duration, const eng::Point& delta) {
    for (eng::Node* item : m_items) {
        if (duration > 0)
            item->RunAction(eng::EaseOut::create(eng::MoveBy::create(duration, delta), 2));
        else
            item->SetPosition(item->GetPosition() + delta);
    }
}
