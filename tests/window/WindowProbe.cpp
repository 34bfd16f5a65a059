// window_probe: the window program with a small known scene instead of the game, for the test
// that drives a real window under Xvfb. It says on standard output what reached it: "ready"
// after its first frame, "touch began|moved|ended X Y" (UI points), "menu", "back" (then it ends).
// A touch's end turns the background from red to green and puts a white marker there.
#include <cstdio>
#include <string>
#include <vector>

#include "app/Window.h"
#include "engine/core/Application.h"
#include "engine/core/Director.h"
#include "engine/core/Touch.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/Texture.h"
#include "engine/scene/ColorLayer.h"
#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"

namespace {

// Builds a texture by calling fn for each pixel, row by row. fn is a plain function pointer, so a
// lambda passed here cannot capture anything. With aliased set the texture is sampled nearest,
// which keeps hard edges when it is scaled up.
eng::Texture* MakeTexture(int w, int h, bool aliased, eng::Color4B (*fn)(int, int)) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const eng::Color4B c = fn(x, y);
            // Four bytes per pixel in row order: with w = 8, pixel (3, 2) starts at byte (2 * 8 +
            // 3) * 4 = 76.
            uint8_t* p = px.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    }
    eng::Image image;
    image.InitWithRgba(w, h, std::move(px));
    eng::Texture* t = eng::Texture::createWithImage(image, "probe");
    if (aliased) t->SetAliasTexParameters();
    return t;
}

// The flush matters when standard output goes to a file: it would be buffered there, and a test
// polling the file for a line would not see it while the program runs.
void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Init builds the scene and enables input last, once the background and marker that the touch
// handlers use exist. The handlers report through Say, and the window test matches those lines and
// samples the scene's colours and positions, so a change to either has to be made in the test as
// well.
class ProbeLayer : public eng::Layer {
public:
    bool Init() override {
        if (!eng::Layer::Init()) return false;
        m_background = eng::ColorLayer::create(eng::Color4B(200, 0, 0, 255));
        AddChild(m_background, -1);
        // Pixel art drawn nearest at x4, a turned sprite, a faded one and a label.
        eng::Sprite* checker = eng::Sprite::createWithTexture(MakeTexture(8, 8, true, [](int x, int y) {
            // An even x + y gives dark blue, so the corner cell is blue and its neighbour yellow.
            // At scale 4, in a window of two pixels per point, each cell covers 8 x 8 window
            // pixels.
            return ((x + y) % 2) ? eng::Color4B(255, 255, 0, 255) : eng::Color4B(0, 0, 128, 255);
        }));
        checker->SetScale(4);
        checker->SetPosition(240, 400);
        AddChild(checker);
        // The red ramp peaks at 39 * 6 = 234, so it stays within a byte across the 40 columns.
        eng::Sprite* turned = eng::Sprite::createWithTexture(MakeTexture(
            40, 20, false, [](int x, int) { return eng::Color4B(uint8_t(x * 6), 255, 255, 255); }));
        turned->SetRotation(30);
        turned->SetPosition(80, 400);
        AddChild(turned);
        eng::Sprite* faded = eng::Sprite::createWithTexture(
            MakeTexture(30, 30, false, [](int, int) { return eng::Color4B(0, 0, 0, 255); }));
        faded->SetOpacity(128);
        faded->SetPosition(240, 100);
        AddChild(faded);
        eng::Label* label = eng::Label::create("Window probe", "Arial", 24);
        label->SetPosition(160, 450);
        AddChild(label);
        m_marker = eng::Sprite::createWithTexture(
            MakeTexture(6, 6, true, [](int, int) { return eng::Color4B(255, 255, 255, 255); }));
        m_marker->SetVisible(false);
        AddChild(m_marker, 10);
        SetTouchEnabled(true);
        SetKeypadEnabled(true);
        ScheduleTick();
        return true;
    }

    void tick(float) override {
        // tick runs repeatedly, so the flag keeps "ready" to a single line.
        if (!m_ready) Say("ready");
        m_ready = true;
    }
    void TouchesBegan(const eng::TouchSet& touches) override { Report("began", touches); }
    void TouchesMoved(const eng::TouchSet& touches) override { Report("moved", touches); }
    void TouchesEnded(const eng::TouchSet& touches) override {
        Report("ended", touches);
        m_background->SetColor(eng::Color3B(0, 160, 0));
        // The marker needs the layer's coordinates, with y counted upwards, while Report prints
        // view coordinates, with y counted down from the top. A click reported as 100 150 puts the
        // marker at (100, 330) in the 480-point-high layer.
        m_marker->SetPosition(touches.AnyObject()->GetLocation());
        m_marker->SetVisible(true);
    }
    void KeyBackClicked() override {
        Say("back");
        eng::Director::Get().End();
    }
    void KeyMenuClicked() override { Say("menu"); }

private:
    void Report(const char* phase, const eng::TouchSet& touches) {
        // One touch of the set is reported, which is enough for a mouse acting as a single finger.
        const eng::Point p = touches.AnyObject()->GetLocationInView();
        char line[96];
        std::snprintf(line, sizeof line, "touch %s %.0f %.0f", phase, double(p.x), double(p.y));
        Say(line);
    }

    eng::ColorLayer* m_background = nullptr;
    eng::Sprite* m_marker = nullptr;
    bool m_ready = false;
};

class ProbeApp : public eng::Application {
public:
    bool ApplicationDidFinishLaunching() override {
        eng::Director& d = eng::Director::Get();
        // Set before the layer is built, since Init places everything in these 320 x 480 points.
        d.SetDesignResolution(320, 480);
        eng::Scene* scene = eng::Scene::create();
        ProbeLayer* layer = new ProbeLayer();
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
    options.title = "Window Probe";
    for (int i = 1; i < argc; ++i) {
        std::string error;
        // An option is refused either by a false return or by an error text; both end the program
        // with status 2 before a window opens.
        if (!ParseWindowOption(argc, argv, i, options, error) || !error.empty()) {
            std::fprintf(stderr, "window_probe: bad option %s %s\n", argv[i], error.c_str());
            return 2;
        }
    }
    // Only a factory is handed over here; the app is created when it is called.
    options.makeApp = [] { return new ProbeApp(); };
    return RunWindow(options);
}
