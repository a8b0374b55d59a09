// PerfTimer on a stepped clock: ticks within one count, the rate over the last 30 intervals.
#include <gtest/gtest.h>

#include "perf_timer.h"

namespace {

using Clock = PerfTimer::Clock;

struct SteppedClock {
    Clock::time_point now{};
    PerfTimer timer() {
        return PerfTimer([this] { return now; });
    }
};

TEST(PerfTimerTest, TicksWithinOneCountGiveZero) {
    SteppedClock clock;
    PerfTimer t = clock.timer();
    EXPECT_EQ(t.Tick(), 0.0f);
    EXPECT_EQ(t.Tick(), 0.0f);
    EXPECT_EQ(t.lastInterval(), Clock::duration::zero());
    clock.now += Clock::duration(1);  // one count apart is a rate again
    EXPECT_GT(t.Tick(), 0.0f);
}

TEST(PerfTimerTest, RateIsTheMeanOverTheLastThirtyIntervals) {
    using std::chrono::milliseconds;
    SteppedClock clock;
    PerfTimer t = clock.timer();
    // A slow start that must drop out of the window once 31 stamps are held.
    t.Tick();
    clock.now += milliseconds(1000);
    float fps = t.Tick();
    EXPECT_NEAR(fps, 1.0f, 1e-4);
    for (int i = 0; i < 29; ++i) {
        clock.now += milliseconds(10);
        fps = t.Tick();
    }
    // 31 stamps: the slow interval still counts (30 intervals over 1.29 s).
    EXPECT_NEAR(fps, 30.0f / 1.29f, 1e-3);
    clock.now += milliseconds(10);
    fps = t.Tick();
    EXPECT_NEAR(fps, 100.0f, 1e-3);
    EXPECT_NEAR(t.lastIntervalMs(), 10.0, 1e-9);
    for (int i = 0; i < 50; ++i) {
        clock.now += milliseconds(10);
        fps = t.Tick();
    }
    EXPECT_NEAR(fps, 100.0f, 1e-3);
    // One long gap is averaged over the window, not taken alone.
    clock.now += milliseconds(40);
    EXPECT_NEAR(t.Tick(), 30.0f / 0.33f, 1e-2);
    EXPECT_NEAR(t.lastIntervalMs(), 40.0, 1e-9);
}

}  // namespace
