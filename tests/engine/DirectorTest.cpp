/*
 * Drives the director through scene changes, a fade, a stopped main loop, work posted from another
 * thread and window resizing, and checks what happened in which frame. Layers append their enter
 * and exit to one log vector owned by the fixture, so comparing that vector proves both the
 * changes and their order, while tick counts show which scene was running. After the first scene,
 * which starts at once, a requested change waits for the end of a frame, so the tests advance
 * frames between asking and checking.
 */
#include <thread>

#include "tests/engine/EngineFixture.h"

namespace {

using eng::Director;
using eng::Point;

// A layer that records its lifecycle into a shared log.
struct LogLayer : eng::Layer {
    LogLayer(std::vector<std::string>* log, std::string name) : m_log(log), m_name(std::move(name)) {
        Init();
    }
    void OnEnter() override {
        // The entry is written after the base class has entered and, in OnExit, before it exits,
        // so both are logged while the base still counts the layer as entered.
        eng::Layer::OnEnter();
        m_log->push_back(m_name + " enter");
    }
    void OnExit() override {
        m_log->push_back(m_name + " exit");
        eng::Layer::OnExit();
    }
    void tick(float) override { ++ticks; }
    // Borrowed from the fixture. An exit logged during the Reset in TearDown still finds the
    // vector, because fixture members are destroyed after TearDown.
    std::vector<std::string>* m_log;
    std::string m_name;
    int ticks = 0;
};

class SceneStack : public EngineTest {
protected:
    // Builds a scene with exactly one child, a ticking LogLayer. The pointer stored in out is
    // borrowed, so a test that reads the layer after its scene is replaced must hold a RefPtr to
    // it.
    eng::Scene* MakeScene(const std::string& name, LogLayer** out = nullptr) {
        eng::Scene* scene = eng::Scene::create();
        auto* layer = eng::MakeAutoreleased<LogLayer>(&m_log, name);
        layer->ScheduleTick();
        scene->AddChild(layer);
        if (out) *out = layer;
        return scene;
    }
    std::vector<std::string> m_log;
};

TEST_F(SceneStack, ReplaceTakesEffectAtTheEndOfTheFrameAndCleansTheOldScene) {
    LogLayer* a = nullptr;
    Director::Get().RunWithScene(MakeScene("A", &a));
    EXPECT_EQ(m_log, (std::vector<std::string>{"A enter"})) << "the first scene runs at once";
    // Without this handle the replaced scene could take the layer with it, and the later reads of
    // a->ticks would touch freed memory.
    eng::RefPtr<LogLayer> keepA(a);
    Frames(1);
    EXPECT_EQ(a->ticks, 1);
    Director::Get().ReplaceScene(MakeScene("B"));
    EXPECT_EQ(Director::Get().GetRunningScene()->GetChildren()[0].Get(), a) << "still A until the frame ends";
    Frames(1);
    EXPECT_EQ(m_log, (std::vector<std::string>{"A enter", "A exit", "B enter"}));
    EXPECT_EQ(a->ticks, 2) << "A ticked in the frame that replaced it";
    EXPECT_FALSE(a->IsTickScheduled()) << "replaced scenes are cleaned up";
    EXPECT_EQ(Director::Get().GetSceneStackSize(), 1u);
}

TEST_F(SceneStack, PushKeepsTheSceneBelowAndPopBringsItBack) {
    LogLayer* a = nullptr;
    Director::Get().RunWithScene(MakeScene("A", &a));
    Director::Get().PushScene(MakeScene("B"));
    Frames(1);
    EXPECT_EQ(Director::Get().GetSceneStackSize(), 2u);
    // Sampled after the push took effect at the end of the first frame, so the five frames that
    // follow must leave it unchanged. The stacked scene keeps the layer alive, so no RefPtr is
    // needed here.
    int ticks = a->ticks;
    Frames(5);
    EXPECT_EQ(a->ticks, ticks) << "the scene below waits";
    Director::Get().PopScene();
    // The pop is carried out at the end of this frame, so A gains no tick from it; the next two
    // frames account for the + 2.
    Frames(1);
    Frames(2);
    EXPECT_EQ(a->ticks, ticks + 2) << "its schedule survived the push";
    EXPECT_EQ(m_log, (std::vector<std::string>{"A enter", "A exit", "B enter", "B exit", "A enter"}));
    // IsEnded turns true at once, but the scene leaves during the next frame, hence the Frames
    // call before the null check.
    Director::Get().PopScene();
    EXPECT_TRUE(Director::Get().IsEnded()) << "popping the last scene ends";
    Frames(1);
    EXPECT_EQ(Director::Get().GetRunningScene(), nullptr);
    EXPECT_EQ(m_log.back(), "A exit");
}

TEST_F(SceneStack, FadeTransitionRunsBothScenesThenLeavesTheNewOne) {
    CaptureTrace();
    LogLayer* a = nullptr;
    LogLayer* b = nullptr;
    Director::Get().RunWithScene(MakeScene("A", &a));
    eng::RefPtr<LogLayer> keepA(a);
    eng::Scene* sceneB = MakeScene("B", &b);
    Director::Get().ReplaceScene(eng::TransitionFade::create(0.5f, sceneB, eng::kColorWhite));
    // This frame installs the transition at its end; the 30 frames of the 0.5 s fade come after
    // it.
    Frames(1);
    EXPECT_TRUE(Director::Get().GetRunningScene()->IsTransition());
    EXPECT_FALSE(Director::Get().IsInputEnabled()) << "no input while fading";
    EXPECT_EQ(m_log, (std::vector<std::string>{"A enter", "B enter"})) << "the new scene enters at the start";
    // First half: the old scene under a growing white; second half: the new one.
    Frames(7);
    const auto& first = Director::Get().GetDrawList().commands;
    ASSERT_FALSE(first.empty());
    // The cover is the last command, so it lies on top. Its alpha is compared with itself, which
    // leaves just the white to be checked here; the next line checks that it has begun to show.
    EXPECT_EQ(first.back().color, eng::Color4B(255, 255, 255, first.back().color.a));
    EXPECT_GT(first.back().color.a, 0);
    // Frame 1 + 7 + 14 = 22, past the middle of the fade.
    Frames(14);
    EXPECT_GT(b->ticks, 0) << "the new scene ticks during the fade";
    Frames(9);  // 31 frames: the fade's 0.5 s are over
    EXPECT_FALSE(Director::Get().GetRunningScene()->IsTransition());
    EXPECT_EQ(Director::Get().GetRunningScene(), sceneB);
    EXPECT_EQ(m_log, (std::vector<std::string>{"A enter", "B enter", "A exit"})) << "B entered once";
    EXPECT_FALSE(a->IsTickScheduled()) << "the replaced scene was cleaned up";
    EXPECT_TRUE(Director::Get().IsInputEnabled());
    // One event is for A and one for the change to B; the transition adds none of its own. The
    // size is asserted because events[0] is read next.
    auto events = TraceWith("\"event\":\"scene\"");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NE(events[0].find("\"name\":\"(anonymous namespace)::LogLayer\""), std::string::npos) << events[0];
    Frames(5);
    EXPECT_EQ(TraceWith("\"event\":\"scene\"").size(), 2u) << "one event per change";
}

TEST_F(SceneStack, SceneEventNamesTheSceneItselfWhenItHasNoLayer) {
    CaptureTrace();
    Director::Get().RunWithScene(eng::Scene::create());
    auto events = TraceWith("\"event\":\"scene\"");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find("\"name\":\"eng::Scene\""), std::string::npos) << events[0];
}

TEST_F(SceneStack, StoppedAnimationRunsNothingUntilStarted) {
    LogLayer* a = nullptr;
    Director::Get().RunWithScene(MakeScene("A", &a));
    int ran = 0;
    Director::Get().StopAnimation();
    // While stopped, the posted work stays queued rather than being dropped: the first frame after
    // StartAnimation runs it once.
    Director::Get().RunOnMainThread([&] { ++ran; });
    Frames(3);
    EXPECT_EQ(a->ticks, 0);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(Director::Get().GetFrameCount(), 0u);
    Director::Get().StartAnimation();
    Frames(1);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(a->ticks, 1);
}

TEST_F(SceneStack, WorkPostedFromAnotherThreadRunsAtTheStartOfTheNextFrame) {
    LogLayer* a = nullptr;
    Director::Get().RunWithScene(MakeScene("A", &a));
    // No tick count can be -1, so it tells "has not run" apart from 0, "ran before the first
    // tick".
    int ticksWhenRun = -1;
    std::thread worker([&] { Director::Get().RunOnMainThread([&] { ticksWhenRun = a->ticks; }); });
    // Joining ensures the work is posted before the frame starts and makes the following read free
    // of a race; the value is still -1, so posting does not run the work on the worker.
    worker.join();
    EXPECT_EQ(ticksWhenRun, -1);
    Frames(1);
    EXPECT_EQ(ticksWhenRun, 0) << "before the frame's steps";
}

struct ConversionCase {
    const char* name;
    int windowW, windowH;
    eng::Rect viewport;
    Point window, view;
};

TEST_F(SceneStack, ShowAllLetterboxesAndConvertsWindowViewAndGl) {
    // The smaller of the two scales wins and the rest is split into bars. For 640 x 1136 the
    // scales are 2 and about 2.37, so the view is 640 x 960 and 1136 - 960 = 176 leaves 88 above
    // and below. For 1000 x 480 the scale is 1 and (1000 - 320) / 2 = 340, so window x 660 becomes
    // 320.
    const ConversionCase cases[] = {
        {"exact", 320, 480, {0, 0, 320, 480}, {10, 20}, {10, 20}},
        {"double", 640, 960, {0, 0, 640, 960}, {100, 200}, {50, 100}},
        {"bars top and bottom", 640, 1136, {0, 88, 640, 960}, {0, 88}, {0, 0}},
        {"bars left and right", 1000, 480, {340, 0, 320, 480}, {660, 480}, {320, 480}},
    };
    Director& d = Director::Get();
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        d.SetWindowSizeInPixels(c.windowW, c.windowH);
        EXPECT_EQ(d.GetViewport(), c.viewport);
        EXPECT_EQ(d.GetWinSize(), eng::Size(320, 480)) << "design points whatever the window";
        Point view = d.ConvertWindowToView(c.window);
        EXPECT_NEAR(view.x, c.view.x, 1e-4);
        EXPECT_NEAR(view.y, c.view.y, 1e-4);
        Point back = d.ConvertViewToWindow(view);
        EXPECT_NEAR(back.x, c.window.x, 1e-3);
        EXPECT_NEAR(back.y, c.window.y, 1e-3);
    }
    // The flip uses the design height, not the window's: 480 - 460 = 20, with x unchanged.
    EXPECT_EQ(d.ConvertToGL(Point(238, 460)), Point(238, 20));
    EXPECT_EQ(d.ConvertToUI(Point(238, 20)), Point(238, 460));
    d.SetWindowSizeInPixels(0, 100);  // refused: keeps the last good size
    // The expected size is that of the last row in the table, so adding or reordering rows changes
    // it.
    EXPECT_EQ(d.GetWindowSizeInPixels(), eng::Size(1000, 480));
}

}  // namespace
