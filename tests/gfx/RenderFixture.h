// Headless rendering fixture: a fresh director drawing through an offscreen SdlRenderer (the
// backend's software drawing), textures made in memory, and pixel lookups in UI design points.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/base/Color.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/SdlRenderer.h"
#include "engine/gfx/Texture.h"
#include "engine/scene/ColorLayer.h"
#include "engine/scene/Scene.h"

namespace gfx_test {

struct Rgb {
    int r, g, b;
};

inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// Colours match when every channel is within `tolerance`.
inline bool Near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

inline Rgb PixelAt(const eng::Image& image, int x, int y) {
    const uint8_t* p = image.GetData().data() + (size_t(y) * size_t(image.GetWidth()) + size_t(x)) * 4;
    return Rgb{p[0], p[1], p[2]};
}

// A texture whose texel (x, y) (top row first) is fn(x, y).
inline eng::Texture* MakeTexture(int w, int h, const std::function<eng::Color4B(int, int)>& fn,
                                 bool aliased) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            eng::Color4B c = fn(x, y);
            uint8_t* p = px.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = c.a;
        }
    }
    eng::Image image;
    if (!image.InitWithRgba(w, h, std::move(px))) return nullptr;
    eng::Texture* t = eng::Texture::createWithImage(image, "made-up");
    if (t && aliased) t->SetAliasTexParameters();
    return t;
}

class RenderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        eng::SetLogToStderr(false);
        eng::Director::Get().Reset();
    }
    void TearDown() override {
        eng::Director::Get().Reset();
        eng::SetLogToStderr(true);
    }

    // A scene with a full-window colour layer as its background.
    eng::Scene* NewScene(const eng::Color3B& background = eng::kColorBlack) {
        eng::Scene* scene = eng::Scene::create();
        scene->AddChild(eng::ColorLayer::create(eng::Color4B(background, 255)), -100);
        return scene;
    }

    // Runs the scene for `frames` frames into a window of w x h pixels and returns the last one.
    eng::Image Render(eng::Scene* scene, int w = 320, int h = 480, int frames = 1) {
        eng::Director& d = eng::Director::Get();
        if (!m_renderer) {
            auto r = eng::SdlRenderer::CreateOffscreen(w, h);
            EXPECT_TRUE(r) << "no software renderer";
            m_renderer = r.get();
            d.SetRenderer(std::move(r));
        }
        m_renderer->SetOutputSize(w, h);
        d.SetWindowSizeInPixels(w, h);
        if (scene && d.GetRunningScene() != scene) d.RunWithScene(scene);
        for (int i = 0; i < frames; ++i) d.MainLoop(1.0f / 60);
        eng::Image out;
        EXPECT_TRUE(m_renderer->ReadPixels(out));
        return out;
    }

    // The pixel under a UI design point (origin top left) when the design fills the output at
    // `scale` pixels per point.
    static Rgb At(const eng::Image& image, float uiX, float uiY, float scale = 1) {
        return PixelAt(image, int(uiX * scale), int(uiY * scale));
    }

    eng::SdlRenderer* m_renderer = nullptr;  // owned by the director
};

// A fresh folder under the temp directory, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "dh-gfx-XXXXXX").string();
        char* made = ::mkdtemp(tmpl.data());
        m_path = made ? std::string(made) + "/" : std::string();
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    std::string operator/(const std::string& name) const { return m_path + name; }

private:
    std::string m_path;
};

}  // namespace gfx_test
