// ReceivePacer: how long the receiver thread may pause after it found its queue empty, from the packet rate
// and its own handling time it measures.
#pragma once

#include <cstdint>

namespace ktfilter {

/// Waking for every packet costs more than the packet itself, so after a
/// receive that emptied the queue the receiver pauses and lets packets gather.
/// What gathers during a pause is handled after it while more packets come,
/// so the receiver catches up only after the pause divided by the share of
/// the packets' spacing that its own handling leaves free. A pause is taken
/// only where the receiver has caught up well before the frame's last packet
/// is due: a frame that can be completed is not held back. With the last
/// packet to go, without a rate, or between frames, the receiver waits on its
/// queue instead and wakes as packets land. Receiver thread only.
class ReceivePacer {
public:
    /// The earlier fixed pause, kept for comparison in the benchmark.
    static constexpr int64_t kFixedPauseNs = 1'000'000;

    /// The receiver woke at `nowNs` from a pause, or from a wait on its queue
    /// (`idle`: one long enough to say nothing about the packets' spacing).
    void woke(int64_t nowNs, bool idle);
    /// `packets` came with one receive call.
    void received(uint32_t packets) {
        count_ += packets;
        busyPackets_ += packets;
    }
    /// A receive found the queue empty at `nowNs`: what came since the
    /// previous such moment gives the spacing, the time since waking over
    /// what was handled meanwhile the receiver's own share.
    void drained(int64_t nowNs);
    /// The pause before the next receive; 0: wait on the queue instead.
    /// `remaining` is what the frame being received still needs (0: none is),
    /// `gather` the most packets a pause should wait for.
    int64_t pauseNs(uint32_t remaining, uint32_t gather) const;

private:
    int64_t intervalStartNs_ = -1;
    uint64_t count_ = 0;
    int64_t busyStartNs_ = -1;
    uint64_t busyPackets_ = 0;
    int64_t nsPerPacket_ = 0;      // spacing of the packets as they come; 0 until known
    int64_t busyNsPerPacket_ = 0;  // the receiver's own time per packet
};

}  // namespace ktfilter
