// KtCamera: acquisition control (Snap, Grab, Abort, GetGrabData) through device features or fixed registers.
#include <chrono>
#include <cstring>

#include "guard.h"
#include "korto/korto.h"
#include "kt_camera_impl.h"
#include "sdk_runtime.h"
#include "shared/gentl_error.h"

namespace KTSDK {

namespace {

// Registers of the older model that starts acquisition without features.
constexpr uint64_t kRegAcquisitionStop = 0x88138;
// Snap writes 2 here and Grab writes 1.
constexpr uint64_t kRegAcquisitionMode = 0x88130;
// Only Snap writes this, with the requested frame count.
constexpr uint64_t kRegFrameCount = 0x8815C;
// Written with 1 after the mode (and the count, for Snap) to start acquisition.
constexpr uint64_t kRegAcquisitionStart = 0x88134;

// NI and NA nodes are unusable; every other access mode counts as usable.
bool usable(nodemap::INode *node) {
    nodemap::AccessMode m = node->accessMode();
    return m != nodemap::AccessMode::NI && m != nodemap::AccessMode::NA;
}

// Only WO and RW nodes are written or executed here.
bool writable(nodemap::INode *node) {
    nodemap::AccessMode m = node->accessMode();
    return m == nodemap::AccessMode::WO || m == nodemap::AccessMode::RW;
}

/// A refused node operation is what the node map reports instead of an
/// exception: recorded, answered as one.
RESULT nodeRefused(const char *function, int line, const shared::Error &e) {
    // Every refusal becomes RESULT_ERROR_EXCEPTION, the same code the open path uses for failed
    // node reads.
    ReportToEventLog(detail::eventLog(), KTSDK_MODULE_NAME, 1, __FILE_NAME__, function, line, "%s",
                     e.text.c_str());
    return RESULT_ERROR_EXCEPTION;
}

/// One 32-bit register, most significant byte first.
GC_ERROR writeRegister(DEV_HANDLE device, uint64_t address, uint32_t value) {
    // For example, 2 gives bytes 00 00 00 02, and 0x0A0B0C0D gives 0A 0B 0C 0D.
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    size_t size = sizeof bytes;
    return GCWritePort(device, address, bytes, &size);
}

/// Sets an enumeration to the integer part of an entry's numeric value.
RESULT setToEntry(const char *function, int line, nodemap::IEnumeration *e, nodemap::IEnumEntry *entry) {
    // The numeric value is converted to int64, so any fraction is dropped.
    if (nodemap::Status s = e->setIntValue(int64_t(entry->numericValue()), true); !s)
        return nodeRefused(function, line, s.error());
    return RESULT_SUCCESS;
}

}  // namespace

// An absent node, a non-enumeration node, or one that is NI or NA leaves success untouched. A
// read-only node that reads nonzero makes the write fail, which returns RESULT_ERROR_EXCEPTION.
RESULT KtCamera::prepareExtendedId(const char *function) {
    // The SDK reads 32-bit block IDs: the extended (64-bit) ID mode is switched off.
    nodemap::INode *n = impl_->nodeMap->node("GevGVSPExtendedIDMode");
    if (!n || !n->asEnumeration()) return RESULT_SUCCESS;
    const nodemap::AccessMode m = n->accessMode();
    if (m != nodemap::AccessMode::WO && m != nodemap::AccessMode::RO && m != nodemap::AccessMode::RW)
        return RESULT_SUCCESS;
    auto v = n->asEnumeration()->intValue();
    if (!v) return nodeRefused(function, __LINE__, v.error());
    // Already 0: nothing is written.
    if (*v == 0) return RESULT_SUCCESS;
    SDK_LOG(1, function, "'GevGVSPExtendedIDMode' is not supported");
    if (nodemap::Status s = n->asEnumeration()->setIntValue(0, true); !s)
        return nodeRefused(function, __LINE__, s.error());
    return RESULT_SUCCESS;
}

void KtCamera::retireGrabThreads() {
    // A grab thread left from an earlier Snap or Grab is ended (or, when it has
    // ended by itself, joined) before a new one starts: one grab thread per
    // camera reads the stream.
    Impl &c = *impl_;
    // With no thread running, grabCondition is left as it is.
    if (!c.grabThread.running() && !c.callbackThread.running()) return;
    c.grabCondition = 0;
    // The event is killed only for a grab thread that has not yet signalled its exit (checked with
    // a zero-timeout poll), to wake it from its wait.
    if (c.grabThread.running() && c.grabThread.exited->wait(std::chrono::milliseconds(0)) != platform::kWaitObject0 &&
        c.newBufferEvent)
        (void)EventKill(c.newBufferEvent);
    // stop joins even past the 3000 ms bound; the log records the overrun.
    if (!c.grabThread.stop(std::chrono::milliseconds(3000)))
        SDK_LOG(2, "KTSDK::KtCamera::Grab", "Thread didn't exit : m_pThrGrab");
    if (!c.callbackThread.stop(std::chrono::milliseconds(300)))
        SDK_LOG(2, "KTSDK::KtCamera::Grab", "Thread didn't exit : m_pThrGrabCallback");
}

// Callers hold the acquisition lock and have already called retireGrabThreads.
void KtCamera::startGrabThreads(bool withCallbackThread) {
    Impl &c = *impl_;
    if (withCallbackThread) {
        // Sized once per start: the frame path allocates nothing.
        std::lock_guard lock(c.handOffLock);
        // Both the hand-off and the callback copy are sized to bufferBytes and zeroed under
        // handOffLock. handOffFresh false means no frame is waiting yet.
        c.handOffData.assign(c.bufferBytes, 0);
        c.callbackCopy.assign(c.bufferBytes, 0);
        c.handOffFresh = false;
    }
    c.grabThread.start([this] { grabLoop(); });
    if (withCallbackThread) c.callbackThread.start([this] { callbackLoop(); });
}

// Old model: register stop, grab thread, then mode 2, frame count and start registers. New model:
// extended ID off, MultiFrame mode, frame count clamped on the device (or counted by the grab
// thread), AcquisitionStart, then the threads. A non-writable AcquisitionStart returns success
// without starting anything.
RESULT KtCamera::Snap(unsigned frames) {
    constexpr const char *kFn = "KTSDK::KtCamera::Snap";
    return detail::guardedResult(kFn, __LINE__, [&]() -> RESULT {
        Impl &c = *impl_;
        std::unique_lock acquisition = c.lockAcquisition();
        retireGrabThreads();
        // Stays 0 unless the device lacks AcquisitionFrameCount.
        c.snapFrames = 0;
        if (c.qzDevice == 0) {
            SDK_LOG(2, kFn, "Old GigE Model");
            if (writeRegister(c.device, kRegAcquisitionStop, 0) != GC_ERR_SUCCESS) return RESULT_ERROR;
            c.grabCondition = 1;
            // The grab thread is running before the start register is written. A register failure
            // after this returns RESULT_ERROR with the thread still running until the next retire
            // or close.
            startGrabThreads(false);
            if (writeRegister(c.device, kRegAcquisitionMode, 2) != GC_ERR_SUCCESS ||
                writeRegister(c.device, kRegFrameCount, frames) != GC_ERR_SUCCESS ||
                writeRegister(c.device, kRegAcquisitionStart, 1) != GC_ERR_SUCCESS)
                return RESULT_ERROR;
            return RESULT_SUCCESS;
        }

        SDK_LOG(2, kFn, "New GigE Model");
        nodemap::NodeMap *map = c.nodeMap.get();
        if (!map) {
            SDK_LOG(1, kFn, "pNodeMap is NULL");
            return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
        }
        if (RESULT r = prepareExtendedId(kFn); r != RESULT_SUCCESS) return r;
        nodemap::INode *start = map->node("AcquisitionStart");
        if (!start || !start->asCommand()) return RESULT_ERROR_XML_NOT_EXIST_NODE;
        if (!writable(start)) return RESULT_SUCCESS;

        nodemap::INode *mode = map->node("AcquisitionMode");
        if (!mode || !mode->asEnumeration()) {
            SDK_LOG(1, kFn, "_GetNode(\"AcquisitionMode\") is invalid");
            return RESULT_ERROR_XML_NOT_EXIST_NODE;
        }
        nodemap::IEnumEntry *multi = mode->asEnumeration()->entryByName("MultiFrame");
        // MultiFrame must exist and be usable; otherwise Snap fails before touching the mode.
        if (!multi || !usable(&multi->node())) {
            SDK_LOG(1, kFn, "MultiFrame->GetAccessMode() == NA || NI");
            return RESULT_ERROR_XML_UNSUPPORTED_COMMAND;
        }
        if (RESULT r = setToEntry(kFn, __LINE__, mode->asEnumeration(), multi); r != RESULT_SUCCESS) return r;

        nodemap::INode *count = map->node("AcquisitionFrameCount");
        c.snapFrames = 0;
        if (!count) {
            // The device cannot be told the count: the grab thread counts the
            // frames and stops the device after the last one.
            SDK_LOG(1, kFn, "_GetNode(\"AcquisitionFrameCount\") is invalid");
            // For example, frames 0 gives 1 and frames 5 gives 5.
            c.snapFrames = frames == 0 ? 1 : int64_t(frames);
        } else if (nodemap::IInteger *n = count->asInteger()) {
            auto lo = n->min(), hi = n->max();
            if (!lo) return nodeRefused(kFn, __LINE__, lo.error());
            if (!hi) return nodeRefused(kFn, __LINE__, hi.error());
            // frames passes through int32_t first, so values above 2147483647 turn negative and
            // are raised to the minimum. For example, with a range of 1 to 255, 300 becomes 255
            // and 0 becomes 1.
            const int64_t wanted = int32_t(frames);
            const int64_t value = wanted > *hi ? *hi : wanted < *lo ? *lo : wanted;
            if (nodemap::Status s = n->setValue(value, true); !s) return nodeRefused(kFn, __LINE__, s.error());
        } else {
            // A count node that is not an integer is only logged, and the count is left as it is.
            SDK_LOG(2, kFn, "GenApi::IInteger* pInteger is invalid");
        }

        if (nodemap::Status s = start->asCommand()->execute(true); !s) return nodeRefused(kFn, __LINE__, s.error());
        // Set after the start command succeeds and before the threads start.
        c.grabCondition = 1;
        startGrabThreads(c.independentCallback != 0);
        SDK_LOG(2, kFn, "myGrabContinuosThread thread execute");
        if (c.independentCallback) SDK_LOG(2, kFn, "ThrGrabCallbackThread thread execute");
        return RESULT_SUCCESS;
    });
}

// Old model: stop, mode 1 and start registers, where any failure returns RESULT_ERROR. New model:
// extended ID off, Continuous mode if present, and AcquisitionStart unless in monitor mode or not
// writable. Threads start only when filterType is 1.
RESULT KtCamera::Grab() {
    constexpr const char *kFn = "KTSDK::KtCamera::Grab";
    return detail::guardedResult(kFn, __LINE__, [&]() -> RESULT {
        Impl &c = *impl_;
        std::unique_lock acquisition = c.lockAcquisition();
        retireGrabThreads();
        c.snapFrames = 0;
        if (c.qzDevice == 0) {
            SDK_LOG(2, kFn, "Old GigE Model");
            if (writeRegister(c.device, kRegAcquisitionStop, 0) != GC_ERR_SUCCESS ||
                writeRegister(c.device, kRegAcquisitionMode, 1) != GC_ERR_SUCCESS ||
                writeRegister(c.device, kRegAcquisitionStart, 1) != GC_ERR_SUCCESS) {
                SDK_LOG(1, kFn, "eRet[%s (%d)] is not success", GetResultText(RESULT_ERROR), int(RESULT_ERROR));
                return RESULT_ERROR;
            }
        } else {
            SDK_LOG(2, kFn, "New GigE Model");
            nodemap::NodeMap *map = c.nodeMap.get();
            if (!map) {
                SDK_LOG(1, kFn, "pNodeMap is NULL");
                return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
            }
            if (RESULT r = prepareExtendedId(kFn); r != RESULT_SUCCESS) return r;
            nodemap::INode *mode = map->node("AcquisitionMode");
            if (!mode || !mode->asEnumeration()) {
                SDK_LOG(1, kFn, "_GetNode(\"AcquisitionMode\") is NULL");
                return RESULT_ERROR_XML_NOT_EXIST_NODE;
            }
            if (nodemap::IEnumEntry *cont = mode->asEnumeration()->entryByName("Continuous")) {
                if (RESULT r = setToEntry(kFn, __LINE__, mode->asEnumeration(), cont); r != RESULT_SUCCESS)
                    return r;
            } else {
                SDK_LOG(1, kFn, "GetEntryByName(\"Continuous\") is NULL");
            }
            // In monitor mode AcquisitionStart is not executed, but grabCondition and the threads
            // are still set up.
            if (c.monitorMode) {
                SDK_LOG(2, kFn, "_bMonitorMode is TRUE");
            } else if (nodemap::INode *start = map->node("AcquisitionStart");
                       start && start->asCommand() && writable(start)) {
                if (nodemap::Status s = start->asCommand()->execute(true); !s)
                    return nodeRefused(kFn, __LINE__, s.error());
            }
        }
        c.grabCondition = 1;
        // Any filterType other than 1 means OpenCamera created no buffers, so only grabCondition
        // is set.
        if (c.filterType != 1) return RESULT_SUCCESS;
        startGrabThreads(c.independentCallback != 0);
        return RESULT_SUCCESS;
    });
}

// filterType 2 only executes AcquisitionStop. Otherwise it stops buffer grabbing, stops the device
// (feature command with its result ignored, or register), ends the threads, recovers queued
// buffers, and flushes the event and queue.
RESULT KtCamera::Abort() {
    constexpr const char *kFn = "KTSDK::KtCamera::Abort";
    return detail::guardedResult(kFn, __LINE__, [&]() -> RESULT {
        Impl &c = *impl_;
        std::unique_lock acquisition = c.lockAcquisition();
        if (c.filterType == 2) return AcquisitionStop();
        if (c.stream) (void)DSStopBufferGrabbing(c.stream);
        if (c.qzDevice != 0) {
            SDK_LOG(2, kFn, "New GigE Model");
            (void)AcquisitionStop();
        } else {
            SDK_LOG(2, kFn, "Old GigE Model");
            // An old-model register failure returns before any thread is touched.
            if (GC_ERROR err = writeRegister(c.device, kRegAcquisitionStop, 0); err != GC_ERR_SUCCESS)
                return ConvertGCErrorToResult(err);
        }
        c.grabCondition = 0;
        if (c.newBufferEvent) (void)EventKill(c.newBufferEvent);
        // The waits are bounds for the record only: the threads read this
        // camera, so Abort returns once they have ended.
        if (c.grabThread.running() && !c.grabThread.stop(std::chrono::milliseconds(50)))
            SDK_LOG(2, kFn, "Thread didn't exit : m_pThrGrab");
        if (c.callbackThread.running() && !c.callbackThread.stop(std::chrono::milliseconds(300)))
            SDK_LOG(2, kFn, "Thread didn't exit : m_pThrGrabCallback");
        c.grabCondition = 0;
        if (c.stream) (void)DSRecoverQueuedBuffer(c.stream);
        if (c.newBufferEvent) (void)EventFlush(c.newBufferEvent);
        // The input-to-output flush is repeated ten times, ignoring each result.
        for (int i = 0; i < 10; ++i)
            if (c.stream) (void)DSFlushQueue(c.stream, ACQ_QUEUE_INPUT_TO_OUTPUT);
        return RESULT_SUCCESS;
    });
}

// Pull-mode read, allowed only without an image callback. It signals a request, waits up to
// acquisitionTimeoutMs (5000 ms by default) for the ready event, then copies the 48-byte
// handOffImage record.
RESULT KtCamera::GetGrabData(IMAGE_INFO *info) {
    constexpr const char *kFn = "KTSDK::KtCamera::GetGrabData";
    return detail::guardedResult(kFn, __LINE__, [&]() -> RESULT {
        Impl &c = *impl_;
        if (c.imageCallback) {
            SDK_LOG(1, kFn, "callback function pointer is not null");
            return RESULT_ERROR_CALLBACK_NOT_NULL;
        }
        if (!info) return RESULT_ERROR_INVALID_PARAMETER;
        // Both events are auto-reset, so each call consumes one ready signal.
        c.grabDataRequest->set();
        const uint32_t waited = c.grabDataReady->wait(std::chrono::milliseconds(c.acquisitionTimeoutMs));
        if (waited == platform::kWaitObject0) {
            std::memcpy(info, &c.handOffImage, sizeof *info);
            return RESULT_SUCCESS;
        }
        if (waited == platform::kWaitTimeout) {
            SDK_LOG(1, kFn, "RESULT_ERROR_KTCAMERA_GRAB_TIMEOUT ");
            return RESULT_ERROR_KTCAMERA_GRAB_TIMEOUT;
        }
        return RESULT_SUCCESS;
    });
}

// Registers the stream's new-buffer event into *event; the third argument is ignored.
RESULT KtCamera::SetRegisterEvent(DS_HANDLE stream, EVENT_HANDLE *event, void *) {
    return detail::guardedResult("KTSDK::KtCamera::SetRegisterEvent", __LINE__, [&]() -> RESULT {
        if (!stream || !event) return RESULT_ERROR;
        if (GC_ERROR err = GCRegisterEvent(stream, EVENT_NEW_BUFFER, event); err != GC_ERR_SUCCESS)
            return ConvertGCErrorToResult(err);
        return RESULT_SUCCESS;
    });
}

// Not guarded itself; Abort calls it inside its own guard. A non-writable AcquisitionStop gives
// RESULT_ERROR.
RESULT KtCamera::AcquisitionStop() {
    constexpr const char *kFn = "KTSDK::KtCamera::AcquisitionStop";
    // The node map reports refusals as values, so nothing here can raise.
    nodemap::NodeMap *map = impl_->nodeMap.get();
    if (!map) return RESULT_ERROR_XML_NODE_ACCESS_FAILED;
    nodemap::INode *stop = map->node("AcquisitionStop");
    if (!stop || !stop->asCommand()) return RESULT_ERROR_XML_NOT_EXIST_NODE;
    if (!writable(stop)) return RESULT_ERROR;
    if (nodemap::Status s = stop->asCommand()->execute(true); !s) return nodeRefused(kFn, __LINE__, s.error());
    return RESULT_SUCCESS;
}

}  // namespace KTSDK
