/*
 * Drives the application object from launch to the title screen and through the background and
 * foreground calls, stepping the loop by hand with Frames. The tests look at the running scene,
 * the states of its layer and the trace lines, because much of the expected behaviour is about
 * order: what is drawn, loaded or stopped before what. A recording layer notes how the loop looked
 * at the moment it was told of a change. The last test follows an icon tap from the host bridge to
 * the request manager before and after launch.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/TransitionFade.h"
#include "net/SocketManager.h"
#include "platform/MyAPI.h"
#include "shell/GameApp.h"
#include "shell/LaunchLayer.h"
#include "shell/TextureUpdateManager.h"
#include "tests/shell/ShellFixture.h"
#include "title/TitleLayer.h"

namespace {

// Records the lifecycle calls it gets, with what the loop and the refresh looked like then.
class RecordingLayer : public LayerBase {
public:
    // Autorelease gives up the creator's hold, so the layer has to be added to a scene soon. The
    // log is borrowed and must outlive the layer.
    static RecordingLayer* create(std::vector<std::string>* log) {
        auto* layer = new RecordingLayer();
        layer->m_log = log;
        layer->InitWithColor(eng::Color4B(0, 0, 0, 255));
        layer->Autorelease();
        return layer;
    }
    void OnEnterBackground() override { Note("background"); }
    void OnEnterForeground() override { Note("foreground"); }
    void TouchCancel() override { Note("cancel"); }

private:
    // Reads the loop and the refresh at the moment of the call, which turns a question of order
    // into text: "foreground animating refresh" means that both had already happened.
    void Note(const char* what) {
        std::string line = what;
        line += eng::Director::Get().IsAnimating() ? " animating" : " stopped";
        if (TextureUpdateManager::sharedTextureUpdateManager()->IsRefreshPending()) line += " refresh";
        m_log->push_back(line);
    }
    std::vector<std::string>* m_log = nullptr;
};

class GameAppTest : public ShellTest {
protected:
    void TearDown() override {
        // The seed belongs to the process and would otherwise fix the random start of later tests
        // too.
        eng::Application::ClearLaunchSeed();
        ShellTest::TearDown();
    }
    // Looks at the first child only, and gives null when there is no scene, no child or a layer of
    // another type. The scene keeps the ownership.
    static LaunchLayer* RunningLaunchLayer() {
        eng::Scene* scene = eng::Director::Get().GetRunningScene();
        if (!scene || scene->GetChildren().empty()) return nullptr;
        return dynamic_cast<LaunchLayer*>(scene->GetChildren()[0].Get());
    }
};

}  // namespace

TEST_F(GameAppTest, LaunchShowsTheSplashThenPreloadsAndFadesToTheTitle) {
    eng::Application::SetLaunchSeed(1);
    // Repeats with the same seed what the launch is expected to draw, so the traced number can be
    // foretold.
    srand48(1);
    const long expectedRandom = lrand48() % 256;
    GameApp app;
    ASSERT_TRUE(app.ApplicationDidFinishLaunching());

    EXPECT_EQ(TraceWith("Init Random = ").size(), 1u);
    // The quote at the end closes the traced text: without it an expected 12 would also match 123.
    EXPECT_EQ(TraceWith("Init Random = " + std::to_string(expectedRandom) + "\"").size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(m_dir + eng::UserDefault::kFileName));  // the first start's save
    EXPECT_EQ(eng::Director::Get().GetWinSize(), eng::Size(320, 480));
    EXPECT_DOUBLE_EQ(eng::Director::Get().GetAnimationInterval(), 1.0 / 60);

    LaunchLayer* launch = RunningLaunchLayer();
    ASSERT_NE(launch, nullptr);
    ASSERT_EQ(launch->GetChildrenCount(), 1u);
    auto* splash = dynamic_cast<eng::Sprite*>(launch->GetChildren()[0].Get());
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->GetTexture()->GetFileName(), "Default.png");
    // The middle of the 320 by 480 window.
    EXPECT_EQ(splash->GetPosition(), eng::Point(160, 240));

    // The states as seen after each frame: the splash until 0.5 s, then one frame each.
    const float dt = 1.0f / 60;
    // Counts frames so that the splash time can be checked from both sides. The limit of 100,
    // about 1.7 s, ends the loop if the layer is stuck.
    int frame = 0;
    while (launch->GetState() == LaunchLayerBase::kStateIdle && frame < 100) {
        Frames(1);
        ++frame;
    }
    ASSERT_EQ(launch->GetState(), LaunchLayerBase::kStateFadeOutEnd);
    // Together the two bounds pin the frame on which the splash ends: 30 frames are 0.5 s, while
    // 29 are about 0.483 s. The small allowance takes up float rounding.
    EXPECT_GE(frame * dt, 0.5f - 1e-4f);
    EXPECT_LT((frame - 1) * dt, 0.5f);

    Frames(1);
    ASSERT_EQ(launch->GetState(), LaunchLayerBase::kStateCacheFile);
    ASSERT_EQ(launch->GetChildrenCount(), 2u);
    auto* loading = dynamic_cast<eng::Sprite*>(launch->GetChildren()[1].Get());
    ASSERT_NE(loading, nullptr);
    EXPECT_EQ(loading->GetTexture()->GetFileName(), "loading.png");
    EXPECT_EQ(loading->GetPosition(), eng::Point(238, 20));
    EXPECT_EQ(loading->GetAnchorPoint(), eng::Point(0, 1));
    EXPECT_FLOAT_EQ(loading->GetScale(), 2);
    EXPECT_TRUE(loading->GetTexture()->IsAliased());
    // The mark is on the layer but no sheet is loaded yet. Loading in this same frame would hold
    // up the drawing, and the player would not see the mark in time.
    EXPECT_EQ(eng::TextureCache::Get().TextureForKey("main.png"), nullptr);
    EXPECT_TRUE(TraceWith("\"action\":\"preload\"").empty());  // the mark is drawn first

    Frames(1);
    ASSERT_EQ(launch->GetState(), LaunchLayerBase::kStateReplaceScene);
    for (const char* sheet : {"common_ui.png", "main.png", "main_dot.png", "vs_mode.png"}) {
        EXPECT_NE(eng::TextureCache::Get().TextureForKey(sheet), nullptr) << sheet;
    }
    EXPECT_FALSE(eng::Director::Get().GetRunningScene()->IsTransition());
    const std::vector<std::string> kPreloads = {
        "\"event\":\"sound\",\"action\":\"preload\",\"file\":\"se00.ogg\"",
        "\"event\":\"sound\",\"action\":\"preload\",\"file\":\"se02.ogg\"",
        "\"event\":\"sound\",\"action\":\"preload\",\"file\":\"se03.ogg\"",
        "\"event\":\"sound\",\"action\":\"preload\",\"file\":\"se50.ogg\"",
        "\"event\":\"sound\",\"action\":\"preload\",\"file\":\"se80.ogg\"",
        "\"event\":\"music\",\"action\":\"preload\",\"file\":\"bgm1.ogg\""};
    // Cuts each line down to the part from "event" up to "found", so that neither what precedes it
    // nor whether the file was found affects the comparison. It reads the trace anew on each call,
    // which lets the check after the fade notice a second preload.
    auto preloads = [&] {
        std::vector<std::string> out;
        for (const std::string& line : TraceWith("\"action\":\"preload\"")) {
            out.push_back(
                line.substr(line.find("\"event\""), line.find(",\"found\"") - line.find("\"event\"")));
        }
        return out;
    };
    // Compares whole lists, so a missing, additional or reordered file fails.
    EXPECT_EQ(preloads(), kPreloads);

    Frames(2);  // the replace is asked for, then the fade runs
    EXPECT_EQ(launch->GetState(), LaunchLayerBase::kStateIdle);
    ASSERT_TRUE(eng::Director::Get().GetRunningScene()->IsTransition());
    // The static cast relies on the IsTransition check just above.
    auto* fade = static_cast<eng::TransitionFade*>(eng::Director::Get().GetRunningScene());
    EXPECT_FLOAT_EQ(fade->GetDuration(), 0.5f);

    // 40 frames are about 0.67 s, enough for the 0.5 s fade to finish. The launch layer's pointer
    // is not used after this, since its scene has been replaced.
    Frames(40);
    eng::Scene* title = eng::Director::Get().GetRunningScene();
    ASSERT_FALSE(title->IsTransition());
    ASSERT_FALSE(title->GetChildren().empty());
    EXPECT_NE(dynamic_cast<TitleLayer*>(title->GetChildren()[0].Get()), nullptr);
    EXPECT_EQ(preloads(), kPreloads);  // once only

    const std::vector<std::string> scenes = TraceWith("\"event\":\"scene\"");
    // The fade itself is not traced as a scene: there is one line for the launch and one for the
    // title.
    ASSERT_EQ(scenes.size(), 2u);
    EXPECT_NE(scenes[0].find("LaunchLayer"), std::string::npos) << scenes[0];
    EXPECT_NE(scenes[1].find("TitleLayer"), std::string::npos) << scenes[1];
}

TEST_F(GameAppTest, LifecycleReachesOnlyTheRunningScenesLayerBases) {
    std::vector<std::string> log;
    eng::Scene* scene = eng::Scene::create();
    scene->AddChild(eng::Layer::create());  // not a LayerBase: skipped
    scene->AddChild(RecordingLayer::create(&log));
    eng::Director::Get().RunWithScene(scene);
    Frames(1);
    // Uses up a refresh that may be left from before, so that " refresh" in the log can come only
    // from the return to the foreground.
    TextureUpdateManager::sharedTextureUpdateManager()->UpdateTexture();  // nothing pending

    GameApp app;
    // Leaves out what was traced while the scene was set up, since the counts below are exact. The
    // application is not launched here; its callbacks work on whichever scene is running.
    m_trace.clear();
    app.ApplicationDidEnterBackground();
    EXPECT_FALSE(eng::Director::Get().IsAnimating());
    // Effects and music stop; the music is not played again on return (a layer does that).
    EXPECT_EQ(TraceWith("\"event\":\"sound\",\"action\":\"stop-all\"").size(), 1u);
    EXPECT_EQ(TraceWith("\"event\":\"music\",\"action\":\"stop\"").size(), 1u);
    app.ApplicationWillEnterForeground();
    EXPECT_TRUE(eng::Director::Get().IsAnimating());
    EXPECT_TRUE(TraceWith("\"event\":\"music\",\"action\":\"play\"").empty());
    app.TouchCancel();
    // Told before the loop stops, and after it restarted and the refresh was asked for.
    EXPECT_EQ(log, (std::vector<std::string>{"background animating", "foreground animating refresh",
                                             "cancel animating refresh"}));

    // While a fade runs, the running scene is the transition: nobody is told.
    log.clear();
    std::vector<std::string> nextLog;
    eng::Scene* next = eng::Scene::create();
    next->AddChild(RecordingLayer::create(&nextLog));
    eng::Director::Get().ReplaceScene(eng::TransitionFade::create(0.5f, next));
    // Two frames are far short of the 30 that the fade takes, so the transition is still the
    // running scene.
    Frames(2);
    ASSERT_TRUE(eng::Director::Get().GetRunningScene()->IsTransition());
    app.ApplicationDidEnterBackground();
    app.ApplicationWillEnterForeground();
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(nextLog.empty());
}

TEST_F(GameAppTest, GoingToTheBackgroundDuringTheSplashOnlyPausesIt) {
    GameApp app;
    app.ApplicationDidFinishLaunching();
    LaunchLayer* launch = RunningLaunchLayer();
    ASSERT_NE(launch, nullptr);
    Frames(18);  // 0.3 s of the splash
    app.ApplicationDidEnterBackground();
    // Two seconds' worth of frames, four times the length of the splash, so a loop that still ran
    // would certainly show.
    Frames(120);  // the loop is stopped: nothing advances
    EXPECT_EQ(launch->GetState(), LaunchLayerBase::kStateIdle);
    app.ApplicationWillEnterForeground();
    // 18 + 10 = 28 frames, about 0.47 s: the time before the pause is kept, and the pause is not
    // counted.
    Frames(10);
    EXPECT_EQ(launch->GetState(), LaunchLayerBase::kStateIdle);
    // 31 frames are about 0.52 s, one more than the 30 needed, which leaves room for rounding.
    Frames(3);  // 31 frames of splash in all
    EXPECT_NE(launch->GetState(), LaunchLayerBase::kStateIdle);
}

// The host bridge hands icon taps on to the request manager once the app has launched.
TEST_F(GameAppTest, IconTapsReachTheRequestManagerAfterLaunch) {
    SocketManager* manager = SocketManager::sharedSocketManager();
    SocketManagerBase::SetServerAddress("127.0.0.1", 1);  // nothing listens: the request just fails
    // The hook is shared by the process and an earlier launch may have set it. Without it the tap
    // has nowhere to go, and the manager stays idle.
    MyAPI::SetAppIconClickHook(nullptr);
    MyAPI::SendAppIconClick(2, 7);
    EXPECT_TRUE(manager->IsStateIdle());

    GameApp app;
    ASSERT_TRUE(app.ApplicationDidFinishLaunching());
    MyAPI::SendAppIconClick(2, 7);
    // Checked before a frame has run: the tap itself puts the manager into this state, not a later
    // tick.
    EXPECT_EQ(manager->GetState(), SocketManagerBase::kStateAppIconClick);
    // Gives the request some frames to run while the dead address is still set, before the address
    // for other tests is put back.
    for (int i = 0; i < 10; ++i) Frames(1);
    SocketManagerBase::SetServerAddress(DH_SERVER_HOST, DH_SERVER_PORT);
}
