// Frame reassembly throughput: streams of frames of one payload size (64 B to 64 KiB), cut into
// random chunks of 1 to 4096 bytes, fed through the codec that checks and unmasks them. Beside it
// the floor: zlib's crc32 over the same stream, one call per frame (what checking alone costs).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "bench/FloorReport.h"
#include "net/CFrameCodec.h"

namespace {

struct Stream {
    std::vector<uint8_t> bytes;
    std::vector<size_t> frameSizes;
    std::vector<size_t> chunks;
};

Stream MakeStream(size_t payloadSize) {
    Stream out;
    std::mt19937 rng(42);
    CFrameCodec sender;
    std::vector<uint8_t> stream;
    const size_t total = 8u << 20;  // about 8 MiB per pass
    while (stream.size() < total) {
        std::vector<uint8_t> payload(payloadSize);
        for (auto& b : payload) b = static_cast<uint8_t>(rng());
        const uint8_t filler[3] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        const auto frame = sender.Encode(payload.data(), payload.size(), static_cast<uint8_t>(rng()), filler);
        stream.insert(stream.end(), frame.begin(), frame.end());
        out.frameSizes.push_back(frame.size());
    }
    for (size_t pos = 0; pos < stream.size();) {
        const size_t n = std::min<size_t>(1 + rng() % 4096, stream.size() - pos);
        out.chunks.push_back(n);
        pos += n;
    }
    out.bytes = std::move(stream);
    return out;
}

void BM_FrameReassembly(benchmark::State& state) {
    const Stream s = MakeStream(static_cast<size_t>(state.range(0)));
    const std::vector<uint8_t>& stream = s.bytes;
    const std::vector<size_t>& chunks = s.chunks;
    const size_t frames = s.frameSizes.size();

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

// The floor: zlib's crc32 over every frame of the same stream, one call per frame.
void BM_Crc32Floor(benchmark::State& state) {
    const Stream s = MakeStream(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        uLong sum = 0;
        size_t pos = 0;
        for (size_t n : s.frameSizes) {
            sum ^= crc32(0, s.bytes.data() + pos, static_cast<uInt>(n));
            pos += n;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.bytes.size()));
}

BENCHMARK(BM_FrameReassembly)
    ->Arg(64)
    ->Arg(1024)
    ->Arg(16 * 1024)
    ->Arg(64 * 1024)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32Floor)->Arg(64)->Arg(1024)->Arg(16 * 1024)->Arg(64 * 1024)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return dhbench::RunWithFloors(argc, argv,
                                  {{"BM_FrameReassembly/64", "BM_Crc32Floor/64"},
                                   {"BM_FrameReassembly/1024", "BM_Crc32Floor/1024"},
                                   {"BM_FrameReassembly/16384", "BM_Crc32Floor/16384"},
                                   {"BM_FrameReassembly/65536", "BM_Crc32Floor/65536"}});
}
