// The grab demo's frame count and rate: first frame to last, whatever the start-up took.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "grab_tally.h"

namespace {

using grab::GrabTally;
using namespace std::chrono;

TEST(GrabTally, RateCountsTheIntervalsBetweenFrames) {
    const auto t0 = GrabTally::Clock::time_point(seconds(100));
    const struct {
        const char *what;
        milliseconds startUp;  // before the first frame: no part of the rate
        int frames;
        double interval;       // seconds between frames
        double expect;
    } kCases[] = {
        {"30 Hz camera, slow start", milliseconds(700), 91, 1.0 / 30, 30.0},
        {"30 Hz camera, quick start", milliseconds(0), 91, 1.0 / 30, 30.0},
        {"100 Hz camera", milliseconds(250), 301, 0.01, 100.0},
        {"one frame has no rate", milliseconds(5), 1, 0.0, 0.0},
        {"no frames", milliseconds(0), 0, 0.0, 0.0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        GrabTally tally;
        for (int i = 0; i < c.frames; ++i)
            tally.frame(t0 + c.startUp + duration_cast<nanoseconds>(duration<double>(i * c.interval)), i == 3, 64, 48,
                        0x01080001);
        const auto s = tally.summary();
        EXPECT_EQ(s.frames, uint64_t(c.frames));
        EXPECT_NEAR(s.framesPerSecond, c.expect, 1e-6);
        if (c.frames > 1) {
            EXPECT_NEAR(s.seconds, (c.frames - 1) * c.interval, 1e-6);
        }
        EXPECT_EQ(s.incomplete, c.frames > 3 ? 1u : 0u);
    }
}

// The grab thread adds while the main thread reads: the count read never runs
// ahead of the frames whose times it covers.
TEST(GrabTally, ReadsWhileFramesArrive) {
    GrabTally tally;
    const auto t0 = GrabTally::Clock::time_point(seconds(1));
    std::thread grabber([&] {
        for (int i = 0; i < 20000; ++i) tally.frame(t0 + milliseconds(i), false, 1, 1, 0);
    });
    for (int i = 0; i < 1000; ++i) {
        const auto s = tally.summary();
        if (s.frames >= 2) {
            EXPECT_GE(s.seconds, double(s.frames - 1) / 1000.0 - 1e-9);
        }
    }
    grabber.join();
    EXPECT_EQ(tally.summary().frames, 20000u);
    EXPECT_NEAR(tally.summary().framesPerSecond, 1000.0, 1e-6);
}

}  // namespace
