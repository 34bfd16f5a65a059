// Request round trip: a world ranking request from ReqRanking to the listener call, against the
// scripted peer on loopback (connect, connection accepted, request, a ten-entry ranking, store and
// save). The main thread drains its queue continuously, so the figure is the socket worker's
// wake-ups (at most 1 ms apart, at once when data arrives) plus the save, which syncs the store
// to disk. Reports the median and the 99th percentile in ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Log.h"
#include "engine/base/RefPtr.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/services/UserDefault.h"
#include "net/CPacketScoreResRanking.h"
#include "net/SocketManager.h"
#include "persistence/CSettings.h"
#include "tests/net/ScriptedPeer.h"

namespace {

struct RankingListener : SocketManagerDelegate {
    bool done = false;
    void OnRecvScoreResRanking() override { done = true; }
};

void BM_RequestRoundTrip(benchmark::State& state) {
    char dir[] = "/tmp/dh-bench-net-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        state.SkipWithError("no temp folder");
        return;
    }
    eng::UserDefault::SetFilePathOverride(std::string(dir) + "/UserDefault.xml");
    eng::UserDefault::Purge();
    {
        nettest::ScriptedPeer peer;
        peer.SetDefaultScript([](nettest::PeerConnection& c) {
            c.SendAccepted();
            nettest::Bytes request;
            if (!c.ReceivePayload(request)) return;
            CPacketScoreResRanking answer;
            for (int i = 0; i < 10; ++i)
                answer.AddInfo({"F" + std::to_string(i), "player", i, 1000 - i, i + 1});
            c.SendPacket(answer);
            c.WaitForClientClose();
        });
        CSettings settings;
        settings.m_avatarInfo->m_accountID = "BENCH";
        settings.m_avatarInfo->m_friendID = "F3";
        auto manager = eng::RefPtr<SocketManager>::Adopt(new SocketManager(&settings));
        SocketManagerBase::SetServerAddress("127.0.0.1", peer.GetPort());

        std::vector<double> samples;
        for (auto _ : state) {
            RankingListener listener;
            const auto start = std::chrono::steady_clock::now();
            manager->ReqRanking(&listener);
            const auto guard = start + std::chrono::seconds(5);
            while (!listener.done && std::chrono::steady_clock::now() < guard) {
                eng::MainThreadQueue::Get().Drain();
                std::this_thread::yield();
            }
            const auto end = std::chrono::steady_clock::now();
            if (!listener.done) {
                state.SkipWithError("no answer");
                break;
            }
            const double seconds = std::chrono::duration<double>(end - start).count();
            samples.push_back(seconds * 1000.0);
            state.SetIterationTime(seconds);
        }
        if (!samples.empty()) {
            std::sort(samples.begin(), samples.end());
            state.counters["median_ms"] = samples[samples.size() / 2];
            state.counters["p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
        }
        manager = nullptr;
        eng::MainThreadQueue::Get().Drain();
    }
    eng::UserDefault::Purge();
    eng::UserDefault::SetFilePathOverride("");
    std::remove((std::string(dir) + "/UserDefault.xml").c_str());
    std::remove((std::string(dir) + "/UserDefault.xml.bak").c_str());
    rmdir(dir);
}

BENCHMARK(BM_RequestRoundTrip)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
