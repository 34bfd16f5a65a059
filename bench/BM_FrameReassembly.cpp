// Frame reassembly throughput: streams of frames of one payload size (64 B to 64 KiB), cut into
// random chunks of 1 to 4096 bytes, fed through the codec that checks and unmasks them.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "net/CFrameCodec.h"

namespace {

void BM_FrameReassembly(benchmark::State& state) {
    const size_t payloadSize = static_cast<size_t>(state.range(0));
    std::mt19937 rng(42);
    CFrameCodec sender;
    std::vector<uint8_t> stream;
    const size_t total = 8u << 20;  // about 8 MiB per pass
    size_t frames = 0;
    while (stream.size() < total) {
        std::vector<uint8_t> payload(payloadSize);
        for (auto& b : payload) b = static_cast<uint8_t>(rng());
        const uint8_t filler[3] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        const auto frame = sender.Encode(payload.data(), payload.size(), static_cast<uint8_t>(rng()), filler);
        stream.insert(stream.end(), frame.begin(), frame.end());
        ++frames;
    }
    std::vector<size_t> chunks;
    for (size_t pos = 0; pos < stream.size();) {
        const size_t n = std::min<size_t>(1 + rng() % 4096, stream.size() - pos);
        chunks.push_back(n);
        pos += n;
    }

    CFrameCodec receiver;
    size_t delivered = 0;
    const CFrameCodec::PayloadFn count = [&delivered](const uint8_t*, size_t) { ++delivered; };
    for (auto _ : state) {
        delivered = 0;
        size_t pos = 0;
        for (size_t n : chunks) {
            receiver.Feed(stream.data() + pos, n, count);
            pos += n;
        }
        if (delivered != frames) state.SkipWithError("frames lost");
        benchmark::DoNotOptimize(delivered);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
    state.counters["frames"] = static_cast<double>(frames);
}

BENCHMARK(BM_FrameReassembly)
    ->Arg(64)
    ->Arg(1024)
    ->Arg(16 * 1024)
    ->Arg(64 * 1024)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
