// ReceivePacer: packet rate from the packets taken between two empty-queue moments, pause from that rate.
#include "receive_pacer.h"

#include <algorithm>

namespace ktfilter {

namespace {

// Fewer packets than this between two empty-queue moments make a poor rate sample.
constexpr uint64_t kMinSamplePackets = 16;
// A pause shorter than this costs about what it saves: wait on the queue instead.
constexpr int64_t kMinPauseNs = 20'000;
// Even at a slow rate a pause stays short enough that the socket's buffer
// never fills while the thread sleeps.
constexpr int64_t kMaxPauseNs = 500'000;
// A wait on the queue longer than this was idle time, not packet spacing.
constexpr int64_t kIdleWaitNs = 50'000;

}  // namespace

void ReceivePacer::drained(int64_t nowNs) {
    if (intervalStartNs_ < 0) {
        intervalStartNs_ = nowNs;
        count_ = 0;
        return;
    }
    if (count_ < kMinSamplePackets || nowNs <= intervalStartNs_) return;
    const int64_t sample = (nowNs - intervalStartNs_) / int64_t(count_);
    // Smoothed over a few samples: one burst of packets that came together
    // must not make the rate look many times higher than it is.
    nsPerPacket_ = nsPerPacket_ == 0 ? sample : (3 * nsPerPacket_ + sample) / 4;
    intervalStartNs_ = nowNs;
    count_ = 0;
}

void ReceivePacer::woke(int64_t nowNs, int64_t waitedNs) {
    if (waitedNs < kIdleWaitNs) return;
    intervalStartNs_ = nowNs;
    count_ = 0;
}

int64_t ReceivePacer::pauseNs(uint32_t remaining, uint32_t batch) const {
    if (nsPerPacket_ <= 0 || remaining == 0) return 0;
    const int64_t pause = int64_t(std::min(remaining, batch)) * nsPerPacket_;
    if (pause < kMinPauseNs) return 0;
    return std::min(pause, kMaxPauseNs);
}

}  // namespace ktfilter
