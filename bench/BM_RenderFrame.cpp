// One frame of a busy scene drawn by the SDL backend on an offscreen software target (what the runner's
// screenshots use): 300 sprites of half-resolution art at scale 2 in 4 batches (one with a
// full-screen background, some sprites flipped, fading or turning) and 10 labels whose text does
// not change. Argument: window pixels per design point (1: 320 x 480, 2: 640 x 960). Counters:
// the last frame's draw calls, labels rasterised again inside the timed loop (should be none:
// their texts do not change) and C++ allocations per frame. BM_RenderFrameTurning is the same
// frame with the turned sprites turning on by a degree each frame, so the canvas draws them afresh
// every time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/FloorReport.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/SdlFontMetrics.h"
#include "engine/gfx/SdlRenderer.h"
#include "engine/gfx/Texture.h"
#include "engine/scene/ColorLayer.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteBatch.h"

namespace {
std::atomic<uint64_t> g_allocations{0};
}  // namespace

// Every C++ allocation of the program is counted (SDL's own mallocs are not). GCC takes the
// replaced operators, once inlined, for a new paired with free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

// A 256 x 256 sheet of pixel art: a 160 x 240 background in the top-left, 16 x 16 cells with
// transparent corners elsewhere.
eng::Texture* MakeSheet(int seed) {
    const int n = 256;
    std::vector<uint8_t> px(size_t(n) * n * 4);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            uint8_t* p = px.data() + (size_t(y) * n + size_t(x)) * 4;
            p[0] = uint8_t(x * 3 + seed * 40);
            p[1] = uint8_t(y * 5);
            p[2] = uint8_t((x ^ y) * 7);
            const int cx = x % 16, cy = y % 16;
            const bool corner = (cx < 3 || cx > 12) && (cy < 3 || cy > 12);
            p[3] = (x < 160 && y < 240) ? 255 : corner ? 0 : 255;
        }
    }
    eng::Image image;
    image.InitWithRgba(n, n, std::move(px));
    eng::Texture* t = eng::Texture::createWithImage(image, "bench_sheet");
    t->SetAliasTexParameters();
    return t;
}

eng::Scene* BuildScene(std::vector<eng::Sprite*>* turned = nullptr) {
    eng::Scene* scene = eng::Scene::create();
    scene->AddChild(eng::ColorLayer::create(eng::Color4B(20, 30, 60, 255)));
    int index = 0;
    for (int b = 0; b < 4; ++b) {
        eng::Texture* sheet = MakeSheet(b);
        eng::SpriteBatch* batch = eng::SpriteBatch::createWithTexture(sheet, 80);
        int count = 75;
        if (b == 0) {
            eng::Sprite* bg = eng::Sprite::createWithTexture(sheet, eng::Rect(0, 0, 160, 240));
            bg->SetScale(2);
            bg->SetPosition(160, 240);
            batch->AddChild(bg);
            --count;
        }
        for (int i = 0; i < count; ++i, ++index) {
            const int cell = 10 + (index % 6);
            eng::Sprite* s = eng::Sprite::createWithTexture(
                sheet, eng::Rect(float(cell * 16), float((index % 15) * 16), 16, 16));
            s->SetScale(2);
            s->SetPosition(float(16 + (index * 37) % 288), float(16 + (index * 53) % 448));
            s->SetFlipX(index % 4 == 0);
            if (index % 10 == 0) s->SetOpacity(200);
            if (index % 15 == 0) {
                s->SetRotation(float(index * 7 % 360));
                if (turned) turned->push_back(s);
            }
            batch->AddChild(s);
        }
        scene->AddChild(batch);
    }
    const char* texts[] = {"Score",   "12345", "Best", "678",     "World rank 42",
                           "Friends", "VS",    "Play", "Options", "Double Header"};
    for (int i = 0; i < 10; ++i) {
        eng::Label* label =
            eng::Label::create(texts[i], i % 2 ? "Helvetica-Bold" : "Arial", i % 2 ? 20.f : 16.f);
        label->SetPosition(float(60 + (i % 3) * 100), float(60 + i * 40));
        scene->AddChild(label);
    }
    return scene;
}

void RenderFrames(benchmark::State& state, bool turning) {
    const int scale = int(state.range(0));
    eng::SetLogToStderr(false);
    eng::Director& director = eng::Director::Get();
    director.Reset();
    eng::SetFontMetrics(std::make_unique<eng::SdlFontMetrics>());
    auto owned = eng::SdlRenderer::CreateOffscreen(320 * scale, 480 * scale);
    if (!owned) {
        state.SkipWithError("no SDL software renderer");
        return;
    }
    eng::SdlRenderer* renderer = owned.get();
    director.SetRenderer(std::move(owned));
    director.SetWindowSizeInPixels(320 * scale, 480 * scale);
    std::vector<eng::Sprite*> turned;
    director.RunWithScene(BuildScene(&turned));
    // Uploads, pieces and label textures are made in the first frame, the canvas's kept turned
    // sprites in the second (it keeps what it is asked to draw again unchanged).
    director.MainLoop(1.0f / 60);
    director.MainLoop(1.0f / 60);
    const uint64_t labelRendersBefore = renderer->GetStats().labelRenders;
    const uint64_t allocationsBefore = g_allocations.load();
    for (auto _ : state) {
        if (turning) {
            for (eng::Sprite* s : turned) s->SetRotation(s->GetRotation() + 1);
        }
        director.MainLoop(1.0f / 60);
    }
    state.counters["allocs_per_frame"] =
        double(g_allocations.load() - allocationsBefore) / double(std::max<int64_t>(1, state.iterations()));
    state.counters["draw_calls"] = double(renderer->GetStats().drawCalls);
    state.counters["label_renders_in_loop"] = double(renderer->GetStats().labelRenders - labelRendersBefore);
    state.counters["commands"] = double(director.GetDrawList().commands.size());
    director.Reset();
    eng::SetFontMetrics(nullptr);
}

void BM_RenderFrame(benchmark::State& state) {
    RenderFrames(state, false);
}

void BM_RenderFrameTurning(benchmark::State& state) {
    RenderFrames(state, true);
}

// The floor: one full-frame copy of a canvas of the same size (what presenting a finished frame
// costs at least), between two buffers that stay allocated.
void BM_CanvasCopyFloor(benchmark::State& state) {
    const int scale = int(state.range(0));
    const size_t pixels = size_t(320 * scale) * size_t(480 * scale);
    std::vector<uint32_t> from(pixels, 0xFF204060u), to(pixels, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), pixels * sizeof(uint32_t));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels * sizeof(uint32_t)));
}

}  // namespace

BENCHMARK(BM_RenderFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderFrameTurning)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanvasCopyFloor)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return dhbench::RunWithFloors(argc, argv,
                                  {{"BM_RenderFrame/1", "BM_CanvasCopyFloor/1"},
                                   {"BM_RenderFrame/2", "BM_CanvasCopyFloor/2"},
                                   {"BM_RenderFrameTurning/1", "BM_CanvasCopyFloor/1"},
                                   {"BM_RenderFrameTurning/2", "BM_CanvasCopyFloor/2"}});
}
