// The streaming thread: a ring of queued bulk transfers, leader/payload/trailer checks, image delivery.
#include "KtU3VFilterIF/usb_streaming.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>

#include "KtU3VFilterIF/u3v_wire.h"
#include "KtU3VFilterIF/usb_device.h"
#include "platform/log.h"
#include "platform/sync.h"

LOG_CATEGORY(U3vStream)

namespace w = ktu3v::wire;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Longest single wait of the streaming loop, so stop and pause requests are seen within about this
// time.
constexpr auto kServiceWait = 10ms;
// How long the thread keeps finishing the image in progress after a stop request before it leaves.
constexpr auto kStopBound = 500ms;

// The part of an image a ring position receives. Each image takes perImage_ consecutive transfers
// in this order.
enum class Role { Leader, Payload, Final1, Final2, Trailer };

// One queued transfer: the buffer it fills and its size, plus the context from BeginTransfer. The
// context must be collected before the buffer goes, and outstanding says whether that is still to
// do.
struct Slot {
    uint8_t *data = nullptr;
    uint32_t size = 0;
    uint8_t *context = nullptr;
    ktu3v::Overlapped ov;
    bool outstanding = false;
};

} // namespace

// The transfers of one run of the streaming thread. Its destructor cancels every queued transfer and waits
// for each one to end before the buffers go: nothing writes into a caller's buffer afterwards.
struct CUsbStreaming::Ring {
    CKtUsbEndPnt *ep;
    std::vector<std::unique_ptr<Slot>> slots;
    std::vector<std::vector<uint8_t>> own; // leaders, trailers, second final transfers
    // Backing store for the single transfer used while looking for a leader.
    std::vector<uint8_t> huntBuffer;
    Slot hunt;

    explicit Ring(CKtUsbEndPnt *endpoint) : ep(endpoint) {}
    ~Ring() {
        ep->Abort();
        for (auto &s : slots)
            finish(*s);
        finish(hunt);
    }

    bool submit(Slot &s) {
        s.context = ep->BeginTransfer(s.data, long(s.size), &s.ov);
        s.outstanding = s.context != nullptr;
        return s.outstanding;
    }
    // Ends the slot's transfer (waiting for it if still queued); false when it failed or was cancelled.
    bool finish(Slot &s, long *length = nullptr) {
        // A slot that was never started or was already collected is reported as failed without
        // calling the endpoint.
        if (!s.outstanding) return false;
        long len = long(s.size);
        const bool ok = ep->StopDataTransfer(s.data, len, &s.ov, s.context);
        s.context = nullptr;
        s.outstanding = false;
        if (length) *length = len;
        return ok;
    }
    // Aborts the endpoint first so queued requests end, then collects each one, freeing every
    // context.
    void cancelAll() {
        ep->Abort();
        for (auto &s : slots)
            finish(*s);
        finish(hunt);
    }
};

CUsbStreaming::CUsbStreaming() = default;

CUsbStreaming::~CUsbStreaming() {
    Deinitialize();
}

// The layout and the buffers belong to the streaming thread while it exists: changes wait for Deinitialize.
bool CUsbStreaming::busy() const {
    if (thread_.joinable()) {
        LOG(U3vStream, Warning) << "stream layout left unchanged while the stream is initialised";
        return true;
    }
    return false;
}

void CUsbStreaming::SetEndPoint(CKtUsbEndPnt *endpoint) {
    if (!busy()) endpoint_ = endpoint;
}

void CUsbStreaming::SetSirm(const U3V_SIRM_INFO &sirm, uint32_t payloadTransferSize) {
    if (busy()) return;
    sirm_ = sirm;
    transferSize_ = payloadTransferSize;
}

void CUsbStreaming::CreateTempImageBuffer(int images) {
    if (!busy()) images_.assign(size_t(std::max(0, images)), nullptr);
}

void CUsbStreaming::SetImageBuffer(int index, void *buffer) {
    if (busy()) return;
    if (index >= 0 && size_t(index) < images_.size()) images_[size_t(index)] = buffer;
}

void CUsbStreaming::Open(int images) {
    if (!endpoint_) throw "CUsbStreaming::Open - Streaming endpoint is not defined";
    if (busy()) return;
    // Transfers per image: the full payload transfers, the leader and the trailer, plus each
    // non-zero final transfer. 15 full transfers with both finals give 19.
    perImage_ = sirm_.PayloadTransferCount + 2 + (sirm_.PayloadFinalTransfer1Size ? 1 : 0) +
                (sirm_.PayloadFinalTransfer2Size ? 1 : 0);
    imageCount_ = std::max(0, images);
    // Every image has its own run of slots, so three images at 19 transfers each make a ring of
    // 57.
    ringSize_ = uint32_t(imageCount_) * perImage_;
    stop_ = false;
}

void CUsbStreaming::SetCallbackFn(U3V_IMAGE_CALLBACK fn, void *user) {
    callback_ = fn;
    callbackUser_ = user;
}

// Checks the layout and the image buffers, then starts the thread, which waits on the gate until
// StreamOn or Deinitialize. Failures throw strings and leave no thread.
void CUsbStreaming::Initialize() {
    if (thread_.joinable()) return;
    if (!endpoint_) throw "CUsbStreaming::Open - Streaming endpoint is not defined";
    if (transferSize_ == 0 || perImage_ < 3 || sirm_.MaximumLeaderSize == 0 || sirm_.MaximumTrailerSize == 0)
        throw "CUsbStreaming::Initialize - Stream layout is not prepared";
    if (imageCount_ < 1 || images_.size() < size_t(imageCount_) ||
        std::any_of(images_.begin(), images_.begin() + imageCount_, [](void *p) { return p == nullptr; }))
        throw "CUsbStreaming::Initialize - Image buffer is not set";
    stop_ = false;
    pause_ = false;
    {
        std::lock_guard lock(gateMutex_);
        started_ = false;
    }
    try {
        thread_ = std::thread([this] {
            try {
                run();
            } catch (...) {
                LOG(U3vStream, Error) << "streaming thread ended by an exception";
            }
            // Set whether run returned or threw, so Deinitialize can tell the thread has ended.
            finished_ = true;
        });
    } catch (const std::system_error &) {
        throw "CUsbStreaming::Open - Couldn't create streaming thread";
    }
}

// started_ is set under the gate mutex so a thread about to wait cannot miss the notification.
void CUsbStreaming::StreamOn() {
    {
        std::lock_guard lock(gateMutex_);
        started_ = true;
    }
    gate_.notify_all();
    pause_ = false;
    running_ = true;
}

// Only pauses the loop: queued transfers stay in place and the thread keeps running until
// Deinitialize.
bool CUsbStreaming::StreamOff() {
    if (running_) {
        pause_ = true;
        running_ = false;
    }
    return true;
}

void CUsbStreaming::Deinitialize() {
    if (thread_.joinable()) {
        stop_ = true;
        gate_.notify_all();
        // The thread ends after the image in progress, within about 500 ms; it is never killed, since
        // its transfers point into the caller's buffers until it has cancelled and collected them all.
        const auto asked = Clock::now();
        // Polls every 5 ms for up to 600 ms so a slow stop gets logged, then joins regardless.
        while (!finished_ && Clock::now() - asked < kStopBound + 100ms)
            std::this_thread::sleep_for(5ms);
        if (!finished_) {
            LOG(U3vStream, Warning) << "streaming thread still stopping after 600 ms; waiting for it";
        }
        thread_.join();
        finished_ = false;
    }
    running_ = false;
    pause_ = false;
    // Block numbering and counters restart, so the next run's first block sets a new base.
    lastBlockId_ = 0;
    haveBlockId_ = false;
    lostBlocks_ = 0;
    errors_ = 0;
    delivered_ = 0;
}

std::thread::native_handle_type CUsbStreaming::GetGrabThreadHandle() {
    return thread_.joinable() ? thread_.native_handle() : std::thread::native_handle_type{};
}

void CUsbStreaming::run() {
    {
        std::unique_lock lock(gateMutex_);
        // Waits for StreamOn or a stop request; a stop before any start leaves without touching
        // the endpoint.
        gate_.wait(lock, [this] { return started_ || stop_.load(); });
        if (!started_) return;
    }
    if (!endpoint_) return;

    const uint32_t N = perImage_;
    const uint32_t count = sirm_.PayloadTransferCount;
    const uint64_t S = sirm_.PayloadTransferCount ? sirm_.PayloadTransferSize : 0;
    const uint64_t payloadSize = sirm_.RequiredPayloadSize;
    // Where the second final transfer's data belongs in the image: with 15 transfers of 65536 and
    // a first final transfer of 16384, this is 999,424.
    const uint64_t final2Offset = count * S + sirm_.PayloadFinalTransfer1Size;
    // Role of position k within an image. With N 19 and 15 full transfers, 0 is the leader, 1-15
    // are payload, 16 is final 1, 17 is final 2 and 18 is the trailer. Without a first final
    // transfer, position count+1 is the second final.
    auto roleOf = [&](uint32_t k) {
        if (k == 0) return Role::Leader;
        if (k == N - 1) return Role::Trailer;
        if (k <= count) return Role::Payload;
        if (k == count + 1 && sirm_.PayloadFinalTransfer1Size) return Role::Final1;
        return Role::Final2;
    };

    Ring ring(endpoint_);
    ring.slots.reserve(ringSize_);
    for (uint32_t s = 0; s < ringSize_; ++s) {
        auto slot = std::make_unique<Slot>();
        const uint32_t k = s % N;
        auto *image = static_cast<uint8_t *>(images_[s / N]);
        switch (roleOf(k)) {
        case Role::Leader:
        case Role::Trailer:
        // These parts land in ring-owned buffers rather than in the image; second-final data is
        // copied into the image later, only up to the payload size.
        case Role::Final2: {
            const uint32_t size = roleOf(k) == Role::Leader    ? sirm_.MaximumLeaderSize
                                  : roleOf(k) == Role::Trailer ? sirm_.MaximumTrailerSize
                                                               : sirm_.PayloadFinalTransfer2Size;
            ring.own.emplace_back(size, 0);
            slot->data = ring.own.back().data();
            slot->size = size;
            break;
        }
        case Role::Payload:
            // Payload transfers write straight into the caller's image, S bytes apart.
            slot->data = image + (k - 1) * S;
            slot->size = uint32_t(S);
            break;
        case Role::Final1:
            slot->data = image + count * S;
            slot->size = sirm_.PayloadFinalTransfer1Size;
            break;
        }
        ring.slots.push_back(std::move(slot));
    }
    // While out of step with the device, single transfers large enough for anything it sends look for
    // the next leader.
    const uint32_t huntSize =
        std::max({uint32_t(S), sirm_.PayloadFinalTransfer1Size, sirm_.PayloadFinalTransfer2Size,
                  sirm_.MaximumLeaderSize, sirm_.MaximumTrailerSize});
    ring.huntBuffer.assign(huntSize, 0);
    ring.hunt.data = ring.huntBuffer.data();
    ring.hunt.size = huntSize;

    bool hunting = false;
    // All slots are queued in ring order. If any fails, everything is cancelled and the thread
    // starts by hunting for a leader.
    for (auto &s : ring.slots)
        if (!ring.submit(*s)) hunting = true;
    if (hunting) ring.cancelAll();

    // Best effort: without the privilege the thread runs at normal priority.
    platform::setCurrentThreadName("u3v-stream");
    platform::setCurrentThreadPriority(platform::ThreadPriority::Highest);
    const auto start = Clock::now();
    auto lastTrailer = start;
    std::optional<Clock::time_point> stopSeen;
    uint32_t pos = 0;
    bool inFrame = false;
    w::Leader leader;
    uint64_t payloadBytes = 0;

    // Requeues the slots of one image that are not outstanding, stopping with false at the first
    // failure.
    auto resubmitImage = [&](uint32_t image) {
        for (uint32_t k = 0; k < N; ++k) {
            Slot &s = *ring.slots[image * N + k];
            if (!s.outstanding && !ring.submit(s)) return false;
        }
        return true;
    };
    // Counts an error, cancels every transfer, clears a stall or halt, moves pos back to the
    // leader position of the current image and switches to hunting.
    auto resync = [&]() {
        errors_.fetch_add(1, std::memory_order_relaxed);
        inFrame = false;
        ring.cancelAll();
        if (endpoint_->LastError == ktu3v::kUsbdStallPid ||
            endpoint_->LastError == ktu3v::kUsbdEndpointHalted)
            endpoint_->Reset();
        // With N 19, position 45 goes back to 38.
        pos = pos / N * N;
        hunting = true;
    };
    auto completeImage = [&](uint32_t image, const w::Trailer &t) {
        inFrame = false;
        // A trailer with another block id, or with a valid size beyond the payload received, is
        // counted as an error and the image is not delivered.
        if (t.blockId != leader.blockId || t.validPayloadSize > payloadBytes) {
            errors_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        const auto now = Clock::now();
        const uint64_t frameUs =
            uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(now - lastTrailer).count());
        frameTimeUs_.store(frameUs, std::memory_order_relaxed);
        elapsedMs_.store(uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count()),
                         std::memory_order_relaxed);
        lastTrailer = now;
        lastImageBytes_.store(payloadBytes, std::memory_order_relaxed);
        // Whole bytes per microsecond times a million, then divided by 1024: 1,000,000 bytes in
        // 33,000 µs give 30 × 1,000,000 / 1024 ≈ 29,297.
        double rate = frameUs ? double(payloadBytes / frameUs) * 1000000.0 : 0.0;
        if (rate > 0) rate /= 1024;
        bytesPerSecond_.store(rate, std::memory_order_relaxed);
        // Blocks between the last one delivered and this one are lost; the first block of a run and a
        // device that starts counting again set a new base without a loss.
        if (haveBlockId_ && t.blockId > lastBlockId_ + 1)
            lostBlocks_.fetch_add(t.blockId - lastBlockId_ - 1, std::memory_order_relaxed);
        lastBlockId_ = t.blockId;
        haveBlockId_ = true;
        delivered_.fetch_add(1, std::memory_order_relaxed);

        U3V_IMAGE_INFO info{};
        info.pImage = images_[image];
        info.ValidPayloadSize = t.validPayloadSize;
        info.pImage2 = images_[image];
        info.ImageIndex = image;
        info.BlockId = uint32_t(t.blockId);
        info.Timestamp = leader.timestamp;
        info.PixelFormat = leader.pixelFormat;
        info.Width = leader.sizeX;
        info.Height = leader.sizeY;
        info.OffsetX = leader.offsetX;
        info.OffsetY = leader.offsetY;
        info.PaddingX = leader.paddingX;
        // Exceptions from the callback are logged and do not end the thread.
        if (callback_) {
            try {
                callback_(&info, callbackUser_);
            } catch (...) {
                LOG(U3vStream, Error) << "image callback raised an exception; block " << t.blockId;
            }
        }
    };

    for (;;) {
        if (stop_) {
            if (!stopSeen) stopSeen = Clock::now();
            // After a stop request the loop ends at once between images, or within kStopBound
            // while an image is in progress.
            if (!inFrame || Clock::now() - *stopSeen >= kStopBound) break;
        }
        // While paused, queued transfers stay in place and nothing is collected.
        if (pause_) {
            std::this_thread::sleep_for(kServiceWait);
            continue;
        }
        if (hunting) {
            if (!ring.hunt.outstanding && !ring.submit(ring.hunt)) {
                std::this_thread::sleep_for(kServiceWait);
                continue;
            }
            if (!ring.hunt.ov.wait(kServiceWait)) continue;
            long len = 0;
            const bool ok = ring.finish(ring.hunt, &len);
            if (!ok || len < 1) {
                // A device gone or a failing endpoint completes at once: do not spin on it.
                std::this_thread::sleep_for(kServiceWait);
                continue;
            }
            totalBytes_.fetch_add(uint64_t(len), std::memory_order_relaxed);
            auto l = w::parseLeader({ring.hunt.data, size_t(len)});
            if (!l) continue;
            // The leader found is placed in the leader slot of the image at pos. Then the rest of
            // that image and every other image are queued in ring order after it.
            const uint32_t image = pos / N;
            Slot &leaderSlot = *ring.slots[image * N];
            // The copy is capped at the leader slot's size.
            std::memcpy(leaderSlot.data, ring.hunt.data, std::min<size_t>(size_t(len), leaderSlot.size));
            leader = *l;
            inFrame = true;
            payloadBytes = 0;
            hunting = false;
            bool queued = true;
            for (uint32_t k = 1; k < N && queued; ++k)
                queued = ring.submit(*ring.slots[image * N + k]);
            for (uint32_t i = 1; i < uint32_t(imageCount_) && queued; ++i)
                queued = resubmitImage((image + i) % uint32_t(imageCount_));
            pos = image * N + 1;
            if (!queued) resync();
            continue;
        }

        // pos is the next transfer the device fills, since queued transfers complete in the order
        // they were queued.
        Slot &s = *ring.slots[pos];
        if (!s.outstanding) {
            resync();
            continue;
        }
        // The short wait keeps the stop and pause checks above running.
        if (!s.ov.wait(kServiceWait)) continue;
        long len = 0;
        const bool ok = ring.finish(s, &len);
        const uint32_t k = pos % N, image = pos / N;
        if (!ok || len < 1) {
            // Every queued transfer takes the device's next one, so a failed or empty one leaves the rest of
            // the ring out of step with the images: start again from the next leader.
            resync();
            continue;
        }
        totalBytes_.fetch_add(uint64_t(len), std::memory_order_relaxed);
        const std::span<const uint8_t> bytes(s.data, size_t(len));
        switch (roleOf(k)) {
        case Role::Leader:
            if (auto l = w::parseLeader(bytes)) {
                leader = *l;
                inFrame = true;
                payloadBytes = 0;
                ++pos;
            } else {
                resync();
            }
            break;
        case Role::Payload:
        case Role::Final1:
            // A full-size transfer is payload; a shorter one can only be the trailer of an image
            // that ended early.
            if (uint32_t(len) == s.size) {
                payloadBytes += uint64_t(len);
                ++pos;
            } else if (auto t = w::parseTrailer(bytes)) {
                // The image ended early; what is still queued for it is out of step.
                completeImage(image, *t);
                resync();
                // Undoes the error resync counts, so an early end is an error only when
                // completeImage counted one.
                errors_.fetch_sub(1, std::memory_order_relaxed);
            } else {
                resync();
            }
            break;
        case Role::Final2: {
            // The second final transfer is rounded up, so only the part within the payload is
            // copied: with a payload of 1,000,000 and the offset at 999,424, 576 bytes are copied.
            const uint64_t room = payloadSize > final2Offset ? payloadSize - final2Offset : 0;
            const size_t copied = size_t(std::min<uint64_t>(uint64_t(len), room));
            std::memcpy(static_cast<uint8_t *>(images_[image]) + final2Offset, s.data, copied);
            payloadBytes += copied;
            ++pos;
            break;
        }
        case Role::Trailer:
            if (auto t = w::parseTrailer(bytes)) {
                completeImage(image, *t);
                // The finished image's slots are queued again at the back of the ring, and pos
                // moves to the next image's leader, wrapping after the last image.
                if (resubmitImage(image)) {
                    pos = (pos + 1) % ringSize_;
                } else {
                    pos = (pos + 1) % ringSize_;
                    resync();
                }
            } else {
                resync();
            }
            break;
        }
    }
    // Priority goes back to normal before the Ring destructor, at the end of this scope, cancels
    // and collects the transfers.
    platform::setCurrentThreadPriority(platform::ThreadPriority::Normal);
    running_ = false;
}
