// The KtFilterIF exports: per-stream device handle and completion port, request records, per-thread reason
// codes.
#include "ktfilter/ktfilter.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

#include "fair_mutex.h"
#include "filter_device.h"
#include "platform/log.h"

// Implements the KtFilterIF exports over one FilterDevice handle and one CompletionPort per
// stream. KtFltOpenStream builds a CFltStream, ties the device to the port and sends the
// open-stream record. Put-buffer and get-image requests are heap FLT_REQUEST records, kept in the
// stream's set until their completion is consumed or the stream is destroyed. KtFltGetImage sends
// at most one get-image request at a time and waits on the port for it, passing over put-buffer
// completions. Every export first resets the calling thread's reason code to OK, and fail()
// replaces it. Most calls take the stream lock, but free-buffer, statistics, flush, reset and
// receive-path requests go to the device without it.
LOG_CATEGORY(KtFilter)

namespace ktfilter {

// The object behind the opaque stream pointer. It is created by KtFltOpenStream and deleted only
// by KtFltCloseStream.
class CFltStream {
public:
    std::unique_ptr<FilterDevice> device;
    std::unique_ptr<CompletionPort> port;
    // Set while a sent get-image request has not completed. A timed-out wait leaves it set, so the
    // next KtFltGetImage waits on the same request instead of sending a second one.
    bool getImagePending = false;
    // Put-buffer records stay here for the life of the stream, because their completions are
    // passed over without being erased. The destructor deletes whatever is left.
    std::set<FLT_REQUEST *> requests;  // outstanding requests, ordered by address
    bool heartbeatError = false;
    FairMutex lock;  // the stream lock: guards everything above

    ~CFltStream() {
        // The device goes first: its receiver stops before the buffers'
        // records and the port it posts to are freed.
        device.reset();
        port.reset();
        for (FLT_REQUEST *r : requests)
            delete r;
    }
};

}  // namespace ktfilter

using namespace ktfilter;

namespace {

// The reason code of the calling thread's last call. Kept per thread, so a
// code read on one thread never reflects another's call, and nothing is left
// behind by threads that end.
thread_local unsigned tReason = 0;

// Returns 0 so that a caller can report failure and store the reason code in one statement.
int fail(unsigned reason) {
    tReason = reason;
    return 0;
}

// Sends a request whose result nobody looks at.
void sendValue(CFltStream *s, uint32_t code, int value) {
    // The reply is ignored, so the Set* exports that use this return 1 even when the device is
    // gone.
    std::lock_guard lock(s->lock);
    if (s->device) s->device->control(code, &value, sizeof value, nullptr, 0);
}

}  // namespace

QS_EXTERN_C int KtFltOpenStream(const STREAM_OPEN_INFO *info, CFltStream **out) {
    tReason = KTFLT_OK;
    // The output is cleared first, so every failing path leaves the caller with null. On any early
    // return the unique_ptr destroys the partly built stream.
    if (out) *out = nullptr;
    std::unique_ptr<CFltStream> s(new (std::nothrow) CFltStream);
    if (!s) return fail(KTFLT_ERR_NO_MEMORY);
    s->device = FilterDevice::open();
    if (!s->device) return fail(KTFLT_ERR_OPEN_DEVICE);
    s->port.reset(new (std::nothrow) CompletionPort);
    if (!s->port) return fail(KTFLT_ERR_COMPLETION_PORT);
    s->device->associate(s->port.get());
    // A null info or out pointer is checked only after the device and port exist, so it fails with
    // code 2 rather than 1.
    if (!info || !out ||
        s->device->control(ioctl::kOpenStream, info, sizeof *info, nullptr, 0) != IoResult::Done)
        return fail(KTFLT_ERR_OPEN_STREAM);
    *out = s.release();
    return 1;
}

QS_EXTERN_C int KtFltCloseStream(CFltStream *stream) {
    tReason = KTFLT_OK;
    // Closing a null stream counts as success.
    if (!stream) return 1;
    // A wait in progress on another thread holds the stream lock: cancelling
    // its request ends that wait, then the stream goes.
    if (stream->device) stream->device->cancelIo();
    {
        // Taking the lock waits for a KtFltGetImage still holding it; that call returns once the
        // cancelled request completes. The device is reset under the lock, so the destructor later
        // finds it already null.
        std::lock_guard lock(stream->lock);
        stream->device.reset();
    }
    delete stream;
    return 1;
}

QS_EXTERN_C int KtFltPutBuffer(CFltStream *stream, void *buffer, int size) {
    tReason = KTFLT_OK;
    if (!stream) return fail(KTFLT_ERR_PUT_BUFFER);
    // The record is allocated before the lock is taken. Any refusal deletes it. A Pending result
    // counts as accepted, since only Failed is rejected.
    auto *r = new (std::nothrow) FLT_REQUEST{};
    if (!r) return fail(KTFLT_ERR_NO_MEMORY);
    r->kind = FLT_REQUEST_PUT_BUFFER;
    std::lock_guard lock(stream->lock);
    // The size is converted to size_t only after it is known to be positive.
    if (!stream->device || !buffer || size <= 0 ||
        stream->device->control(ioctl::kPutBuffer, nullptr, 0, buffer, size_t(size), r) == IoResult::Failed) {
        delete r;
        return fail(KTFLT_ERR_PUT_BUFFER);
    }
    stream->requests.insert(r);
    return 1;
}

QS_EXTERN_C int KtFltFreeBuffer(CFltStream *stream, uint64_t address) {
    tReason = KTFLT_OK;
    // Not under the stream lock: the module's checker thread may be waiting in
    // KtFltGetImage while an application thread gives a buffer back.
    if (!stream || !stream->device ||
        stream->device->control(ioctl::kFreeBuffer, &address, sizeof address, nullptr, 0) != IoResult::Done)
        return fail(KTFLT_ERR_FREE_BUFFER);
    return 1;
}

QS_EXTERN_C int KtFltGetImage(CFltStream *stream, int waitMs, void **buffer, unsigned *imageStatus,
                              FLT_IMAGE_INFO *info) {
    tReason = KTFLT_OK;
    if (!stream) return fail(KTFLT_ERR_GET_IMAGE);
    std::lock_guard lock(stream->lock);
    if (!stream->device) return fail(KTFLT_ERR_GET_IMAGE);
    if (!stream->getImagePending) {
        auto *r = new (std::nothrow) FLT_REQUEST{};
        if (!r) return fail(KTFLT_ERR_NO_MEMORY);
        r->kind = FLT_REQUEST_GET_IMAGE;
        memset(&r->overlapped, 0, sizeof r->overlapped);
        if (stream->device->control(ioctl::kGetImage, nullptr, 0, &r->reply, sizeof r->reply, r) ==
            IoResult::Failed) {
            delete r;
            return fail(KTFLT_ERR_GET_IMAGE);
        }
        stream->requests.insert(r);
        stream->getImagePending = true;
    }
    using clock = std::chrono::steady_clock;
    const bool forever = waitMs < 0;
    // The deadline is fixed once, so passes of the loop that skip put-buffer completions only use
    // up what is left. With waitMs 100 and a put-buffer completion after 30 ms, the next wait gets
    // about 70 ms.
    const auto deadline = clock::now() + std::chrono::milliseconds(forever ? 0 : waitMs);
    for (;;) {
        // A negative wait is passed to the port as -1 ms. Otherwise, with 0.4 ms left, the ceiling
        // gives 1 ms and the remainder never goes below 0.
        auto left =
            forever
                ? std::chrono::milliseconds(-1)
                // Rounded up: a truncated remainder of a short wait would be 0 and spin the caller.
                : std::max(std::chrono::milliseconds(0),
                           std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()));
        FLT_REQUEST *done = nullptr;
        uint64_t status = 0;
        if (!stream->port->wait(left, done, status)) {
            // The outstanding request is reused by the next call.
            return fail(KTFLT_ERR_TIMEOUT);
        }
        // Every completion that was not aborted, whatever its kind, clears the pending flag and
        // the heartbeat-error flag.
        if (status != kCompletionAborted) {
            stream->getImagePending = false;
            stream->heartbeatError = false;
        }
        // A put-buffer completion carries no image, so the loop waits again until the deadline.
        if (done->kind == FLT_REQUEST_PUT_BUFFER) continue;
        // An aborted status comes from cancelIo, as KtFltCloseStream issues. The record is freed
        // and the next call sends a fresh request.
        if (status == kCompletionAborted) {
            // A cancelled request carries no image: a failure, not an empty delivery.
            stream->requests.erase(done);
            delete done;
            stream->getImagePending = false;
            return fail(KTFLT_ERR_GET_IMAGE);
        }
        // The address given back is the buffer pointer from the matching put-buffer request.
        if (buffer) *buffer = reinterpret_cast<void *>(done->reply.bufferAddress);
        if (imageStatus) *imageStatus = done->reply.imageStatus;
        // Only kImageInfoCopyBytes (90) of the 92-byte record are written, so the caller's last
        // two bytes are left untouched.
        if (info) memcpy(info, &done->reply.info, kImageInfoCopyBytes);
        stream->requests.erase(done);
        delete done;
        return 1;
    }
}

QS_EXTERN_C int KtFltGetStatistics(CFltStream *stream, STREAM_STATISTICS *statistics) {
    tReason = KTFLT_OK;
    // The device writes straight into the caller's record without the stream lock, so statistics
    // can be read while another thread waits for an image.
    if (!stream || !statistics || !stream->device ||
        stream->device->control(ioctl::kReadStatistics, nullptr, 0, statistics, sizeof *statistics) !=
            IoResult::Done)
        return fail(KTFLT_ERR_STATISTICS);
    return 1;
}

QS_EXTERN_C int KtFltSetBufferClearOpt(CFltStream *stream, int value) {
    tReason = KTFLT_OK;
    if (stream) sendValue(stream, ioctl::kSetBufferClearOption, value);
    return 1;
}

QS_EXTERN_C int KtFltSetAcqAbortMode(CFltStream *stream, int value) {
    tReason = KTFLT_OK;
    if (stream) sendValue(stream, ioctl::kSetAcqAbortMode, value);
    return 1;
}

QS_EXTERN_C int KtFltSetPacketTypeMode(CFltStream *stream, int value) {
    tReason = KTFLT_OK;
    if (stream) sendValue(stream, ioctl::kSetPacketTypeMode, value);
    return 1;
}

QS_EXTERN_C int KtFltSetStreamRecvOpt(CFltStream *stream, int value) {
    tReason = KTFLT_OK;
    if (stream) sendValue(stream, ioctl::kSetStreamRecvOption, value);
    return 1;
}

QS_EXTERN_C int KtFltGetPacketTypeMode(CFltStream *stream, unsigned *value) {
    tReason = KTFLT_OK;
    if (!stream) return 1;
    uint32_t v = 0;
    {
        std::lock_guard lock(stream->lock);
        // The control result is ignored. Without a device, or on a failed request, the caller gets
        // 0 and the call still returns 1.
        if (stream->device) stream->device->control(ioctl::kGetPacketTypeMode, nullptr, 0, &v, sizeof v);
    }
    if (value) *value = v;
    LOG(KtFilter, Debug) << "GetPacketTypeMode - 0x" << std::hex << std::uppercase << v;
    return 1;
}

QS_EXTERN_C int KtFltFindAdapter(CFltStream *stream, const char16_t *adapterName) {
    tReason = KTFLT_OK;
    if (!stream || !adapterName) return 1;
    // The name is measured up to its terminator, which is not sent.
    size_t n = 0;
    while (adapterName[n])
        ++n;
    uint32_t answer = 0;
    std::lock_guard lock(stream->lock);
    // The characters go without their terminator.
    if (stream->device)
        stream->device->control(ioctl::kFindAdapter, adapterName, n * sizeof(char16_t), &answer,
                                sizeof answer);
    return 1;
}

QS_EXTERN_C int KtFltDefindAdapter(CFltStream *stream) {
    tReason = KTFLT_OK;
    if (!stream) return 1;
    std::lock_guard lock(stream->lock);
    if (stream->device) stream->device->control(ioctl::kDefineAdapter, nullptr, 0, nullptr, 0);
    return 1;
}

QS_EXTERN_C int KtFltFlush4Stream(CFltStream *stream) {
    tReason = KTFLT_OK;
    // A null stream returns 0 but leaves the reason code at OK.
    if (!stream) return 0;
    if (!stream->device ||
        stream->device->control(ioctl::kFlushStream, nullptr, 0, nullptr, 0) != IoResult::Done)
        return fail(KTFLT_ERR_FLUSH_OR_RESET);
    return 1;
}

QS_EXTERN_C int KtFltResetStats4Stream(CFltStream *stream) {
    tReason = KTFLT_OK;
    if (!stream) return 0;
    if (!stream->device ||
        stream->device->control(ioctl::kResetStatistics, nullptr, 0, nullptr, 0) != IoResult::Done)
        return fail(KTFLT_ERR_FLUSH_OR_RESET);
    return 1;
}

QS_EXTERN_C int KtFltSetHeartBeatError(CFltStream *stream) {
    tReason = KTFLT_OK;
    if (!stream) return 0;
    std::lock_guard lock(stream->lock);
    stream->heartbeatError = true;
    return 1;
}

QS_EXTERN_C int KtFltCheckHeartBeatError(CFltStream *stream) {
    tReason = KTFLT_OK;
    if (!stream) return 0;
    std::lock_guard lock(stream->lock);
    // The flag is read and cleared under the lock, so each error set by KtFltSetHeartBeatError is
    // reported once.
    bool was = stream->heartbeatError;
    stream->heartbeatError = false;
    return was ? 1 : 0;
}

QS_EXTERN_C int KtFltSetReceiveMode(CFltStream *stream, unsigned flags) {
    tReason = KTFLT_OK;
    if (!stream) return fail(KTFLT_ERR_RECEIVE_MODE);
    // The flags are copied into a 32-bit value so the request carries exactly the four bytes the
    // control code expects.
    const uint32_t value = flags;
    std::lock_guard lock(stream->lock);
    if (!stream->device ||
        stream->device->control(ioctl::kSetReceiveMode, &value, sizeof value, nullptr, 0) != IoResult::Done)
        return fail(KTFLT_ERR_RECEIVE_MODE);
    return 1;
}

QS_EXTERN_C int KtFltGetReceivePath(CFltStream *stream, unsigned *path, char *reason, unsigned reasonSize) {
    tReason = KTFLT_OK;
    // Not under the stream lock, as statistics: a checker may be waiting in KtFltGetImage.
    FLT_RECEIVE_PATH answer{};
    if (!stream || !stream->device ||
        stream->device->control(ioctl::kGetReceivePath, nullptr, 0, &answer, sizeof answer) != IoResult::Done)
        return fail(KTFLT_ERR_RECEIVE_MODE);
    if (path) *path = answer.path;
    if (reason && reasonSize > 0) {
        // strnlen stops at the 252-byte field, and the copy keeps room for a terminator. With
        // reasonSize 8 and an 11-character reason, 7 characters and a zero are written.
        const size_t n = std::min<size_t>(strnlen(answer.reason, sizeof answer.reason), reasonSize - 1);
        memcpy(reason, answer.reason, n);
        reason[n] = 0;
    }
    return 1;
}

QS_EXTERN_C int KtFltIsDriverInstalled() {
    tReason = KTFLT_OK;
    // The device is opened and closed at once; success only shows that it can be opened.
    if (!FilterDevice::open()) return fail(KTFLT_ERR_OPEN_DEVICE);
    return 1;
}

QS_EXTERN_C uint16_t KtFltGetNextReqId(uint32_t value) {
    // The handle is opened on the first call only. If that open fails it stays null, and every
    // later call returns 0 without touching the reason code.
    static std::unique_ptr<FilterDevice> shared = FilterDevice::open();  // kept for the life of the process
    if (!shared) return 0;
    uint16_t id = 0;
    if (shared->control(ioctl::kNextRequestId, &value, sizeof value, &id, sizeof id) != IoResult::Done)
        return 0;
    return id;
}

QS_EXTERN_C unsigned KtFltGetLastError() {
    // The code is read from the calling thread's own variable, so it reflects only that thread's
    // last call.
    return tReason;
}
