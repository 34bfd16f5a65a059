/*
 * Checks the falling-pieces animation node by reading its piece list before and after simulated
 * frames. Each test builds a fresh node from the same two character points through the fixture.
 * The motion tests then call tick directly with chosen frame times, so positions can be worked out
 * by hand. The last test drops the node and looks at the texture cache instead.
 */
#include <gtest/gtest.h>

#include <set>

#include "engine/core/Director.h"
#include "engine/gfx/TextureCache.h"
#include "game/GameOverEventNode.h"
#include "shell/SpriteUnRetina.h"
#include "shell/TextureUpdateManager.h"
#include "tests/game/GameFixture.h"

namespace {

class GameOverEventNodeTest : public GameTest {
protected:
    GameOverEventNode* Make() {
        m_node = GameOverEventNode::create(eng::Point(100, 304), eng::Point(200, 112));
        return m_node;
    }
    // Holds a reference, so the raw pointer Make returns stays usable for as long as this is set.
    eng::RefPtr<GameOverEventNode> m_node;
};

}  // namespace

TEST_F(GameOverEventNodeTest, RebuildsTheFieldFromPiecesWithTheCharactersAndTheRestingBall) {
    GameOverEventNode* node = Make();
    ASSERT_NE(node, nullptr);
    const auto& pieces = node->GetPieces();
    // 6 floors, 2 + 4 + 8 + 2 + 4 side pieces, 2 characters.
    ASSERT_EQ(pieces.size(), 28u);
    const eng::Director& d = eng::Director::Get();
    EXPECT_EQ(pieces[0]->GetTextureRect(), eng::Rect(8, 408, 48, 8));
    EXPECT_EQ(pieces[0]->GetPosition(), d.ConvertToGL(eng::Point(64, 200)));
    EXPECT_EQ(pieces[1]->GetPosition(), d.ConvertToGL(eng::Point(64, 392)));
    EXPECT_EQ(pieces[5]->GetTextureRect(), eng::Rect(104, 408, 48, 8));
    EXPECT_EQ(pieces[5]->GetPosition(), d.ConvertToGL(eng::Point(256, 392)));
    // The characters come last and sit exactly at the points passed to create, while the floor
    // positions above are converted from UI points.
    EXPECT_EQ(pieces[26]->GetPosition(), eng::Point(100, 304));
    EXPECT_EQ(pieces[27]->GetPosition(), eng::Point(200, 112));
    EXPECT_EQ(pieces[27]->GetTextureRect(), eng::Rect(168, 48, 16, 16));
    for (const auto& piece : pieces) {
        // The tag is the side a piece drifts and spins to; the motion tests multiply by it.
        EXPECT_TRUE(piece->GetTag() == -1 || piece->GetTag() == 1);
        EXPECT_FLOAT_EQ(piece->GetScale(), 2);
    }
    node->AddBall(eng::Point(100, 334));
    // pieces is a reference to the node's own list, so the added ball shows up here.
    ASSERT_EQ(pieces.size(), 29u);
    EXPECT_EQ(pieces.back()->GetOpacity(), 76);
    EXPECT_EQ(pieces.back()->GetTextureRect(), eng::Rect(168, 24, 16, 16));
}

TEST_F(GameOverEventNodeTest, PiecesFallFasterEachFrameDriftAndSpinToTheirSide) {
    GameOverEventNode* node = Make();
    const eng::Point start = node->GetPieces()[0]->GetPosition();
    const int side = node->GetPieces()[0]->GetTag();
    const int n = 40;
    for (int i = 0; i < n; ++i) node->tick(kFrame);
    const eng::Point now = node->GetPieces()[0]->GetPosition();
    // Fall steps 0, 0.15, 0.30, ...: 0.15 n (n - 1) / 2 after n frames.
    EXPECT_NEAR(start.y - now.y, 0.15f * n * (n - 1) / 2, 0.01);
    EXPECT_NEAR(now.x - start.x, side * n, 0.01);
    const float rotation = node->GetPieces()[0]->GetRotation();
    // Multiplying by the side makes either spin direction non-negative; the speed is only bounded,
    // at 4.5 per frame.
    EXPECT_GE(rotation * side, 0);
    EXPECT_LE(rotation * side, 4.5f * n);
    // After about 1.4 s even a piece at the top edge is below the bottom edge.
    for (int i = n; i < 84; ++i) node->tick(kFrame);
    for (const auto& piece : node->GetPieces())
        EXPECT_LT(piece->GetPosition().y, -16) << piece->GetPosition().y;
}

TEST_F(GameOverEventNodeTest, ASlowFrameCountsAsTwoForDriftAndAcceleration) {
    GameOverEventNode* node = Make();
    const eng::Point start = node->GetPieces()[3]->GetPosition();
    const int side = node->GetPieces()[3]->GetTag();
    node->tick(1.0f / 30);  // falls by the old step (0), then the step grows by 0.30
    node->tick(1.0f / 30);  // falls 0.30
    const eng::Point now = node->GetPieces()[3]->GetPosition();
    EXPECT_NEAR(start.y - now.y, 0.30, 1e-4);
    // Two points per slow frame, so 4 after both.
    EXPECT_NEAR(now.x - start.x, 4.0f * side, 1e-4);
    EXPECT_NEAR(node->GetFallStep(), 0.60, 1e-4);
}

TEST_F(GameOverEventNodeTest, HoldsItsSheetForNearestFilteringUntilItIsGone) {
    GameOverEventNode* node = Make();
    eng::Texture* texture = node->GetPieces()[0]->GetTexture();
    EXPECT_TRUE(texture->IsAliased());
    EXPECT_EQ(node->GetUpdateNeedTextures().size(), 1u);
    // Gives up the fixture's reference; node and texture are raw pointers and must not be used
    // after this.
    m_node = nullptr;
    Frames(1);
    // The last registration gone, the sheet leaves the texture cache.
    EXPECT_EQ(eng::TextureCache::Get().TextureForKey("main_dot.png"), nullptr);
}
