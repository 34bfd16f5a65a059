// CharInfoPlayer: one of the two characters of the play field. Owns its sprite in the field's
// "main_dot.png" batch, keeps the position it had before its last move (so a fast drag still
// meets a ball it swept past), walks in two frames while dragged and shows a short heading pose.
// The play field moves it and runs the rules. Main thread.
#pragma once

#include <deque>

#include "engine/base/Point.h"
#include "engine/base/Rect.h"
#include "engine/base/Ref.h"
#include "engine/base/RefPtr.h"

namespace eng {
class SpriteBatch;
}
class SpriteUnRetina;

// One entry of the pose queue: a frame shown for a duration.
class CharInfoPlayerAnimeInfo : public eng::Ref {
public:
    static CharInfoPlayerAnimeInfo* create(float duration, int frame);

    float m_duration = 0;
    int m_frame = 0;
};

class CharInfoPlayer : public eng::Ref {
public:
    static constexpr int kFrameStand = 0;
    static constexpr int kFrameWalk = 1;
    static constexpr int kFrameHeading = 2;
    static constexpr float kUpperLaneY = 176;  // UI
    static constexpr float kLowerLaneY = 368;  // UI

    // Autoreleased; laneY in UI space. Null when the batch has no texture.
    static CharInfoPlayer* create(eng::SpriteBatch* batchNode, float laneY);
    ~CharInfoPlayer() override;

    bool Init();
    eng::Point GetPosition() const;  // GL
    // Remembers the current position as the previous one; true when x stayed the same.
    bool SetPosition(const eng::Point& point);
    // UI space: the 32 x 32 square of the sprite stretched over the sideways sweep of the moves
    // made since the previous frame (its tick); a character that has not moved since is its square.
    eng::Rect GetHitArea() const;
    void SetEnableWalkAnime(bool on);
    void PlayHeddingAnime();
    // Also ends the frame's sweep (see GetHitArea).
    void tick(float dt);

    SpriteUnRetina* GetSprite() const { return m_sprite; }
    const eng::Point& GetPreviousPosition() const { return m_previousPosition; }
    size_t GetPoseQueueSize() const { return m_poseQueue.size(); }
    bool IsWalkEnabled() const { return m_walkEnabled; }

    // The sheet rectangle of a frame of the table above.
    static eng::Rect FrameRect(int frame);

private:
    CharInfoPlayer(eng::SpriteBatch* batchNode, float laneY);
    void ShowFrame(int frame);
    void tickWalkAnime(float dt);

    eng::SpriteBatch* m_batchNode;  // not owned
    eng::RefPtr<SpriteUnRetina> m_sprite;
    eng::Point m_previousPosition;  // GL; the start position until the first move
    // The x range covered since the previous tick, the position then included.
    float m_sweepLeft = 0;
    float m_sweepRight = 0;
    bool m_movedThisFrame = false;
    std::deque<eng::RefPtr<CharInfoPlayerAnimeInfo>> m_poseQueue;
    float m_laneY;
    float m_frameTimer = 0;
    float m_timeSinceLastMove = 0;
    int m_walkFrameIndex = 0;
    int m_walkFrameCount = 2;
    bool m_walkEnabled = false;
};
