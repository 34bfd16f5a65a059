// CharInfoBird: a small bird the play field sends in after every third header. It flies in from
// the left edge to one of sixteen perches on the two lanes, turns around now and then while
// perched, and flies off to the upper right when a character walks into it or the game ends.
// Decoration only: it never touches the balls. Main thread.
#pragma once

#include "engine/base/Point.h"
#include "engine/base/Ref.h"
#include "engine/base/RefPtr.h"

namespace eng {
class SpriteBatch;
}
class SpriteUnRetina;

class CharInfoBird : public eng::Ref {
public:
    enum State {
        kStateCreated = 0,
        kStateMoveStart = 1,  // flying in
        kStateWait = 2,       // perched
        kStateInitMoveEnd = 3,
        kStateMoveEnd = 4,  // flying off
        kStateWaitDelete = 5,
    };
    static constexpr int kPerchCount = 16;

    // Autoreleased; start point in GL space, perch index 0..15. Null when the batch has no texture.
    static CharInfoBird* create(eng::SpriteBatch* batchNode, const eng::Point& startPoint, int perchIndex);
    ~CharInfoBird() override;

    bool Init();
    void tick(float dt);
    eng::Point GetPosition() const;  // GL
    // The perch of a bird flying in or perched (from its target); -1 once it is leaving.
    int GetPosIndex() const;
    bool IsEnableHit() const { return m_state == kStateWait; }
    // Leave (also a bird still flying in turns back); a bird already leaving is unchanged.
    void MoveEnd();
    void MoveToEnd();
    bool IsWaitDelete() const { return m_state == kStateWaitDelete; }

    // The UI point of a perch.
    static eng::Point PerchPoint(int perchIndex);
    // Seconds a flight between the two points takes.
    static float FlightDuration(const eng::Point& from, const eng::Point& to);

    int GetState() const { return m_state; }
    SpriteUnRetina* GetSprite() const { return m_sprite; }
    const eng::Point& GetMoveTarget() const { return m_moveTarget; }
    float GetFlightDuration() const { return m_flightDuration; }

private:
    CharInfoBird(eng::SpriteBatch* batchNode, const eng::Point& startPoint, int perchIndex);
    void tickWingFlap(float dt);
    void tickStateMoveStart(float dt);
    void tickStateWait(float dt);
    void tickStateInitMoveEnd();
    void tickStateMoveEnd(float dt);

    eng::SpriteBatch* m_batchNode;  // not owned
    eng::RefPtr<SpriteUnRetina> m_sprite;
    eng::Point m_startPoint;
    eng::Point m_moveOrigin;
    eng::Point m_moveTarget;
    int m_state = kStateCreated;
    int m_wingFrame = 0;
    int m_perchIndex;
    float m_timer = 0;  // wing flap while flying, turn-around while perched
    float m_flightElapsed = 0;
    float m_flightDuration = 0;
};
