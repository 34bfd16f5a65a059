// CharInfoBall: one ball of the play field. It flies one arc at a time, from where it was last
// headed up and down to 32 points below the bottom edge, where it is lost; heading it starts a
// new arc. Owns its sprite and a side-edge marker shown while it is off screen sideways. A ball
// may be held paused (dimmed, frozen) until the field releases it. Main thread.
#pragma once

#include "engine/base/Point.h"
#include "engine/base/Ref.h"
#include "engine/base/RefPtr.h"

namespace eng {
class SpriteBatch;
}
class SpriteUnRetina;

// One arc: a straight line from the origin to the end plus a parabola of the given height.
class CharInfoBallJumpInfo : public eng::Ref {
public:
    static CharInfoBallJumpInfo* create();

    float m_noHitTime = 0;  // while above 0 the ball cannot be headed
    float m_elapsed = 0;
    float m_duration = 0;
    float m_height = 0;
    eng::Point m_origin;        // GL
    eng::Point m_displacement;  // origin to the arc's end
};

class CharInfoBall : public eng::Ref {
public:
    static constexpr int kPausedOpacity = 76;

    // Autoreleased, at point (GL) with its opening arc. Null when the batch has no texture.
    static CharInfoBall* create(eng::SpriteBatch* batchNode, const eng::Point& point);
    ~CharInfoBall() override;

    // A new arc from the current position: dx sideways over the whole arc, height above the line.
    void Jump(float dx, int height);
    void tick(float dt);
    eng::Point GetPosition() const;  // GL
    void SetPosition(const eng::Point& point);
    void SetPause(bool paused);
    // Ends the pause of a resting ball: it is placed at the top edge above its start point, where
    // its opening arc begins. The jump there is no path, so nothing on the way can head it.
    void DropIn();
    bool IsPause() const { return m_paused; }
    bool IsEnableHitCheck() const;
    // Lost: no arc, or the arc has run to its end.
    bool IsStateWaitDelete() const;

    const eng::Point& GetPreviousPosition() const { return m_previousPosition; }
    const CharInfoBallJumpInfo* GetJumpInfo() const { return m_jump; }
    SpriteUnRetina* GetSprite() const { return m_sprite; }
    SpriteUnRetina* GetMarker() const { return m_marker; }

private:
    CharInfoBall(eng::SpriteBatch* batchNode, const eng::Point& point);
    bool Init();

    eng::SpriteBatch* m_batchNode;  // not owned
    eng::RefPtr<SpriteUnRetina> m_sprite;
    eng::RefPtr<SpriteUnRetina> m_marker;
    eng::Point m_startPoint;
    eng::Point m_previousPosition;
    eng::RefPtr<CharInfoBallJumpInfo> m_jump;
    bool m_paused = false;
};
