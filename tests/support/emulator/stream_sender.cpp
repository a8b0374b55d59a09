// GVSP sender: frames as leader, payload and trailer packets in batches, resends from a history, test
// packets.
#include "stream_sender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "gev/gvsp.h"
#include "gev_emulator/emulator.h"

namespace gevemu {

namespace {

// The payload chunk is the packet size less this overhead. For example, packet size 1500 gives
// 1464 image bytes per payload packet.
constexpr uint32_t kPacketOverhead = gev::kIpUdpHeaderSize + gev::kGvspHeaderSize;  // 36
// transmit clamps packet sizes to 100..65535, so a chunk is never smaller than 64 bytes.
constexpr uint32_t kMinPacketSize = 100;
// Bytes an Ethernet link carries around each IP packet: header, frame check,
// preamble and the gap between frames.
constexpr uint32_t kEthernetFraming = 14 + 4 + 8 + 12;
// Packets due within this much of now go out together: sleeping for each one
// would cost more than the gap between them.
constexpr std::chrono::microseconds kPaceWindow{50};
// A sender that fell behind (a sleep overran) catches up by at most this much
// at the link's speed; a longer stall is not made up by a burst.
constexpr std::chrono::microseconds kMaxLag{500};

}  // namespace

// historyFrames of 0 is raised to 1, so the frame just transmitted is always kept for resends.
StreamSender::StreamSender(DeviceState &state, AtomicCounters &counters, size_t historyFrames,
                           FrameSent onFrame, std::shared_ptr<FrameSource> source)
    : state_(state), counters_(counters), historyFrames_(std::max<size_t>(historyFrames, 1)),
      onFrame_(std::move(onFrame)), source_(std::move(source)) {}

StreamSender::~StreamSender() {
    stop();
}

// The sockets are stored before the thread starts, because run, transmit and sendTestPacket use
// socket_ and testSocket_ without a lock.
void StreamSender::start(Fd streamSocket, Fd testSocket) {
    socket_ = std::move(streamSocket);
    testSocket_ = std::move(testSocket);
    thread_ = std::jthread([this](std::stop_token st) { run(st); });
}

// A sender never started, or already stopped, returns at once, so the destructor's call after an
// explicit stop does nothing. notify wakes a poll that could otherwise wait up to 100 ms.
void StreamSender::stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    wake_.notify();
    thread_.join();
}

// Requests are only queued here. The sender thread serves them in serviceRequests, so history_ is
// touched by that thread alone.
void StreamSender::requestResend(uint16_t blockId, uint32_t firstPacket, uint32_t lastPacket) {
    {
        std::lock_guard lock(requestMutex_);
        resends_.push_back({blockId, firstPacket, lastPacket});
    }
    wake_.notify();
}

void StreamSender::requestTestPacket(uint32_t size) {
    {
        std::lock_guard lock(requestMutex_);
        testPackets_.push_back(size);
    }
    wake_.notify();
}

// While paused, no frames start, and serviceRequests discards queued resends and test packets
// after swapping them out.
void StreamSender::setPaused(bool paused) {
    paused_.store(paused, std::memory_order_relaxed);
    wake_.notify();
}

// A xorshift step advances rng_. Its high bits are scaled to a fraction below 1 and compared with
// the rate, so a rate of 0.1 drops about one packet in ten. A rate of 0 or less draws nothing and
// leaves the sequence unchanged.
bool StreamSender::drop() {
    double rate = dropRate_.load(std::memory_order_relaxed);
    if (rate <= 0.0) return false;
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 7;
    rng_ ^= rng_ << 17;
    return double(rng_ >> 11) * (1.0 / 9007199254740992.0) < rate;
}

// Each pass serves pending requests, then sends at most one frame, then waits on the wake
// descriptor for up to timeoutMs (100 ms when idle or paused). With a source set, the source
// decides when frames come. Otherwise the device state supplies them on a frameRate schedule.
void StreamSender::run(std::stop_token stop) {
    using clock = std::chrono::steady_clock;
    clock::time_point next = clock::now();
    bool wasRunning = false;
    while (!stop.stop_requested()) {
        serviceRequests();
        int timeoutMs = 100;
        if (!paused_.load(std::memory_order_relaxed)) {
            StreamSettings s = state_.streamSettings();
            bool running = s.acquiring && s.destPort != 0 && s.destIp != 0;
            // On a fresh start the schedule restarts from now, so time spent stopped does not let
            // the first frames go out back to back.
            if (running && !wasRunning) next = clock::now();
            wasRunning = running;
            if (running && source_) {
                if (sendSourced(s, timeoutMs)) continue;
            } else if (running) {
                clock::time_point now = clock::now();
                // A frame rate of 0 or less counts as always due.
                bool due = s.frameRate <= 0.0 || now >= next;
                if (auto frame = state_.takeFrame(due)) {
                    sendFrame(*frame);
                    // Triggered frames leave the schedule alone. At 25 fps the interval is 40 ms,
                    // so next moves 40 ms forward per frame.
                    if (!frame->triggerMode && frame->frameRate > 0.0) {
                        auto interval = std::chrono::duration_cast<clock::duration>(
                            std::chrono::duration<double>(1.0 / frame->frameRate));
                        next += interval;
                        // A late frame is not made up for: after a stall the
                        // rate resumes from now, so a receiver never sees a burst of frames.
                        if (next < clock::now()) next = clock::now();
                    }
                    continue;
                }
                if (!s.triggerMode && s.frameRate > 0.0) {
                    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
                    // Example: next 3.4 ms away truncates to 3. A wait under 1 ms that is still
                    // ahead truncates to 0 and is raised to 1 ms, so the loop does not spin. A due
                    // time already passed gives 0.
                    timeoutMs = int(std::clamp<long>(long(wait), 0, 100));
                    if (timeoutMs == 0 && next > now) timeoutMs = 1;
                }
            }
        }
        pollfd p{wake_.fd(), POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) > 0) wake_.drain();
    }
}

// Queues are swapped out under the lock and served outside it, so posting threads never wait on a
// send. Test packets go before resends.
void StreamSender::serviceRequests() {
    std::vector<Resend> resends;
    std::vector<uint32_t> tests;
    {
        std::lock_guard lock(requestMutex_);
        resends.swap(resends_);
        tests.swap(testPackets_);
    }
    if (paused_.load(std::memory_order_relaxed)) return;
    for (uint32_t size : tests)
        sendTestPacket(size);
    for (const Resend &r : resends) {
        auto it = std::find_if(history_.begin(), history_.end(),
                               [&](const Frame &f) { return f.blockId == r.blockId; });
        if (it == history_.end()) {
            AtomicCounters::add(counters_.resendUnavailable);
            continue;
        }
        // Packet ids run from 0 (leader) to dataPackets+1 (trailer), so a range is cut at the
        // trailer. With 10 data packets, a request for 5..20 sends 5..11. A frame gone from
        // history, or a first id past the trailer, counts as unavailable.
        uint32_t last = std::min(r.last, it->dataPackets + 1);
        if (r.first > last) {
            AtomicCounters::add(counters_.resendUnavailable);
            continue;
        }
        sendPackets(*it, r.first, last, true);
    }
    flush();
}

// kTestPatterns images are rebuilt only when width, height or pixel format change, and frames
// cycle through them by frameCounter_. Each image is resized to payloadSize, which zero-pads or
// truncates the pattern.
std::shared_ptr<const std::vector<uint8_t>> StreamSender::imageFor(const StreamSettings &s) {
    if (patterns_.empty() || patternWidth_ != s.width || patternHeight_ != s.height ||
        patternFormat_ != s.pixelFormat) {
        patterns_.clear();
        for (uint64_t k = 0; k < kTestPatterns; ++k) {
            // Pixel data is little-endian on the wire unless SCPS asks otherwise.
            auto img = std::make_shared<std::vector<uint8_t>>(testPattern(s.pixelFormat, s.width, s.height, k));
            img->resize(s.payloadSize);
            patterns_.push_back(std::move(img));
        }
        patternWidth_ = s.width;
        patternHeight_ = s.height;
        patternFormat_ = s.pixelFormat;
    }
    return patterns_[frameCounter_ % kTestPatterns];
}

void StreamSender::sendFrame(const StreamSettings &s) {
    Frame f;
    // 0 asks takeBlockId for the next id in sequence.
    f.blockId = takeBlockId(0);
    f.settings = s;
    f.image = imageFor(s);
    ++frameCounter_;
    transmit(std::move(f));
}

uint16_t StreamSender::takeBlockId(uint16_t wanted) {
    // A nonzero wanted id is used as given, and the sequence continues after it. For example,
    // wanted 65535 returns 65535 and the next automatic id is 1.
    const uint16_t id = wanted != 0 ? wanted : nextBlockId_.load(std::memory_order_relaxed);
    // 16-bit block ids run 1..65535; 0 is never sent.
    nextBlockId_.store(id == 65535 ? 1 : uint16_t(id + 1), std::memory_order_relaxed);
    return id;
}

// Returns false when the source has no frame yet, with timeoutMs set from askAgain. Returns true
// when a frame was handled (sent, skipped or dropped), so run loops straight back without polling.
bool StreamSender::sendSourced(const StreamSettings &s, int &timeoutMs) {
    using clock = std::chrono::steady_clock;
    const clock::time_point now = clock::now();
    clock::time_point askAgain = now + std::chrono::milliseconds(100);
    std::optional<SourcedFrame> sourced =
        source_->nextFrame(nextBlockId_.load(std::memory_order_relaxed), now, askAgain);
    if (!sourced) {
        const auto wait = askAgain - now;
        if (wait < std::chrono::milliseconds(2)) {
            // Shot rates run well above the poll's millisecond steps: wait out short gaps exactly.
            if (wait > clock::duration::zero()) std::this_thread::sleep_until(askAgain);
            timeoutMs = 0;
        } else {
            // Example: askAgain 30 ms ahead polls for 30 ms, and anything past 100 ms is capped at
            // 100.
            timeoutMs = int(
                std::min<int64_t>(100, std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()));
        }
        return false;
    }
    // A source may take a while over its frame: one the camera was stopped for meanwhile is not sent
    // and uses up no block id.
    if (!state_.streamSettings().acquiring) return true;
    Frame f;
    // The id is taken before the drop check, so a frame the source drops still uses up its id and
    // the receiver sees a gap.
    f.blockId = takeBlockId(sourced->blockId);
    if (sourced->drop || !sourced->pixels) return true;
    f.settings = s;
    f.settings.width = sourced->width;
    f.settings.height = sourced->height;
    f.settings.offsetX = sourced->offsetX;
    f.settings.offsetY = sourced->offsetY;
    f.settings.pixelFormat = gev::pfnc::kMono8;
    // Sourced frames are sent as Mono8 with the payload capped at width*height. A 640x480 frame
    // with a longer buffer sends 307200 bytes.
    f.settings.payloadSize =
        uint32_t(std::min<size_t>(sourced->pixels->size(), size_t(sourced->width) * sourced->height));
    f.image = sourced->pixels;
    f.fieldInfo = sourced->fieldInfo;
    f.damaged = sourced->damaged;
    transmit(std::move(f));
    return true;
}

void StreamSender::transmit(Frame f) {
    const StreamSettings &s = f.settings;
    f.timestamp = state_.timestamp();
    f.settings.packetSize = std::clamp<uint32_t>(s.packetSize, kMinPacketSize, 65535);
    f.chunk = f.settings.packetSize - kPacketOverhead;
    // Example: a payload of 307200 bytes with chunk 1464 gives 210 data packets (209 full, the
    // last 1224 bytes), plus the leader and trailer.
    f.dataPackets = uint32_t((s.payloadSize + f.chunk - 1) / f.chunk);

    // The cached flag means setsockopt runs only when the do-not-fragment setting changes. Its
    // result is ignored.
    if (s.doNotFragment != doNotFragment_) {
        int pmtu = s.doNotFragment ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
        ::setsockopt(socket_.get(), IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof pmtu);
        doNotFragment_ = s.doNotFragment;
    }
    // dest_ is shared by every queued message, so resends of older frames also go to the latest
    // destination.
    sockaddr_in *d = reinterpret_cast<sockaddr_in *>(&dest_);
    d->sin_family = AF_INET;
    d->sin_addr.s_addr = htonl(s.destIp);
    d->sin_port = htons(s.destPort);

    // Kept before sending, so a resend request for this frame finds it.
    history_.push_back(std::move(f));
    // The oldest frames leave first. A frame's image stays alive through its shared pointer while
    // the frame is in history.
    while (history_.size() > historyFrames_)
        history_.pop_front();
    const Frame &frame = history_.back();
    const StreamSettings &fs = frame.settings;

    // Paced at the advertised link speed, each packet followed by the SCPD
    // delay: a frame at the host's full rate would outrun a receiver's ordinary
    // socket buffer. The schedule only moves forward, so no packet leaves
    // earlier than the link would carry it (less the pacing window).
    const uint32_t total = frame.dataPackets + 2;
    // Example: at 1000 Mbps a byte takes 8 ns, so a 1500-byte IP packet plus 38 framing bytes
    // falls due 12304 ns after the one before, plus packetDelayTicks added as nanoseconds.
    const double nsPerByte = 8000.0 / double(fs.linkSpeedMbps);
    auto due = std::chrono::steady_clock::now();
    auto lastPacket = due;
    for (uint32_t first = 0; first < total;) {
        // After this sleep, due is at most a pacing window past now, so each batch holds at least
        // one packet and at most kBatch.
        std::this_thread::sleep_until(due - kPaceWindow);
        const auto now = std::chrono::steady_clock::now();
        // After a 2 ms stall, due is pulled up to 500 µs behind now, so the catch-up burst carries
        // only about 500 µs of link time.
        if (due < now - kMaxLag) due = now - kMaxLag;
        uint32_t last = first;
        // Dropped packets still advance the schedule, since the timing counts every packet id.
        while (last < total && last - first < kBatch && due <= now + kPaceWindow) {
            const uint32_t ipBytes = datagramBytes(frame, last) + gev::kIpUdpHeaderSize;
            due += std::chrono::nanoseconds(int64_t(double(ipBytes + kEthernetFraming) * nsPerByte) +
                                            int64_t(fs.packetDelayTicks));
            ++last;
        }
        sendPackets(frame, first, last - 1, false);
        flush();
        lastPacket = std::chrono::steady_clock::now();
        // Requests are served between batches, so a resend does not wait for a long frame to
        // finish.
        serviceRequests();
        first = last;
    }
    AtomicCounters::add(counters_.framesSent);
    // onFrame_ receives the time the last batch left, not the time the frame started.
    if (onFrame_) onFrame_(frame.blockId, lastPacket);
}

// Returns a packet's UDP payload size, used only for pacing. The last payload packet may be
// shorter than chunk.
uint32_t StreamSender::datagramBytes(const Frame &frame, uint32_t packetId) {
    if (packetId == 0) return uint32_t(gev::kGvspHeaderSize + gev::kGvspLeaderImageSize);
    if (packetId == frame.dataPackets + 1) return uint32_t(gev::kGvspHeaderSize + gev::kGvspTrailerImageSize);
    const size_t offset = size_t(packetId - 1) * frame.chunk;
    return uint32_t(gev::kGvspHeaderSize + std::min<size_t>(frame.chunk, frame.image->size() - offset));
}

// Fills slots in headers_, iov_ and msgs_ without sending; a full batch is flushed first, and the
// caller flushes the rest. Payload iovecs point into frame.image, so the frame must stay alive
// until that flush. Packets picked by drop(), and payload packet 1 of a damaged frame, are skipped
// on first send, but a resend always goes out.
void StreamSender::sendPackets(const Frame &frame, uint32_t first, uint32_t last, bool resend) {
    const StreamSettings &s = frame.settings;
    for (uint32_t id = first; id <= last; ++id) {
        if (!resend && (drop() || (frame.damaged && id == 1))) {
            AtomicCounters::add(counters_.packetsDropped);
            continue;
        }
        if (pending_ == kBatch) flush();
        uint8_t *h = headers_[pending_].data();
        gev::GvspHeader hdr;
        hdr.blockId = frame.blockId;
        hdr.packetId = id;
        size_t n;
        iovec *v = iov_[pending_].data();
        int iovCount = 1;
        if (id == 0) {
            hdr.format = gev::GvspFormat::Leader;
            n = hdr.encode(h);
            uint8_t *p = h + n;
            std::memset(p, 0, gev::kGvspLeaderImageSize);
            gev::store16(p + gev::leader::kFieldInfo, frame.fieldInfo);
            gev::store16(p + gev::leader::kPayloadType, uint16_t(gev::GvspPayloadType::Image));
            gev::store32(p + gev::leader::kTimestampHigh, uint32_t(frame.timestamp >> 32));
            gev::store32(p + gev::leader::kTimestampLow, uint32_t(frame.timestamp));
            gev::store32(p + gev::leader::kPixelFormat, s.pixelFormat);
            gev::store32(p + gev::leader::kSizeX, s.width);
            gev::store32(p + gev::leader::kSizeY, s.height);
            gev::store32(p + gev::leader::kOffsetX, s.offsetX);
            gev::store32(p + gev::leader::kOffsetY, s.offsetY);
            n += gev::kGvspLeaderImageSize;
        } else if (id == frame.dataPackets + 1) {
            hdr.format = gev::GvspFormat::Trailer;
            n = hdr.encode(h);
            uint8_t *p = h + n;
            std::memset(p, 0, gev::kGvspTrailerImageSize);
            gev::store16(p + gev::trailer::kPayloadType, uint16_t(gev::GvspPayloadType::Image));
            gev::store32(p + gev::trailer::kSizeY, s.height);
            n += gev::kGvspTrailerImageSize;
        } else {
            hdr.format = gev::GvspFormat::Payload;
            n = hdr.encode(h);
            size_t offset = size_t(id - 1) * frame.chunk;
            // The const_cast is needed only because iov_base is non-const; sendmmsg reads the
            // bytes.
            v[1].iov_base = const_cast<uint8_t *>(frame.image->data() + offset);
            v[1].iov_len = std::min<size_t>(frame.chunk, frame.image->size() - offset);
            iovCount = 2;
        }
        v[0].iov_base = h;
        v[0].iov_len = n;
        msghdr &m = msgs_[pending_].msg_hdr;
        m = msghdr{};
        m.msg_name = &dest_;
        m.msg_namelen = sizeof(sockaddr_in);
        m.msg_iov = v;
        m.msg_iovlen = size_t(iovCount);
        ++pending_;
        AtomicCounters::add(resend ? counters_.packetsResent : counters_.packetsSent);
    }
}

void StreamSender::flush() {
    size_t done = 0;
    while (done < pending_) {
        // sendmmsg may send fewer messages than asked; the loop resumes at the first unsent one,
        // and EINTR retries the same one.
        int n = ::sendmmsg(socket_.get(), msgs_.data() + done, unsigned(pending_ - done), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The kernel refused this packet (full device queue, no route):
            // it is lost as on a wire, and the rest of the batch still goes.
            AtomicCounters::add(counters_.packetsUnsent);
            ++done;
            continue;
        }
        done += size_t(n);
    }
    pending_ = 0;
}

void StreamSender::sendTestPacket(uint32_t size) {
    StreamSettings s = state_.streamSettings();
    // A test packet is lost without a destination, or when smaller than the IP/UDP plus GVSP
    // headers.
    if (s.destPort == 0 || s.destIp == 0 || size < gev::kIpUdpHeaderSize + gev::kGvspHeaderSize) {
        AtomicCounters::add(counters_.testPacketsLost);
        return;
    }
    unsigned passes = testPacketPasses_.load(std::memory_order_relaxed);
    // The exchange takes one forced pass: with 2 passes left this packet is forced and 1 remains.
    // If another thread changed the count between load and exchange, the exchange fails and this
    // packet is not forced.
    const bool forced = passes > 0 && testPacketPasses_.compare_exchange_strong(passes, passes - 1);
    if (!forced && size > testPacketMax_.load(std::memory_order_relaxed)) {
        AtomicCounters::add(counters_.testPacketsLost);
        return;
    }
    // A datagram whose IP packet is exactly the packet size, sent with
    // do-not-fragment: it arrives only when the path carries that size.
    std::vector<uint8_t> data(size - gev::kIpUdpHeaderSize);
    gev::GvspHeader hdr;
    hdr.format = gev::GvspFormat(0);
    size_t n = hdr.encode(data.data());
    // Bytes after the header come from a shift-register sequence, so the payload is not a run of
    // zeros.
    uint32_t lfsr = 0xACE1u;
    for (size_t i = n; i < data.size(); ++i) {
        lfsr = (lfsr >> 1) ^ (-(lfsr & 1u) & 0xB400u);
        data[i] = uint8_t(lfsr);
    }
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_addr.s_addr = htonl(s.destIp);
    d.sin_port = htons(s.destPort);
    ssize_t sent =
        ::sendto(testSocket_.get(), data.data(), data.size(), 0, reinterpret_cast<sockaddr *>(&d), sizeof d);
    // A failed or short send counts as lost.
    AtomicCounters::add(sent == ssize_t(data.size()) ? counters_.testPacketsSent : counters_.testPacketsLost);
}

}  // namespace gevemu
