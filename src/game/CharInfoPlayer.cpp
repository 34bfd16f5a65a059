#include "game/CharInfoPlayer.h"

#include <algorithm>

#include "engine/core/Director.h"
#include "engine/scene/SpriteBatch.h"
#include "shell/SpriteUnRetina.h"

namespace {
constexpr float kWalkFrameTime = 0.1f;
// A character that has not moved for this long stops walking at its next walk frame.
constexpr float kWalkStopTime = 0.05f;
constexpr float kHeadingPoseTime = 0.1f;
}  // namespace

CharInfoPlayerAnimeInfo* CharInfoPlayerAnimeInfo::create(float duration, int frame) {
    auto* info = eng::MakeAutoreleased<CharInfoPlayerAnimeInfo>();
    info->m_duration = duration;
    info->m_frame = frame;
    return info;
}

CharInfoPlayer::CharInfoPlayer(eng::SpriteBatch* batchNode, float laneY)
    : m_batchNode(batchNode), m_laneY(laneY) {}

CharInfoPlayer* CharInfoPlayer::create(eng::SpriteBatch* batchNode, float laneY) {
    return eng::InitAutoreleased(new CharInfoPlayer(batchNode, laneY));
}

CharInfoPlayer::~CharInfoPlayer() {
    if (m_sprite) m_sprite->RemoveFromParent();
}

eng::Rect CharInfoPlayer::FrameRect(int frame) {
    // The heading picture is the walking one read a sheet row higher: the figure sits 1 art pixel lower.
    if (frame == kFrameHeading) return eng::Rect(184, 47, 16, 16);
    return eng::Rect(168 + 16.0f * frame, 48, 16, 16);
}

bool CharInfoPlayer::Init() {
    if (!m_batchNode) return false;
    m_sprite = SpriteUnRetina::createWithTexture(m_batchNode->GetTexture(), FrameRect(kFrameStand));
    if (!m_sprite) return false;
    m_sprite->SetScale(2);
    m_sprite->SetPosition(eng::Director::Get().ConvertToGL(eng::Point(160, m_laneY)));
    // Before its first move a character has covered only its own place. Left at (0, 0), the hit
    // area would stretch from the left edge to the character and head balls far from it.
    m_previousPosition = m_sprite->GetPosition();
    m_sweepLeft = m_sweepRight = m_previousPosition.x;
    m_batchNode->AddChild(m_sprite, 10);
    return true;
}

eng::Point CharInfoPlayer::GetPosition() const {
    return m_sprite->GetPosition();
}

bool CharInfoPlayer::SetPosition(const eng::Point& point) {
    m_previousPosition = m_sprite->GetPosition();
    // The sweep covers every move since the previous frame, from where the character stood then.
    if (!m_movedThisFrame) m_sweepLeft = m_sweepRight = m_previousPosition.x;
    m_movedThisFrame = true;
    m_sweepLeft = std::min(m_sweepLeft, point.x);
    m_sweepRight = std::max(m_sweepRight, point.x);
    m_sprite->SetPosition(point);
    const bool sameX = point.x == m_previousPosition.x;
    if (!sameX) m_timeSinceLastMove = 0;
    return sameX;
}

eng::Rect CharInfoPlayer::GetHitArea() const {
    const eng::Point c = eng::Director::Get().ConvertToUI(m_sprite->GetPosition());
    // x is the same in UI and GL space.
    const float left = std::min(c.x, m_sweepLeft) - 16;
    const float right = std::max(c.x, m_sweepRight) + 16;
    return eng::Rect(left, c.y - 16, right - left, 32);
}

void CharInfoPlayer::SetEnableWalkAnime(bool on) {
    m_walkEnabled = on;
    if (!on) {
        m_walkFrameIndex = 0;
        ShowFrame(kFrameStand);
    }
}

void CharInfoPlayer::PlayHeddingAnime() {
    m_poseQueue.push_back(CharInfoPlayerAnimeInfo::create(kHeadingPoseTime, kFrameHeading));
    m_poseQueue.push_back(CharInfoPlayerAnimeInfo::create(0, kFrameStand));
    ShowFrame(m_poseQueue.front()->m_frame);
}

void CharInfoPlayer::tick(float dt) {
    // The play field ticks its characters after the frame's header tests: the sweep is spent.
    // Kept until the next move instead, one fast swipe and a still finger would leave the area
    // as wide as the swipe, heading balls far from the character.
    m_movedThisFrame = false;
    m_sweepLeft = m_sweepRight = m_sprite->GetPositionX();
    m_timeSinceLastMove += dt;
    if (m_poseQueue.empty()) {
        tickWalkAnime(dt);
        return;
    }
    CharInfoPlayerAnimeInfo* head = m_poseQueue.front();
    head->m_duration -= dt;
    if (head->m_duration > 0) return;
    m_poseQueue.pop_front();
    // The new head is counted down from the next tick on, so a 0 s entry still shows for a frame.
    if (!m_poseQueue.empty()) ShowFrame(m_poseQueue.front()->m_frame);
}

void CharInfoPlayer::tickWalkAnime(float dt) {
    if (!m_walkEnabled) return;
    m_frameTimer -= dt;
    if (m_frameTimer > 0) return;
    m_frameTimer = kWalkFrameTime;
    float x;
    if (m_walkFrameIndex + 1 < m_walkFrameCount) {
        x = 184 + 16.0f * m_walkFrameIndex;
        ++m_walkFrameIndex;
    } else {
        m_walkFrameIndex = 0;
        x = 168;
    }
    m_sprite->SetTextureRect(eng::Rect(x, 48, 16, 16));
    if (m_timeSinceLastMove > kWalkStopTime) SetEnableWalkAnime(false);
}

void CharInfoPlayer::ShowFrame(int frame) {
    m_sprite->SetTextureRect(FrameRect(frame));
}
