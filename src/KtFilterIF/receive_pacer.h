// ReceivePacer: how long the receiver thread may pause after it found its queue empty, from the packet rate
// it measures.
#pragma once

#include <cstdint>

namespace ktfilter {

/// Waking for every packet costs more than the packet itself, so after a
/// receive that emptied the queue the receiver pauses and lets packets gather.
/// The pause is sized to about one batch at the measured packet rate and never
/// outlasts the packets the current frame still needs: a frame that can be
/// completed is never held back. Without a rate, or with only a few packets
/// to go, the receiver waits on its queue instead and wakes at the next
/// packet. Receiver thread only.
class ReceivePacer {
public:
    /// The earlier fixed pause, kept for comparison in the benchmark.
    static constexpr int64_t kFixedPauseNs = 1'000'000;

    /// `packets` came with one receive call.
    void received(uint32_t packets) { count_ += packets; }
    /// A receive found the queue empty at `nowNs`: what came since the
    /// previous such moment gives the rate.
    void drained(int64_t nowNs);
    /// A wait on the queue ended at `nowNs` after `waitedNs`: the time spent
    /// idle says nothing about the rate.
    void woke(int64_t nowNs, int64_t waitedNs);
    /// The pause before the next receive; 0: wait on the queue instead.
    /// `remaining` is what the frame being received still needs (0: none is).
    int64_t pauseNs(uint32_t remaining, uint32_t batch) const;
    /// Nanoseconds between packets as measured; 0 until known.
    int64_t nsPerPacket() const { return nsPerPacket_; }

private:
    int64_t intervalStartNs_ = -1;
    uint64_t count_ = 0;
    int64_t nsPerPacket_ = 0;
};

}  // namespace ktfilter
