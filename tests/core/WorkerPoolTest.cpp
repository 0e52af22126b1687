#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/WorkerPool.h"

namespace {

// Jobs that each hold more than the whole limit, taken by a consumer in
// sequence order: only the oldest may pass, and since jobs start in order it
// always has a thread, so the run ends however few threads there are.
TEST(WorkerPool, OldestFirstBudgetNeverStallsTheConsumer) {
    for (uint32_t threads : {1u, 2u, 8u}) {
        TTInFlightBudget budget(100);
        std::vector<TTCompletion> done(64);
        std::vector<uint64_t> held(64, 0);
        TTWorkerPool pool(threads);
        for (uint64_t ticket = 0; ticket < done.size(); ++ticket)
            pool.Submit([&, ticket] {
                for (int piece = 0; piece < 3; ++piece)
                    if (budget.Take(ticket, 60)) held[ticket] += 60;
                done[ticket].Set();
            });
        for (uint64_t ticket = 0; ticket < done.size(); ++ticket) {
            done[ticket].Wait();
            EXPECT_EQ(held[ticket], 180u);
            budget.Give(held[ticket]);
            budget.SetOldest(ticket + 1);
        }
        EXPECT_EQ(budget.Held(), 0u);
    }
}

TEST(InFlightBudget, OnlyTheOldestPassesTheLimit) {
    TTInFlightBudget budget(100);
    EXPECT_TRUE(budget.Take(0, 60));
    EXPECT_TRUE(budget.Take(1, 40));  // exactly at the limit
    EXPECT_TRUE(budget.Take(0, 500));  // the oldest never waits
    EXPECT_EQ(budget.Held(), 600u);

    std::atomic<bool> passed{false};
    std::thread later([&] {
        EXPECT_TRUE(budget.Take(2, 10));
        passed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(passed.load());
    budget.Give(560);  // 40 held: room again
    later.join();
    EXPECT_TRUE(passed.load());
    EXPECT_EQ(budget.Held(), 50u);
}

TEST(InFlightBudget, BecomingTheOldestOrCancellingReleasesAWaitingJob) {
    TTInFlightBudget budget(10);
    ASSERT_TRUE(budget.Take(0, 10));
    std::thread second([&] { EXPECT_TRUE(budget.Take(1, 5)); });
    budget.SetOldest(1);
    second.join();

    std::thread third([&] { EXPECT_FALSE(budget.Take(3, 5)); });
    budget.Cancel();
    third.join();
    EXPECT_FALSE(budget.Take(1, 0));
    EXPECT_EQ(budget.Held(), 15u);
}

TEST(DefaultThreadCount, ProcessorsLoweredToAQuarterOfMemory) {
    constexpr uint64_t MB = 1 << 20;
    struct Case {
        uint32_t processors;
        uint64_t memory;
        uint64_t worker;
        uint32_t expected;
    };
    const Case cases[] = {
        {16, 64 * 1024 * MB, 26 * MB, 16},  // plenty of memory
        {16, 1024 * MB, 26 * MB, 9},        // 256 MB / 26 MB
        {16, 1024 * MB, 41 * MB, 6},
        {4, 64 * MB, 26 * MB, 1},            // not even one fits: still one
        {8, 0, 26 * MB, 8},                  // memory unknown
        {0, 1024 * MB, 26 * MB, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultThreadCount(c.processors, c.memory, c.worker), c.expected)
            << c.processors << " " << c.memory << " " << c.worker;
}

}  // namespace
