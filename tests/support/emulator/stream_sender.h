// GVSP sender: frames as leader, payload and trailer packets in batches, resends from a history, test
// packets.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "counters.h"
#include "device_state.h"
#include "net_util.h"

namespace gevemu {

/// Owns the stream thread. Frames are prebuilt per geometry and sent with
/// sendmmsg straight from them (a header iovec plus a slice of the image);
/// nothing is allocated per packet. Thread-safe: the public calls only queue
/// work and wake the thread.
class StreamSender {
public:
    /// Runs on the stream thread after each frame with its block id and when
    /// its last packet was handed to the socket; it must not block for long.
    using FrameSent = std::function<void(uint16_t blockId, std::chrono::steady_clock::time_point lastPacket)>;
    StreamSender(DeviceState &state, AtomicCounters &counters, size_t historyFrames, FrameSent onFrame,
                 std::shared_ptr<FrameSource> source = nullptr);
    ~StreamSender();

    void start(Fd streamSocket, Fd testSocket);
    void stop();
    /// Settings changed: re-read them now.
    void wake() { wake_.notify(); }
    void requestResend(uint16_t blockId, uint32_t firstPacket, uint32_t lastPacket);
    void requestTestPacket(uint32_t size);
    void setDropRate(double share) { dropRate_.store(share, std::memory_order_relaxed); }
    void setTestPacketMaxSize(uint32_t bytes) { testPacketMax_.store(bytes, std::memory_order_relaxed); }
    void passNextTestPackets(unsigned count) { testPacketPasses_.store(count, std::memory_order_relaxed); }
    void setPaused(bool paused);
    void setNextBlockId(uint16_t id) { nextBlockId_.store(id == 0 ? 1 : id, std::memory_order_relaxed); }

private:
    struct Frame {
        uint16_t blockId = 0;
        uint64_t timestamp = 0;
        StreamSettings settings;
        std::shared_ptr<const std::vector<uint8_t>> image;
        uint32_t dataPackets = 0;
        uint32_t chunk = 0;      // payload bytes per data packet
        uint16_t fieldInfo = 0;  // the leader's first word
        bool damaged = false;    // the first data packet is not sent the first time
    };
    struct Resend {
        uint16_t blockId;
        uint32_t first, last;
    };

    void run(std::stop_token stop);
    void sendFrame(const StreamSettings &s);
    /// Asks the frame source; false when it has nothing now (`timeoutMs` then says how long to wait).
    bool sendSourced(const StreamSettings &s, int &timeoutMs);
    /// Sends a frame whose block id, image and settings are set.
    void transmit(Frame f);
    uint16_t takeBlockId(uint16_t wanted);
    void sendPackets(const Frame &frame, uint32_t first, uint32_t last, bool resend);
    /// UDP payload bytes of one packet of the frame (leader, payload or trailer).
    static uint32_t datagramBytes(const Frame &frame, uint32_t packetId);
    void flush();
    void serviceRequests();
    void sendTestPacket(uint32_t size);
    std::shared_ptr<const std::vector<uint8_t>> imageFor(const StreamSettings &s);
    bool drop();

    static constexpr size_t kBatch = 64;

    DeviceState &state_;
    AtomicCounters &counters_;
    const size_t historyFrames_;
    FrameSent onFrame_;
    const std::shared_ptr<FrameSource> source_;
    Fd socket_;
    Fd testSocket_;
    WakeFd wake_;

    std::atomic<double> dropRate_{0.0};
    std::atomic<uint32_t> testPacketMax_{65535};
    std::atomic<unsigned> testPacketPasses_{0};
    std::atomic<bool> paused_{false};
    std::atomic<uint16_t> nextBlockId_{1};

    std::mutex requestMutex_;  // guards resends_ and testPackets_
    std::vector<Resend> resends_;
    std::vector<uint32_t> testPackets_;

    // Stream thread only.
    std::deque<Frame> history_;
    std::vector<std::shared_ptr<const std::vector<uint8_t>>> patterns_;
    uint32_t patternWidth_ = 0, patternHeight_ = 0, patternFormat_ = 0;
    uint64_t frameCounter_ = 0;
    uint64_t rng_ = 0x9E3779B97F4A7C15ull;
    sockaddr_storage dest_{};
    std::array<mmsghdr, kBatch> msgs_{};
    std::array<std::array<iovec, 2>, kBatch> iov_{};
    std::array<std::array<uint8_t, 64>, kBatch> headers_{};
    size_t pending_ = 0;
    bool doNotFragment_ = false;

    std::jthread thread_;  // last: stopped and joined first
};

}  // namespace gevemu
