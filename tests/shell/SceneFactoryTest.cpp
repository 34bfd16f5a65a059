/*
 * Checks that the scene factory hands out scenes through two replaceable makers, one for the title
 * and one for play. The first test installs makers by hand and counts their calls; the second lets
 * a launched application install them and looks at the first child of each scene. The makers
 * outlive a test, so the fixture clears them afterwards.
 */
#include <gtest/gtest.h>

#include "engine/scene/Scene.h"
#include "game/GameMainLayer.h"
#include "shell/GameApp.h"
#include "shell/SceneFactory.h"
#include "tests/shell/ShellFixture.h"
#include "title/TitleLayer.h"

namespace {

int g_made = 0;

eng::Scene* MakeCounted() {
    ++g_made;
    return eng::Scene::create();
}
eng::Scene* MakeNothing() {
    return nullptr;
}

class SceneFactoryTest : public ShellTest {
protected:
    void TearDown() override {
        SceneFactory::SetTitleScene(nullptr);
        SceneFactory::SetPlayScene(nullptr);
        ShellTest::TearDown();
    }
};

TEST_F(SceneFactoryTest, EachSceneComesFromItsOwnMakerOrIsNullWithoutOne) {
    struct Case {
        SceneFactory::Maker title, play;
        bool titleMade, playMade;
        int calls;
    };
    // clang-format off
    const Case cases[] = {
        {nullptr, nullptr, false, false, 0},
        {&MakeCounted, nullptr, true, false, 1},
        {nullptr, &MakeCounted, false, true, 1},
        {&MakeCounted, &MakeCounted, true, true, 2},
        {&MakeNothing, &MakeNothing, false, false, 0},  // a maker that fails gives no scene
    };
    // clang-format on
    for (const Case& c : cases) {
        // The counter runs on across rows: without this the third row would see 2 calls, not 1.
        g_made = 0;
        SceneFactory::SetTitleScene(c.title);
        SceneFactory::SetPlayScene(c.play);
        EXPECT_EQ(SceneFactory::TitleScene() != nullptr, c.titleMade);
        EXPECT_EQ(SceneFactory::PlayScene() != nullptr, c.playMade);
        // With both makers set, 2 means each getter ran its own maker once.
        EXPECT_EQ(g_made, c.calls);
    }
}

TEST_F(SceneFactoryTest, TheApplicationInstallsTheTitleAndPlayScenesAtLaunch) {
    GameApp app;
    ASSERT_TRUE(app.ApplicationDidFinishLaunching());
    eng::Scene* title = SceneFactory::TitleScene();
    ASSERT_NE(title, nullptr);
    // Asserted, since the next line indexes the first child.
    ASSERT_EQ(title->GetChildrenCount(), 1u);
    EXPECT_NE(dynamic_cast<TitleLayer*>(title->GetChildren()[0].Get()), nullptr);
    eng::Scene* play = SceneFactory::PlayScene();
    ASSERT_NE(play, nullptr);
    ASSERT_GE(play->GetChildrenCount(), 1u);
    EXPECT_NE(dynamic_cast<GameMainLayer*>(play->GetChildren()[0].Get()), nullptr);
    // Resets the director while app still lives; TearDown runs only after app is destroyed.
    eng::Director::Get().Reset();
}

}  // namespace
