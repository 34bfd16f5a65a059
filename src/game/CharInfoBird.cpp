/*
 * Moves one bird sprite through a small state machine. create hands the new bird to Init, which
 * puts the sprite in the batch and prepares the flight in; from then on tick dispatches on
 * m_state. Landing leads to the wait by itself, while leaving needs MoveEnd or MoveToEnd, after
 * which one tick prepares the flight off and the following ones fly it. Both flights share the
 * same origin, target, elapsed and duration fields, so these must be set before a flight's first
 * step.
 */
#include "game/CharInfoBird.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Director.h"
#include "engine/scene/SpriteBatch.h"
#include "game/GameRandom.h"
#include "platform/MyAPI.h"
#include "shell/SpriteUnRetina.h"

namespace {
constexpr float kWingFlapTime = 0.05f;
const eng::Rect kRectPerched(312, 24, 16, 16);

// Flight progress; a flight of no length (never made by the game) is over at once.
float Progress(float elapsed, float duration) {
    return duration > 0 ? elapsed / duration : 1.0f;
}
}  // namespace

CharInfoBird::CharInfoBird(eng::SpriteBatch* batchNode, const eng::Point& startPoint, int perchIndex)
    : m_batchNode(batchNode), m_startPoint(startPoint), m_perchIndex(perchIndex) {}

CharInfoBird* CharInfoBird::create(eng::SpriteBatch* batchNode, const eng::Point& startPoint,
                                   int perchIndex) {
    return eng::InitAutoreleased(new CharInfoBird(batchNode, startPoint, perchIndex));
}

CharInfoBird::~CharInfoBird() {
    // The batch has the sprite as a child since Init, so dropping m_sprite alone would not take it
    // off the screen.
    if (m_sprite) m_sprite->RemoveFromParent();
}

eng::Point CharInfoBird::PerchPoint(int perchIndex) {
    // Index 10 is the third perch of the lower lane: x = 48 + 32 * 2 = 112, y = 368.
    return eng::Point(48 + 32.0f * (perchIndex % 8), perchIndex < 8 ? 176.0f : 368.0f);
}

float CharInfoBird::FlightDuration(const eng::Point& from, const eng::Point& to) {
    // About 1.2 s per 258 points, the distance from (32, -16) to (204, 176).
    static const float kReference = MyAPI::GetDistance(eng::Point(32, -16), eng::Point(204, 176));
    return static_cast<float>(MyAPI::GetDistance(from, to) / kReference * 1.2);
}

bool CharInfoBird::Init() {
    if (!m_batchNode) return false;
    m_sprite = SpriteUnRetina::createWithTexture(m_batchNode->GetTexture(), eng::Rect(280, 24, 16, 16));
    if (!m_sprite) return false;
    m_sprite->SetScale(2);
    m_sprite->SetPosition(m_startPoint);
    m_batchNode->AddChild(m_sprite, 10);
    m_moveOrigin = m_startPoint;
    m_moveTarget = eng::Director::Get().ConvertToGL(PerchPoint(m_perchIndex));
    m_flightDuration = FlightDuration(m_moveOrigin, m_moveTarget);
    m_state = kStateMoveStart;
    return true;
}

void CharInfoBird::tick(float dt) {
    switch (m_state) {
        case kStateMoveStart:
            // The flap comes first: on the landing tick it may still set a flying picture, which
            // the perched one must then replace, as the wait state does not flap.
            tickWingFlap(dt);
            tickStateMoveStart(dt);
            break;
        case kStateWait:
            tickStateWait(dt);
            break;
        case kStateInitMoveEnd:
            tickWingFlap(dt);
            tickStateInitMoveEnd();
            break;
        case kStateMoveEnd:
            tickWingFlap(dt);
            tickStateMoveEnd(dt);
            break;
        default:
            break;
    }
}

eng::Point CharInfoBird::GetPosition() const {
    return m_sprite->GetPosition();
}

int CharInfoBird::GetPosIndex() const {
    if (m_state != kStateMoveStart && m_state != kStateWait) return -1;
    const eng::Point ui = eng::Director::Get().ConvertToUI(m_moveTarget);
    // The inverse of PerchPoint, with 0.03125 = 1/32: (112, 368) gives 2 + 8 = 10.
    return static_cast<int>((ui.x - 48) * 0.03125f) + (ui.y >= 240 ? 8 : 0);
}

void CharInfoBird::MoveEnd() {
    // Relies on the order of the State values: the two above kStateInitMoveEnd are left alone, so
    // a second call cannot restart the flight off.
    if (m_state <= kStateInitMoveEnd) m_state = kStateInitMoveEnd;
}

void CharInfoBird::MoveToEnd() {
    m_state = kStateInitMoveEnd;
}

void CharInfoBird::tickWingFlap(float dt) {
    m_timer -= dt;
    if (m_timer > 0) return;
    m_timer = kWingFlapTime;
    const float x = 296 - 16.0f * m_wingFrame;
    m_wingFrame = 1 - m_wingFrame;
    m_sprite->SetTextureRect(eng::Rect(x, 24, 16, 16));
}

void CharInfoBird::tickStateMoveStart(float dt) {
    // The cap makes the last step exactly 1, so the bird stops on its target however long the
    // frame was.
    m_flightElapsed = std::min(m_flightElapsed + dt, m_flightDuration);
    // Square-root easing: a fast start and a gentle landing.
    const float c = std::sqrt(Progress(m_flightElapsed, m_flightDuration));
    m_sprite->SetPosition(m_moveOrigin + (m_moveTarget - m_moveOrigin) * c);
    if (c >= 1) {
        m_state = kStateWait;
        m_sprite->SetTextureRect(kRectPerched);
    }
}

void CharInfoBird::tickStateWait(float dt) {
    // The timer still holds what the wing flap left, so a bird turns around soon after landing.
    m_timer -= dt;
    if (m_timer > 0) return;
    // A draw of 0.5 gives (10 + 20) * 0.05 = 1.5 s until the next turn.
    m_timer = static_cast<float>((static_cast<int>(GameRandom::Uniform() * 20) + 20) * 0.05);
    m_sprite->SetFlipX(!m_sprite->IsFlipX());
}

void CharInfoBird::tickStateInitMoveEnd() {
    // Drops what remains of the turn-around wait; otherwise the wings would stay still until it
    // ran out.
    m_timer = 0;
    m_sprite->SetFlipX(false);
    m_moveOrigin = m_sprite->GetPosition();
    // Beyond the right edge, 144 points higher.
    m_moveTarget = eng::Point(352, m_moveOrigin.y + 144);
    m_flightElapsed = 0;
    m_flightDuration = FlightDuration(m_moveOrigin, m_moveTarget);
    m_state = kStateMoveEnd;
}

void CharInfoBird::tickStateMoveEnd(float dt) {
    m_flightElapsed = std::min(m_flightElapsed + dt, m_flightDuration);
    const float b = Progress(m_flightElapsed, m_flightDuration);
    m_sprite->SetPosition(m_moveOrigin + (m_moveTarget - m_moveOrigin) * b);
    if (b >= 1) m_state = kStateWaitDelete;
}
