// KtCamera: construction, the camera open step by step, the watcher threads, close and destruction.
#include "ktgige/kt_camera.h"

#include <cinttypes>
#include <cstring>
#include <mutex>
#include <string>

#include "guard.h"
#include "korto/korto.h"
#include "kt_camera_impl.h"
#include "object_registry.h"
#include "ktgige/kt_interface.h"
#include "pixel_formats.h"
#include "sdk_runtime.h"
#include "shared/gentl_error.h"
#include "shared/trace_text.h"
#include "text_util.h"

namespace KTSDK {

namespace {

// Address of the older model's acquisition-stop register. CloseCamera writes four zero bytes to it
// when qzDevice is 0 and the SDK runs the stream.
constexpr uint64_t kRegAcquisitionStop = 0x88138;  // register way of the older model
// Default pixel-format code used for buffer sizing when the node map has no usable PixelFormat
// enumeration.
constexpr uint32_t kMono8 = 0x01080001;

// Maps the SDK privilege onto the transport-layer access flag. Any value outside the four
// enumerators falls back to DEVICE_ACCESS_NONE, the same result as CCP_PRIVILEGE_NONE.
DEVICE_ACCESS_FLAGS accessFlagsOf(CCP_PRIVILEGE privilege) {
    switch (privilege) {
    case CCP_PRIVILEGE_NONE:
        return DEVICE_ACCESS_NONE;
    case CCP_PRIVILEGE_EXCLUSIVE:
        return DEVICE_ACCESS_EXCLUSIVE;
    case CCP_PRIVILEGE_CONTROL:
        return DEVICE_ACCESS_CONTROL;
    case CCP_PRIVILEGE_READONLY:
        return DEVICE_ACCESS_READONLY;
    default:
        return DEVICE_ACCESS_NONE;
    }
}

// False only for not-implemented (NI) and not-available (NA) nodes. Read-only and write-only nodes
// both count as available.
bool available(nodemap::INode *node) {
    nodemap::AccessMode m = node->accessMode();
    return m != nodemap::AccessMode::NI && m != nodemap::AccessMode::NA;
}

// True only for write-only or read-write nodes. RO, NI and NA all give false.
bool writable(nodemap::INode *node) {
    nodemap::AccessMode m = node->accessMode();
    return m == nodemap::AccessMode::WO || m == nodemap::AccessMode::RW;
}

}  // namespace

// Reports whether the thread signalled its exit within the bound. A thread that was never started,
// or is already joined, yields true at once.
bool OwnedThread::stop(std::chrono::milliseconds bound) {
    if (!thread.joinable()) return true;
    if (thread.get_id() == std::this_thread::get_id()) {
        // A callback that closes its own camera: the thread ends by itself
        // once the callback returns.
        thread.detach();
        return false;
    }
    // The bound limits only the reported wait. join follows in every case, so a thread that
    // overruns still blocks the caller until it ends, and false just records the overrun.
    const bool inTime = exited->wait(bound) == platform::kWaitObject0;
    thread.join();
    return inTime;
}

// After this, GetDeviceNodeMap returns null and mapPort no longer points anywhere.
void KtCamera::Impl::destroyNodeMap() {
    nodeMap.reset();
    mapPort = nullptr;
}

// Every element of buffers must come from new[]. The callback copy's capacity is released as well
// as its size, so the next startGrabThreads allocates it again.
void KtCamera::Impl::freeBuffers() {
    for (uint8_t *b : buffers)
        delete[] b;
    buffers.clear();
    haveBufferArray = false;
    callbackCopy.clear();
    callbackCopy.shrink_to_fit();
}

// Initialize runs after privilege is set and does not touch it, so a default camera opens with
// control privilege.
KtCamera::KtCamera() : impl_(std::make_unique<Impl>()) {
    detail::registerObject(this, detail::ObjectKind::Camera);
    impl_->privilege = CCP_PRIVILEGE_CONTROL;
    Initialize();
}

// iface is used by OpenCamera for the interface handle and the multicast address, and by
// CloseCamera to remove this camera from the interface's list.
KtCamera::KtCamera(KtInterface *iface, unsigned filterType) : impl_(std::make_unique<Impl>()) {
    detail::registerObject(this, detail::ObjectKind::Camera);
    impl_->iface = iface;
    impl_->privilege = CCP_PRIVILEGE_CONTROL;
    // The filter type given here is replaced by Initialize; the interface
    // object sets it again after construction.
    impl_->filterType = filterType;
    Initialize();
}

// Resets per-open state and recreates the port and the three auto-reset events. It leaves iface,
// privilege and monitorMode as they were. The defaults are a 5000 ms grab timeout, filterType 1
// (the SDK runs the stream) and qzDevice 1 (acquisition through device features).
void KtCamera::Initialize() {
    Impl &c = *impl_;
    c.numBuffers = 0;
    c.acquisitionTimeoutMs = 5000;
    c.filterType = 1;
    c.qzDevice = 1;
    c.grabCondition = 0;
    c.device = nullptr;
    c.stream = nullptr;
    c.nodeMap.reset();
    c.newBufferEvent = nullptr;
    c.buffers.clear();
    c.imageCallback = nullptr;
    c.disconnectCallback = nullptr;
    c.generalEventCallback = nullptr;
    c.userPointer = nullptr;
    c.errorEvent = nullptr;
    c.stopThreads = 0;
    // The largest 32-bit unsigned value.
    c.framesToGrab = 4294967295LL;
    c.port = std::make_unique<MyPort>(nullptr);
    c.callbackEvent = std::make_unique<platform::SyncEvent>(false, false);
    c.grabDataReady = std::make_unique<platform::SyncEvent>(false, false);
    c.grabDataRequest = std::make_unique<platform::SyncEvent>(false, false);
}

// Unregisters the object first. Then the stop flag and stop event end the watcher loops' waits,
// and only after all four threads are stopped are the map, port and buffers they read released.
// Exceptions are logged and never leave the destructor.
KtCamera::~KtCamera() {
    detail::unregisterObject(this);
    try {
        Impl &c = *impl_;
        c.stopThreads = 1;
        c.grabCondition = 0;
        if (c.stopEvent) c.stopEvent->set();
        // Every thread that reads this object ends before it goes.
        (void)c.disconnectThread.stop(std::chrono::milliseconds(50));
        (void)c.generalEventThread.stop(std::chrono::milliseconds(50));
        (void)c.grabThread.stop(std::chrono::milliseconds(50));
        (void)c.callbackThread.stop(std::chrono::milliseconds(50));
        c.stopEvent.reset();
        c.destroyNodeMap();
        c.port.reset();
        c.freeBuffers();
        c.properties.clear();
        c.opened = 0;
        c.bufferHandles.clear();
    } catch (...) {
        detail::logCaughtException("KTSDK::KtCamera::~KtCamera", __LINE__);
    }
}

// Null before a successful open and after close or a failed packet-size check.
nodemap::NodeMap *KtCamera::GetDeviceNodeMap() {
    return impl_->nodeMap.get();
}

// Only a null out-pointer fails. A camera that is not open yields a null handle with
// RESULT_SUCCESS.
RESULT KtCamera::GetDeviceHandle(DEV_HANDLE *handle) {
    if (!handle) return RESULT_ERROR_INVALID_PARAMETER;
    *handle = impl_->device;
    return RESULT_SUCCESS;
}

unsigned KtCamera::GetGrabCondition() const {
    return impl_->grabCondition.load();
}

// Steps run in order: device, node map from the device's description file, stream destination,
// stream, frame geometry, packet size, buffers and stream start (filterType 1 only), disconnect
// watch, general-event watch, model check and property list. opened is set only when every step
// passes.
RESULT KtCamera::OpenCamera(const char *name, unsigned nNumBuffer, unsigned nWidth, unsigned nHeight,
                            unsigned nPacketSize, void *pUserPointer, ImageCallbackFn pImageCallbackFn,
                            DisconnectCallbackFn pDisconnectCallbackFn) {
    constexpr const char *kFn = "KTSDK::KtCamera::OpenCamera";
    return detail::guardedResult(kFn, __LINE__, [&]() -> RESULT {
        Impl &c = *impl_;
        SDK_LOG(2, kFn,
                "KtCamera::OpenCamera - name(%s), nNumBuffer(%d), nWidth(%d), nHeight(%d), nPacketSize(%d), "
                "pUserPointer(0x%" PRIXPTR "), pImageCallbackFn(0x%" PRIXPTR
                "), pDisconnectCallbackFn(0x%" PRIXPTR ") ",
                name ? name : "(null)", int(nNumBuffer), int(nWidth), int(nHeight), int(nPacketSize),
                reinterpret_cast<uintptr_t>(pUserPointer), reinterpret_cast<uintptr_t>(pImageCallbackFn),
                reinterpret_cast<uintptr_t>(pDisconnectCallbackFn));
        SDK_LOG(4, kFn, "Open device \"%s\" :", name ? name : "(null)");

        // pUserPointer is stored as the OBJECT_INFO that every callback receives, so it must be
        // non-null. Zero buffers is rejected before anything is opened.
        if (!pUserPointer || !name || nNumBuffer == 0) return RESULT_ERROR_INVALID_PARAMETER;
        // For example, 640 passes and 642 returns RESULT_ERROR_INVALID_WIDTH. A width of 0 passes
        // here and is read from the device later.
        if (nWidth % 4 != 0) return RESULT_ERROR_INVALID_WIDTH;
        // A null device handle is the sign of a closed camera. The open stores it only on success,
        // so a failed open can be retried.
        if (c.device) return RESULT_ERROR_OPENED_ALREADY;  // one open per object

        // Events released since Initialize are recreated; existing ones are kept.
        if (!c.callbackEvent) c.callbackEvent = std::make_unique<platform::SyncEvent>(false, false);
        if (!c.grabDataReady) c.grabDataReady = std::make_unique<platform::SyncEvent>(false, false);
        if (!c.grabDataRequest) c.grabDataRequest = std::make_unique<platform::SyncEvent>(false, false);
        // Manual reset: both watcher threads wait on it, and close sets it once.
        c.stopEvent = std::make_unique<platform::SyncEvent>(true, false);
        // Cleared so that threads started by this open run their loops; a previous close left it
        // at 1.
        c.stopThreads = 0;
        c.disconnectCallback = pDisconnectCallbackFn;
        c.imageCallback = pImageCallbackFn;
        c.userPointer = static_cast<OBJECT_INFO *>(pUserPointer);
        c.numBuffers = nNumBuffer;

        // A camera built without an interface cannot be opened.
        IF_HANDLE ifHandle = c.iface ? c.iface->GetInterfaceHandle() : nullptr;
        if (!ifHandle) return RESULT_ERROR_KTCAMERA_INTERFACE_HANDLE;

        // Step: the device.
        GC_ERROR err;
        {
            // One SDK-wide lock serializes device opens across cameras. The handle is stored only
            // on success, so c.device stays null after a failure.
            std::lock_guard lock(detail::deviceOpenLock());
            DEV_HANDLE device = nullptr;
            err = IFOpenDevice(ifHandle, name, accessFlagsOf(c.privilege), &device);
            if (err == GC_ERR_SUCCESS) c.device = device;
        }
        if (err != GC_ERR_SUCCESS) {
            SDK_LOG(2, kFn, "IFOpenDevice returned not success. Ret[%s]", FormatGenTLError(err));
            // Four GenTL errors map to their own results; every other code becomes plain
            // RESULT_ERROR.
            switch (err) {
            case GC_ERR_MEMORY_ALLOCATION:
                return RESULT_ERROR_MEMORY_ALLOCATION;
            case GC_ERR_INVALID_PARAMETER:
                return RESULT_ERROR_INVALID_PARAMETER;
            case GC_ERR_ACCESS_DENIED:
                return RESULT_ERROR_ACCESS_DENIED;
            case GC_ERR_RESOURCE_IN_USE:
                return RESULT_ERROR_RESOURCE_IN_USE;
            default:
                return RESULT_ERROR;
            }
        }
        // A read-only open sets monitorMode. Monitor mode later skips the stream-destination
        // write, the AcquisitionStart in Grab, and CloseCCP in close.
        if (c.privilege == CCP_PRIVILEGE_READONLY) c.monitorMode = 1;
        if (!c.device) {
            SDK_LOG(1, kFn, "RESULT_ERROR_TLOPENDEVICE : hCamera is invalid pointer. (%X)", 0);
            return RESULT_ERROR_TLOPENDEVICE;
        }

        // Step: the description file into the node map.
        char *xml = nullptr;
        uint64_t xmlSize = 0;
        int zipped = 0;
        // GetXML returning 0 means failure. On success the returned buffer is owned by xmlOwner,
        // which frees it on the size check's early return too.
        if (GetXML(c.device, &xml, xmlSize, zipped) == 0) return RESULT_ERROR_KTCAMERA_GETXML;
        std::unique_ptr<char[]> xmlOwner(xml);
        if (xmlSize < 1) {
            SDK_LOG(1, kFn, "GetXML : cbData(%d) < 1", int(xmlSize));
            return RESULT_ERROR_KTCAMERA_GETXML;
        }
        // The port must carry the device handle before AttachNodeMap, so that node accesses reach
        // this device.
        c.port->setHandle(c.device);
        RESULT loaded = AttachNodeMap(xml, xmlSize, zipped, c.port.get());
        // The description text is freed as soon as the map is built, whatever the result.
        xmlOwner.reset();
        if (loaded != RESULT_SUCCESS) return RESULT_ERROR_KTCAMERA_GETXML;
        // The remaining steps dereference c.nodeMap, so they rely on a successful AttachNodeMap
        // having set it.
        nodemap::NodeMap &map = *c.nodeMap;

        // Step: stream destination, unless only watching.
        if (!c.monitorMode) {
            nodemap::INode *scda = map.node("GevSCDA");
            // The destination is written only when GevSCDA exists as an integer node. A nonzero
            // multicast address from the interface wins; otherwise the interface's own IPv4
            // address, parsed from text, is used.
            if (scda && scda->asInteger()) {
                uint32_t address = 0;
                unsigned long multicast = 0;
                (void)c.iface->GetMultiCastAddress(multicast);
                // A nonzero multicast address also switches the device into multicast mode before
                // the destination is written.
                if (multicast != 0) {
                    address = uint32_t(multicast);
                    (void)DevSetMultiCastMode(c.device, 1, address);
                } else {
                    char ip[512] = {};
                    size_t size = sizeof ip;
                    INFO_DATATYPE type = 0;
                    (void)IFGetInfo(ifHandle, INTERFACE_INFO_IP_ADDRESS, &type, ip, &size);
                    // Forces termination in case the returned text filled the buffer.
                    ip[sizeof ip - 1] = '\0';
                    address = detail::parseIpv4Limited(ip);
                }
                // A refused write is logged but does not fail the open.
                if (writable(scda)) {
                    nodemap::Status s = scda->asInteger()->setValue(int64_t(address), true);
                    if (!s) SDK_LOG(1, kFn, "GevSCDA : %s", s.error().text.c_str());
                }
            }
        }
        SDK_LOG(2, kFn, "_bMonitorMode is %s", c.monitorMode ? "TRUE" : "FALSE");

        // Step: the stream.
        (void)DevUseQueueManager(c.device, c.useQueueManager != 0);
        char streamId[260] = {};
        size_t idSize = sizeof streamId;
        // Only data stream index 0 is used.
        err = DevGetDataStreamID(c.device, 0, streamId, &idSize);
        if (err != GC_ERR_SUCCESS) {
            SDK_LOG(1, kFn, "DevGetDataStreamID returned not success. Ret[%s]", FormatGenTLError(err));
            return ConvertGCErrorToResult(err);
        }
        {
            std::lock_guard lock(detail::streamLock());
            DS_HANDLE stream = nullptr;
            err = DevOpenDataStream(c.device, streamId, &stream);
            if (err == GC_ERR_SUCCESS) c.stream = stream;
        }
        SDK_LOG(2, kFn, "DevOpenDataStream( ID(%s) ) returned Ret[%s]", streamId, FormatGenTLError(err));
        // An invalid-parameter error from the stream open is reported as an MTU problem; every
        // other error is reported as a stream-creation failure.
        if (err != GC_ERR_SUCCESS)
            return err == GC_ERR_INVALID_PARAMETER ? RESULT_ERROR_STREAM_MTU : RESULT_ERROR_DEVCREATESTREAM;

        // Step: frame geometry from the arguments or the device.
        uint32_t width = nWidth, height = nHeight, pixelFormat = kMono8;
        // A missing node and a failed read both become RESULT_ERROR_EXCEPTION. The value is
        // truncated to 32 bits.
        auto readInteger = [&](const char *node, uint32_t &out) -> RESULT {
            nodemap::INode *n = map.node(node);
            if (!n || !n->asInteger()) {
                SDK_LOG(1, kFn, "_GetNode(\"%s\") is NULL", node);
                return RESULT_ERROR_EXCEPTION;
            }
            auto v = n->asInteger()->value();
            if (!v) {
                SDK_LOG(1, kFn, "%s", v.error().text.c_str());
                return RESULT_ERROR_EXCEPTION;
            }
            out = uint32_t(*v);
            return RESULT_SUCCESS;
        };
        // Zero means "use the device's current value". For example, nWidth 0 and nHeight 480 reads
        // only the Width node.
        if (width == 0)
            if (RESULT r = readInteger("Width", width); r != RESULT_SUCCESS) return r;
        if (height == 0)
            if (RESULT r = readInteger("Height", height); r != RESULT_SUCCESS) return r;
        // PixelFormat is read only when it is present, is an enumeration and is available.
        // Otherwise kMono8 stays, and its bit count sizes the buffers.
        if (nodemap::INode *pf = map.node("PixelFormat"); pf && pf->asEnumeration() && available(pf)) {
            auto v = pf->asEnumeration()->intValue();
            if (!v) {
                SDK_LOG(1, kFn, "%s", v.error().text.c_str());
                return RESULT_ERROR_EXCEPTION;
            }
            pixelFormat = uint32_t(*v);
        }
        // Bits per pixel, together with width and height, feed the buffer size in CreateBuffer.
        const uint32_t bitsPerPixel = detail::bitsOfCode(pixelFormat);

        // Step: packet size.
        nodemap::INode *ps = map.node("GevSCPSPacketSize");
        // A missing packet-size node is only logged. The open continues with the device's current
        // packet size, as it also does when nPacketSize is 0.
        if (!ps || !ps->asInteger()) {
            SDK_LOG(1, kFn, "_GetNode(\"GevSCPSPacketSize\") not exist.");
        } else if (nPacketSize != 0 && (ps->accessMode() == nodemap::AccessMode::RO ||
                                        ps->accessMode() == nodemap::AccessMode::RW)) {
            // A value outside the node's [min, max] drops the node map and fails the open. For
            // example, with a range of 576 to 9000, 1500 is written and 9001 is refused.
            nodemap::IInteger *packet = ps->asInteger();
            auto lo = packet->min(), hi = packet->max();
            if (!lo || !hi) {
                SDK_LOG(1, kFn, "%s", (!lo ? lo.error() : hi.error()).text.c_str());
                return RESULT_ERROR_EXCEPTION;
            }
            if (int64_t(nPacketSize) < *lo || int64_t(nPacketSize) > *hi) {
                c.destroyNodeMap();
                return RESULT_ERROR_INVALID_PARAMETER;
            }
            nodemap::Status s = packet->setValue(int64_t(nPacketSize), true);
            if (!s) {
                SDK_LOG(1, kFn, "%s", s.error().text.c_str());
                return RESULT_ERROR_EXCEPTION;
            }
        }

        // Step: buffers, queue, new-buffer event and stream start, when the SDK runs the stream.
        if (c.filterType == 1) {
            // Used only by the buffer, queue and event steps below. It undoes this call's stream
            // and device opens and clears the port's device handle.
            auto closeStreamAndDevice = [&] {
                (void)DSClose(c.stream);
                c.stream = nullptr;
                (void)DevClose(c.device);
                c.device = nullptr;
                c.port->setHandle(nullptr);
            };
            RESULT r;
            {
                std::lock_guard lock(detail::streamLock());
                // Buffers must exist before RearrangeQueue can queue their handles. Each of these
                // steps runs under the SDK-wide stream lock.
                r = CreateBuffer(width, height, bitsPerPixel, nNumBuffer, c.stream);
            }
            SDK_LOG(2, kFn, "CreateBuffer returned Ret[%s]", FormatGenTLError(r));
            if (r != RESULT_SUCCESS) {
                (void)DeleteBuffer();
                closeStreamAndDevice();
                return r;
            }
            {
                std::lock_guard lock(detail::streamLock());
                r = RearrangeQueue(c.bufferHandles, c.stream);
            }
            SDK_LOG(2, kFn, "RearrangeQueue returned Ret[%s]", FormatGenTLError(r));
            if (r != RESULT_SUCCESS) {
                (void)DeleteBuffer();
                closeStreamAndDevice();
                return r;
            }
            EVENT_HANDLE ev = nullptr;
            // Registered before StartAcquisition. Abort, retireGrabThreads and CloseCamera later
            // kill or flush this event through c.newBufferEvent.
            err = GCRegisterEvent(c.stream, EVENT_NEW_BUFFER, &ev);
            SDK_LOG(2, kFn, "GCRegisterEvent returned Ret[%s]", FormatGenTLError(err));
            if (err != GC_ERR_SUCCESS) {
                (void)DeleteBuffer();
                closeStreamAndDevice();
                return ConvertGCErrorToResult(err);
            }
            c.newBufferEvent = ev;
            {
                std::lock_guard lock(detail::streamLock());
                r = StartAcquisition(c.stream);
            }
            SDK_LOG(2, kFn, "StartAcquisition returned Ret[%s]", FormatGenTLError(r));
            if (r != RESULT_SUCCESS) return r;
        }

        // Step: connection watch.
        if (pDisconnectCallbackFn) {
            // The error event is registered only when a disconnect callback was given. The watcher
            // starts only after errorEvent is stored, because its loop reads it.
            EVENT_HANDLE ev = nullptr;
            err = GCRegisterEvent(c.device, EVENT_ERROR, &ev);
            SDK_LOG(2, kFn, "GCRegisterEvent returned Ret[%s], handle(%" PRIxPTR ")", FormatGenTLError(err),
                    reinterpret_cast<uintptr_t>(ev));
            if (err != GC_ERR_SUCCESS) {
                // NOT_IMPLEMENTED becomes plain RESULT_ERROR; other errors go through the general
                // conversion.
                if (err == GC_ERR_INVALID_PARAMETER) return RESULT_ERROR_INVALID_PARAMETER;
                if (err == GC_ERR_NOT_IMPLEMENTED) return RESULT_ERROR;
                return ConvertGCErrorToResult(err);
            }
            c.errorEvent = ev;
            c.disconnectThread.start([this] { checkConnectionThread(); });
        }

        // Step: general events, for devices that report results through ResultAll.
        if (nodemap::INode *src = map.node("SourceSelector"); src && src->asEnumeration())
            c.generalEventThread.start([this] { generalEventThread(); });

        // Step: the model decides how acquisition is started.
        readModelName(name);

        // Runs last, once the node map and device state are complete.
        LoadPropertyList();
        c.opened = 1;
        return RESULT_SUCCESS;
    });
}

// Sets qzDevice from the model field of the interface's device record. It becomes 0 only when that
// field equals one fixed model name exactly, which selects the register path in Snap, Grab, Abort
// and CloseCamera; any other model gives 1. A missing interface or a failed query leaves qzDevice
// unchanged, which is 1 after Initialize.
void KtCamera::readModelName(const char *deviceId) {
    Impl &c = *impl_;
    IF_HANDLE ifHandle = c.iface ? c.iface->GetInterfaceHandle() : nullptr;
    if (!ifHandle) return;
    // The model comes from its own field of the device record, not from a
    // display text split at blanks.
    char model[512] = {};
    size_t size = sizeof model;
    INFO_DATATYPE type = 0;
    if (IFGetDeviceInfo(ifHandle, deviceId, DEVICE_INFO_MODEL, &type, model, &size) != GC_ERR_SUCCESS) return;
    // Forces termination so strcmp stays within the buffer.
    model[sizeof model - 1] = '\0';
    c.qzDevice = std::strcmp(model, "VozU_Zuzedur") == 0 ? 0 : 1;
}

// Runs until stopThreads is set or one disconnect is reported. It waits in 1000 ms slices, so a
// set stopThreads is seen within about a second.
void KtCamera::checkConnectionThread() {
    constexpr const char *kFn = "KTSDK::KtCamera::thCheckConnection";
    (void)detail::guarded<int>(kFn, __LINE__, 0, [&]() -> int {
        Impl &c = *impl_;
        while (c.stopThreads == 0) {
            uint32_t code = 0xFFFFFFFF;
            size_t size = sizeof code;
            GC_ERROR err = EventGetData(c.errorEvent, &code, &size, 1000);
            if (err != GC_ERR_SUCCESS) {
                // A wait that fails at once (unregistered event) must not spin.
                if (err != GC_ERR_TIMEOUT && c.stopEvent) c.stopEvent->wait(std::chrono::milliseconds(100));
                continue;
            }
            // Only an error code of 0 is treated as a disconnect; every other code is ignored.
            if (code != 0) continue;
            SDK_LOG(2, kFn, "Disconnected");
            DISCONNECT_INFO info;
            // Heartbeat values that cannot be read reach the callback as 0xFFFFFFFF.
            uint32_t timeout = 0, count = 0xFFFFFFFF;
            info.heartBeatTimeout =
                DevGetHeartBeatTimeout(c.device, &timeout) == GC_ERR_SUCCESS ? timeout : 0xFFFFFFFF;
            info.heartBeatTimeoutCheckCount =
                DevGetHeartBeatTimeoutCheckCount(c.device, &count) == GC_ERR_SUCCESS ? count : 0xFFFFFFFF;
            if (c.disconnectCallback) c.disconnectCallback(c.userPointer, info);
            // The thread ends after the first disconnect report.
            break;
        }
        return 0;
    });
}

// Every 4 s, or at once while stopEvent is set, it reads ResultAll and passes its bitwise inverse
// to ExecuteEventCallback. For example, 0xFFFFFFFB inverts to 4 (positive), while 0x7FFFFFFF
// inverts to 0x80000000 (negative).
void KtCamera::generalEventThread() {
    constexpr const char *kFn = "KTSDK::KtCamera::thGeneralEventCallback";
    (void)detail::guarded<int>(kFn, __LINE__, 0, [&]() -> int {
        Impl &c = *impl_;
        while (c.stopThreads == 0) {
            // The node map is checked on each pass, because close drops it.
            nodemap::INode *n = c.nodeMap ? c.nodeMap->node("ResultAll") : nullptr;
            if (n && n->asInteger()) {
                auto v = n->asInteger()->value(false, false);
                // Bit 31 set and a result bit clear make the inverted word positive.
                if (v) ExecuteEventCallback(int32_t(~uint32_t(*v)));
            }
            // stopEvent is manual-reset. Once set it stays set, so this wait returns at once until
            // the loop sees stopThreads.
            if (c.stopEvent) c.stopEvent->wait(std::chrono::milliseconds(4000));
        }
        return 0;
    });
}

// Order: old-model register stop, stop flag and event, disconnect watcher, grab and callback
// threads under the acquisition lock, general-event watcher, stream stop and event release,
// buffers, stream, device, node map. Each step runs even if an earlier one failed, and result
// keeps the last failure's code. A camera found in its interface's list is erased from it and
// deleted here.
RESULT KtCamera::CloseCamera() {
    constexpr const char *kFn = "KTSDK::KtCamera::CloseCamera";
    return detail::guardedResult(kFn, __LINE__, [&]() -> RESULT {
        Impl &c = *impl_;
        SDK_LOG(2, kFn, "CloseCamera - Start");
        RESULT result = RESULT_SUCCESS;
        auto note = [&](GC_ERROR err) {
            if (err != GC_ERR_SUCCESS) result = ConvertGCErrorToResult(err);
        };

        // Only the older model (qzDevice 0), with an SDK-run stream and an open device, gets the
        // register stop.
        if (c.filterType == 1 && c.qzDevice == 0 && c.device) {
            const uint8_t zero[4] = {0, 0, 0, 0};
            size_t size = sizeof zero;
            if (GCWritePort(c.device, kRegAcquisitionStop, zero, &size) != GC_ERR_SUCCESS)
                result = RESULT_ERROR;
        }

        // The watcher loops check the flag. Setting the manual-reset event ends their current
        // waits early.
        c.stopThreads = 1;
        if (c.stopEvent) c.stopEvent->set();

        if (c.disconnectThread.running()) {
            (void)GCUnregisterEvent(c.errorEvent, EVENT_ERROR);
            if (!c.disconnectThread.stop(std::chrono::milliseconds(2000)))
                SDK_LOG(2, kFn, "Thread didn't exit : m_pThrDisconnect");
        }
        c.errorEvent = nullptr;
        // Holding the acquisition lock keeps Snap, Grab and Abort from starting or stopping grab
        // threads while they are torn down.
        std::unique_lock acquisition = c.lockAcquisition();
        if (c.grabThread.running() || c.callbackThread.running()) {
            c.grabCondition = 0;
            // Killing the new-buffer event wakes a grab thread blocked on it, so its join can
            // finish.
            if (c.newBufferEvent) (void)EventKill(c.newBufferEvent);
            if (!c.grabThread.stop(std::chrono::milliseconds(3000)))
                (void)FormatTraceText(__FILE_NAME__, kFn, __LINE__, 2, "Thread didn't exit : m_pThrGrab");
            // The callback thread reads the copy buffer, which DeleteBuffer frees.
            (void)c.callbackThread.stop(std::chrono::milliseconds(300));
        }
        // Released before the general-event watcher is joined and the stream is stopped.
        if (acquisition.owns_lock()) acquisition.unlock();
        c.grabCondition = 0;
        if (c.generalEventThread.running() && !c.generalEventThread.stop(std::chrono::milliseconds(1000)))
            SDK_LOG(2, kFn, "Thread didn't exit : m_pThrGeneralEvent");
        // Destroyed only after every thread that waits on it has been stopped.
        c.stopEvent.reset();

        if (c.filterType == 1) {
            // Only an SDK-run stream is stopped with the kill flag, and its new-buffer event is
            // flushed before being unregistered.
            if (c.stream) note(DSStopAcquisition(c.stream, ACQ_STOP_FLAGS_KILL));
            if (c.newBufferEvent) {
                (void)EventFlush(c.newBufferEvent);
                note(GCUnregisterEvent(c.newBufferEvent, EVENT_NEW_BUFFER));
                c.newBufferEvent = nullptr;
            }
        }
        (void)DeleteBuffer();

        if (c.stream) {
            note(DSClose(c.stream));
            c.stream = nullptr;
        }
        if (c.device) {
            // Monitor-mode opens skip CloseCCP.
            if (!c.monitorMode) note(CloseCCP(c.device));
            note(DevClose(c.device));
            c.device = nullptr;
        }
        // The port stops addressing the closed device before the node map is released.
        c.port->setHandle(nullptr);
        c.destroyNodeMap();
        c.opened = 0;

        // Erasing this camera from the interface's list is followed by delete this inside the
        // guarded lambda. The return then reads only the local result.
        if (c.iface) {
            auto &cameras = c.iface->GetCameraList();
            for (auto it = cameras.begin(); it != cameras.end(); ++it) {
                if (it->second != this) continue;
                cameras.erase(it);
                delete this;
                return result;
            }
        }
        return result;
    });
}

// A null stream is rejected; GenTL errors are mapped by acquisitionResult.
RESULT KtCamera::StartAcquisition(DS_HANDLE stream) {
    return detail::guardedResult("KTSDK::KtCamera::StartAcquisition", __LINE__, [&]() -> RESULT {
        if (!stream) return RESULT_ERROR_INVALID_PARAMETER;
        return acquisitionResult(DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, 1));
    });
}

// Same mapping as StartAcquisition, with default stop flags.
RESULT KtCamera::StopAcquisition(DS_HANDLE stream) {
    return detail::guardedResult("KTSDK::KtCamera::StopAcquisition", __LINE__, [&]() -> RESULT {
        if (!stream) return RESULT_ERROR_INVALID_PARAMETER;
        return acquisitionResult(DSStopAcquisition(stream, ACQ_STOP_FLAGS_DEFAULT));
    });
}

// Five GenTL errors map to their own results, success maps to success, and every other code
// becomes RESULT_ERROR.
RESULT KtCamera::acquisitionResult(GC_ERROR err) {
    switch (err) {
    case GC_ERR_SUCCESS:
        return RESULT_SUCCESS;
    case GC_ERR_NO_SYSTEM_RESOURCES:
        return RESULT_ERROR_INSUFFICIENT_RESOURCES;
    case GC_ERR_MEMORY_ALLOCATION:
        return RESULT_ERROR_MEMORY_ALLOCATION;
    case GC_ERR_INTERFACE:
        return RESULT_ERROR_IF_HANDLE;
    case GC_ERR_DEVICE:
        return RESULT_ERROR_TL_HANDLE;
    case GC_ERR_OPEN_STREAM:
        return RESULT_ERROR_DEVCREATESTREAM;
    default:
        return RESULT_ERROR;
    }
}

}  // namespace KTSDK
