// The camera SDK's plain functions: handle checks, then the class members.
#include "ktgige/kt_flat_api.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "korto/korto.h"
#include "object_registry.h"

using namespace KTSDK;

namespace {

std::mutex gSlotMutex;        // guards gSystemSlot
KtGigE *gSystemSlot = nullptr;  // the system object made by OpenKtGigE

// Each check asks the object registry whether the pointer is currently registered as that kind. A
// pointer that was deleted, never registered, or registered as another kind fails before any
// member is called through it.
bool liveSystem(const KtGigE *h) { return detail::isLive(h, detail::ObjectKind::System); }
bool liveInterface(const KtInterface *h) { return detail::isLive(h, detail::ObjectKind::Interface); }
bool liveCamera(const KtCamera *h) { return detail::isLive(h, detail::ObjectKind::Camera); }

}  // namespace

// Each macro returns RESULT_ERROR_INVALID_PARAMETER from the enclosing function when the handle
// fails its liveness check. It has to come before any use of the handle.
#define KT_SYSTEM(h) \
    if (!liveSystem(h)) return RESULT_ERROR_INVALID_PARAMETER
#define KT_INTERFACE(h) \
    if (!liveInterface(h)) return RESULT_ERROR_INVALID_PARAMETER
#define KT_CAMERA(h) \
    if (!liveCamera(h)) return RESULT_ERROR_INVALID_PARAMETER

// The slot mutex is held for the whole open, so two callers cannot both find the slot empty and
// create two system objects. If Open fails, the unique_ptr deletes the object and the slot stays
// empty, so the caller can try again.
RESULT OpenKtGigE(KtGigE **out) {
    if (!out) return RESULT_ERROR_INVALID_PARAMETER;
    std::lock_guard lock(gSlotMutex);
    // Only one system object can exist at a time. A second open returns
    // RESULT_ERROR_OPENED_ALREADY until CloseKtGigE clears the slot.
    if (gSystemSlot) return RESULT_ERROR_OPENED_ALREADY;
    auto system = std::make_unique<KtGigE>();
    RESULT r = system->Open();
    if (r != RESULT_SUCCESS) return r;
    // Ownership leaves the unique_ptr only after Open succeeds. From then on the slot and the
    // caller's handle point at the same object, and CloseKtGigE deletes it.
    gSystemSlot = system.release();
    *out = gSystemSlot;
    return RESULT_SUCCESS;
}

// The result of Close is discarded, so any live system handle closes with RESULT_SUCCESS. Close
// runs without the slot lock; only the slot update takes it.
RESULT CloseKtGigE(KtGigE **handle) {
    if (!handle || !liveSystem(*handle)) return RESULT_ERROR_INVALID_PARAMETER;
    KtGigE *system = *handle;
    (void)system->Close();
    {
        std::lock_guard lock(gSlotMutex);
        // The slot is cleared only when it still points at this object.
        if (gSystemSlot == system) gSystemSlot = nullptr;
    }
    // Deleting runs ~KtGigE, which unregisters the object. Copies of the old pointer then fail
    // liveSystem, and *handle is nulled as well.
    delete system;
    *handle = nullptr;
    return RESULT_SUCCESS;
}

RESULT KtDiscovery(KtGigE *h) {
    KT_SYSTEM(h);
    return h->Discovery();
}
// Counts the records left by the last Discovery, including error-flagged ones. The member returns
// RESULT_ERROR when there are none.
RESULT KtGetNumInterfaces(KtGigE *h, unsigned *count) {
    KT_SYSTEM(h);
    return h->GetNumInterfaces(count);
}
// Sums the cameras of every discovery record. Interfaces whose scan failed add zero.
RESULT KtGetNumCameras(KtGigE *h, unsigned *count) {
    KT_SYSTEM(h);
    return h->GetNumCameras(count);
}
// An interface index that matches no record still succeeds, with a count of 0.
RESULT KtGetNumCamerasByIndex(KtGigE *h, unsigned interfaceIndex, unsigned *count) {
    KT_SYSTEM(h);
    return h->GetNumCameras(interfaceIndex, count);
}
// Matches the interface by display name. A null name or no match gives success with a count of 0.
RESULT KtGetNumCamerasByName(KtGigE *h, const char *interfaceName, unsigned *count) {
    KT_SYSTEM(h);
    return h->GetNumCameras(interfaceName, count);
}

// Every GetInterfaceInfo failure, including an index past the end, is reported as
// RESULT_ERROR_CANNOT_FIND_INTERFACE. Only the error flag, result, index and name reach the flat
// record.
RESULT KtDiscoveryInterfaceInfo(KtGigE *h, unsigned index, KT_INTERFACE_RECORD *record) {
    KT_SYSTEM(h);
    if (!record) return RESULT_ERROR_INVALID_PARAMETER;
    KTINTERFACE_INFO info;
    if (h->GetInterfaceInfo(index, &info) != RESULT_SUCCESS) return RESULT_ERROR_CANNOT_FIND_INTERFACE;
    record->errorFlag = info.errorFlag;
    record->result = info.result;
    record->index = info.index;
    // Copies exactly sizeof record->name bytes of the name field, whatever text it holds.
    std::memcpy(record->name, info.name, sizeof record->name);
    return RESULT_SUCCESS;
}

// The index counts cameras across all interfaces in discovery order. With two interfaces holding 2
// and 3 cameras, index 3 is the second camera of the second interface. The result goes into a
// local first, so *record is left untouched on failure.
RESULT KtDiscoveryCameraInfo(KtGigE *h, unsigned index, KTCAMERA_INFO *record) {
    KT_SYSTEM(h);
    if (!record) return RESULT_ERROR_INVALID_PARAMETER;
    KTCAMERA_INFO info;
    RESULT r = h->GetCameraInfo(index, &info);
    if (r != RESULT_SUCCESS) return r;
    *record = info;
    return RESULT_SUCCESS;
}

RESULT KtOpenInterfaceByIndex(KtGigE *h, unsigned index, KtInterface **out) {
    KT_SYSTEM(h);
    return h->OpenInterface(index, out);
}
RESULT KtOpenInterfaceByName(KtGigE *h, const char *name, KtInterface **out) {
    KT_SYSTEM(h);
    return h->OpenInterface(name, out);
}
// The system-level open takes user after packetSize. The interface-level variants take it second.
RESULT KtOpenCameraByIndex(KtGigE *h, unsigned index, KtCamera **out, unsigned numBuffers, unsigned width,
                           unsigned height, unsigned packetSize, void *user, ImageCallbackFn image,
                           DisconnectCallbackFn disconnect) {
    KT_SYSTEM(h);
    return h->OpenCamera(index, out, numBuffers, width, height, packetSize, user, image, disconnect);
}
RESULT KtOpenCameraByName(KtGigE *h, const char *deviceId, KtCamera **out, unsigned numBuffers, unsigned width,
                          unsigned height, unsigned packetSize, void *user, ImageCallbackFn image,
                          DisconnectCallbackFn disconnect) {
    KT_SYSTEM(h);
    return h->OpenCamera(deviceId, out, numBuffers, width, height, packetSize, user, image, disconnect);
}
// Forwards the MAC bytes and the three addresses to SetForceIP unchanged.
RESULT KtForceIP(KtGigE *h, const unsigned char *mac, unsigned long ip, unsigned long subnet, unsigned long gateway) {
    KT_SYSTEM(h);
    return h->SetForceIP(mac, ip, subnet, gateway);
}
// The bool becomes the 0/1 value that UseMTUOptimize writes to the transport's MTU-optimize
// register.
RESULT KtUseMTUOptimize(KtGigE *h, bool on) {
    KT_SYSTEM(h);
    return h->UseMTUOptimize(on ? 1 : 0);
}
RESULT KtSetMTUTimeout(KtGigE *h, unsigned timeoutMs) {
    KT_SYSTEM(h);
    return h->SetMTUTimeout(timeoutMs);
}
// The member takes a reference, so the null check has to be done here.
RESULT KtGetMTUTimeout(KtGigE *h, unsigned *timeoutMs) {
    KT_SYSTEM(h);
    if (!timeoutMs) return RESULT_ERROR_INVALID_PARAMETER;
    return h->GetMTUTimeout(*timeoutMs);
}
RESULT KtSetGVCPTimeout(KtGigE *h, unsigned timeoutMs) {
    KT_SYSTEM(h);
    return h->SetGVCPTimeout(timeoutMs);
}
RESULT KtGetGVCPTimeout(KtGigE *h, unsigned *timeoutMs) {
    KT_SYSTEM(h);
    if (!timeoutMs) return RESULT_ERROR_INVALID_PARAMETER;
    return h->GetGVCPTimeout(*timeoutMs);
}
// The member keeps only the low 32 bits of the address.
RESULT KtSetMultiCastAddress(KtGigE *h, unsigned long address) {
    KT_SYSTEM(h);
    return h->SetMultiCastAddress(address);
}
RESULT KtGetMultiCastAddress(KtGigE *h, unsigned long *address) {
    KT_SYSTEM(h);
    if (!address) return RESULT_ERROR_INVALID_PARAMETER;
    return h->GetMultiCastAddress(*address);
}
// The member only stores the flag. It takes effect when the next Discovery sets up each
// interface's device scan.
RESULT KtSetIgnoreSubnet(KtGigE *h, bool ignore) {
    KT_SYSTEM(h);
    return h->SetIgnoreSubnet(ignore);
}
RESULT KtGetIgnoreSubnet(KtGigE *h, bool *ignore) {
    KT_SYSTEM(h);
    if (!ignore) return RESULT_ERROR_INVALID_PARAMETER;
    return h->GetIgnoreSubnet(*ignore);
}
// Stored for the next Discovery, which uses it as the device-list update timeout on each
// interface.
RESULT KtSetDiscoveryTimeout(KtGigE *h, unsigned timeoutMs) {
    KT_SYSTEM(h);
    return h->SetDiscoveryTimeout(timeoutMs);
}
RESULT KtGetDiscoveryTimeout(KtGigE *h, unsigned *timeoutMs) {
    KT_SYSTEM(h);
    if (!timeoutMs) return RESULT_ERROR_INVALID_PARAMETER;
    return h->GetDiscoveryTimeout(*timeoutMs);
}
RESULT KtSetCCPPrivilege(KtGigE *h, CCP_PRIVILEGE privilege) {
    KT_SYSTEM(h);
    return h->SetCCPPrivilege(privilege);
}
// The member also rejects a missing event log, with RESULT_ERROR_KTGIGE_INITIALIZATION.
RESULT KtUserLogging(KtGigE *h, const char *module, const char *sourceFile, const char *function, unsigned line,
                     const char *message) {
    KT_SYSTEM(h);
    if (!module || !sourceFile || !function || !message) return RESULT_ERROR_INVALID_PARAMETER;
    return h->UserLogging(module, sourceFile, function, line, message);
}
// length caps how many characters of text are read. A null text is parsed as an empty string.
RESULT IPAddressToIPDecimal(KtGigE *h, const char *text, size_t length, unsigned long *value) {
    KT_SYSTEM(h);
    return h->IPAddressToIPDecimal(text, length, value);
}
// *size must be at least 16 on entry. Otherwise it is set to 16 and RESULT_ERROR_INVALID_HANDLE is
// returned.
RESULT IPDecimalToIPAddress(KtGigE *h, unsigned long value, char *text, size_t *size) {
    KT_SYSTEM(h);
    return h->IPDecimalToIPAddress(value, text, size);
}

// The user pointer comes second here, before index. The system-level open takes it later in the
// list.
RESULT InterfaceOpenCameraByIndex(KtInterface *h, void *user, unsigned index, KtCamera **out, unsigned numBuffers,
                                  unsigned width, unsigned height, unsigned packetSize, ImageCallbackFn image,
                                  DisconnectCallbackFn disconnect) {
    KT_INTERFACE(h);
    return h->OpenCamera(index, out, numBuffers, width, height, packetSize, user, image, disconnect);
}
RESULT InterfaceOpenCameraByName(KtInterface *h, void *user, const char *deviceId, KtCamera **out,
                                 unsigned numBuffers, unsigned width, unsigned height, unsigned packetSize,
                                 ImageCallbackFn image, DisconnectCallbackFn disconnect) {
    KT_INTERFACE(h);
    return h->OpenCamera(deviceId, out, numBuffers, width, height, packetSize, user, image, disconnect);
}
RESULT InterfaceGetNumCameras(KtInterface *h, unsigned *count) {
    KT_INTERFACE(h);
    return h->GetNumCameras(count);
}
RESULT InterfaceGetCameraName(KtInterface *h, unsigned index, char *text, size_t *size) {
    KT_INTERFACE(h);
    return h->GetCameraName(index, text, size);
}
RESULT InterfaceGetCameraID(KtInterface *h, unsigned index, char *text, size_t *size) {
    KT_INTERFACE(h);
    return h->GetCameraID(index, text, size);
}
// Returns an int, not a RESULT. A dead handle gives the int value of
// RESULT_ERROR_INVALID_PARAMETER.
int InterfaceGetKtGigEHandle(KtInterface *h) {
    if (!liveInterface(h)) return RESULT_ERROR_INVALID_PARAMETER;
    return h->GetKtGigE(nullptr);
}
RESULT InterfaceGetSubnet(KtInterface *h, char *text, size_t *size) {
    KT_INTERFACE(h);
    return h->GetSubnet(text, size);
}
RESULT InterfaceGetIPAddress(KtInterface *h, char *text, size_t *size) {
    KT_INTERFACE(h);
    return h->GetIPAddress(text, size);
}
RESULT InterfaceUsePacketResend(KtInterface *h, int on) {
    KT_INTERFACE(h);
    return h->UsePacketResend(on);
}
RESULT InterfaceUsePacketResendFrequently(KtInterface *h, int on) {
    KT_INTERFACE(h);
    return h->UsePacketResendFrequently(on);
}
RESULT InterfaceUseLAGMode(KtInterface *h, int on) {
    KT_INTERFACE(h);
    return h->UseLAGMode(on);
}
RESULT InterfaceGetImageReceivingTimeout(KtInterface *h, unsigned *timeoutMs) {
    // Unlike the functions above, the image timeout accessors report a dead handle or a null out
    // pointer as RESULT_ERROR_INVALID_HANDLE.
    if (!liveInterface(h) || !timeoutMs) return RESULT_ERROR_INVALID_HANDLE;
    return h->GetImageReceivingTimeout(*timeoutMs);
}
RESULT InterfaceSetImageReceivingTimeout(KtInterface *h, unsigned timeoutMs) {
    if (!liveInterface(h)) return RESULT_ERROR_INVALID_HANDLE;
    return h->SetImageReceivingTimeout(timeoutMs);
}
RESULT InterfaceGetImageRetransTimeout(KtInterface *h, unsigned *timeoutMs) {
    if (!liveInterface(h) || !timeoutMs) return RESULT_ERROR_INVALID_HANDLE;
    return h->GetImageRetransTimeout(*timeoutMs);
}
RESULT InterfaceSetImageRetransTimeout(KtInterface *h, unsigned timeoutMs) {
    if (!liveInterface(h)) return RESULT_ERROR_INVALID_HANDLE;
    return h->SetImageRetransTimeout(timeoutMs);
}
RESULT InterfaceCloseInterface(KtInterface *h) {
    KT_INTERFACE(h);
    return h->CloseInterface();
}

// The system object is checked before the camera handle. When no system is open, even a bad camera
// handle yields RESULT_ERROR_KTGIGE_INITIALIZATION.
RESULT CameraClose(KtCamera *h) {
    KtGigE *system;
    {
        std::lock_guard lock(gSlotMutex);
        // Only the pointer is read under the lock. The lock is released before CloseCamera runs.
        system = gSystemSlot;
    }
    if (!system) return RESULT_ERROR_KTGIGE_INITIALIZATION;
    KT_CAMERA(h);
    // Not under the slot lock: closing joins the camera's threads, whose
    // callbacks may call back into these functions.
    return system->CloseCamera(h);
}
RESULT CameraGetGrabCondition(KtCamera *h, int *condition) {
    KT_CAMERA(h);
    if (!condition) return RESULT_ERROR_INVALID_PARAMETER;
    *condition = int(h->GetGrabCondition());
    return RESULT_SUCCESS;
}
RESULT CameraGetWidth(KtCamera *h, unsigned *width) {
    KT_CAMERA(h);
    return h->GetWidth(width);
}
RESULT CameraGetHeight(KtCamera *h, unsigned *height) {
    KT_CAMERA(h);
    return h->GetHeight(height);
}
RESULT CameraSetWidth(KtCamera *h, unsigned width) {
    KT_CAMERA(h);
    return h->SetWidth(width);
}
RESULT CameraSetHeight(KtCamera *h, unsigned height) {
    KT_CAMERA(h);
    return h->SetHeight(height);
}
RESULT CameraGetPixelFormat(KtCamera *h, PIXEL_FORMAT *format) {
    KT_CAMERA(h);
    return h->GetPixelFormat(format);
}
RESULT CameraSetPixelFormat(KtCamera *h, PIXEL_FORMAT format) {
    KT_CAMERA(h);
    return h->SetPixelFormat(format);
}
// Forwards the buffer count, size and format to the camera in a single call.
RESULT CameraChangeBufferFormat(KtCamera *h, unsigned numBuffers, unsigned width, unsigned height,
                                PIXEL_FORMAT format) {
    KT_CAMERA(h);
    return h->ChangeBufferFormat(numBuffers, width, height, format);
}
// The outputs are references, so there is no null pointer to check.
RESULT CameraGetBufferInfo(KtCamera *h, unsigned &numBuffers, unsigned &width, unsigned &height,
                           PIXEL_FORMAT &format) {
    KT_CAMERA(h);
    return h->GetBufferInfo(numBuffers, width, height, format);
}
RESULT CameraSetCustomCommand(KtCamera *h, const char *node, const char *value, size_t size, int waitDone) {
    KT_CAMERA(h);
    // waitDone is reduced to a bool, and the last argument to SetCustomCommand is always true from
    // this entry point.
    return h->SetCustomCommand(node, value, size, waitDone != 0, true);
}
RESULT CameraGetCustomCommand(KtCamera *h, const char *node, char *text, size_t *size, int query) {
    KT_CAMERA(h);
    // A null size goes to the member unchanged. Otherwise the size_t is widened to 64 bits,
    // updated by the member, and narrowed back whatever the result.
    if (!size) return h->GetCustomCommand(node, text, nullptr, query);
    uint64_t size64 = *size;
    RESULT r = h->GetCustomCommand(node, text, &size64, query);
    *size = size_t(size64);
    return r;
}
RESULT CameraGetPropertyCount(KtCamera *h, int *count) {
    KT_CAMERA(h);
    if (!count) return RESULT_ERROR_INVALID_PARAMETER;
    return h->GetPropertyCount(count);
}
// Converts the size the same way as CameraGetCustomCommand.
RESULT CameraGetEnumPropertyItems(KtCamera *h, const char *node, char *text, size_t *size) {
    KT_CAMERA(h);
    if (!size) return h->GetEnumPropertyItems(node, text, nullptr);
    uint64_t size64 = *size;
    RESULT r = h->GetEnumPropertyItems(node, text, &size64);
    *size = size_t(size64);
    return r;
}
RESULT CameraGetPropertyInfo(KtCamera *h, const char *node, _PROPERTY *property) {
    KT_CAMERA(h);
    if (!node || !property) return RESULT_ERROR_INVALID_PARAMETER;
    return h->GetPropertyInfo(node, property);
}
RESULT CameraGetPropertyInfoUsingIndex(KtCamera *h, int index, _PROPERTY *property) {
    KT_CAMERA(h);
    if (!property) return RESULT_ERROR_INVALID_PARAMETER;
    return h->GetPropertyInfo(index, property);
}
// The size is passed by reference and converted to 64 bits and back around the read.
RESULT CameraReadFileStream(KtCamera *h, const char *file, char *buffer, size_t &size) {
    KT_CAMERA(h);
    uint64_t size64 = size;
    RESULT r = h->ReadFileStream(file, buffer, size64);
    size = size_t(size64);
    return r;
}
RESULT CameraWriteFileStream(KtCamera *h, const char *file, char *buffer, size_t size) {
    KT_CAMERA(h);
    return h->WriteFileStream(file, buffer, size);
}
RESULT CameraSetHeartBeatTimeoutTryCount(KtCamera *h, unsigned count) {
    KT_CAMERA(h);
    // The result of GetDeviceHandle is ignored, so device stays nullptr if the camera does not
    // supply one, and is passed on as it is.
    DEV_HANDLE device = nullptr;
    (void)h->GetDeviceHandle(&device);
    // Only GC_ERR_ERROR and GC_ERR_INVALID_PARAMETER become failures. Every other return value
    // yields RESULT_SUCCESS.
    switch (DevSetHeartBeatTimeoutCheckCount(device, count)) {
    case GC_ERR_ERROR: return RESULT_ERROR;
    case GC_ERR_INVALID_PARAMETER: return RESULT_ERROR_INVALID_PARAMETER;
    default: return RESULT_SUCCESS;
    }
}
RESULT CameraGetHeartBeatTimeoutTryCount(KtCamera *h, unsigned *count) {
    KT_CAMERA(h);
    DEV_HANDLE device = nullptr;
    (void)h->GetDeviceHandle(&device);
    uint32_t value = 0;
    // Any GenTL error goes through ConvertGCErrorToResult. A null count is accepted, and the value
    // read is then dropped.
    GC_ERROR err = DevGetHeartBeatTimeoutCheckCount(device, &value);
    if (err != GC_ERR_SUCCESS) return ConvertGCErrorToResult(err);
    if (count) *count = value;
    return RESULT_SUCCESS;
}

// Grab, Snap and Abort forward to the camera with only the handle check added here.
RESULT CameraGrab(KtCamera *h) {
    KT_CAMERA(h);
    return h->Grab();
}
RESULT CameraSnap(KtCamera *h, unsigned frames) {
    KT_CAMERA(h);
    return h->Snap(frames);
}
RESULT CameraAbort(KtCamera *h) {
    KT_CAMERA(h);
    return h->Abort();
}
// The info pointer is checked here; the camera fills it.
RESULT CameraGetGrabData(KtCamera *h, IMAGE_INFO *info) {
    KT_CAMERA(h);
    if (!info) return RESULT_ERROR_INVALID_PARAMETER;
    return h->GetGrabData(info);
}
// The out pointer is forwarded without a null check of its own.
RESULT CameraGetAcquisitionTimeOut(KtCamera *h, unsigned *timeoutMs) {
    KT_CAMERA(h);
    return h->GetAcquisitionTimeOut(timeoutMs);
}
RESULT CameraSetAcquisitionTimeOut(KtCamera *h, unsigned timeoutMs) {
    KT_CAMERA(h);
    return h->SetAcquisitionTimeOut(timeoutMs);
}

namespace {
// The identity getters take a 64-bit size; the flat ones a size_t.
template <class F>
RESULT withSize(size_t *size, F &&f) {
    // The members take 64-bit sizes. A null size stays null; otherwise the value is copied in,
    // updated by the member, and copied back whatever the result.
    if (!size) return f(nullptr);
    uint64_t size64 = *size;
    RESULT r = f(&size64);
    *size = size_t(size64);
    return r;
}
}  // namespace

// The four identity getters share withSize, and the index is passed through unchanged.
RESULT CameraGetDeviceModelName(KtCamera *h, int index, char *text, size_t *size) {
    KT_CAMERA(h);
    return withSize(size, [&](uint64_t *s) { return h->GetDeviceModelName(index, text, s); });
}
RESULT CameraGetDeviceVersion(KtCamera *h, int index, char *text, size_t *size) {
    KT_CAMERA(h);
    return withSize(size, [&](uint64_t *s) { return h->GetDeviceVersion(index, text, s); });
}
RESULT CameraGetDeviceVendorName(KtCamera *h, int index, char *text, size_t *size) {
    KT_CAMERA(h);
    return withSize(size, [&](uint64_t *s) { return h->GetDeviceVendorName(index, text, s); });
}
RESULT CameraGetDeviceID(KtCamera *h, int index, char *text, size_t *size) {
    KT_CAMERA(h);
    return withSize(size, [&](uint64_t *s) { return h->GetDeviceID(index, text, s); });
}
RESULT CameraGetInterfaceHandle(KtCamera *h, KtInterface **iface) {
    KT_CAMERA(h);
    return h->GetKtInterface(iface);
}
RESULT CameraGigEGetColorRGBGain(KtCamera *h, int channel, double *gain) {
    KT_CAMERA(h);
    // The getter converts channel to unsigned, so a negative channel becomes a large value. The
    // setter passes the int as it is.
    return h->GigEGetColorRGBGain(unsigned(channel), gain);
}
RESULT CameraGigESetColorRGBGain(KtCamera *h, int channel, double gain) {
    KT_CAMERA(h);
    return h->GigESetColorRGBGain(channel, gain);
}
// The selector picks which stream statistic the camera returns into value.
RESULT CameraGetStreamInfo(KtCamera *h, STREAM_INFO selector, unsigned &value) {
    KT_CAMERA(h);
    return h->GetStreamInfo(selector, value);
}
RESULT CameraGigEGetTemperature(KtCamera *h, double *temperature) {
    KT_CAMERA(h);
    if (!temperature) return RESULT_ERROR_INVALID_PARAMETER;
    return h->GigEGetTemperature(temperature);
}
RESULT CameraGigEGetSerialNumber(KtCamera *h, char *text, size_t &size) {
    KT_CAMERA(h);
    // The text buffer must be non-null and hold at least 8 bytes before the camera is asked for
    // the serial number.
    if (!text || size < 8) return RESULT_ERROR_INVALID_PARAMETER;
    uint64_t size64 = size;
    RESULT r = h->GigEGetSerialNumber(text, size64);
    size = size_t(size64);
    return r;
}
// Uses the same size conversion as the identity getters.
RESULT CameraGetUARTCustomCommand(KtCamera *h, const char *command, char *reply, size_t *size) {
    KT_CAMERA(h);
    return withSize(size, [&](uint64_t *s) { return h->GetUARTCustomCommand(command, reply, s); });
}
RESULT CameraSetUARTCustomCommand(KtCamera *h, const char *command) {
    KT_CAMERA(h);
    return h->SetUARTCustomCommand(command);
}
// The read size is signed 64-bit and the write size unsigned, both passed straight to the camera.
RESULT CameraReadData(KtCamera *h, void *buffer, int64_t address, int64_t *size) {
    KT_CAMERA(h);
    return h->ReadData(buffer, address, size);
}
RESULT CameraWriteData(KtCamera *h, void *buffer, int64_t address, uint64_t *size) {
    KT_CAMERA(h);
    return h->WriteData(buffer, address, size);
}
RESULT CameraSetEventControl(KtCamera *h, unsigned eventId, const char *name, size_t length,
                             EventControlCallbackFn callback) {
    KT_CAMERA(h);
    // The callback is registered with a null user context.
    return h->SetEventControlCallback(eventId, name, length, callback, nullptr);
}
RESULT CameraUseIndependentCallback(KtCamera *h, int on) {
    KT_CAMERA(h);
    (void)h->UseIndependentCallback(on);
    return RESULT_SUCCESS;
}
RESULT CameraSetImageCallback(KtCamera *h, ImageCallbackFn callback) {
    KT_CAMERA(h);
    // A null callback is rejected. After that the member's result is discarded.
    if (!callback) return RESULT_ERROR_INVALID_PARAMETER;
    (void)h->SetImageCallback(callback);
    return RESULT_SUCCESS;
}
DEV_HANDLE CameraGetDeviceHandle(KtCamera *h) {
    // Returns nullptr for a dead handle, and also when GetDeviceHandle leaves device unset.
    if (!liveCamera(h)) return nullptr;
    DEV_HANDLE device = nullptr;
    (void)h->GetDeviceHandle(&device);
    return device;
}
