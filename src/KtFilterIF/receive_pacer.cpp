// ReceivePacer: packet spacing and own handling time from the stretches between empty-queue moments, pause
// from both.
#include "receive_pacer.h"

#include <algorithm>

namespace ktfilter {

namespace {

// Fewer packets than this make a poor sample.
constexpr uint64_t kMinSamplePackets = 16;
// A pause shorter than this is no cheaper than waking at the next packet.
constexpr int64_t kMinPauseNs = 3'000;
// However slow the packets, a pause ends in time for the socket's buffer or
// the AF_XDP ring to take what comes meanwhile.
constexpr int64_t kMaxPauseNs = ReceivePacer::kFixedPauseNs;
// The receiver's share of the spacing is taken as at most this much: a
// receiver that barely keeps up pauses little but still now and then.
constexpr int64_t kMaxSharePercent = 90;

int64_t smooth(int64_t old, int64_t sample) {
    return old == 0 ? sample : (3 * old + sample) / 4;
}

}  // namespace

void ReceivePacer::woke(int64_t nowNs, bool idle) {
    busyStartNs_ = nowNs;
    busyPackets_ = 0;
    if (!idle && intervalStartNs_ >= 0) return;
    intervalStartNs_ = nowNs;
    count_ = 0;
}

void ReceivePacer::drained(int64_t nowNs) {
    if (busyStartNs_ >= 0 && busyPackets_ >= kMinSamplePackets && nowNs > busyStartNs_)
        busyNsPerPacket_ = smooth(busyNsPerPacket_, (nowNs - busyStartNs_) / int64_t(busyPackets_));
    busyStartNs_ = -1;
    if (intervalStartNs_ < 0) {
        intervalStartNs_ = nowNs;
        count_ = 0;
        return;
    }
    if (count_ < kMinSamplePackets || nowNs <= intervalStartNs_) return;
    // Smoothed over a few samples: one burst of packets that came together
    // must not make the rate look many times higher than it is.
    nsPerPacket_ = smooth(nsPerPacket_, (nowNs - intervalStartNs_) / int64_t(count_));
    intervalStartNs_ = nowNs;
    count_ = 0;
}

int64_t ReceivePacer::pauseNs(uint32_t remaining, uint32_t gather) const {
    if (nsPerPacket_ <= 0 || remaining <= 1) return 0;
    // Of each packet's spacing, the part the receiver's own handling leaves free.
    const int64_t share = std::min(kMaxSharePercent, 100 * busyNsPerPacket_ / nsPerPacket_);
    const int64_t freePercent = 100 - share;
    // Until the last packet is due at the average spacing; the receiver is to
    // have caught up after a pause by half of that, so that bursts of twice
    // the average rate still find it awake.
    const int64_t dueNs = int64_t(remaining) * nsPerPacket_;
    const int64_t catchUpBudget = dueNs / 2 * freePercent / 100;
    const int64_t pause = std::min({int64_t(gather) * nsPerPacket_, kMaxPauseNs, catchUpBudget});
    return pause >= kMinPauseNs ? pause : 0;
}

}  // namespace ktfilter
