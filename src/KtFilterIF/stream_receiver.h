// StreamReceiver: receives one GVSP stream on a UDP socket and writes each frame straight into the buffers
// handed over.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "buffer_pool.h"
#include "completion_port.h"
#include "datagram.h"
#include "ktfilter/records.h"
#include "receive_pacer.h"
#include "shared/result.h"

namespace ktfilter {

/// Options that callers may change while the stream runs.
struct ReceiverOptions {
    bool bufferClear = false;
    bool acqAbortMode = false;
    uint32_t recvBufferKiB = 0;
    uint32_t receiveMode = 0;  // KTFLT_RECEIVE_* flags
};

class XdpPath;

/// One stream channel's receiver. Its thread owns the socket, the kernel-bypass
/// path when one runs, and the frames being assembled; callers hand buffers
/// over, take delivered frames and give them back through the thread-safe
/// members below. Per packet it takes no lock, allocates nothing and logs
/// nothing: the pool lock is taken once per frame (in the buffer pool),
/// counters are relaxed atomics.
class StreamReceiver {
public:
    /// Binds the host port (on the template's source address) and starts the
    /// receiving thread. Completed get-image requests are posted to `port`.
    static shared::Result<std::unique_ptr<StreamReceiver>>
    open(const STREAM_OPEN_INFO &info, CompletionPort &port, const ReceiverOptions &options);
    ~StreamReceiver();
    StreamReceiver(const StreamReceiver &) = delete;
    StreamReceiver &operator=(const StreamReceiver &) = delete;

    /// False for an empty buffer or one that overlaps a buffer already held.
    bool putBuffer(uint8_t *data, size_t size, FLT_REQUEST *request);
    /// False unless `address` names a buffer delivered and not yet given back.
    bool freeBuffer(uint64_t address);
    /// Completes `request` through the port with the next delivered frame, at
    /// once when one is waiting. One get-image request may be pending at a time.
    bool getImage(FLT_REQUEST *request);
    /// Completes a pending get-image request as cancelled (the stream is closing).
    void cancelGetImage();
    void statistics(STREAM_STATISTICS &out) const;
    void resetStatistics();
    void flush();
    void setBufferClear(bool on) { bufferClear_.store(on, std::memory_order_relaxed); }
    void setAcqAbortMode(bool on) { acqAbortMode_.store(on, std::memory_order_relaxed); }
    void setRecvBufferKiB(uint32_t kib);
    /// KTFLT_RECEIVE_* flags. Asking for the kernel-bypass path sets it up
    /// (the receiving thread pauses meanwhile); when it cannot run, the socket
    /// path goes on and receivePath() says why. One caller at a time.
    void setReceiveMode(uint32_t flags);
    /// KTFLT_PATH_* of the path in use, and why it is the one.
    uint32_t receivePath(std::string &reason) const;

private:
    struct Counters;
    struct Slot;
    struct Range;
    struct Batch;

    StreamReceiver(const STREAM_OPEN_INFO &info, CompletionPort &port, const ReceiverOptions &options);
    void run(std::stop_token stop);
    void wake();
    void startWorker();
    void stopWorker();
    void setPath(uint32_t path, std::string reason);

    // Receiver-thread side.
    int receiveBatch();
    void processBatch(int count, int64_t nowNs);
    // Every datagram of either path enters the frame assembly here.
    void handleDatagram(const uint8_t *packet, size_t length, int msgFlags, const sockaddr_in &from,
                        int64_t nowNs);
    uint32_t receiveXdp(bool &drained);
    static void xdpDatagram(void *self, const Datagram &datagram, in_addr_t from);
    void handleParts(const Datagram &datagram, in_addr_t from, int64_t nowNs);
    uint32_t packetsToComplete() const;
    Slot *slotFor(uint64_t blockId, bool extended, uint32_t packetId, bool isLeader, int64_t nowNs);
    Slot *startFrame(uint64_t blockId, bool extended, int64_t nowNs);
    void notePacket(Slot &slot, uint32_t packetId, int64_t nowNs);
    void requestRange(Slot &slot, uint32_t first, uint32_t last, int64_t nowNs);
    void sendResend(Slot &slot, uint32_t first, uint32_t last);
    void serviceTimers(int64_t nowNs);
    void checkDone(Slot &slot);
    void finalize(Slot &slot);
    void abortFrames();
    int64_t nextTimerNs(int64_t nowNs) const;

    const STREAM_OPEN_INFO info_;
    BufferPool pool_;
    int socket_ = -1;
    int wakeFd_ = -1;
    in_addr_t deviceIp_ = 0;  // network order; 0 accepts any source
    sockaddr_in resendTo_{};
    uint32_t stdPayload_ = 0;  // payload bytes per packet with the 8-byte header
    bool resendEnabled_ = false;
    int64_t maxImageNs_ = 0;
    int64_t maxRetransNs_ = 0;
    int resendAttempts_ = 2;
    int64_t lagDeferNs_ = 0;

    std::atomic<bool> bufferClear_{false};
    std::atomic<bool> acqAbortMode_{false};
    std::atomic<bool> flushRequested_{false};
    std::atomic<bool> fixedPause_{false};
    std::unique_ptr<Counters> counters_;

    mutable std::mutex pathMutex_;  // guards path_ and pathReason_
    uint32_t path_ = 0;
    std::string pathReason_;
    uint32_t receiveMode_ = 0;      // the caller's side: the flags last set
    std::unique_ptr<XdpPath> xdp_;  // changed only while the thread is stopped

    // Receiver-thread state.
    std::unique_ptr<Batch> batch_;
    std::vector<Slot> slots_;
    Slot *predict_ = nullptr;  // the newest frame, where the next packets are expected
    bool haveNewest_ = false;
    uint64_t newestBlock_ = 0;
    std::array<uint64_t, 16> recentBlocks_{};
    size_t recentNext_ = 0;
    size_t headerSize_ = 8;
    int batchLimit_ = 0;
    int64_t lastActivityNs_ = 0;  // when the last batch came
    int64_t nextServiceNs_ = 0;
    ReceivePacer pacer_;
    int64_t xdpNowNs_ = 0;  // the time of the batch being handed over by the kernel-bypass path

    std::jthread worker_;  // last member: stopped and joined first
};

}  // namespace ktfilter
