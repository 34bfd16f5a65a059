// GameOverEventNode: the collapse shown when a game is lost. It rebuilds the field from loose
// pieces (lane floors, side posts, the two characters, a still-resting ball) and lets every piece
// fall off the screen with growing speed, drifting sideways and spinning. Pictures only: no input
// and no end of its own. Main thread.
#pragma once

#include <vector>

#include "engine/base/RefPtr.h"
#include "engine/scene/Node.h"
#include "shell/TextureUpdateWrapper.h"

namespace eng {
class SpriteBatch;
}
class SpriteUnRetina;

class GameOverEventNode : public eng::Node, public TextureUpdateWrapper {
public:
    // Autoreleased; the characters' GL positions. Null when "main_dot.png" cannot be loaded.
    static GameOverEventNode* create(const eng::Point& upperPosition, const eng::Point& lowerPosition);

    bool Init() override;
    // A piece with the resting ball's dimmed look at position (GL).
    void AddBall(const eng::Point& position);
    // Called by the play field every frame while the collapse runs.
    void tick(float dt) override;

    const std::vector<eng::RefPtr<SpriteUnRetina>>& GetPieces() const { return m_pieces; }
    float GetFallStep() const { return m_fallStep; }

private:
    GameOverEventNode(const eng::Point& upperPosition, const eng::Point& lowerPosition);
    // A piece at a UI point when ui is set, else at a GL point.
    SpriteUnRetina* AddPiece(const eng::Rect& rect, const eng::Point& position, bool ui);

    eng::SpriteBatch* m_batchNode = nullptr;  // child of this node
    std::vector<eng::RefPtr<SpriteUnRetina>> m_pieces;
    eng::Point m_upperPosition;
    eng::Point m_lowerPosition;
    float m_fallStep = 0;  // points per 60-per-second frame
};
