#include "game/GameMainLayer.h"

#include <algorithm>
#include <cmath>

#include "engine/actions/Actions.h"
#include "engine/base/DumpWriter.h"
#include "engine/base/Numbers.h"
#include "engine/core/Director.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SpriteBatch.h"
#include "game/CharInfoBall.h"
#include "game/CharInfoBird.h"
#include "game/CharInfoPlayer.h"
#include "game/GameOverEventNode.h"
#include "game/GameRandom.h"
#include "game/ValueSprite.h"
#include "platform/MyAPI.h"
#include "shell/SpriteUnRetina.h"

namespace {

constexpr int kCloudCount = 4;
constexpr float kCloudSpeed = 32;  // points per second
constexpr float kCloudWrapX = 400;
constexpr float kCloudStartX = -240;
// The ball rests this far above its character's centre.
constexpr float kBallRestHeight = 30;
// Headers per bird, and the header that arms the second ball's release.
constexpr int kHeadersPerBird = 3;
constexpr int kReleaseScore = 3;

eng::Point UI(const eng::Point& gl) {
    return eng::Director::Get().ConvertToUI(gl);
}

}  // namespace

eng::Scene* GameMainLayer::scene() {
    // A sheet that cannot be loaded gives no scene: the caller stays where it is.
    GameMainLayer* layer =
        eng::InitAutoreleased(new GameMainLayer(), [](GameMainLayer* l) { return l->Init(); });
    if (!layer) return nullptr;
    eng::Scene* scene = eng::Scene::create();
    scene->AddChild(layer);
    return scene;
}

GameMainLayer::GameMainLayer() = default;

// The members release the characters, balls, birds and digits, which take their sprites out of
// the batches (still alive: the layer's children go after this body).
GameMainLayer::~GameMainLayer() = default;

bool GameMainLayer::Init() {
    if (!GameMainLayerBase::Init()) return false;
    eng::Texture* dots = m_batchNodeA->GetTexture();

    for (int i = 0; i < kCloudCount; ++i) {
        SpriteUnRetina* cloud = SpriteUnRetina::createWithTexture(dots, eng::Rect(192, 28, 80, 12));
        cloud->SetScale(2);
        cloud->SetPosition(GL(kCloudStartX + 160.0f * i, i % 2 == 0 ? 52.0f : 100.0f));
        m_batchNodeA->AddChild(cloud, 0);
        m_clouds.push_back(cloud);
    }

    if (SpriteUnRetina* background = SpriteUnRetina::createWithTexture(dots, eng::Rect(0, 0, 160, 240))) {
        background->SetScale(2);
        background->SetPosition(GL(160, 240));
        AddChild(background, 0);
    }
    m_fieldOverlay = SpriteUnRetina::createWithTexture(dots, eng::Rect(8, 248, 144, 152));
    m_fieldOverlay->SetScale(2);
    m_fieldOverlay->SetPosition(GL(160, 328));
    AddChild(m_fieldOverlay, 1);

    m_players.push_back(CharInfoPlayer::create(m_batchNodeA, CharInfoPlayer::kUpperLaneY));
    m_players.push_back(CharInfoPlayer::create(m_batchNodeA, CharInfoPlayer::kLowerLaneY));

    const eng::Point rest(0, kBallRestHeight);
    CharInfoBall* upperBall = CharInfoBall::create(m_batchNodeA, m_players[0]->GetPosition() + rest);
    upperBall->SetPause(true);
    m_balls.push_back(upperBall);
    CharInfoBall* lowerBall = CharInfoBall::create(m_batchNodeA, m_players[1]->GetPosition() + rest);
    m_balls.push_back(lowerBall);

    m_scoreSprite.reset(ValueSprite::create(ValueSprite::kTypeFixed, m_batchNodeB, eng::Point(119, 17), 100,
                                            5, 20, 99999, eng::Rect(168, 5, 11, 11), 2, true));
    m_scoreSprite->SetValue(0);

    m_guideSprite = eng::Sprite::create(
        "main.png", MyAPI::IsLangJapanese() ? eng::Rect(660, 260, 202, 70) : eng::Rect(655, 168, 202, 70));
    if (m_guideSprite) {
        m_guideSprite->SetPosition(GL(160, 437));
        AddChild(m_guideSprite, 10);
    }

    // The toss from the lower character: nearly straight up, one point to a side. The arc runs
    // from the game state on (balls are not ticked before), so the ball waits on the head.
    const double r1 = GameRandom::Uniform();
    const double r2 = GameRandom::Uniform();
    const float dx = eng::TruncToInt(r1 * 100) <= 50 ? -1.0f : 1.0f;
    lowerBall->Jump(dx, 176 + eng::TruncToInt(r2 * 16));
    return true;
}

void GameMainLayer::tick(float dt) {
    GameMainLayerBase::tick(dt);
    tickCloud(dt);
}

void GameMainLayer::tickCloud(float dt) {
    m_cloudStep += dt;
    if (static_cast<double>(m_cloudStep) < 0.01) return;
    m_cloudStep = 0;
    for (auto& cloud : m_clouds) {
        float x = cloud->GetPositionX() + kCloudSpeed * dt;
        if (x > kCloudWrapX) x = kCloudStartX;
        cloud->SetPositionX(x);
    }
}

void GameMainLayer::tickStateInitStart(float dt) {
    // The banner's word follows the device language; the Japanese one is a little taller.
    tickStateInitStartCore(
        dt, MyAPI::IsLangJapanese() ? eng::Rect(168, 156, 78, 16) : eng::Rect(168, 112, 78, 12));
}

void GameMainLayer::tickStateInitStartEnd() {
    MyAPI::PlayBackgroundMusic("bgm1", true);
    MyAPI::PlayEffectAsync("se03", false);
    // As if the lower character had tossed the ball.
    m_players[1]->PlayHeddingAnime();
    m_state = kStateGame;
    m_timer = 0;
}

void GameMainLayer::tickStateGame(float dt) {
    tickBallInfo(dt);
    tickBirdInfo(dt);
    for (auto& player : m_players) player->tick(dt);
}

// ---- drag control ----

void GameMainLayer::TouchesBeganStateGame(const eng::TouchSet& touches) {
    if (!GetTouch(touches, true)) return;
    m_lastTouchPoint = eng::Point(0, 0);
    CleanupGuideSprite();
}

void GameMainLayer::TouchesMovedStateGame(const eng::TouchSet& touches) {
    eng::Touch* touch = GetTouch(touches, true);
    if (!touch) return;
    const eng::Point p = touch->GetLocationInView();
    if (m_lastTouchPoint == eng::Point(0, 0)) {
        m_lastTouchPoint = p;
        return;
    }
    const float shift = (p.x - m_lastTouchPoint.x) * kDragFactor;
    for (auto& player : m_players) {
        const eng::Point pos = player->GetPosition();
        player->SetPosition(eng::Point(std::clamp(pos.x + shift, kMinCharacterX, kMaxCharacterX), pos.y));
        player->SetEnableWalkAnime(true);
        // A character walking into a perched bird sends it away.
        for (auto& bird : m_birds) {
            if (bird->IsEnableHit() &&
                MyAPI::GetDistance(player->GetPosition(), bird->GetPosition()) <= kBirdScareDistance)
                bird->MoveEnd();
        }
    }
    // The resting ball rides on its character.
    for (size_t i = 0; i < m_balls.size() && i < m_players.size(); ++i) {
        CharInfoBall* ball = m_balls[i];
        if (ball->IsPause())
            ball->SetPosition(eng::Point(m_players[i]->GetPosition().x, ball->GetPosition().y));
    }
    // A ball may be headed between frames, right after a drag step.
    ballHitProc();
    m_lastTouchPoint = p;
    CleanupGuideSprite();
}

void GameMainLayer::TouchesEndedStateGame(const eng::TouchSet& touches) {
    if (!GetTouch(touches, true)) return;
    for (auto& player : m_players) player->SetEnableWalkAnime(false);
    m_lastTouchPoint = eng::Point(0, 0);
}

void GameMainLayer::CleanupGuideSprite() {
    if (!m_guideSprite) return;
    m_guideSprite->RunAction(
        eng::Sequence::create({eng::FadeTo::create(0.2f, 0), eng::RemoveSelf::create()}));
    m_guideSprite = nullptr;
}

// ---- the rules ----

void GameMainLayer::ballHitProc() {
    const double d = std::clamp(m_score / 50.0, 0.0, 1.0);
    for (auto& playerRef : m_players) {
        CharInfoPlayer* player = playerRef;
        const eng::Point pc = UI(player->GetPosition());
        const eng::Rect area = player->GetHitArea();
        for (size_t index = 0; index < m_balls.size(); ++index) {
            CharInfoBall* ball = m_balls[index];
            if (!ball->IsEnableHitCheck()) continue;
            // The bottom of the 32-point ball, now and before its last move.
            const eng::Point now = UI(ball->GetPosition()) + eng::Point(0, 16);
            const eng::Point before = UI(ball->GetPreviousPosition()) + eng::Point(0, 16);
            const bool hit = MyAPI::GetDistance(before, now) < 1 ? area.ContainsPoint(now)
                                                                 : MyAPI::RectAndLine(area, before, now);
            if (!hit) continue;

            // Off-centre by 16 points or more gives the full swing; the spread grows with the score.
            const double k = std::clamp(std::fabs(now.x - pc.x) * 0.0625, 0.1, 1.0);
            const double spread = 144 - (1 - d) * 48;
            const double dir = now.x < pc.x ? -1 : 1;
            const int dx = eng::TruncToInt(k * spread * dir);
            int base;
            if (pc.y < 240) {
                base = 224;
            } else {
                base = 176;
                // Now and then the first ball is sent high enough to come down past the upper lane.
                if (index == 0 && eng::TruncToInt(GameRandom::Uniform() * 100) >= 70) base = 360;
            }
            const int height = base + eng::TruncToInt(GameRandom::Uniform() * 16);
            ball->Jump(static_cast<float>(dx), height);

            m_score += 1;
            if (m_score % kHeadersPerBird == 0) AddBird();
            m_scoreSprite->SetValue(m_score);
            MyAPI::PlayEffectAsync("se03", false);
            player->PlayHeddingAnime();
            if (m_score == kReleaseScore) m_releaseTimer = kReleaseDelay;
            break;  // at most one header per character per call
        }
    }
}

void GameMainLayer::tickBallInfo(float dt) {
    for (size_t i = m_balls.size(); i-- > 0;) {
        m_balls[i]->tick(dt);
        if (m_balls[i]->IsStateWaitDelete()) {
            m_balls.erase(m_balls.begin() + static_cast<std::ptrdiff_t>(i));
            m_state = kStateInitFinish;
        }
    }
    if (m_releaseTimer > 0) {
        m_releaseTimer -= dt;
        if (m_releaseTimer < 0) {
            m_releaseTimer = 0;
            // The first ball of the list is the resting one while the game runs: losing either
            // ball ends the game before the release could see a shorter list.
            // It is placed at the top before the header test below sees it, so it cannot be
            // headed where it rested.
            if (!m_balls.empty()) m_balls[0]->DropIn();
        }
    }
    ballHitProc();
}

void GameMainLayer::tickBirdInfo(float dt) {
    for (size_t i = m_birds.size(); i-- > 0;) {
        m_birds[i]->tick(dt);
        if (m_birds[i]->IsWaitDelete()) m_birds.erase(m_birds.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void GameMainLayer::AddBird() {
    bool occupied[CharInfoBird::kPerchCount] = {};
    for (auto& bird : m_birds) {
        const int index = bird->GetPosIndex();
        if (index >= 0 && index < CharInfoBird::kPerchCount) occupied[index] = true;
    }
    std::vector<int> free;
    for (int i = 0; i < CharInfoBird::kPerchCount; ++i) {
        if (!occupied[i]) free.push_back(i);
    }
    if (free.empty()) return;
    const double r1 = GameRandom::Uniform();
    const eng::Point start = GL(-32, static_cast<float>(eng::TruncToInt(r1 * 144) - 16));
    const double r2 = GameRandom::Uniform();
    const int perch = free[size_t(eng::TruncToInt(r2 * double(free.size())))];
    if (CharInfoBird* bird = CharInfoBird::create(m_batchNodeA, start, perch)) m_birds.push_back(bird);
}

// ---- end of the game ----

void GameMainLayer::tickStateInitFinish(float /*dt*/) {
    MyAPI::StopBackgroundMusic();
    MyAPI::PlayEffectAsync("se50", false);

    const eng::Rect bannerRect =
        MyAPI::IsLangJapanese() ? eng::Rect(168, 136, 136, 16) : eng::Rect(168, 96, 136, 12);
    if (SpriteUnRetina* banner = SpriteUnRetina::createWithTexture(m_batchNodeB->GetTexture(), bannerRect)) {
        banner->SetPosition(GL(160, 240));
        banner->SetScale(4);
        banner->SetOpacity(0);
        m_batchNodeB->AddChild(banner, 500);
        banner->RunAction(eng::Sequence::create({
            eng::EaseOut::create(
                eng::Spawn::create({eng::FadeTo::create(0.2f, 255), eng::ScaleTo::create(0.2f, 2)}), 2),
            eng::ScaleTo::create(0.1f, 2.4f),
            eng::ScaleTo::create(0.15f, 2),
            eng::DelayTime::create(2),
            eng::CallFunc::create([this] { StateInitFinishEnd(); }),
        }));
    } else {
        RunAction(eng::Sequence::create(
            {eng::DelayTime::create(2.45f), eng::CallFunc::create([this] { StateInitFinishEnd(); })}));
    }

    if (m_fieldOverlay) {
        m_fieldOverlay->RemoveFromParent();
        m_fieldOverlay = nullptr;
    }

    const eng::Point upper = m_players[0]->GetPosition();
    const eng::Point lower = m_players[1]->GetPosition();
    for (auto& player : m_players) player->SetPosition(eng::Point(-32, -32));

    m_gameOverEventNode = GameOverEventNode::create(upper, lower);
    if (m_gameOverEventNode) AddChild(m_gameOverEventNode, 1);

    for (auto& bird : m_birds) bird->MoveEnd();

    for (auto& ball : m_balls) {
        if (!ball->IsPause()) continue;
        if (m_gameOverEventNode) m_gameOverEventNode->AddBall(ball->GetPosition());
        ball->SetPosition(eng::Point(-32, -32));
    }
    m_state = kStateFinish;
}

void GameMainLayer::StateInitFinishEnd() {
    m_state = kStateInitGameOver;
}

void GameMainLayer::tickFinishedField(float dt) {
    if (m_gameOverEventNode) m_gameOverEventNode->tick(dt);
    for (auto& ball : m_balls) ball->tick(dt);
    tickBirdInfo(dt);
}

void GameMainLayer::tickStateFinish(float dt) {
    tickFinishedField(dt);
}

void GameMainLayer::tickStateGameOver(float dt) {
    tickFinishedField(dt);
}

int GameMainLayer::GetRank(int score) {
    if (score >= 80) return 5;
    if (score >= 70) return 4;
    if (score >= 50) return 3;
    if (score >= 30) return 2;
    if (score >= 20) return 1;
    return 0;
}

// ---- dump ----

void GameMainLayer::DumpExtra(eng::DumpWriter& w) const {
    GameMainLayerBase::DumpExtra(w);
    w.Key("balls");
    w.BeginArray();
    for (const auto& ball : m_balls) {
        const CharInfoBallJumpInfo* jump = ball->GetJumpInfo();
        w.BeginObject();
        w.Field("state", ball->IsPause() ? "paused" : ball->IsStateWaitDelete() ? "lost" : "flying");
        w.Field("paused", ball->IsPause());
        w.Field("hitCheck", ball->IsEnableHitCheck());
        w.Field("noHitTime", jump ? jump->m_noHitTime : 0.0f);
        w.Field("elapsed", jump ? jump->m_elapsed : 0.0f);
        w.Field("duration", jump ? jump->m_duration : 0.0f);
        w.Field("height", jump ? jump->m_height : 0.0f);
        w.Field("position", ball->GetPosition());
        w.EndObject();
    }
    w.EndArray();
    w.Key("birds");
    w.BeginArray();
    for (const auto& bird : m_birds) {
        w.BeginObject();
        w.Field("state", bird->GetState());
        w.Field("perch", bird->GetPosIndex());  // -1 once it flies off
        w.Field("position", bird->GetPosition());
        w.EndObject();
    }
    w.EndArray();
    w.Key("characters");
    w.BeginArray();
    for (const auto& player : m_players) {
        w.BeginObject();
        w.Field("state", player->GetPoseQueueSize() > 0 ? "heading"
                         : player->IsWalkEnabled()      ? "walking"
                                                        : "standing");
        // The drag moves a character straight to where it is going: its x is its target.
        w.Field("targetX", player->GetPosition().x);
        w.Field("previousX", player->GetPreviousPosition().x);
        w.Field("position", player->GetPosition());
        w.EndObject();
    }
    w.EndArray();
}
