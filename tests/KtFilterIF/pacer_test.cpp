// The receiver's pause after an emptied queue: from the packets' spacing and its own handling time, never
// holding back a frame that is about to complete, capped for slow streams, blind to idle waits.
#include <gtest/gtest.h>

#include <cstdint>

#include "receive_pacer.h"

namespace {

using ktfilter::ReceivePacer;

constexpr uint32_t kGather = 64;

/// A steady stream: packets `spacingNs` apart, each taking the receiver
/// `busyNs`; every pass takes the `batch` packets that gathered while it slept.
int64_t feed(ReceivePacer &pacer, int64_t spacingNs, int64_t busyNs, int passes = 12, uint32_t batch = 64) {
    int64_t t = 1'000'000'000;
    pacer.drained(t);
    for (int i = 0; i < passes; ++i) {
        t += int64_t(batch) * (spacingNs - busyNs);
        pacer.woke(t, false);
        pacer.received(batch);
        t += int64_t(batch) * busyNs;
        pacer.drained(t);
    }
    return t;
}

struct PauseCase {
    const char *name;
    int64_t spacingNs, busyNs;  // 0 spacing: the pacer saw no packets
    uint32_t remaining;         // what the frame under way still needs
    int64_t pauseNs;
};

TEST(ReceivePacer, ThePauseFollowsTheRateAndEndsInTimeForTheFramesLastPacket) {
    const PauseCase cases[] = {
        {"no rate known yet: wait on the queue", 0, 0, 1000, 0},
        {"fast packets, frame far from its end: gather a batch", 1000, 200, 1000, kGather * 1000},
        {"no frame under way, or its trailer came", 1000, 200, 0, 0},
        {"only the last packet to go", 1000, 200, 1, 0},
        // Due in 10 µs; caught up after the pause by half of that, with 80 % of the spacing free.
        {"a few packets to go: a short pause", 1000, 200, 10, 4000},
        {"fewer still: a pause too short to pay, none", 1000, 200, 5, 0},
        {"slow packets: capped so the queue takes what comes meanwhile", 100'000, 1000, 1000,
         ReceivePacer::kFixedPauseNs},
        // Handling takes 95 % of the spacing, counted as 90 %: the receiver still pauses now and then.
        {"receiver barely keeping up", 1000, 950, 1000, 1000 * 1000 / 2 * 10 / 100},
    };
    for (const PauseCase &c : cases) {
        SCOPED_TRACE(c.name);
        ReceivePacer pacer;
        if (c.spacingNs) feed(pacer, c.spacingNs, c.busyNs);
        EXPECT_EQ(pacer.pauseNs(c.remaining, kGather), c.pauseNs);
    }
}

TEST(ReceivePacer, AnIdleWaitIsNotTakenForTheSpacingOfThePackets) {
    for (bool idle : {true, false}) {
        SCOPED_TRACE(idle ? "wait flagged idle" : "wait taken as spacing");
        ReceivePacer pacer;
        int64_t t = feed(pacer, 1000, 200);
        // A second without packets between two frames, then the next frame's first batch.
        t += 1'000'000'000;
        pacer.woke(t, idle);
        pacer.received(kGather);
        pacer.drained(t + kGather * 200);
        const int64_t pause = pacer.pauseNs(1000, kGather);
        if (idle)
            EXPECT_LE(pause, kGather * 1000) << "the next frame's packets come as fast as before";
        else
            EXPECT_EQ(pause, ReceivePacer::kFixedPauseNs);
    }
}

TEST(ReceivePacer, OneBurstDoesNotMakeTheRateLookManyTimesHigher) {
    ReceivePacer pacer;
    int64_t t = feed(pacer, 4000, 200);
    // 64 packets back to back, as a switch's buffer may release them.
    pacer.woke(t, false);
    pacer.received(kGather);
    pacer.drained(t + kGather * 200);
    const int64_t pause = pacer.pauseNs(100'000, kGather);
    EXPECT_GT(pause, kGather * 4000 / 2) << "one sample moves the smoothed spacing a quarter of the way";
}

}  // namespace
