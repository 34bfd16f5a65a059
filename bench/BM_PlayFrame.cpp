// One Director::MainLoop(1/60) of the play scene in its game state with both balls in flight and
// eight birds (flying in, then perched and turning), on the null renderer. Balls about to be lost
// get a new arc inside the measured loop (a few field writes), so the game keeps running.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/scene/Scene.h"
#include "engine/services/UserDefault.h"
#include "game/CharInfoBall.h"
#include "game/GameMainLayer.h"

namespace {

GameMainLayer* StartGame() {
    eng::Director& d = eng::Director::Get();
    d.Reset();
    srand48(5);
    eng::Scene* scene = GameMainLayer::scene();
    d.RunWithScene(scene);
    auto* layer = static_cast<GameMainLayer*>(scene->GetChildren()[0].Get());
    for (int i = 0; i < 600 && layer->GetState() != GameMainLayerBase::kStateGame; ++i) d.MainLoop(1.0f / 60);
    layer->GetBalls()[0]->SetPause(false);
    for (int i = 0; i < 8; ++i) layer->AddBird();
    return layer;
}

void BM_PlayFrame(benchmark::State& state) {
    eng::SetLogToStderr(false);
    const std::string dir = (std::filesystem::temp_directory_path() / "dh-bench-play").string();
    std::filesystem::create_directories(dir);
    eng::UserDefault::SetFilePathOverride(dir + "/" + eng::UserDefault::kFileName);
    GameMainLayer* layer = StartGame();
    eng::Director& d = eng::Director::Get();
    for (auto _ : state) {
        d.MainLoop(1.0f / 60);
        for (const auto& ball : layer->GetBalls()) {
            if (ball->GetPosition().y < 0) ball->Jump(ball->GetPosition().x < 160 ? 60.0f : -60.0f, 360);
        }
    }
    state.counters["balls"] = double(layer->GetBalls().size());
    state.counters["birds"] = double(layer->GetBirds().size());
    state.counters["game_state"] = layer->GetState();
    d.Reset();
    eng::UserDefault::Purge();
    eng::UserDefault::SetFilePathOverride("");
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PlayFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
