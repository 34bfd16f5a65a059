// GameVSOpening: the play scene's VS opening (states 2 to 8). Asks the server for a challenger unless
// one is stored, waits up to kReqChallengerTimeOut for the answer, shows both players' panel with a
// start button, and on the tap fades the panel out into the start banner. Works on its layer's fields;
// the layer's state machine calls in. Main thread.
#pragma once

namespace eng {
class TouchSet;
}
class GameMainLayerBase;

class GameVSOpening {
public:
    explicit GameVSOpening(GameMainLayerBase& layer) : m_layer(layer) {}

    void tickStateInitReqChallengerInfo(float dt);
    void tickStateReqChallengerInfo(float dt);
    void tickStateInitVSMode(float dt);
    void TouchesBeganStateWaitPushTap(const eng::TouchSet& touches);
    void TouchesEndedStateWaitPushTap(const eng::TouchSet& touches);
    void tickStateInitEndVSMode(float dt);

private:
    void ShowTapButtonEndInitVSMode();
    void FadeOutInitEndVSMode();

    // Hides the play field's drag hint while the VS panel and its start button are up.
    void SetGuideVisible(bool visible);

    GameMainLayerBase& m_layer;
};
