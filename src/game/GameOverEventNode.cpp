/*
 * Turns the play field into separate sprites and then moves them by hand, tick by tick. Init lays
 * out the mirrored scenery in UI coordinates and the two characters in GL coordinates. Every
 * sprite goes through AddPiece, which puts it into one batch node and into m_pieces. AddBall takes
 * the same path, so it needs a node whose Init has succeeded. tick walks m_pieces, and all pieces
 * share the one growing fall step.
 */
#include "game/GameOverEventNode.h"

#include "engine/core/Director.h"
#include "engine/scene/SpriteBatch.h"
#include "game/CharInfoBall.h"
#include "game/GameRandom.h"
#include "shell/SpriteUnRetina.h"

GameOverEventNode::GameOverEventNode(const eng::Point& upperPosition, const eng::Point& lowerPosition)
    : m_upperPosition(upperPosition), m_lowerPosition(lowerPosition) {}

GameOverEventNode* GameOverEventNode::create(const eng::Point& upperPosition,
                                             const eng::Point& lowerPosition) {
    return eng::InitAutoreleased(new GameOverEventNode(upperPosition, lowerPosition));
}

bool GameOverEventNode::Init() {
    m_batchNode = eng::SpriteBatch::create("main_dot.png", 40);
    if (!m_batchNode) return false;
    AddUpdateNeedTexture(m_batchNode->GetTexture());
    AddChild(m_batchNode, 10);

    for (int k = 0; k < 3; ++k) {
        // A strip is 48 wide in the sheet and doubled to 96 by AddPiece, which equals the spacing
        // of the centres: k = 0, 1 and 2 give x 64, 160 and 256, so a floor runs from 16 to 304
        // without a gap.
        const eng::Rect floor(8 + 48.0f * k, 408, 48, 8);
        AddPiece(floor, eng::Point(64 + 96.0f * k, 200), true);
        AddPiece(floor, eng::Point(64 + 96.0f * k, 392), true);
    }
    AddPiece(eng::Rect(11, 424, 10, 8), eng::Point(32, 184), true);
    AddPiece(eng::Rect(11, 424, 10, 8), eng::Point(288, 184), true);
    for (float y : {220.0f, 412.0f}) {
        AddPiece(eng::Rect(27, 424, 10, 12), eng::Point(32, y), true);
        AddPiece(eng::Rect(27, 424, 10, 12), eng::Point(288, y), true);
    }
    const eng::Rect post(45, 424, 6, 16);
    for (float y : {248.0f, 280.0f, 312.0f, 344.0f}) {
        AddPiece(post, eng::Point(32, y), true);
        AddPiece(post, eng::Point(288, y), true);
    }
    AddPiece(eng::Rect(59, 428, 10, 12), eng::Point(32, 372), true);
    AddPiece(eng::Rect(59, 428, 10, 12), eng::Point(288, 372), true);
    for (float y : {440.0f, 472.0f}) {
        AddPiece(post, eng::Point(32, y), true);
        AddPiece(post, eng::Point(288, y), true);
    }
    AddPiece(eng::Rect(168, 48, 16, 16), m_upperPosition, false);
    AddPiece(eng::Rect(168, 48, 16, 16), m_lowerPosition, false);
    return true;
}

// The random draw gives a whole number from 0 to 99; 0 to 50 sets the tag to -1 (left), the rest
// to 1 (right).
SpriteUnRetina* GameOverEventNode::AddPiece(const eng::Rect& rect, const eng::Point& position, bool ui) {
    SpriteUnRetina* piece = SpriteUnRetina::createWithTexture(m_batchNode->GetTexture(), rect);
    if (!piece) return nullptr;
    piece->SetScale(2);
    piece->SetPosition(ui ? eng::Director::Get().ConvertToGL(position) : position);
    // The direction of its sideways drift and spin.
    piece->SetTag(static_cast<int>(GameRandom::Uniform() * 100) <= 50 ? -1 : 1);
    m_batchNode->AddChild(piece, 0);
    m_pieces.push_back(piece);
    return piece;
}

void GameOverEventNode::AddBall(const eng::Point& position) {
    if (SpriteUnRetina* ball = AddPiece(eng::Rect(168, 24, 16, 16), position, false))
        ball->SetOpacity(CharInfoBall::kPausedOpacity);
}

void GameOverEventNode::tick(float dt) {
    // The frame's length in 60-per-second frames, so a slower frame rate does not slow the fall.
    const float f = static_cast<float>(dt / (1.0 / 60));
    for (auto& piece : m_pieces) {
        // The tag is -1 or 1 and serves as a sign for both the drift and the spin, so a piece
        // turns the way it drifts.
        const float direction = static_cast<float>(piece->GetTag());
        eng::Point p = piece->GetPosition();
        p.y -= m_fallStep;
        p.x += direction * f;
        piece->SetPosition(p);
        // The spin is per tick, not scaled by the frame's length.
        const int spin = static_cast<int>(GameRandom::Uniform() * 10);
        piece->SetRotation(piece->GetRotation() + spin * 0.5f * direction);
    }
    // Raised after the pieces have moved, so the first tick leaves their height unchanged. With
    // ticks of 1/60 s the steps are 0, 0.15, 0.3 and so on.
    m_fallStep += 0.15f * f;
}
