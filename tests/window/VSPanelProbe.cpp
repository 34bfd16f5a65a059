// window_vs_probe: the window program showing the game's VS panel (names, scores, avatars, the
// won title and streak) over its dark back image, itself over a bright flat ground, and a
// translucent colour band at the bottom, for the test
// that compares the window's pixels with the same frame drawn headless. It says "ready" on
// standard output after its first frame; the back key ends it.
#include <cstdio>
#include <string>

#include "app/Window.h"
#include "engine/core/Application.h"
#include "engine/core/Director.h"
#include "engine/scene/ColorLayer.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "game/VSModeWindow.h"

namespace {

class PanelLayer : public eng::Layer {
public:
    bool Init() override {
        if (!eng::Layer::Init()) return false;
        // A bright flat ground under the veil, so any blend of the veil's texel with the texels
        // around it in the sheet shows.
        AddChild(eng::ColorLayer::create(eng::Color4B(230, 200, 60, 255)), -1);
        // And a translucent colour band at the bottom (a dimmer drawn as a fill, not a texel).
        AddChild(eng::ColorLayer::create(eng::Color4B(0, 0, 120, 120), 320, 40), 600);
        VSModeWindow* panel = VSModeWindow::create(this);
        panel->SetBackImage(true);
        panel->SetTitleType(VSModeWindow::kTitleWon);
        panel->SetWinnerIndex(0);
        panel->SetWinsCount(3);
        panel->SetAvatarType(0, 4);
        panel->SetAvatarType(1, 21);
        panel->SetName(0, "Abc");
        panel->SetName(1, "Rival");
        panel->SetScore(0, 42);
        panel->SetScore(1, 17);
        panel->SetHistoryCount(3, 1, 0);
        AddChild(panel, 500);
        SetKeypadEnabled(true);
        ScheduleTick();
        return true;
    }
    void tick(float) override {
        if (m_ready) return;
        m_ready = true;
        std::printf("ready\n");
        std::fflush(stdout);
    }
    void KeyBackClicked() override { eng::Director::Get().End(); }

private:
    bool m_ready = false;
};

class PanelApp : public eng::Application {
public:
    bool ApplicationDidFinishLaunching() override {
        eng::Director& d = eng::Director::Get();
        d.SetDesignResolution(320, 480);
        eng::Scene* scene = eng::Scene::create();
        PanelLayer* layer = new PanelLayer();
        layer->Init();
        layer->Autorelease();
        scene->AddChild(layer);
        d.RunWithScene(scene);
        return true;
    }
    void ApplicationDidEnterBackground() override { eng::Director::Get().StopAnimation(); }
    void ApplicationWillEnterForeground() override { eng::Director::Get().StartAnimation(); }
};

}  // namespace

int main(int argc, char** argv) {
    WindowOptions options;
    options.title = "VS Panel Probe";
    for (int i = 1; i < argc; ++i) {
        std::string error;
        if (!ParseWindowOption(argc, argv, i, options, error) || !error.empty()) {
            std::fprintf(stderr, "window_vs_probe: bad option %s %s\n", argv[i], error.c_str());
            return 2;
        }
    }
    options.makeApp = [] { return new PanelApp(); };
    return RunWindow(options);
}
