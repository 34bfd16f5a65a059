#include "game/CharInfoBall.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/core/Director.h"
#include "engine/scene/SpriteBatch.h"
#include "shell/SpriteUnRetina.h"

namespace {
// Every arc ends this far below the bottom edge: the 32-point ball is then wholly out of sight.
constexpr float kLostY = -32;
// Arcs that start higher than this above their end (headed from the upper lane) are 15 % faster.
constexpr float kFastArcDrop = 176;
// A freshly headed ball cannot be headed again before this share of the arc has passed.
constexpr float kMinHitProgress = 0.2f;
}  // namespace

CharInfoBallJumpInfo* CharInfoBallJumpInfo::create() {
    return eng::MakeAutoreleased<CharInfoBallJumpInfo>();
}

CharInfoBall::CharInfoBall(eng::SpriteBatch* batchNode, const eng::Point& point)
    : m_batchNode(batchNode), m_startPoint(point), m_previousPosition(point) {}

CharInfoBall* CharInfoBall::create(eng::SpriteBatch* batchNode, const eng::Point& point) {
    return eng::InitAutoreleased(new CharInfoBall(batchNode, point),
                                 [](CharInfoBall* ball) { return ball->Init(); });
}

CharInfoBall::~CharInfoBall() {
    if (m_sprite) m_sprite->RemoveFromParent();
    if (m_marker) m_marker->RemoveFromParent();
}

bool CharInfoBall::Init() {
    if (!m_batchNode) return false;
    eng::Texture* texture = m_batchNode->GetTexture();
    m_sprite = SpriteUnRetina::createWithTexture(texture, eng::Rect(168, 24, 16, 16));
    m_marker = SpriteUnRetina::createWithTexture(texture, eng::Rect(212, 50, 10, 12));
    if (!m_sprite || !m_marker) return false;
    m_sprite->SetScale(2);
    m_sprite->SetPosition(m_startPoint);
    m_batchNode->AddChild(m_sprite, 10);
    m_marker->SetScale(2);
    m_marker->SetPosition(m_startPoint);
    m_marker->SetVisible(false);
    m_batchNode->AddChild(m_marker, 10);

    // The opening arc: the second half of a 480-point fall, so the first tick puts the ball at the
    // top edge straight above its start and it then falls for 3 s.
    m_jump = CharInfoBallJumpInfo::create();
    m_jump->m_height = 480;
    m_jump->m_duration = static_cast<float>(2 * 480 * 0.00625);
    m_jump->m_elapsed = m_jump->m_duration * 0.5f;
    m_jump->m_noHitTime = 0;
    m_jump->m_origin = eng::Point(m_startPoint.x, eng::Director::Get().ConvertToGL(eng::Point(160, 448)).y);
    m_jump->m_displacement = eng::Point(0, -64);
    return true;
}

void CharInfoBall::Jump(float dx, int height) {
    m_jump = CharInfoBallJumpInfo::create();
    m_jump->m_origin = m_sprite->GetPosition();
    m_jump->m_displacement = eng::Point(dx, -m_jump->m_origin.y + kLostY);
    m_jump->m_height = static_cast<float>(height);
    m_jump->m_elapsed = 0;
    m_jump->m_duration = static_cast<float>(2.0 * height * 0.00625);
    if (std::fabs(m_jump->m_displacement.y) > kFastArcDrop)
        m_jump->m_duration = static_cast<float>(m_jump->m_duration * 0.85);
    m_jump->m_noHitTime = m_jump->m_duration * 0.5f;
}

void CharInfoBall::tick(float dt) {
    if (m_paused || !m_jump) return;
    CharInfoBallJumpInfo& j = *m_jump;
    if (j.m_noHitTime > 0) j.m_noHitTime -= dt;
    j.m_elapsed = std::min(j.m_elapsed + dt, j.m_duration);
    // A zero-length arc (never made by the game) counts as run to its end.
    const float t = j.m_duration > 0 ? j.m_elapsed / j.m_duration : 1.0f;
    const float c = std::fmod(t, 1.0f);
    const eng::Point position(j.m_origin.x + t * j.m_displacement.x,
                              j.m_origin.y + t * j.m_displacement.y + 4 * j.m_height * c * (1 - c));
    if (t >= 1) m_jump = nullptr;
    SetPosition(position);
}

eng::Point CharInfoBall::GetPosition() const {
    return m_sprite->GetPosition();
}

void CharInfoBall::SetPosition(const eng::Point& point) {
    m_previousPosition = m_sprite->GetPosition();
    m_sprite->SetPosition(point);
    // Wholly outside the 320-point screen: the marker points to the side the ball is on. It is
    // left where it was last put when the ball comes back.
    if (point.x < -16 || point.x >= 336) {
        if (!m_marker->IsVisible()) m_marker->SetVisible(true);
        m_marker->SetPosition(eng::Point(point.x < 0 ? 24.0f : 296.0f, point.y));
        m_marker->SetFlipX(point.x < 0);
    }
}

void CharInfoBall::SetPause(bool paused) {
    m_paused = paused;
    m_sprite->SetOpacity(paused ? kPausedOpacity : 255);
}

void CharInfoBall::DropIn() {
    SetPause(false);
    tick(0);
    m_previousPosition = m_sprite->GetPosition();
}

bool CharInfoBall::IsEnableHitCheck() const {
    if (m_paused || !m_jump) return false;
    if (m_jump->m_noHitTime > 0) return false;
    return !(m_jump->m_elapsed / m_jump->m_duration < kMinHitProgress);
}

bool CharInfoBall::IsStateWaitDelete() const {
    return !m_jump || m_jump->m_elapsed / m_jump->m_duration == 1.0f;
}
