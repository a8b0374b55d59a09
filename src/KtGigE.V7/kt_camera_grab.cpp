// KtCamera: the grab thread that takes filled buffers off the stream, and the independent-callback thread.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "guard.h"
#include "korto/korto.h"
#include "kt_camera_impl.h"
#include "sdk_runtime.h"
#include "shared/trace_text.h"

namespace KTSDK {

namespace {

// Runs acquisition on two threads. grabLoop sets how many passes to make from the acquisition mode
// or a snap count. It then waits on the new-buffer event and reads each buffer's address, size,
// timestamp and format into an IMAGE_INFO, with kMono8 as the fallback format. Each frame goes
// straight to the image callback, is staged by SetImage for callbackLoop to deliver on its own
// thread, or is handed to a pending grab-data request. SetImage and callbackLoop share
// handOffLock, the fresh flag and two swapped data buffers. Clearing grabCondition ends both
// loops.
constexpr uint32_t kMono8 = 0x01080001;

/// A buffer information value, zero when the stream refuses it.
uint64_t bufferInfo(DS_HANDLE stream, BUFFER_HANDLE buffer, BUFFER_INFO_CMD cmd, size_t size, GC_ERROR *err = nullptr) {
    // size is the byte count declared for the value, 8 or 4 here. When err is given, it receives
    // the raw error so that callers can tell a refused query from a true zero.
    uint64_t value = 0;
    INFO_DATATYPE type = 0;
    GC_ERROR e = DSGetBufferInfo(stream, buffer, cmd, &type, &value, &size);
    if (err) *err = e;
    return e == GC_ERR_SUCCESS ? value : 0;
}

uint64_t streamInfo(DS_HANDLE stream, STREAM_INFO_CMD cmd) {
    uint64_t value = 0;
    size_t size = sizeof value;
    INFO_DATATYPE type = 0;
    // A null stream yields 0 without calling DSGetInfo.
    if (!stream || DSGetInfo(stream, cmd, &type, &value, &size) != GC_ERR_SUCCESS) return 0;
    return value;
}

/// Bytes of one frame by its record: width x height x bits / 8.
size_t frameBytesOf(const IMAGE_INFO &image) {
    // Bits per pixel come from bits 16 to 23 of the format code, and 0.125 turns them into bytes.
    // For a 12-bit format at 640x480, that gives 640*480*1.5 = 460800 bytes; the product is
    // truncated to whole bytes.
    const double bytesPerPixel = double((image.pixelFormat >> 16) & 0xFF) * 0.125;
    return size_t(double(image.width) * double(image.height) * bytesPerPixel);
}

}  // namespace

// Body of the grab thread; it records its own thread id in Impl, then loops over buffer events
// until the pass count is used up, a timeout occurs or grabCondition is cleared.
void KtCamera::grabLoop() {
    constexpr const char *kFn = "KTSDK::KtCamera::myGrabContinuosThread";
    (void)detail::guarded<int>(kFn, __LINE__, 0, [&]() -> int {
        Impl &c = *impl_;
        c.grabThreadId = std::this_thread::get_id();
        constexpr const char *kLoop = "KTSDK::KtCamera::ThrGrabContinuosOpt";
        SDK_LOG(2, kLoop, "Start Grab Thread");
        (void)DSStartBufferGrabbing(c.stream);
        if (c.newBufferEvent) (void)InitEvent(c.newBufferEvent);

        // Passes: from the device's acquisition mode, read once per run.
        if (nodemap::INode *mode = c.nodeMap ? c.nodeMap->node("AcquisitionMode") : nullptr;
            mode && mode->asEnumeration()) {
            // Yields nothing when AcquisitionFrameCount is absent, not an integer or unreadable;
            // framesToGrab then keeps its earlier value.
            auto frameCount = [&]() -> std::optional<int64_t> {
                nodemap::INode *n = c.nodeMap->node("AcquisitionFrameCount");
                if (!n || !n->asInteger()) return std::nullopt;
                auto v = n->asInteger()->value();
                return v ? std::optional<int64_t>(*v) : std::nullopt;
            };
            if (auto text = mode->asEnumeration()->symbolic()) {
                if (*text == "SingleFrame") {
                    c.framesToGrab = 1;
                } else if (*text == "MultiFrame") {
                    if (auto n = frameCount()) c.framesToGrab = *n;
                } else if (*text == "Continuous") {
                    // With acquisitionModeOpt at 0, Continuous runs for 4294967295 passes; when it
                    // is set, Continuous also honours AcquisitionFrameCount.
                    if (c.acquisitionModeOpt == 0)
                        c.framesToGrab = 4294967295LL;
                    else if (auto n = frameCount())
                        c.framesToGrab = *n;
                }
            }
        }

        // A positive snapFrames overrides whatever the mode set.
        if (c.snapFrames > 0) c.framesToGrab = c.snapFrames;

        unsigned hold = 0;
        (void)GetStreamHold(&hold);
        // StreamHold on, or a zero timeout, means waiting without limit: 0xFFFFFFFF is stored back
        // into acquisitionTimeoutMs and becomes UINT64_MAX for EventGetData.
        if (hold == 1 || c.acquisitionTimeoutMs == 0) c.acquisitionTimeoutMs = 0xFFFFFFFF;
        const uint32_t waitMs = c.acquisitionTimeoutMs;
        const uint64_t wait = waitMs == 0xFFFFFFFF ? UINT64_MAX : waitMs;

        // The pixel format is read here once; each frame's own format (from its
        // leader) takes precedence, so the frame path makes no control round trip.
        PIXEL_FORMAT format = kMono8;
        // The status is kept so that a frame falling back to this format reports it in
        // image.status.
        c.grabPixelFormatStatus = uint32_t(GetPixelFormat(&format));
        c.grabPixelFormat = c.grabPixelFormatStatus == RESULT_SUCCESS ? format : kMono8;

        // Frames that no GetGrabData asked for: counted, and logged once at the end.
        uint64_t unclaimedFrames = 0;
        // Each pass uses up one event, even one that yields no frame: NO_DATA and failed info
        // queries still count as passes.
        for (int64_t pass = 0; pass < c.framesToGrab && c.grabCondition != 0; ++pass) {
            EVENT_NEW_BUFFER_DATA data{};
            size_t size = sizeof data;
            GC_ERROR err = EventGetData(c.newBufferEvent, &data, &size, wait);
            // A timeout ends the run after logging the queued and announced buffer counts.
            if (err == GC_ERR_TIMEOUT) {
                SDK_LOG(1, kLoop, "[EventGetData - TIMEOUT : %d, %d]", int(err), int(waitMs));
                uint64_t queued = 0, announced = 0;
                (void)GetNumAnnouncedBuffer(announced);
                (void)GetNumQueuedBuffer(queued);
                SDK_LOG(1, kLoop, "[DSGetBufferInfo 1 : => Queued:%" PRId64 " / Announced:%" PRId64 " ",
                        int64_t(queued), int64_t(announced));
                break;
            }
            if (err == GC_ERR_NO_DATA) {
                SDK_LOG(2, kLoop, "[EventGetData - NODATA : %d] ", int(err));
                if (c.grabCondition == 0) {
                    SDK_LOG(2, kLoop, "[EventGetData - NODATA Break;] ");
                    break;
                }
                SDK_LOG(2, kLoop, "[EventGetData - NODATA Continue] ");
                continue;
            }
            // Errors other than a timeout or NO_DATA continue with a null handle.
            BUFFER_HANDLE handle = err == GC_ERR_SUCCESS ? data.BufferHandle : nullptr;

            GC_ERROR infoErr = GC_ERR_SUCCESS;
            const uint64_t base = bufferInfo(c.stream, handle, BUFFER_INFO_BASE, 8, &infoErr);
            if (infoErr != GC_ERR_SUCCESS) {
                SDK_LOG(1, kLoop,
                        "[DSGetBufferInfo BUFFER_INFO_BASE : %d] => hStream : %" PRIXPTR ", BufferHandle : %" PRIXPTR
                        ", infoType: %X ",
                        int(infoErr), reinterpret_cast<uintptr_t>(c.stream), reinterpret_cast<uintptr_t>(handle), 0);
                // A buffer whose address cannot be read is skipped without being requeued; the
                // same holds for a failed status read.
                continue;
            }
            const uint64_t status = bufferInfo(c.stream, handle, BUFFER_INFO_STATUS, 8, &infoErr);
            if (infoErr != GC_ERR_SUCCESS) {
                SDK_LOG(1, kLoop, "[DSGetBufferInfo 2 BUFFER_INFO_STATUS : %d %d]\n", int(infoErr), 0);
                continue;
            }

            // grabCondition is checked again because a stop may arrive during the wait; the buffer
            // is still requeued in that case.
            if (c.grabCondition != 0) {
                IMAGE_INFO image{};
                image.width = uint32_t(bufferInfo(c.stream, handle, BUFFER_INFO_WIDTH, 8));
                image.height = uint32_t(bufferInfo(c.stream, handle, BUFFER_INFO_HEIGHT, 8));
                image.timestamp = bufferInfo(c.stream, handle, BUFFER_INFO_TIMESTAMP, 8);
                image.imageStatus = uint32_t(status);
                image.frameInfo = uint8_t(bufferInfo(c.stream, handle, 2000, 4));
                image.blockId = uint32_t(bufferInfo(c.stream, handle, 1003, 8));
                const uint32_t own = uint32_t(bufferInfo(c.stream, handle, BUFFER_INFO_PIXELFORMAT, 8));
                // A nonzero format from the buffer wins, with status 0; otherwise the format read
                // at the start and its status are used.
                image.status = own ? 0u : c.grabPixelFormatStatus;
                image.pixelFormat = own ? own : c.grabPixelFormat;
                image.pImage = reinterpret_cast<uint8_t *>(uintptr_t(base));

                const ImageCallbackFn callback = c.imageCallback.load();
                // With independentCallback at 0, the callback runs on this thread and delays the
                // next buffer. Otherwise SetImage copies the frame and callbackLoop is signalled,
                // with userPointer passed as the OBJECT_INFO.
                if (callback && c.independentCallback == 0) {
                    callback(c.userPointer, &image);
                } else if (callback) {
                    SetImage(c.userPointer, &image);
                    c.callbackEvent->set();
                } else {
                    (void)FormatTraceText(__FILE_NAME__, kLoop, __LINE__, 3, "Grabdata come!!!!!!! ");
                    // Without a callback, the frame goes to a request only if one is already
                    // signalled, since the wait is zero; otherwise the frame is counted as
                    // unclaimed.
                    if (c.grabDataRequest->wait(std::chrono::milliseconds(0)) == platform::kWaitObject0) {
                        c.handOffImage = image;
                        (void)FormatTraceText(__FILE_NAME__, kLoop, __LINE__, 3, "Grabdata done!!!!!!! ");
                        c.grabDataReady->set();
                    } else {
                        ++unclaimedFrames;
                    }
                }

                unsigned lost = 0;
                // The general callback fires once per change of the lost-frame counter, not once
                // per lost frame.
                if (GetStreamInfo(STREAM_INFO_SELECT_LOST_FRAMES, lost) == RESULT_SUCCESS &&
                    lost != c.lastLostFrames) {
                    if (GeneralEventCallbackFn general = c.generalEventCallback.load()) general(EVENT_TYPE_LOST_FRAME);
                    SDK_LOG(2, kLoop, "Frame lost (buffer fault) on block ID (%d), total count (%d) :",
                            int(image.blockId), int(lost));
                    c.lastLostFrames = lost;
                }
                PrintBufferStateInWindowsEvent(c.lastMissingPackets, c.lastResendPackets, image.blockId);
            }

            // With the queue manager off, the buffer goes straight back to the stream to be
            // refilled.
            if (c.useQueueManager == 0 && handle) {
                (void)DSSetForceQueueBuffer(c.stream, 1);
                (void)DSQueueBuffer(c.stream, handle);
            }
        }

        SDK_LOG(2, kLoop, "ThrGrabContinuosOpt AcquisitionStop");
        (void)AcquisitionStop();
        unsigned lost = 0;
        (void)GetStreamInfo(STREAM_INFO_SELECT_LOST_FRAMES, lost);
        uint64_t queued = 0, announced = 0;
        (void)GetNumAnnouncedBuffer(announced);
        (void)GetNumQueuedBuffer(queued);
        char text[1025];
        std::snprintf(text, sizeof text, "[DSGetBufferInfo : => Queued:%" PRId64 " / Announced:%" PRId64
                      ", Lost Image : %d ", int64_t(queued), int64_t(announced), int(lost));
        SDK_LOG(4, kLoop, "%s", text);
        // grabCondition is cleared only after AcquisitionStop and the final counts, and that also
        // ends callbackLoop.
        c.grabCondition = 0;
        if (unclaimedFrames) SDK_LOG(2, kLoop, "Data is done Timeout (%llu frames)", (unsigned long long)unclaimedFrames);
        SDK_LOG(2, kLoop, "Grab Thread - End");
        return 0;
    });
}

// Stages a frame for callbackLoop under handOffLock: it copies the object and image records and
// the pixel bytes, then marks the frame fresh. A frame staged before callbackLoop takes the
// previous one replaces it.
void KtCamera::SetImage(OBJECT_INFO *object, IMAGE_INFO *image) {
    Impl &c = *impl_;
    std::lock_guard lock(c.handOffLock);
    if (object) c.handOffObject = *object;
    if (!image) return;
    c.handOffImage = *image;
    // The frame is copied now, while its buffer is still ours: once queued
    // back the stream may refill it at any moment.
    const size_t bytes = std::min(frameBytesOf(*image), c.handOffData.size());
    if (image->pImage && bytes) std::memcpy(c.handOffData.data(), image->pImage, bytes);
    c.handOffFresh = true;
}

// Delivers staged frames on its own thread. It waits at most 10 ms per round so that it rechecks
// grabCondition regularly, takes the frame under the lock and calls the image callback outside the
// lock, so the grab thread can stage the next frame meanwhile.
void KtCamera::callbackLoop() {
    constexpr const char *kFn = "KTSDK::KtCamera::ThrGrabCallbackThread";
    (void)detail::guarded<int>(kFn, __LINE__, 0, [&]() -> int {
        Impl &c = *impl_;
        c.callbackThreadId = std::this_thread::get_id();
        while (c.grabCondition != 0) {
            if (c.callbackEvent->wait(std::chrono::milliseconds(10)) != platform::kWaitObject0) continue;
            OBJECT_INFO object;
            IMAGE_INFO image;
            {
                std::lock_guard lock(c.handOffLock);
                // A signal with no fresh frame behind it is ignored.
                if (!c.handOffFresh) continue;
                c.handOffFresh = false;
                object = c.handOffObject;
                image = c.handOffImage;
                // The staged frame becomes this thread's copy; the grab thread
                // stages the next one in the other buffer.
                c.handOffData.swap(c.callbackCopy);
                image.pImage = c.callbackCopy.data();
            }
            if (ImageCallbackFn callback = c.imageCallback.load()) callback(&object, &image);
        }
        return 0;
    });
}

// Logs the missing and resent packet counters only when they differ from the values last seen,
// which are kept in the caller's references. A failed read gives 0, which also counts as a change.
void KtCamera::PrintBufferStateInWindowsEvent(uint64_t &lastMissing, uint64_t &lastResend, uint32_t blockId) {
    constexpr const char *kFn = "KTSDK::KtCamera::PrintBufferStateInWindowsEvent";
    const uint64_t missing = streamInfo(impl_->stream, 1002);
    const uint64_t resent = streamInfo(impl_->stream, 1005);
    if (missing != lastMissing) {
        lastMissing = missing;
        SDK_LOG(1, kFn, "MissingPkt block %d, total count %d :", int(blockId), int(missing));
    }
    if (resent != lastResend) {
        lastResend = resent;
        SDK_LOG(1, kFn, "ResendSuccessfulPkt block %d, total count %d :", int(blockId), int(resent));
    }
}

}  // namespace KTSDK
