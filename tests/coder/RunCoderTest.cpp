#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "coder/Coding.h"

namespace {

struct RecordingCallback : TTProgressCallback {
    explicit RecordingCallback(uint32_t s) : step(s) {}
    void StartItem(const char*) override {}
    void BeginProgress(uint32_t total) override { begun.push_back(total); }
    void Progress(uint32_t done) override { progress.push_back(done); }
    void EndItem(uint32_t) override {}
    // Ignores the total, so a test can force a step of 0 or the largest uint32_t.
    uint32_t ProgressStep(uint32_t) override { return step; }
    uint32_t step;
    std::vector<uint32_t> begun, progress;
};

// Advances in chunks of a fixed size past the target, as block coders do.
struct ChunkedEncoder : TTEncoder {
    explicit ChunkedEncoder(uint32_t c, uint32_t s) : chunk(c), size(s) {}
    void Code() override {
        targets.push_back(target);
        // The sum is formed in 64 bits: in 32 bits 0xFFFFFF00 + 1000 would wrap to 744 and the
        // position would fall back. The cap at size lets the last chunk be short.
        while (processed < target && processed < size)
            processed = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{processed} + chunk, size));
    }
    uint32_t chunk, size;
    std::vector<uint32_t> targets;
};

struct ByteDecoder : TTDecoder {
    void Code() override {
        ++calls;
        processed = target;
    }
    int calls = 0;
};

}  // namespace

TEST(RunCoder, StepsTargetsAndReportsUpToTheTotal) {
    struct Case {
        uint32_t total, step, chunk;
        std::vector<uint32_t> targets, progress;
    };
    // In the third case target 10000 is overshot to 30000, so the next target is 40000, counted
    // from the position reached and not from the old target.
    const Case cases[] = {
        {25000, 10000, 1, {10000, 20000, 25000}, {10000, 20000, 25000}},
        {25000, 10000, 61440, {10000}, {25000}},
        {100000, 10000, 30000, {10000, 40000, 70000, 100000}, {30000, 60000, 90000, 100000}},
        {5, 10000, 1, {5}, {5}},
    };
    for (const Case& c : cases) {
        RecordingCallback cb(c.step);
        ChunkedEncoder coder(c.chunk, c.total);
        EXPECT_EQ(RunCoder(coder, c.total, cb), 0);
        EXPECT_EQ(cb.begun, std::vector<uint32_t>{c.total});
        EXPECT_EQ(coder.targets, c.targets) << c.total << " " << c.chunk;
        EXPECT_EQ(cb.progress, c.progress) << c.total << " " << c.chunk;
    }
}

TEST(RunCoder, EmptyTotalCallsNoCode) {
    RecordingCallback cb(10000);
    ByteDecoder coder;
    EXPECT_EQ(RunCoder(coder, 0, cb), 0);
    EXPECT_EQ(coder.calls, 0);
    EXPECT_EQ(cb.begun, std::vector<uint32_t>{0});
    EXPECT_TRUE(cb.progress.empty());
}

TEST(RunCoder, SolidExpansionLeavesOutBeginProgress) {
    RecordingCallback cb(1000);
    ByteDecoder coder;
    // The false argument drops the BeginProgress call; the Progress reports go on as usual.
    RunCoder(coder, 2500, cb, false);
    EXPECT_TRUE(cb.begun.empty());
    EXPECT_EQ(cb.progress, (std::vector<uint32_t>{1000, 2000, 2500}));
}

TEST(RunCoder, ExtremeStepsNeitherHangNorOverflow) {
    RecordingCallback zero(0);
    ByteDecoder a;
    RunCoder(a, 3, zero);
    // A step of 0 has to act as 1, or target would never move past processed and the loop would
    // not end.
    EXPECT_EQ(zero.progress, (std::vector<uint32_t>{1, 2, 3}));
    RecordingCallback huge(0xFFFFFFFFu);
    ChunkedEncoder b(1000, 0xFFFFFFF0u);
    b.processed = 0xFFFFFF00u;  // near the top: done + step must not wrap
    RunCoder(b, 0xFFFFFFF0u, huge);
    EXPECT_EQ(huge.progress.back(), 0xFFFFFFF0u);
    EXPECT_EQ(b.targets, std::vector<uint32_t>{0xFFFFFFF0u});
}
