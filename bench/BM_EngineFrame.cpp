// One Director::MainLoop of a scene with 500 nodes (sprites in a batch, labels, colour layers)
// and 200 running actions, on the null renderer. Also counts heap allocations per frame with a
// replaced global operator new: in steady state the engine itself should make none.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/Engine.h"

namespace {
std::atomic<unsigned long long> g_allocations{0};
}

// The replacements pair malloc with free; GCC cannot see that and warns about each delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

// A node with a per-frame step, as the game's screens have.
struct Stepper : eng::Node {
    float total = 0;
    void tick(float dt) override { total += dt; }
};

void BuildScene() {
    eng::Director& d = eng::Director::Get();
    d.Reset();
    eng::Image image;
    image.InitWithRgba(64, 64, std::vector<uint8_t>(64 * 64 * 4, 200));
    eng::Texture* texture = eng::Texture::createWithImage(image, "bench.png");

    eng::Scene* scene = eng::Scene::create();                                      // 1
    eng::ColorLayer* layer = eng::ColorLayer::create(eng::Color4B(0, 0, 0, 255));  // 2
    scene->AddChild(layer);
    eng::SpriteBatch* batch = eng::SpriteBatch::createWithTexture(texture, 400);  // 3
    layer->AddChild(batch);
    int actions = 0;
    for (int i = 0; i < 400; ++i) {  // 403
        eng::Sprite* s = eng::Sprite::createWithTexture(texture, eng::Rect(float(i % 4) * 16, 0, 16, 16));
        s->SetPosition(float(i % 20) * 16, float(i / 20) * 24);
        batch->AddChild(s, i % 3);
        if (i % 4 == 0) {  // 100 moves
            s->RunAction(eng::RepeatForever::create(
                eng::Sequence::create({eng::MoveBy::create(0.5f, eng::Point(8, 0)),
                                       eng::MoveBy::create(0.5f, eng::Point(-8, 0))})));
            ++actions;
        } else if (i % 8 == 1) {  // 50 fades with an ease
            s->RunAction(eng::RepeatForever::create(eng::Sequence::create(
                {eng::EaseOut::create(eng::FadeTo::create(0.3f, 40), 2), eng::FadeTo::create(0.3f, 255)})));
            ++actions;
        }
    }
    for (int i = 0; i < 50; ++i) {  // 453: labels, 50 of them rotating
        eng::Label* l = eng::Label::create("Score 123", "Arial", 12, eng::Size(80, 16));
        l->SetPosition(float(i % 5) * 64, float(i / 5) * 40);
        layer->AddChild(l, 10);
        l->RunAction(eng::RepeatForever::create(
            eng::Sequence::create({eng::RotateTo::create(1, 30), eng::DelayTime::create(0.1f),
                                   eng::CallFunc::create([] {}), eng::RotateTo::create(0, 0)})));
        ++actions;
    }
    for (int i = 0; i < 47; ++i) {  // 500: plain nodes with steps
        Stepper* n = eng::MakeAutoreleased<Stepper>();
        n->ScheduleTick();
        layer->AddChild(n);
    }
    d.RunWithScene(scene);
    if (actions != 200) std::abort();
}

void BM_EngineFrame(benchmark::State& state) {
    eng::SetLogToStderr(false);
    BuildScene();
    eng::Director& d = eng::Director::Get();
    for (int i = 0; i < 120; ++i) d.MainLoop(1.0f / 60);  // steady state: pools and lists have grown
    unsigned long long before = g_allocations.load();
    for (auto _ : state) d.MainLoop(1.0f / 60);
    unsigned long long allocations = g_allocations.load() - before;
    state.counters["allocs_per_frame"] = benchmark::Counter(double(allocations) / double(state.iterations()));
    state.counters["draw_commands"] = double(d.GetDrawList().commands.size());
    state.counters["running_actions"] = double(d.GetActionManager().GetTargetCount());
    d.Reset();
}
BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
