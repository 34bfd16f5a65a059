// VSModeWindow: the VS panel of the play scene. Shows both players' avatars, names and scores,
// the title (won, lost, draw or VS), the winner mark, the winning streak and the win record, over
// an optional dark back image. The play layer creates it for the opening and again for the result,
// adds it to itself and moves or fades its pieces together. Index 0 is the player (left), index 1
// the challenger (right). Main thread.
#pragma once

#include <vector>

#include "engine/scene/Node.h"
#include "shell/TextureUpdateWrapper.h"

namespace eng {
class Label;
class Sprite;
class SpriteBatch;
}  // namespace eng

class VSModeWindow : public eng::Node, public TextureUpdateWrapper {
public:
    enum TitleType { kTitleWon = 0, kTitleLost = 1, kTitleDraw = 2, kTitleVS = 3 };
    static constexpr uint8_t kBackImageOpacity = 127;

    // Autoreleased; the parent is remembered, not owned, and the caller adds the window to it.
    static VSModeWindow* create(eng::Node* parent);

    bool Init() override;

    // The streak plate and its label show only for a streak of two or more.
    void SetWinsCount(int wins);
    void SetTitleType(int type);
    // 0 or 1 marks that side; anything else (a draw) marks neither.
    void SetWinnerIndex(int index);
    // A negative score shows "? ? ? ?".
    void SetScore(int index, int score);
    void SetAvatarType(int index, int type);
    void SetName(int index, const std::string& text);
    void SetHistoryCount(int wins, int losses, int draws);
    void SetBackImage(bool visible);

    // Every piece from transparent to opaque while rising 36 points; the back image to half.
    void FadeIn(float duration);
    void FadeOut(float duration);
    // Every piece but the back image moves by delta (GL): eased over duration, or at once for 0.
    void MoveBy(float duration, const eng::Point& delta);

    eng::Node* GetParentNode() const { return m_parentNode; }
    const std::vector<eng::Node*>& GetItems() const { return m_items; }
    eng::Sprite* GetBackImage() const { return m_backImage; }
    eng::Sprite* GetStreakPlate() const { return m_streakPlate; }
    eng::Label* GetStreakLabel() const { return m_streakLabel; }
    eng::Sprite* GetTitle() const { return m_title; }
    eng::Sprite* GetWinnerMark(int index) const;
    eng::Sprite* GetAvatar(int index) const;
    eng::Label* GetNameLabel(int index) const;
    eng::Label* GetScoreLabel(int index) const;
    eng::Label* GetHistoryLabel() const { return m_historyLabel; }

private:
    explicit VSModeWindow(eng::Node* parent);
    static bool IsSide(int index) { return index == 0 || index == 1; }
    // A piece of "vs_mode.png" at a UI point, in the sheet's batch; null without the sheet.
    eng::Sprite* AddSheetPiece(const eng::Rect& rect, float x, float y);
    eng::Label* AddLabel(const char* font, float size, float width, const eng::Color3B& color, float x,
                         float y);
    void AddItem(eng::Node* item);

    eng::SpriteBatch* m_vsBatch = nullptr;      // child, z 0
    eng::SpriteBatch* m_avatarBatch = nullptr;  // child, z 1
    eng::Sprite* m_backImage = nullptr;
    eng::Sprite* m_streakPlate = nullptr;
    eng::Sprite* m_title = nullptr;
    eng::Sprite* m_winnerMarks[2] = {};
    eng::Sprite* m_avatars[2] = {};
    eng::Label* m_streakLabel = nullptr;
    eng::Label* m_nameLabels[2] = {};
    eng::Label* m_scoreLabels[2] = {};
    eng::Label* m_historyLabel = nullptr;
    eng::Node* m_parentNode;          // not owned
    std::vector<eng::Node*> m_items;  // descendants of this window, in creation order
};
