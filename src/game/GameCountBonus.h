// GameCountBonus: the play-count bonus after the 1st, 10th and 100th game (states 21 and 22). A
// flash, the prize and its name, then the next and more-apps buttons; after the 10th game the next
// button asks for a review first (a message box whose buttons the layer hands on to OnClickButton).
// Works on its layer's fields; the layer's state machine calls in. Main thread.
#pragma once

namespace eng {
class Sprite;
class SpriteBatch;
class TouchSet;
struct Rect;
}  // namespace eng
class GameMainLayerBase;

class GameCountBonus {
public:
    // The review request's box and its button ids.
    static constexpr int kReviewRequestBoxType = 4;  // review, share and close
    static constexpr int kReviewButtonId = 4;
    static constexpr int kShareButtonId = 5;

    explicit GameCountBonus(GameMainLayerBase& layer) : m_layer(layer) {}

    void tickStateInitGetCountBonus(float dt);
    void TouchesEndedStateGetCountBonus(const eng::TouchSet& touches);
    // A button of the review request box: review, share or close; each then leaves for the title.
    void OnReviewRequestButton(int id);

private:
    // A 1 x 1 texel of "common_ui.png" stretched over an area of the screen at a UI point, hidden.
    eng::Sprite* AddFill(float texelY, float w, float h, float x, float y, int z);
    // A hidden picture of the bonus's own batch at a UI point.
    eng::Sprite* AddBatchSprite(eng::SpriteBatch* batch, const eng::Rect& rect, float x, float y, int z);
    // The first flash, the white screen, the title, the red band and the turning shine.
    void AddBackdrop(eng::SpriteBatch* batch);
    void AddPrizeName(int index);
    void AddButtons(eng::SpriteBatch* batch);
    void OpenReviewRequest();

    GameMainLayerBase& m_layer;
};
