// StreamReceiver: batched GVSP receive, in-place payload placement, missing-packet tracking and resend, frame
// delivery.
#include "stream_receiver.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "filter_device.h"
#include "gev/gvcp.h"
#include "gev/gvsp.h"
#include "platform/log.h"
#include "platform/sync.h"
#include "xdp_path.h"

LOG_CATEGORY(Gvsp)

namespace ktfilter {

namespace {

constexpr int kBatchSize = 64;
// What one pause lets gather: the receive loop takes a few batches in a row
// without sleeping, so fewer, longer pauses cost less than one per batch.
constexpr uint32_t kGatherPackets = 4 * kBatchSize;
constexpr size_t kStagingSize = 16384;      // larger than any jumbo frame's UDP payload
constexpr uint32_t kMaxPacketSize = 16384;  // stream packet size (IP and UDP headers included) we serve
constexpr size_t kMaxSlots = 8;             // frames assembled at once
constexpr size_t kMaxRanges = 32;           // outstanding resend ranges per frame
constexpr size_t kMaxRunsPerAttempt = 8;
constexpr uint32_t kEthIpUdp = 14 + 20 + 8;
constexpr int kDefaultRecvBufferKiB = 64 * 1024;
constexpr int64_t kMs = 1'000'000;
constexpr int64_t kIdleWaitNs = 50'000;
// The leader's or trailer's fields and the header before them, contiguous.
constexpr size_t kHeadBytes = 64;
// A stream silent this long before a leader of an older block restarted its block ids.
constexpr int64_t kRestartQuietNs = 20 * 1'000'000;

int64_t monotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// 16-bit block ids run 1..65535 and wrap to 1: the signed distance on that ring.
int64_t blockDelta(uint64_t from, uint64_t to, bool extended) {
    if (extended) return int64_t(to - from);
    int64_t d = (int64_t(to) - int64_t(from)) % 65535;
    if (d < 0) d += 65535;
    if (d > 32767) d -= 65535;
    return d;
}

bool testBit(const std::vector<uint64_t> &bits, uint32_t i) {
    return bits[i >> 6] >> (i & 63) & 1;
}
void setBit(std::vector<uint64_t> &bits, uint32_t i) {
    bits[i >> 6] |= uint64_t(1) << (i & 63);
}

}  // namespace

struct StreamReceiver::Counters {
    std::atomic<uint32_t> imagesDelivered{0}, packetsMalformed{0}, packetsForeign{0}, packetsDuplicate{0};
    std::atomic<uint32_t> resendRequestsSent{0}, packetsResentRecovered{0}, packetsOutOfOrderBlock{0};
    std::atomic<uint64_t> packetsReceived{0};
    std::atomic<uint32_t> packetsMissing{0}, imagesIncomplete{0}, imagesLost{0}, imagesOversize{0};
    std::atomic<uint32_t> packetsResendRequested{0};
    std::atomic<uint64_t> payloadBytes{0};
    std::atomic<uint32_t> packetsBeyondBuffer{0}, packetsSizeMismatch{0}, packetsUnavailable{0};
    std::atomic<uint32_t> imagesNoBuffer{0}, blockIdRestarts{0}, socketErrors{0};
    std::atomic<uint64_t> packetsDropped{0}, packetsInPlace{0};
    std::atomic<uint32_t> receiveCalls{0};
};

struct StreamReceiver::Range {
    uint32_t first, last;
    int attempts;
    int64_t nextSendNs, giveUpNs;
};

struct StreamReceiver::Slot {
    bool active = false;
    bool ghost = false;  // no buffer was free: packets are counted, nothing is kept
    bool extended = false;
    uint64_t blockId = 0;
    int buffer = -1;
    uint8_t *data = nullptr;
    size_t size = 0;
    uint32_t payload = 0;       // bytes per payload packet
    uint32_t pidsInBuffer = 0;  // payload packets that fit the buffer
    uint32_t payloadCount = 0;  // from the trailer; 0 while unknown
    uint32_t estimate = 0;      // payload packets expected from the leader or the buffer
    int64_t highest = -1;
    uint32_t payloadReceived = 0;
    bool leader = false, trailer = false, oversize = false, superseded = false, tailRequested = false;
    bool resendRefused = false;
    uint32_t packets = 0, requested = 0, recovered = 0, bytes = 0;
    int64_t startNs = 0, lastNs = 0;
    std::vector<uint64_t> received, asked;  // one bit per packet id 0 .. pidsInBuffer + 1
    uint32_t bits = 0;
    std::array<Range, kMaxRanges> ranges{};
    size_t rangeCount = 0;
    FLT_IMAGE_INFO info{};

    uint32_t trackable() const { return payloadCount ? std::min(payloadCount, pidsInBuffer) : estimate; }
    bool complete() const {
        return leader && trailer && payloadReceived >= std::min(payloadCount, pidsInBuffer);
    }
};

struct StreamReceiver::Batch {
    mmsghdr msgs[kBatchSize];
    iovec iov[kBatchSize][3];
    sockaddr_in from[kBatchSize];
    uint8_t header[kBatchSize][gev::kGvspExtendedHeaderSize];
    struct Predicted {
        Slot *slot;
        uint32_t pid;
        size_t length;
    } predicted[kBatchSize];
    const uint8_t *packet[kBatchSize];  // contiguous datagram for the slow path, null on the fast path
    bool fast[kBatchSize];              // landed in place, already marked
    size_t length[kBatchSize];
    alignas(64) uint8_t staging[kBatchSize][kStagingSize];
    // A gathered datagram: header, the part that landed in a buffer, the overflow.
    alignas(64) uint8_t scratch[kBatchSize][gev::kGvspExtendedHeaderSize + kMaxPacketSize + kStagingSize];
};

shared::Result<std::unique_ptr<StreamReceiver>>
StreamReceiver::open(const STREAM_OPEN_INFO &info, CompletionPort &port, const ReceiverOptions &options) {
    const uint32_t frame = info.frameSize;
    if (frame <= 14 + 28 + gev::kGvspExtendedHeaderSize || frame > kMaxPacketSize + 14)
        return shared::Error{1, "stream packet size out of range: frame size " + std::to_string(frame)};
    const uint16_t port16 = uint16_t(info.hostPort[0] << 8 | info.hostPort[1]);
    if (port16 == 0) return shared::Error{1, "no host port"};

    std::unique_ptr<StreamReceiver> r(new (std::nothrow) StreamReceiver(info, port, options));
    if (!r || !r->counters_ || !r->batch_) return shared::Error{2, "no memory for the stream receiver"};

    r->socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    r->wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (r->socket_ < 0 || r->wakeFd_ < 0) return shared::Error{3, std::string("socket: ") + strerror(errno)};
    r->setRecvBufferKiB(options.recvBufferKiB);

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port16);
    memcpy(&local.sin_addr.s_addr, info.resendTemplate.ipHeader + 12, 4);  // the adapter's address
    if (bind(r->socket_, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
        return shared::Error{4, std::string("bind ") + text + ":" + std::to_string(port16) + ": " +
                                    strerror(errno)};
    }
    r->setReceiveMode(options.receiveMode);
    r->startWorker();
    return r;
}

StreamReceiver::StreamReceiver(const STREAM_OPEN_INFO &info, CompletionPort &port,
                               const ReceiverOptions &options)
    : info_(info), pool_(port), counters_(new (std::nothrow) Counters), batch_(new (std::nothrow) Batch) {
    memcpy(&deviceIp_, info.deviceIp, 4);
    stdPayload_ = info.frameSize - kEthIpUdp - uint32_t(gev::kGvspHeaderSize);
    resendEnabled_ = info.usePacketRetrans != 0;
    maxImageNs_ = int64_t(info.maxImageTimeMs ? info.maxImageTimeMs : 10000) * kMs;
    maxRetransNs_ = int64_t(info.maxRetransTimeMs ? info.maxRetransTimeMs : 200) * kMs;
    // Within the resend time-out a missing packet is asked for twice, or four
    // times when resends are to be sent more often.
    resendAttempts_ = info.usePacketRetransFrequency ? 4 : 2;
    // Aggregated links reorder packets: a gap is asked for only once it has
    // stayed open for a moment.
    lagDeferNs_ = info.useRetransFuncForLAGMode ? std::min<int64_t>(maxRetransNs_ / 8, 5 * kMs) : 0;
    bufferClear_ = options.bufferClear;
    acqAbortMode_ = options.acqAbortMode;
    pathReason_ = "socket: the kernel-bypass path is not asked for";

    resendTo_.sin_family = AF_INET;
    memcpy(&resendTo_.sin_addr.s_addr, info.resendTemplate.ipHeader + 16, 4);
    if (resendTo_.sin_addr.s_addr == 0) resendTo_.sin_addr.s_addr = deviceIp_;
    uint16_t dport = uint16_t(info.resendTemplate.udpHeader[2] << 8 | info.resendTemplate.udpHeader[3]);
    resendTo_.sin_port = htons(dport ? dport : gev::kGvcpPort);
    slots_.resize(kMaxSlots);
}

StreamReceiver::~StreamReceiver() {
    stopWorker();
    // The program goes before the socket: datagrams still coming meet a socket.
    xdp_.reset();
    if (socket_ >= 0) close(socket_);
    if (wakeFd_ >= 0) close(wakeFd_);
    if (counters_) {
        const Counters &c = *counters_;
        LOG(Gvsp, Info) << "stream closed: " << c.imagesDelivered.load() << " frames, "
                        << c.imagesIncomplete.load() << " incomplete, " << c.imagesLost.load() << " lost, "
                        << c.packetsResentRecovered.load() << " packets resent, " << c.packetsMissing.load()
                        << " missing, " << c.packetsDropped.load() << " dropped";
    }
}

void StreamReceiver::startWorker() {
    worker_ = std::jthread([this](std::stop_token st) { run(st); });
}

void StreamReceiver::stopWorker() {
    if (!worker_.joinable()) return;
    worker_.request_stop();
    wake();
    worker_.join();
}

void StreamReceiver::setPath(uint32_t path, std::string reason) {
    std::lock_guard lock(pathMutex_);
    path_ = path;
    pathReason_ = std::move(reason);
}

uint32_t StreamReceiver::receivePath(std::string &reason) const {
    std::lock_guard lock(pathMutex_);
    reason = pathReason_;
    return path_;
}

void StreamReceiver::setReceiveMode(uint32_t flags) {
    fixedPause_.store(flags & KTFLT_RECEIVE_FIXED_PAUSE, std::memory_order_relaxed);
    const uint32_t pathFlags = KTFLT_RECEIVE_KERNEL_BYPASS | KTFLT_RECEIVE_GENERIC_XDP;
    const bool bypass = flags & KTFLT_RECEIVE_KERNEL_BYPASS;
    const bool unchanged = bypass ? (flags & pathFlags) == (receiveMode_ & pathFlags)
                                  : !(receiveMode_ & KTFLT_RECEIVE_KERNEL_BYPASS);
    receiveMode_ = flags;
    if (unchanged) return;
    // The receiving thread owns the path it reads from: it pauses while the
    // path changes. Datagrams meanwhile wait in the socket or the rings.
    const bool running = worker_.joinable();
    stopWorker();
    const uint16_t port = uint16_t(info_.hostPort[0] << 8 | info_.hostPort[1]);
    // The old path goes first: the adapter's hook holds one program.
    xdp_.reset();
    if (bypass) {
        in_addr_t local;
        memcpy(&local, info_.resendTemplate.ipHeader + 12, 4);
        auto opened =
            XdpPath::open(local, port, info_.frameSize - kEthIpUdp, flags & KTFLT_RECEIVE_GENERIC_XDP);
        if (opened) {
            xdp_ = std::move(*opened);
            setPath(xdp_->mode() == XdpPath::Mode::Native ? KTFLT_PATH_XDP_NATIVE : KTFLT_PATH_XDP_GENERIC,
                    xdp_->description());
        } else {
            setPath(KTFLT_PATH_SOCKET, "socket: the kernel-bypass path cannot run: " + opened.error().text);
        }
    } else {
        setPath(KTFLT_PATH_SOCKET, "socket: the kernel-bypass path is not asked for");
    }
    std::string reason;
    receivePath(reason);
    LOG(Gvsp, Info) << "stream on port " << port << " receives through " << reason;
    if (running) startWorker();
}

void StreamReceiver::wake() {
    uint64_t one = 1;
    ssize_t n = write(wakeFd_, &one, sizeof one);
    (void)n;
}

void StreamReceiver::setRecvBufferKiB(uint32_t kib) {
    int bytes = int(std::min<uint32_t>(kib ? kib : kDefaultRecvBufferKiB, 1u << 20) * 1024u);
    // The forced form passes the system limit where we may; otherwise take what is allowed.
    if (setsockopt(socket_, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

// ---- caller threads ----

bool StreamReceiver::putBuffer(uint8_t *data, size_t size, FLT_REQUEST *request) {
    return pool_.put(data, size, request);
}
bool StreamReceiver::freeBuffer(uint64_t address) {
    return pool_.giveBack(address);
}
bool StreamReceiver::getImage(FLT_REQUEST *request) {
    return pool_.getImage(request);
}
void StreamReceiver::cancelGetImage() {
    pool_.cancelGetImage();
}

void StreamReceiver::flush() {
    pool_.flushDelivered();
    // Frames being assembled belong to the receiver thread: it drops them.
    flushRequested_.store(true, std::memory_order_release);
    wake();
}

void StreamReceiver::statistics(STREAM_STATISTICS &s) const {
    const Counters &c = *counters_;
    constexpr auto r = std::memory_order_relaxed;
    memset(&s, 0, sizeof s);
    s.imagesDelivered = c.imagesDelivered.load(r);
    s.packetsMalformed = c.packetsMalformed.load(r);
    s.packetsForeign = c.packetsForeign.load(r);
    s.packetsDuplicate = c.packetsDuplicate.load(r);
    s.resendRequestsSent = c.resendRequestsSent.load(r);
    s.packetsResentRecovered = c.packetsResentRecovered.load(r);
    s.packetsOutOfOrderBlock = c.packetsOutOfOrderBlock.load(r);
    s.packetsReceived = c.packetsReceived.load(r);
    s.packetsMissing = c.packetsMissing.load(r);
    s.imagesIncomplete = c.imagesIncomplete.load(r);
    s.imagesLost = c.imagesLost.load(r);
    s.imagesOversize = c.imagesOversize.load(r);
    s.packetsResendRequested = c.packetsResendRequested.load(r);
    s.streamOpen = 1;
    s.payloadBytes = c.payloadBytes.load(r);
    s.packetsBeyondBuffer = c.packetsBeyondBuffer.load(r);
    s.packetsSizeMismatch = c.packetsSizeMismatch.load(r);
    s.packetsUnavailable = c.packetsUnavailable.load(r);
    s.imagesNoBuffer = c.imagesNoBuffer.load(r);
    s.blockIdRestarts = c.blockIdRestarts.load(r);
    s.socketErrors = c.socketErrors.load(r);
    s.packetsDropped = c.packetsDropped.load(r);
    s.packetsInPlace = c.packetsInPlace.load(r);
    s.receiveCalls = c.receiveCalls.load(r);
    {
        std::lock_guard lock(pathMutex_);
        s.receivePath = uint8_t(path_);
    }
    uint32_t held = 0, delivered = 0;
    pool_.counts(held, delivered);
    s.buffersHeld = held;
    s.buffersDelivered = delivered;
}

void StreamReceiver::resetStatistics() {
    Counters &c = *counters_;
    constexpr auto r = std::memory_order_relaxed;
    for (auto *a :
         {&c.imagesDelivered, &c.packetsMalformed, &c.packetsForeign, &c.packetsDuplicate,
          &c.resendRequestsSent, &c.packetsResentRecovered, &c.packetsOutOfOrderBlock, &c.packetsMissing,
          &c.imagesIncomplete, &c.imagesLost, &c.imagesOversize, &c.packetsResendRequested,
          &c.packetsBeyondBuffer, &c.packetsSizeMismatch, &c.packetsUnavailable, &c.imagesNoBuffer,
          &c.blockIdRestarts, &c.socketErrors, &c.receiveCalls})
        a->store(0, r);
    c.packetsReceived.store(0, r);
    c.payloadBytes.store(0, r);
    c.packetsDropped.store(0, r);
    c.packetsInPlace.store(0, r);
}

// ---- receiver thread ----

void StreamReceiver::run(std::stop_token stop) {
    platform::setCurrentThreadName("ktflt-recv");
    // In place of a driver's interrupt work: ahead of ordinary threads, so a
    // busy machine does not hold back a frame that is complete. It never
    // spins: every pass ends in a pause or a wait on its queue.
    platform::setCurrentThreadPriority(platform::ThreadPriority::Highest);
    // Pauses of tens of microseconds must end when they are due, not up to
    // the default slack of 50 microseconds later.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    std::vector<pollfd> fds = {{socket_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (xdp_)
        for (int i = 0; i < xdp_->socketCount(); ++i)
            fds.push_back({xdp_->socketFd(i), POLLIN, 0});
    while (!stop.stop_requested()) {
        int64_t now = monotonicNs();
        if (flushRequested_.exchange(false, std::memory_order_acquire)) abortFrames();
        if (now >= nextServiceNs_) serviceTimers(now);

        uint32_t got = 0;
        bool drained = true;
        if (xdp_) got = receiveXdp(drained);
        // On the kernel-bypass path the socket gets only what the program
        // passes on (IP fragments): it is looked at once the rings are empty.
        if (drained) {
            int n = receiveBatch();
            if (n > 0) {
                processBatch(n, monotonicNs());
                got += uint32_t(n);
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                counters_->socketErrors.fetch_add(1, std::memory_order_relaxed);
            }
            drained = n < batchLimit_;
        }
        if (got) {
            pacer_.received(got);
            counters_->receiveCalls.fetch_add(1, std::memory_order_relaxed);
        }
        if (!drained) continue;  // more is waiting

        const int64_t drainedNs = monotonicNs();
        pacer_.drained(drainedNs);
        if (got) {
            // Let packets gather instead of waking for every one, but only
            // where the frame being received cannot end before this thread
            // has caught up with what gathered.
            const int64_t pause = fixedPause_.load(std::memory_order_relaxed)
                                      ? ReceivePacer::kFixedPauseNs
                                      : pacer_.pauseNs(packetsToComplete(), kGatherPackets);
            if (pause > 0) {
                timespec ts{0, long(pause)};
                clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
                pacer_.woke(monotonicNs(), false);
                continue;
            }
        }
        // nextServiceNs_ is never later than any deadline: wait until it at most.
        const int64_t wait = std::clamp<int64_t>(nextServiceNs_ - drainedNs, 0, 100 * kMs);
        timespec ts{time_t(wait / 1'000'000'000), long(wait % 1'000'000'000)};
        const int ready = ppoll(fds.data(), fds.size(), &ts, nullptr);
        const int64_t wokeNs = monotonicNs();
        // A wait this long was idle time, not packet spacing.
        pacer_.woke(wokeNs, wokeNs - drainedNs > kIdleWaitNs);
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            uint64_t v;
            ssize_t r = read(wakeFd_, &v, sizeof v);
            (void)r;
        }
    }
}

// What the frame being received still needs, trailer included; 0 when no
// frame is under way or what it lacks can only come by resend.
uint32_t StreamReceiver::packetsToComplete() const {
    const Slot *s = predict_;
    if (!s || !s->active) return 0;
    if (s->ghost) return UINT32_MAX;  // no buffer: nothing will be delivered, gather freely
    if (s->trailer) return 0;
    const int64_t trailerId = int64_t(std::min(s->trackable(), s->pidsInBuffer)) + 1;
    return uint32_t(std::max<int64_t>(trailerId - s->highest, 0));
}

uint32_t StreamReceiver::receiveXdp(bool &drained) {
    xdpNowNs_ = monotonicNs();
    uint32_t total = 0, foreign = 0;
    drained = true;
    for (int i = 0; i < xdp_->socketCount(); ++i) {
        const uint32_t n = xdp_->receive(i, kBatchSize, &StreamReceiver::xdpDatagram, this, foreign);
        total += n;
        if (n >= uint32_t(kBatchSize)) drained = false;
    }
    Counters &c = *counters_;
    if (foreign) {
        c.packetsMalformed.fetch_add(foreign, std::memory_order_relaxed);
        c.packetsDropped.fetch_add(foreign, std::memory_order_relaxed);
    }
    if (total + foreign) {
        c.packetsReceived.fetch_add(total + foreign, std::memory_order_relaxed);
        lastActivityNs_ = xdpNowNs_;
    }
    return total;
}

void StreamReceiver::xdpDatagram(void *self, const Datagram &datagram, in_addr_t from) {
    auto *r = static_cast<StreamReceiver *>(self);
    r->handleParts(datagram, from, r->xdpNowNs_);
}

// Sets up one batch: the packets expected next of the newest frame get their
// payload iovec pointed straight at their place in its buffer; everything else
// lands whole in a staging slot. The batch is cut at the frame's end so the
// next frame's packets are predicted once its leader has been seen.
int StreamReceiver::receiveBatch() {
    Batch &b = *batch_;
    Slot *cur = (predict_ && predict_->active && !predict_->ghost) ? predict_ : nullptr;
    uint32_t pid = cur ? uint32_t(cur->highest + 1) : 0;
    // Between frames only the next leader is taken: the packets after it are
    // then predicted into the buffer it opens instead of being copied there.
    // (Packets of a frame without a buffer are only counted: a full batch.)
    int limit = (predict_ && predict_->active && predict_->ghost) ? kBatchSize : 1;
    uint32_t end = 0;
    if (cur) {
        end = std::min(cur->trackable(), cur->pidsInBuffer);
        int64_t remaining = int64_t(end) - int64_t(pid) + 1;
        limit = int(std::clamp<int64_t>(remaining + 2, 2, kBatchSize));
    }
    for (int i = 0; i < limit; ++i) {
        msghdr &h = b.msgs[i].msg_hdr;
        h.msg_name = &b.from[i];
        h.msg_namelen = sizeof(sockaddr_in);
        h.msg_control = nullptr;
        h.msg_controllen = 0;
        h.msg_flags = 0;
        h.msg_iov = b.iov[i];
        if (cur && pid >= 1 && pid <= end) {
            size_t off = size_t(pid - 1) * cur->payload;
            size_t len = std::min<size_t>(cur->payload, cur->size - off);
            b.iov[i][0] = {b.header[i], headerSize_};
            b.iov[i][1] = {cur->data + off, len};
            b.iov[i][2] = {b.staging[i], kStagingSize};
            h.msg_iovlen = 3;
            b.predicted[i] = {cur, pid, len};
            ++pid;
        } else {
            b.iov[i][0] = {b.staging[i], kStagingSize};
            h.msg_iovlen = 1;
            b.predicted[i] = {nullptr, 0, 0};
        }
    }
    batchLimit_ = limit;
    return recvmmsg(socket_, b.msgs, unsigned(limit), MSG_DONTWAIT, nullptr);
}

void StreamReceiver::processBatch(int count, int64_t nowNs) {
    Batch &b = *batch_;
    uint64_t fastBytes = 0, fastCount = 0;
    // First pass: packets that landed where they belong are only marked; every
    // other datagram is made contiguous, and what sits inside a frame buffer
    // is copied out before the second pass writes into any buffer.
    for (int i = 0; i < count; ++i) {
        const size_t len = b.msgs[i].msg_len;
        const auto &p = b.predicted[i];
        b.packet[i] = nullptr;
        b.fast[i] = false;
        b.length[i] = len;
        if (!p.slot) {
            b.packet[i] = b.staging[i];
            continue;
        }
        Slot &s = *p.slot;
        const uint8_t *hd = b.header[i];
        const size_t payloadLen = len >= headerSize_ ? len - headerSize_ : 0;
        bool inPlace =
            !(b.msgs[i].msg_hdr.msg_flags & MSG_TRUNC) && len > headerSize_ && payloadLen <= p.length &&
            (s.extended ? gev::kGvspExtendedHeaderSize : gev::kGvspHeaderSize) == headerSize_ &&
            (deviceIp_ == 0 || b.from[i].sin_addr.s_addr == deviceIp_) && hd[0] == 0 && hd[1] == 0 &&
            (hd[4] & 0x8F) == (uint8_t(gev::GvspFormat::Payload) | (s.extended ? 0x80 : 0));
        if (inPlace) {
            if (s.extended)
                inPlace = gev::load64(hd + 8) == s.blockId && gev::load32(hd + 16) == p.pid;
            else
                inPlace = gev::load16(hd + 2) == s.blockId && gev::load24(hd + 5) == p.pid;
        }
        if (inPlace && s.active && !testBit(s.received, p.pid)) {
            setBit(s.received, p.pid);
            ++s.payloadReceived;
            ++s.packets;
            s.bytes += uint32_t(payloadLen);
            fastBytes += payloadLen;
            ++fastCount;
            if (testBit(s.asked, p.pid)) ++s.recovered;
            b.fast[i] = true;
            continue;
        }
        // Gather header, the part in the buffer and the overflow into one datagram.
        uint8_t *dst = b.scratch[i];
        size_t h = std::min(len, headerSize_);
        memcpy(dst, hd, h);
        size_t rest = len - h;
        size_t inBuf = std::min(rest, p.length);
        memcpy(dst + h, s.data + size_t(p.pid - 1) * s.payload, inBuf);
        size_t over = std::min(rest - inBuf, kStagingSize);
        memcpy(dst + h + inBuf, b.staging[i], over);
        b.packet[i] = dst;
        b.length[i] = h + inBuf + over;
    }
    counters_->packetsReceived.fetch_add(uint64_t(count), std::memory_order_relaxed);
    if (fastBytes) {
        counters_->payloadBytes.fetch_add(fastBytes, std::memory_order_relaxed);
        counters_->packetsInPlace.fetch_add(fastCount, std::memory_order_relaxed);
    }

    // Second pass, in arrival order: gaps are noticed as the packets came.
    for (int i = 0; i < count; ++i) {
        if (b.packet[i]) {
            handleDatagram(b.packet[i], b.length[i], b.msgs[i].msg_hdr.msg_flags, b.from[i], nowNs);
        } else if (b.fast[i]) {
            Slot &s = *b.predicted[i].slot;
            if (!s.active) continue;
            s.lastNs = nowNs;
            notePacket(s, b.predicted[i].pid, nowNs);
            checkDone(s);
        }
    }
    lastActivityNs_ = nowNs;
}

void StreamReceiver::handleDatagram(const uint8_t *pkt, size_t len, int msgFlags, const sockaddr_in &from,
                                    int64_t nowNs) {
    if (msgFlags & MSG_TRUNC) {
        counters_->packetsMalformed.fetch_add(1, std::memory_order_relaxed);
        counters_->packetsDropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    handleParts(Datagram::whole(pkt, len), from.sin_addr.s_addr, nowNs);
}

void StreamReceiver::handleParts(const Datagram &d, in_addr_t from, int64_t nowNs) {
    Counters &c = *counters_;
    constexpr auto r = std::memory_order_relaxed;
    auto drop = [&](std::atomic<uint32_t> &reason) {
        reason.fetch_add(1, r);
        c.packetsDropped.fetch_add(1, r);
    };
    if (deviceIp_ != 0 && from != deviceIp_) return drop(c.packetsForeign);
    const size_t len = d.length;
    const uint8_t *pkt = d.part[0];
    uint8_t gathered[kHeadBytes];
    if (d.parts > 1 && d.partLength[0] < std::min(len, kHeadBytes)) {
        d.copyOut(0, gathered, std::min(len, kHeadBytes));
        pkt = gathered;
    }
    gev::GvspHeader h;
    if (!gev::GvspHeader::decode(pkt, len, h)) return drop(c.packetsMalformed);
    if (h.blockId == 0 && !h.extendedIds) return drop(c.packetsMalformed);
    const bool leader = h.format == gev::GvspFormat::Leader;
    if (!leader && h.format != gev::GvspFormat::Trailer && h.format != gev::GvspFormat::Payload)
        return drop(c.packetsMalformed);
    if (h.extendedIds != (headerSize_ == gev::kGvspExtendedHeaderSize)) headerSize_ = h.headerSize;

    Slot *sp = slotFor(h.blockId, h.extendedIds, h.packetId, leader, nowNs);
    if (!sp) return;  // counted by slotFor
    Slot &s = *sp;
    if (s.extended != h.extendedIds) return drop(c.packetsMalformed);
    if (h.status & 0x8000) {
        // The camera cannot send what was asked for: stop asking for this frame.
        s.resendRefused = true;
        s.rangeCount = 0;
        drop(c.packetsUnavailable);
        checkDone(s);
        return;
    }
    if (s.ghost) {
        c.packetsDropped.fetch_add(1, r);
        if (h.format == gev::GvspFormat::Trailer) s.trailer = true;
        checkDone(s);
        return;
    }
    // Contiguous as far as the leader's and trailer's fields go; payload is copied from the parts.
    const uint8_t *body = pkt + h.headerSize;
    const size_t bodyLen = len - h.headerSize;
    const uint32_t pid = h.packetId;
    s.lastNs = nowNs;

    if (leader) {
        if (s.leader) return drop(c.packetsDuplicate);
        if (bodyLen < 4) return drop(c.packetsMalformed);
        FLT_IMAGE_INFO &in = s.info;
        in.tagWord = gev::load16(body + gev::leader::kFieldInfo);
        in.payloadType = gev::load16(body + gev::leader::kPayloadType);
        if (bodyLen >= 12)
            in.timestamp = uint64_t(gev::load32(body + gev::leader::kTimestampHigh)) << 32 |
                           gev::load32(body + gev::leader::kTimestampLow);
        const uint16_t type = uint16_t(in.payloadType) & 0xBFFF;  // without the extended-chunk flag
        if (type == uint16_t(gev::GvspPayloadType::Image) && bodyLen >= gev::kGvspLeaderImageSize) {
            in.pixelFormat = gev::load32(body + gev::leader::kPixelFormat);
            in.width = gev::load32(body + gev::leader::kSizeX);
            in.height = gev::load32(body + gev::leader::kSizeY);
            in.offsetX = gev::load32(body + gev::leader::kOffsetX);
            in.offsetY = gev::load32(body + gev::leader::kOffsetY);
            in.paddingX = gev::load16(body + gev::leader::kPaddingX);
            in.paddingY = gev::load16(body + gev::leader::kPaddingY);
            uint64_t line = in.width * gev::pfnc::bitsPerPixel(uint32_t(in.pixelFormat)) / 8 + in.paddingX;
            uint64_t bytes = line * in.height + in.paddingY;
            if (bytes > s.size) s.oversize = true;
            if (bytes) {
                uint64_t est = (bytes + s.payload - 1) / s.payload;
                s.estimate = uint32_t(std::min<uint64_t>(est, s.pidsInBuffer));
            }
        }
        s.leader = true;
        ++s.packets;
        if (pid < s.bits) {
            if (testBit(s.asked, pid)) ++s.recovered;
            setBit(s.received, pid);
        }
        notePacket(s, pid, nowNs);
    } else if (h.format == gev::GvspFormat::Trailer) {
        if (s.trailer) return drop(c.packetsDuplicate);
        if (pid == 0) return drop(c.packetsMalformed);
        s.trailer = true;
        ++s.packets;
        s.payloadCount = pid - 1;
        if (s.payloadCount > s.pidsInBuffer) s.oversize = true;
        if (bodyLen >= gev::kGvspTrailerImageSize && (gev::load16(body + gev::trailer::kPayloadType) &
                                                      0xBFFF) == uint16_t(gev::GvspPayloadType::Image)) {
            uint32_t lines = gev::load32(body + gev::trailer::kSizeY);
            if (lines && lines < s.info.height) s.info.height = lines;
        }
        if (pid < s.bits) {
            if (testBit(s.asked, pid)) ++s.recovered;
            setBit(s.received, pid);
        }
        notePacket(s, pid, nowNs);
    } else {
        if (pid == 0 || bodyLen == 0) return drop(c.packetsMalformed);
        // Packets longer than the stream packet size would spill into the next one's place.
        if (bodyLen > s.payload) return drop(c.packetsSizeMismatch);
        if (pid > s.pidsInBuffer) {
            s.oversize = true;
            ++s.packets;
            drop(c.packetsBeyondBuffer);
            notePacket(s, pid, nowNs);
            return;
        }
        if (testBit(s.received, pid)) return drop(c.packetsDuplicate);
        size_t off = size_t(pid - 1) * s.payload;
        size_t room = s.size - off;
        size_t n = std::min(bodyLen, room);
        if (n < bodyLen) {
            s.oversize = true;
            c.packetsBeyondBuffer.fetch_add(1, r);
        }
        d.copyOut(h.headerSize, s.data + off, n);
        setBit(s.received, pid);
        if (testBit(s.asked, pid)) ++s.recovered;
        ++s.payloadReceived;
        ++s.packets;
        s.bytes += uint32_t(n);
        c.payloadBytes.fetch_add(n, r);
        notePacket(s, pid, nowNs);
    }
    checkDone(s);
}

// Finds the frame of a block, or starts one. Packets of finished or older
// blocks are counted and dropped; they never reach a buffer.
StreamReceiver::Slot *StreamReceiver::slotFor(uint64_t blockId, bool extended, uint32_t pid, bool isLeader,
                                              int64_t nowNs) {
    Counters &c = *counters_;
    constexpr auto r = std::memory_order_relaxed;
    if (predict_ && predict_->active && predict_->blockId == blockId) return predict_;
    for (Slot &s : slots_)
        if (s.active && s.blockId == blockId) return &s;
    if (!haveNewest_) return startFrame(blockId, extended, nowNs);
    int64_t d = blockDelta(newestBlock_, blockId, extended);
    if (d > 0) {
        if (d > 1) c.imagesLost.fetch_add(uint32_t(std::min<int64_t>(d - 1, UINT32_MAX)), r);
        return startFrame(blockId, extended, nowNs);
    }
    bool recent = std::find(recentBlocks_.begin(), recentBlocks_.end(), blockId) != recentBlocks_.end();
    // A leader of a block behind the newest after a quiet spell, or of an
    // unknown block 1 or one well behind: the camera started counting anew
    // (acquisition stopped and started). A late copy of a leader amid the
    // stream is no restart.
    const bool quiet = nowNs - lastActivityNs_ > kRestartQuietNs;
    if (isLeader && pid == 0 && (quiet || (!recent && (blockId == 1 || d < -64)))) {
        c.blockIdRestarts.fetch_add(1, r);
        return startFrame(blockId, extended, nowNs);
    }
    c.packetsOutOfOrderBlock.fetch_add(1, r);
    c.packetsDropped.fetch_add(1, r);
    return nullptr;
}

StreamReceiver::Slot *StreamReceiver::startFrame(uint64_t blockId, bool extended, int64_t nowNs) {
    Counters &c = *counters_;
    constexpr auto r = std::memory_order_relaxed;
    Slot *slot = nullptr;
    Slot *oldest = nullptr;
    for (Slot &s : slots_) {
        if (!s.active) {
            if (!slot) slot = &s;
        } else {
            // Older frames will get no further packets in order: what is
            // still missing at their end is asked for now, or they finish.
            if (!s.superseded) {
                s.superseded = true;
                if (!s.ghost && resendEnabled_ && !s.trailer && !s.tailRequested && !s.resendRefused) {
                    s.tailRequested = true;
                    uint32_t last = std::min(s.trackable(), s.pidsInBuffer) + 1;
                    if (s.highest + 1 <= int64_t(last)) requestRange(s, uint32_t(s.highest + 1), last, nowNs);
                }
            }
            if (!oldest || s.startNs < oldest->startNs) oldest = &s;
        }
    }
    for (Slot &s : slots_)
        if (s.active) checkDone(s);
    if (!slot) {
        for (Slot &s : slots_)
            if (!s.active) slot = &s;
    }
    if (!slot) {
        finalize(*oldest);
        slot = oldest;
    }
    haveNewest_ = true;
    newestBlock_ = blockId;

    Slot &s = *slot;
    s.active = true;
    s.ghost = false;
    s.extended = extended;
    s.blockId = blockId;
    s.payloadCount = 0;
    s.highest = -1;
    s.payloadReceived = 0;
    s.leader = s.trailer = s.oversize = s.superseded = s.tailRequested = s.resendRefused = false;
    s.packets = s.requested = s.recovered = s.bytes = 0;
    s.startNs = s.lastNs = nowNs;
    s.rangeCount = 0;
    // The frame's own deadlines: going quiet, and taking too long.
    nextServiceNs_ = std::min(nextServiceNs_, nowNs + std::min(maxRetransNs_, maxImageNs_));
    s.info = FLT_IMAGE_INFO{};
    s.info.blockId = uint32_t(blockId);
    s.payload = info_.frameSize - kEthIpUdp -
                uint32_t(extended ? gev::kGvspExtendedHeaderSize : gev::kGvspHeaderSize);
    const BufferPool::Taken taken = pool_.take();
    s.buffer = taken.index;
    if (s.buffer < 0) {
        s.ghost = true;
        s.data = nullptr;
        s.size = 0;
        c.imagesNoBuffer.fetch_add(1, r);
        c.imagesLost.fetch_add(1, r);
        predict_ = &s;
        return &s;
    }
    s.data = taken.data;
    s.size = taken.size;
    if (bufferClear_.load(r)) memset(s.data, 0, s.size);
    s.pidsInBuffer = uint32_t(std::min<uint64_t>((s.size + s.payload - 1) / s.payload, 0xFFFFFF));
    s.estimate = s.pidsInBuffer;
    s.bits = s.pidsInBuffer + 2;
    size_t words = (s.bits + 63) / 64;
    if (s.received.size() < words) {
        // Grows only when a larger buffer than any before comes in.
        s.received.resize(words);
        s.asked.resize(words);
    }
    std::fill_n(s.received.begin(), words, 0);
    std::fill_n(s.asked.begin(), words, 0);
    predict_ = &s;
    return &s;
}

// A packet id beyond the highest seen so far opens a gap: the packets in
// between are missing and are asked for again.
void StreamReceiver::notePacket(Slot &s, uint32_t pid, int64_t nowNs) {
    int64_t first = s.highest + 1;
    if (int64_t(pid) > s.highest) s.highest = pid;
    if (int64_t(pid) <= first || !resendEnabled_ || s.resendRefused) return;
    int64_t limit = std::min<int64_t>(s.trackable(), s.pidsInBuffer);
    int64_t last = std::min<int64_t>(int64_t(pid) - 1, limit);
    if (first <= last) requestRange(s, uint32_t(first), uint32_t(last), nowNs);
}

void StreamReceiver::requestRange(Slot &s, uint32_t first, uint32_t last, int64_t nowNs) {
    int64_t interval = maxRetransNs_ / resendAttempts_;
    Range range{first, last, 0, nowNs + lagDeferNs_, nowNs + lagDeferNs_ + maxRetransNs_};
    if (s.rangeCount == kMaxRanges) {
        // Out of places: the last range grows to cover the new one.
        Range &l = s.ranges[kMaxRanges - 1];
        l.first = std::min(l.first, first);
        l.last = std::max(l.last, last);
        l.giveUpNs = std::max(l.giveUpNs, range.giveUpNs);
        return;
    }
    s.ranges[s.rangeCount++] = range;
    if (lagDeferNs_ == 0) {
        sendResend(s, first, last);
        Range &r = s.ranges[s.rangeCount - 1];
        r.attempts = 1;
        r.nextSendNs = nowNs + interval;
    }
    nextServiceNs_ = std::min(nextServiceNs_, s.ranges[s.rangeCount - 1].nextSendNs);
}

void StreamReceiver::sendResend(Slot &s, uint32_t first, uint32_t last) {
    uint8_t cmd[gev::kGvcpHeaderSize + gev::resend::kExtendedSize] = {};
    const size_t payloadLen = s.extended ? gev::resend::kExtendedSize : gev::resend::kSize;
    gev::CommandHeader hdr{uint8_t(s.extended ? gev::kFlagExtendedIds : 0), gev::GvcpCommand::PacketResend,
                           uint16_t(payloadLen), FilterDevice::nextRequestId()};
    hdr.encode(cmd);
    uint8_t *p = cmd + gev::kGvcpHeaderSize;
    memcpy(p + gev::resend::kStreamChannel, info_.resendTemplate.resend, 2);
    if (s.extended) {
        gev::store64(p + gev::resend::kBlockId64, s.blockId);
    } else {
        gev::store16(p + gev::resend::kBlockId, uint16_t(s.blockId));
    }
    gev::store32(p + gev::resend::kFirstPacket, first);
    gev::store32(p + gev::resend::kLastPacket, last);
    ssize_t n = sendto(socket_, cmd, gev::kGvcpHeaderSize + payloadLen, MSG_DONTWAIT,
                       reinterpret_cast<const sockaddr *>(&resendTo_), sizeof resendTo_);
    if (n < 0) {
        counters_->socketErrors.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    counters_->resendRequestsSent.fetch_add(1, std::memory_order_relaxed);
    counters_->packetsResendRequested.fetch_add(last - first + 1, std::memory_order_relaxed);
    for (uint32_t i = first; i <= last && i < s.bits; ++i) {
        if (!testBit(s.asked, i)) {
            setBit(s.asked, i);
            ++s.requested;
        }
    }
}

void StreamReceiver::serviceTimers(int64_t nowNs) {
    const int64_t interval = maxRetransNs_ / resendAttempts_;
    for (Slot &s : slots_) {
        if (!s.active) continue;
        if (nowNs - s.startNs >= maxImageNs_) {
            finalize(s);
            continue;
        }
        if (s.ghost) {
            if (s.superseded) finalize(s);
            continue;
        }
        // A frame that went quiet before its end: its tail is missing.
        if (!s.trailer && !s.tailRequested && nowNs - s.lastNs >= maxRetransNs_) {
            s.tailRequested = true;
            s.superseded = true;
            uint32_t last = std::min(s.trackable(), s.pidsInBuffer) + 1;
            if (resendEnabled_ && !s.resendRefused && s.highest + 1 <= int64_t(last))
                requestRange(s, uint32_t(s.highest + 1), last, nowNs);
        }
        size_t keep = 0;
        for (size_t i = 0; i < s.rangeCount; ++i) {
            Range r = s.ranges[i];
            if (nowNs >= r.giveUpNs) continue;
            if (nowNs >= r.nextSendNs) {
                // Ask again for the runs of the range that are still missing.
                uint32_t top = std::min<uint32_t>(r.last, s.bits - 1);
                size_t runs = 0;
                bool any = false;
                for (uint32_t p = r.first; p <= top;) {
                    if (testBit(s.received, p)) {
                        ++p;
                        continue;
                    }
                    uint32_t q = p;
                    while (q + 1 <= top && !testBit(s.received, q + 1))
                        ++q;
                    any = true;
                    if (++runs == kMaxRunsPerAttempt) {
                        sendResend(s, p, top);
                        break;
                    }
                    sendResend(s, p, q);
                    p = q + 1;
                }
                if (!any) continue;
                ++r.attempts;
                r.nextSendNs = r.attempts < resendAttempts_ ? nowNs + interval : r.giveUpNs;
            }
            s.ranges[keep++] = r;
        }
        s.rangeCount = keep;
        checkDone(s);
    }
    nextServiceNs_ = nextTimerNs(nowNs);
}

int64_t StreamReceiver::nextTimerNs(int64_t nowNs) const {
    int64_t next = nowNs + 100 * kMs;
    for (const Slot &s : slots_) {
        if (!s.active) continue;
        next = std::min(next, s.startNs + maxImageNs_);
        if (!s.trailer && !s.tailRequested) next = std::min(next, s.lastNs + maxRetransNs_);
        for (size_t i = 0; i < s.rangeCount; ++i)
            next = std::min({next, s.ranges[i].nextSendNs, s.ranges[i].giveUpNs});
    }
    return next;
}

// Finishes a frame once nothing more can come for it: complete, or every
// resend request answered or timed out after its trailer or the next frame.
void StreamReceiver::checkDone(Slot &s) {
    if (!s.active) return;
    if (s.ghost) {
        if (s.trailer || s.superseded) finalize(s);
        return;
    }
    if (s.complete()) return finalize(s);
    if (s.rangeCount > 0) return;
    if (s.trailer || s.superseded) finalize(s);
}

void StreamReceiver::finalize(Slot &s) {
    Counters &c = *counters_;
    constexpr auto r = std::memory_order_relaxed;
    s.active = false;
    recentBlocks_[recentNext_++ % recentBlocks_.size()] = s.blockId;
    if (predict_ == &s) predict_ = nullptr;
    if (s.ghost) return;

    const uint32_t count = s.payloadCount ? s.payloadCount : s.estimate;
    const uint32_t inBuffer = std::min(count, s.pidsInBuffer);
    uint32_t missing = (s.leader ? 0 : 1) + (s.trailer ? 0 : 1);
    for (uint32_t p = 1; p <= inBuffer; ++p) {
        if (testBit(s.received, p)) continue;
        ++missing;
        // Stale bytes of an earlier frame must not pass for this frame's pixels.
        size_t off = size_t(p - 1) * s.payload;
        memset(s.data + off, 0, std::min<size_t>(s.payload, s.size - off));
    }
    uint32_t status = s.oversize ? BUFFER_STATUS_INSUFFICIENT_SIZE
                                 : (missing ? BUFFER_STATUS_MISSING_PACKETS : BUFFER_STATUS_COMPLETE);
    FLT_GET_IMAGE_REPLY reply{};
    reply.bufferAddress = reinterpret_cast<uint64_t>(s.data);
    reply.imageStatus = status;
    reply.info = s.info;
    reply.info.packetsReceived = s.packets;
    reply.info.packetsMissing = missing;
    reply.info.packetsRequested = s.requested;
    reply.info.packetsRecovered = s.recovered;
    reply.info.payloadBytes = s.bytes;
    reply.info.packetsExpected = count + 2;
    if (s.requested) reply.info.resendFlags |= FLT_FRAME_RESEND_REQUESTED;
    if (s.requested && s.recovered >= s.requested && missing == 0)
        reply.info.resendFlags |= FLT_FRAME_RESEND_SUCCEEDED;
    reply.info.status = uint8_t(status);

    c.packetsResentRecovered.fetch_add(s.recovered, r);
    c.packetsMissing.fetch_add(missing, r);
    if (status == BUFFER_STATUS_MISSING_PACKETS) c.imagesIncomplete.fetch_add(1, r);
    if (status == BUFFER_STATUS_INSUFFICIENT_SIZE) c.imagesOversize.fetch_add(1, r);
    c.imagesDelivered.fetch_add(1, r);
    pool_.deliver(s.buffer, reply);
    s.buffer = -1;
}

// A flush drops the frames being assembled; in abort mode they are delivered
// as they stand instead.
void StreamReceiver::abortFrames() {
    const bool deliverThem = acqAbortMode_.load(std::memory_order_relaxed);
    for (Slot &s : slots_) {
        if (!s.active) continue;
        if (deliverThem || s.ghost) {
            finalize(s);  // with whatever is missing
        } else {
            s.active = false;
            if (predict_ == &s) predict_ = nullptr;
            recentBlocks_[recentNext_++ % recentBlocks_.size()] = s.blockId;
            pool_.release(s.buffer);
            s.buffer = -1;
        }
    }
}

}  // namespace ktfilter
