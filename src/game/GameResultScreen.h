// GameResultScreen: the play scene's result screen (states 14 and 15). Books the finished game into
// the saved progress, fades in the rank, the three best scores and the next, share and more-apps
// buttons, brings the ads back after 1.4 s and runs the button released on. Works on its layer's
// fields; the layer's state machine calls in. Main thread.
#pragma once

namespace eng {
class TouchSet;
}
class GameMainLayerBase;

class GameResultScreen {
public:
    explicit GameResultScreen(GameMainLayerBase& layer) : m_layer(layer) {}

    // The medal's shine is drawn at this scale: its rays then reach 44 points from the medal's
    // centre (44, 62), which keeps them inside the screen's top-left corner.
    static constexpr float kResultShineScale = 0.78f;

    // State 14: books the game into the saved progress and builds the screen.
    void tickStateInitGameOver(float dt);
    // Shared with the play-count bonus, whose two buttons press the same way.
    void TouchesBeganStateGameOver(const eng::TouchSet& touches);
    void TouchesEndedStateGameOver(const eng::TouchSet& touches);

private:
    void BuildResultScreen();
    // 1.4 s into the screen: the ads come back.
    void StateInitGameOverEnd();
    void RunButtonAction(int button);

    GameMainLayerBase& m_layer;
};
