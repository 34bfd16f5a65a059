// GameMainLayer: the play scene proper. The layout, the two characters, the balls, the birds, the
// drifting clouds, the drag control, the header test that picks each new arc, the score, the
// release of the second ball, the loss of a ball and the hand-over to the collapse animation.
// The flow around it is GameMainLayerBase's. Main thread.
#pragma once

#include <memory>
#include <vector>

#include "engine/base/RefPtr.h"
#include "game/GameMainLayerBase.h"

namespace eng {
class Scene;
class Sprite;
}  // namespace eng
class CharInfoBall;
class CharInfoBird;
class CharInfoPlayer;
class GameOverEventNode;
class SpriteUnRetina;
class ValueSprite;

class GameMainLayer : public GameMainLayerBase {
public:
    static constexpr float kMinCharacterX = 24;
    static constexpr float kMaxCharacterX = 296;
    static constexpr float kDragFactor = 1.2f;    // the characters move 1.2 times as far as the finger
    static constexpr float kReleaseDelay = 1.1f;  // after the third header, the second ball drops in
    static constexpr float kBirdScareDistance = 16;

    // A new scene holding a new, initialised GameMainLayer; null when the layer cannot be built
    // (a missing or damaged sheet).
    static eng::Scene* scene();
    GameMainLayer();
    ~GameMainLayer() override;

    bool Init() override;
    void tick(float dt) override;
    void tickStateInitStart(float dt) override;
    void tickStateInitStartEnd() override;
    void tickStateGame(float dt) override;
    void TouchesBeganStateGame(const eng::TouchSet& touches) override;
    void TouchesMovedStateGame(const eng::TouchSet& touches) override;
    void TouchesEndedStateGame(const eng::TouchSet& touches) override;
    void tickStateInitFinish(float dt) override;
    void tickStateFinish(float dt) override;
    void tickStateGameOver(float dt) override;
    int GetRank(int score) override;
    // Each actor's own state: "balls", "birds" and "characters", in list order.
    void DumpExtra(eng::DumpWriter& w) const override;

    void tickCloud(float dt);
    void tickBallInfo(float dt);
    void tickBirdInfo(float dt);
    void ballHitProc();
    void AddBird();
    void CleanupGuideSprite();
    void StateInitFinishEnd();

    const std::vector<eng::RefPtr<CharInfoPlayer>>& GetPlayers() const { return m_players; }
    const std::vector<eng::RefPtr<CharInfoBall>>& GetBalls() const { return m_balls; }
    const std::vector<eng::RefPtr<CharInfoBird>>& GetBirds() const { return m_birds; }
    const std::vector<eng::RefPtr<SpriteUnRetina>>& GetClouds() const { return m_clouds; }
    ValueSprite* GetScoreSprite() const { return m_scoreSprite.get(); }
    eng::Sprite* GetGuideSprite() const { return m_guideSprite; }
    eng::Sprite* GetFieldOverlay() const { return m_fieldOverlay; }
    GameOverEventNode* GetGameOverEventNode() const { return m_gameOverEventNode; }
    float GetReleaseTimer() const { return m_releaseTimer; }

private:
    void tickFinishedField(float dt);

    std::unique_ptr<ValueSprite> m_scoreSprite;
    eng::Sprite* m_guideSprite = nullptr;   // child of the layer until it has faded out
    eng::Sprite* m_fieldOverlay = nullptr;  // child of the layer during play
    std::vector<eng::RefPtr<SpriteUnRetina>> m_clouds;
    std::vector<eng::RefPtr<CharInfoPlayer>> m_players;  // 0: upper lane, 1: lower lane
    std::vector<eng::RefPtr<CharInfoBall>> m_balls;      // 0: resting on the upper character
    std::vector<eng::RefPtr<CharInfoBird>> m_birds;
    eng::Point m_lastTouchPoint;  // UI; (0, 0): none yet
    float m_cloudStep = 0;
    float m_releaseTimer = 0;
    GameOverEventNode* m_gameOverEventNode = nullptr;  // child of the layer
};
