// GameVSResult: the play scene's VS result (states 18 to 20). Books the game against the challenger
// (win record, match history of kHistoryMax entries), slides the result screen out and the VS panel
// in, and on the next tap leads to the play-count bonus or back to the title. Works on its layer's
// fields; the layer's state machine calls in. Main thread.
#pragma once

namespace eng {
class TouchSet;
}
class GameMainLayerBase;

class GameVSResult {
public:
    explicit GameVSResult(GameMainLayerBase& layer) : m_layer(layer) {}

    void tickStateInitVSModeResult(float dt);
    void TouchesBeganStateWaitPushTapResult(const eng::TouchSet& touches);
    void TouchesEndedStateWaitPushTapResult(const eng::TouchSet& touches);

private:
    void InitVSModeResultEnd();

    GameMainLayerBase& m_layer;
};
