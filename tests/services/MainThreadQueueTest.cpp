// The queue through which worker threads (HTTP transfers, socket workers) reach the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/core/MainThreadQueue.h"

using eng::MainThreadQueue;

namespace {

TEST(MainThreadQueue, ManyProducersKeepTheirOwnOrder) {
    MainThreadQueue& queue = MainThreadQueue::Get();
    queue.Drain();
    constexpr int kProducers = 4;
    constexpr int kEach = 2000;
    // Written only by work run on this (the draining) thread.
    std::vector<std::vector<int>> seen(kProducers);
    std::atomic<int> finished{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) queue.Post([&seen, p, i] { seen[p].push_back(i); });
            ++finished;
        });
    }
    // Drain while they post, as frames do.
    while (finished.load() < kProducers) queue.Drain();
    for (auto& t : producers) t.join();
    queue.Drain();
    EXPECT_EQ(queue.Pending(), 0u);
    for (int p = 0; p < kProducers; ++p) {
        ASSERT_EQ(seen[p].size(), static_cast<size_t>(kEach)) << "producer " << p;
        for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[p][i], i) << "producer " << p;
    }
}

TEST(MainThreadQueue, WorkPostedWhileDrainingWaitsForTheNextFrame) {
    MainThreadQueue& queue = MainThreadQueue::Get();
    queue.Drain();
    int runs = 0;
    bool more = true;
    std::function<void()> again = [&] {
        ++runs;
        if (more) queue.Post(again);  // a producer that always has more
    };
    queue.Post(again);
    queue.Drain();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(queue.Pending(), 1u);
    queue.Drain();
    EXPECT_EQ(runs, 2);
    more = false;
    queue.Drain();
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(queue.Pending(), 0u);
}

}  // namespace
