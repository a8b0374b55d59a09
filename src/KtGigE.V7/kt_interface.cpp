// KtInterface: an opened network interface: queries and the interface's stream settings.
#include "ktgige/kt_interface.h"

#include <cstring>

#include "guard.h"
#include "korto/korto.h"
#include "kt_camera_impl.h"
#include "ktgige/kt_camera.h"
#include "ktgige/kt_gige.h"
#include "object_registry.h"
#include "sdk_runtime.h"
#include "shared/gentl_error.h"
#include "text_util.h"

namespace KTSDK {

namespace {
// Interface-port registers of the GigE transport module.
constexpr uint64_t kRegPacketTimeout = 7;
constexpr uint64_t kRegResendTimeout = 8;
constexpr uint64_t kRegPacketResend = 9;
constexpr uint64_t kRegLagMode = 16;
constexpr uint64_t kRegResendFrequently = 17;
// Size of the ID and display-name buffers that GetCameraName and GetCameraID hand to IFGetDeviceID
// and IFGetDeviceInfo.
constexpr size_t kIdChars = 260;
}  // namespace

// Per-interface state behind KtInterface. transport comes from the constructor, while handle, name
// and system are set only by a successful OpenInterface. filterType, useQueueManager and privilege
// are copied into each camera when it is opened, so changing them later does not touch cameras
// already in the map.
struct KtInterface::Impl {
    TL_HANDLE transport = nullptr;
    IF_HANDLE handle = nullptr;
    // Holds the text passed to OpenInterface, not the converted ID; OpenCamera matches discovery
    // record names against it with strstr, and the info queries pass it to TLGetInterfaceInfo.
    char name[128] = {};
    KtGigE *system = nullptr;
    uint32_t filterType = 1;
    // SetMultiCastAddress narrows its argument to 32 bits before storing it here; in this file
    // only GetMultiCastAddress reads it.
    uint32_t multicastAddress = 0;
    int useQueueManager = 0;
    CCP_PRIVILEGE privilege = CCP_PRIVILEGE_CONTROL;
    // Keys are unique, so a second open of an ID already present is refused with
    // RESULT_ERROR_OPENED_ALREADY.
    std::map<std::string, KtCamera *> cameras;  // owned, by device ID

    /// Removes each entry before closing its camera: a camera's own close
    /// deletes a camera that it still finds in this map.
    void closeCameras();
    // Creates, registers and opens one camera for deviceId; on failure it leaves neither a map
    // entry nor a live object for it, and on success the map owns the camera.
    RESULT openCamera(KtInterface &self, const std::string &deviceId, KtCamera **camera, unsigned numBuffers,
                      unsigned width, unsigned height, unsigned packetSize, void *user,
                      ImageCallbackFn imageCallback, DisconnectCallbackFn disconnectCallback);

    // Both helpers act on the opened interface handle, log failures at level 1 with the GenTL
    // error text and successes at level 2 with the value, and map the GenTL code to a RESULT.
    RESULT writeRegister(uint64_t address, uint32_t value, const char *function, const char *note,
                         const char *failure);
    RESULT readRegister(uint64_t address, unsigned &value, const char *function, const char *note,
                        const char *failure);
};

// Every instance is entered in the object registry at construction and removed again in the
// destructor.
KtInterface::KtInterface() : impl_(std::make_unique<Impl>()) {
    detail::registerObject(this, detail::ObjectKind::Interface);
}

// transportHandle is stored without being opened or checked; methods that need it return
// RESULT_ERROR_TL_HANDLE while it is null.
KtInterface::KtInterface(void *transportHandle, unsigned filterType) : impl_(std::make_unique<Impl>()) {
    detail::registerObject(this, detail::ObjectKind::Interface);
    impl_->transport = transportHandle;
    impl_->filterType = filterType;
}

KtInterface::~KtInterface() {
    // Unregistering comes first, then owned cameras are closed and deleted; any exception is
    // logged and swallowed so the destructor does not throw.
    detail::unregisterObject(this);
    try {
        impl_->closeCameras();
    } catch (...) {
        detail::logCaughtException("KTSDK::KtInterface::~KtInterface", __LINE__);
    }
}

void KtInterface::Impl::closeCameras() {
    // begin() is taken anew on each pass, so no iterator is held across CloseCamera or delete.
    while (!cameras.empty()) {
        auto it = cameras.begin();
        KtCamera *camera = it->second;
        cameras.erase(it);
        // A null entry is dropped without any close call.
        if (!camera) continue;
        (void)camera->CloseCamera();
        delete camera;
    }
}

// Returns the live map itself, so callers that erase or add entries change what closeCameras will
// later close and delete.
std::map<std::string, KtCamera *> &KtInterface::GetCameraList() {
    return impl_->cameras;
}

RESULT KtInterface::Impl::openCamera(KtInterface &self, const std::string &deviceId, KtCamera **camera,
                                     unsigned numBuffers, unsigned width, unsigned height,
                                     unsigned packetSize, void *user, ImageCallbackFn imageCallback,
                                     DisconnectCallbackFn disconnectCallback) {
    // Refused before anything is created, so a camera already open under this ID is left
    // untouched.
    if (cameras.count(deviceId)) return RESULT_ERROR_OPENED_ALREADY;
    auto *object = new KtCamera(&self, filterType);
    object->impl_->useQueueManager = useQueueManager;
    object->impl_->privilege = privilege;
    object->impl_->filterType = filterType;
    // The entry is in place before OpenCamera runs, so the CloseCamera on the failure path below
    // finds the camera in the map.
    cameras[deviceId] = object;
    RESULT r = object->OpenCamera(deviceId.c_str(), numBuffers, width, height, packetSize, user,
                                  imageCallback, disconnectCallback);
    // RESULT_ERROR_KTCAMERA_GETXML is handled like success: the camera stays in the map and is
    // handed out, and the caller still receives that code.
    if (r == RESULT_SUCCESS || r == RESULT_ERROR_KTCAMERA_GETXML) {
        if (camera) *camera = object;
        return r;
    }
    // Finds itself in the map, leaves it and deletes itself.
    (void)object->CloseCamera();
    // The camera may already have erased and deleted itself; only an entry that still points at
    // this object is erased and deleted here, so the object is never deleted twice.
    if (auto it = cameras.find(deviceId); it != cameras.end() && it->second == object) {
        cameras.erase(it);
        delete object;
    }
    // On every failure the caller's pointer is cleared.
    if (camera) *camera = nullptr;
    return r;
}

RESULT KtInterface::OpenCamera(unsigned index, KtCamera **camera, unsigned numBuffers, unsigned width,
                               unsigned height, unsigned packetSize, void *user,
                               ImageCallbackFn imageCallback, DisconnectCallbackFn disconnectCallback) {
    return detail::guardedResult("KTSDK::KtInterface::OpenCamera", __LINE__, [&]() -> RESULT {
        // The checks run in this order, so a null output pointer is reported before a missing
        // transport or interface handle.
        if (!camera) return RESULT_ERROR_INVALID_PARAMETER;
        if (!impl_->transport) return RESULT_ERROR_TL_HANDLE;
        if (!impl_->handle) return RESULT_ERROR_IF_HANDLE;
        uint32_t count = 0;
        if (IFGetNumDevices(impl_->handle, &count) != GC_ERR_SUCCESS) return RESULT_ERROR_TLGETNUMDEVICES;
        // count == 0 is tested first because count - 1 would wrap for an unsigned zero; with count
        // 3, indexes 0 to 2 pass and 3 is refused.
        if (count == 0 || index > count - 1) return RESULT_ERROR_KTCAMERA_CAMERAINDEX_OVER;
        // The index counts the cameras of the discovery records that belong to this interface.
        std::string deviceId;
        if (impl_->system) {
            DISCOVERY_INFO records;
            (void)impl_->system->GetDiscoveryInfo(records);
            // position counts the cameras of every record whose name contains this interface's
            // name, in record order; with matching records A (2 cameras) and B (1 camera), index 2
            // picks B's only camera. Only the first hit is kept, and the walk still runs to the
            // end.
            unsigned position = 0;
            for (const KTINTERFACE_INFO *record : records) {
                // strstr is a substring test, so a record whose name merely contains this name
                // also counts.
                if (!std::strstr(record->name, impl_->name)) continue;
                for (const KTCAMERA_INFO *info : record->cameras) {
                    if (position++ == index && deviceId.empty()) deviceId = info->deviceId;
                }
            }
        }
        // Reached when discovery lists fewer matching cameras than IFGetNumDevices reported, or
        // when no system is attached.
        if (deviceId.empty()) return RESULT_ERROR_KTINTERFACE_CANNOT_FIND_DEVICE;
        return impl_->openCamera(*this, deviceId, camera, numBuffers, width, height, packetSize, user,
                                 imageCallback, disconnectCallback);
    });
}

RESULT KtInterface::OpenCamera(const char *deviceId, KtCamera **camera, unsigned numBuffers, unsigned width,
                               unsigned height, unsigned packetSize, void *user,
                               ImageCallbackFn imageCallback, DisconnectCallbackFn disconnectCallback) {
    constexpr const char *kFn = "KTSDK::KtInterface::OpenCamera";
    return detail::guardedResult(kFn, __LINE__, [&]() -> RESULT {
        if (!camera || !deviceId) return RESULT_ERROR_INVALID_PARAMETER;
        if (!impl_->transport) return RESULT_ERROR_TL_HANDLE;
        if (!impl_->handle) return RESULT_ERROR_IF_HANDLE;
        bool known = false;
        if (impl_->system) {
            DISCOVERY_INFO records;
            (void)impl_->system->GetDiscoveryInfo(records);
            // Unlike the index overload, every discovery record is searched regardless of
            // interface name, and the device ID must match exactly.
            for (const KTINTERFACE_INFO *record : records)
                for (const KTCAMERA_INFO *info : record->cameras)
                    if (std::strcmp(info->deviceId, deviceId) == 0) known = true;
        }
        if (!known) {
            SDK_LOG(1, kFn, "RESULT_ERROR_CAMERA_NAME_DOES_NOT_EXIST : Name(%s) can't find", deviceId);
            return RESULT_ERROR_CAMERA_NAME_DOES_NOT_EXIST;
        }
        // The ID goes on to openCamera through this local 256-char copy made by copyText.
        char name[256] = {};
        detail::copyText(name, sizeof name, deviceId);
        return impl_->openCamera(*this, name, camera, numBuffers, width, height, packetSize, user,
                                 imageCallback, disconnectCallback);
    });
}

RESULT KtInterface::OpenInterface(const char *interfaceText, KtGigE *system) {
    return detail::guardedResult("KTSDK::KtInterface::OpenInterface", __LINE__, [&]() -> RESULT {
        // The transport handle must already come from the constructor; this call only opens an
        // interface on it.
        if (!system || !interfaceText) return RESULT_ERROR_INVALID_PARAMETER;
        if (!impl_->transport) return RESULT_ERROR_TL_HANDLE;
        const std::string id = detail::interfaceIdOfText(interfaceText);
        IF_HANDLE handle = nullptr;
        // A success code with a null handle is treated as failure too, and impl_ is changed only
        // after the open has succeeded.
        if (TLOpenInterface(impl_->transport, id.c_str(), &handle) != GC_ERR_SUCCESS || !handle)
            return RESULT_ERROR_TLOPENINTERFACE;
        impl_->handle = handle;
        // The original text, not the converted ID, is kept as the name.
        detail::copyText(impl_->name, sizeof impl_->name, interfaceText);
        impl_->system = system;
        return RESULT_SUCCESS;
    });
}

RESULT KtInterface::CloseInterface() {
    return detail::guardedResult("KTSDK::KtInterface::CloseInterface", __LINE__, [&]() -> RESULT {
        if (!impl_->transport) return RESULT_ERROR_TL_HANDLE;
        if (!impl_->handle) return RESULT_ERROR_IF_HANDLE;
        // Cameras are closed and deleted before the interface handle goes away; if IFClose then
        // fails, the handle is kept and RESULT_ERROR_TLCLOSEINTERFACE is returned.
        impl_->closeCameras();
        if (IFClose(impl_->handle) != GC_ERR_SUCCESS) return RESULT_ERROR_TLCLOSEINTERFACE;
        impl_->handle = nullptr;
        return RESULT_SUCCESS;
    });
}

RESULT KtInterface::GetNumCameras(unsigned *count) {
    return detail::guardedResult("KTSDK::KtInterface::GetNumCameras", __LINE__, [&]() -> RESULT {
        if (!count) return RESULT_ERROR_INVALID_PARAMETER;
        if (!impl_->transport) return RESULT_ERROR_TL_HANDLE;
        if (!impl_->handle) return RESULT_ERROR_IF_HANDLE;
        uint32_t n = 0;
        // The count comes straight from the transport layer and is not compared with the discovery
        // records OpenCamera walks.
        if (IFGetNumDevices(impl_->handle, &n) != GC_ERR_SUCCESS) return RESULT_ERROR_TLGETNUMDEVICES;
        *count = n;
        return RESULT_SUCCESS;
    });
}

RESULT KtInterface::GetCameraName(unsigned index, char *text, size_t *size) {
    return detail::guardedResult("KTSDK::KtInterface::GetCameraName", __LINE__, [&]() -> RESULT {
        constexpr const char *kFn = "KTSDK::KtInterface::GetCameraName";
        // text may be null; then only *size is set, to the display-name size the transport layer
        // reported, so a caller can size its buffer before a second call.
        if (!size) return RESULT_ERROR_INVALID_PARAMETER;
        if (!impl_->transport) return RESULT_ERROR_TL_HANDLE;
        if (!impl_->handle) return RESULT_ERROR_IF_HANDLE;
        unsigned total = 0;
        if (impl_->system) {
            // With no system attached, total stays 0 and every index is refused as over range.
            RESULT r = impl_->system->GetNumCameras(&total);
            if (r != RESULT_SUCCESS) {
                SDK_LOG(1, kFn, "GetNumCameras returned not success. Ret[%s (%d)]", GetResultText(r), int(r));
                return r;
            }
        }
        if (total == 0 || index > total - 1) {
            SDK_LOG(1, kFn,
                    "RESULT_ERROR_KTCAMERA_CAMERAINDEX_OVER : nCameraIndex(%d) > (unNumOfCameras(%d) - 1).",
                    int(index), int(total));
            return RESULT_ERROR_KTCAMERA_CAMERAINDEX_OVER;
        }
        char id[kIdChars] = {};
        size_t idSize = sizeof id;
        // The device ID at this index is needed as the key for the display-name query below.
        if (IFGetDeviceID(impl_->handle, index, id, &idSize) != GC_ERR_SUCCESS)
            return RESULT_ERROR_TLGETDEVICENAME;
        char name[kIdChars] = {};
        size_t nameSize = sizeof name;
        INFO_DATATYPE type = 0;
        if (IFGetDeviceInfo(impl_->handle, id, DEVICE_INFO_DISPLAYNAME, &type, name, &nameSize) !=
            GC_ERR_SUCCESS)
            return RESULT_ERROR_TLGETDEVICENAME;
        if (!text) {
            *size = nameSize;
            return RESULT_SUCCESS;
        }
        // Copies the name with its terminator: "Cam1" needs 5 bytes, and a smaller *size gets
        // RESULT_ERROR_INVALID_PARAMETER with text untouched. On success *size is set to the
        // reported size, not to the number of bytes copied.
        const size_t needed = strnlen(name, sizeof name) + 1;
        if (*size < needed) return RESULT_ERROR_INVALID_PARAMETER;
        std::memcpy(text, name, needed);
        *size = nameSize;
        return RESULT_SUCCESS;
    });
}

RESULT KtInterface::GetCameraID(unsigned index, char *text, size_t *size) {
    return detail::guardedResult("KTSDK::KtInterface::GetCameraID", __LINE__, [&]() -> RESULT {
        // Unlike GetCameraName, text is required and *size is only read, never updated; the index
        // is not range-checked here, so a failing IFGetDeviceID becomes
        // RESULT_ERROR_TLGETDEVICENAME.
        if (!text || !size) return RESULT_ERROR_INVALID_PARAMETER;
        if (!impl_->transport) return RESULT_ERROR_TL_HANDLE;
        if (!impl_->handle) return RESULT_ERROR_IF_HANDLE;
        char id[kIdChars] = {};
        size_t idSize = sizeof id;
        if (IFGetDeviceID(impl_->handle, index, id, &idSize) != GC_ERR_SUCCESS)
            return RESULT_ERROR_TLGETDEVICENAME;
        const size_t needed = strnlen(id, sizeof id) + 1;
        if (*size < needed) return RESULT_ERROR_INVALID_PARAMETER;
        std::memcpy(text, id, needed);
        return RESULT_SUCCESS;
    });
}

RESULT KtInterface::GetIPAddress(char *text, size_t *size) {
    return detail::guardedResult("KTSDK::KtInterface::GetIPAddress", __LINE__, [&]() -> RESULT {
        // text and size go straight to TLGetInterfaceInfo, keyed by the stored name rather than by
        // the interface handle.
        if (!impl_->handle) return RESULT_ERROR_IF_HANDLE;
        if (!size) return RESULT_ERROR_INVALID_PARAMETER;
        INFO_DATATYPE type = 0;
        return ConvertGCErrorToResult(
            TLGetInterfaceInfo(impl_->transport, impl_->name, INTERFACE_INFO_IP_ADDRESS, &type, text, size));
    });
}

RESULT KtInterface::GetSubnet(char *text, size_t *size) {
    return detail::guardedResult("KTSDK::KtInterface::GetSubnet", __LINE__, [&]() -> RESULT {
        if (!size) return RESULT_ERROR_INVALID_PARAMETER;
        if (!impl_->handle) return RESULT_ERROR_IF_HANDLE;
        INFO_DATATYPE type = 0;
        return ConvertGCErrorToResult(
            TLGetInterfaceInfo(impl_->transport, impl_->name, INTERFACE_INFO_SUBNET_MASK, &type, text, size));
    });
}

// Passes everything through unchecked, including the caller's interface ID, so any interface ID
// can be queried, not only this one's.
RESULT KtInterface::GetInterfaceInfo(const char *interfaceId, INTERFACE_INFO_CMD command, int *type,
                                     void *buffer, size_t *size) {
    return detail::guardedResult("KTSDK::KtInterface::GetInterfaceInfo", __LINE__, [&]() -> RESULT {
        return ConvertGCErrorToResult(
            TLGetInterfaceInfo(impl_->transport, interfaceId, command, type, buffer, size));
    });
}

// Queries this interface by the name stored at OpenInterface.
RESULT KtInterface::GetInterfaceInfo(INTERFACE_INFO_CMD command, int *type, void *buffer, size_t *size) {
    return detail::guardedResult("KTSDK::KtInterface::GetInterfaceInfo", __LINE__, [&]() -> RESULT {
        return GetInterfaceInfo(impl_->name, command, type, buffer, size);
    });
}

// Closes and deletes every camera in the map but leaves the interface itself open.
RESULT KtInterface::RemoveCameraList() {
    return detail::guardedResult("KTSDK::KtInterface::RemoveCameraList", __LINE__, [&]() -> RESULT {
        impl_->closeCameras();
        return RESULT_SUCCESS;
    });
}

RESULT KtInterface::GetKtGigE(KtGigE *) {
    // Reports only whether OpenInterface has attached a system.
    return impl_->system ? RESULT_SUCCESS : RESULT_ERROR;
}
IF_HANDLE KtInterface::GetInterfaceHandle() const {
    return impl_->handle;
}
const char *KtInterface::GetName() const {
    return impl_->name;
}

RESULT KtInterface::SetFilterType(unsigned filterType) {
    return detail::guardedResult("KTSDK::KtInterface::GetKtGigE", __LINE__, [&]() -> RESULT {
        // Affects only cameras opened afterwards, since openCamera copies the value into each new
        // camera.
        impl_->filterType = filterType;
        return RESULT_SUCCESS;
    });
}
RESULT KtInterface::GetFilterType(unsigned *filterType) {
    return detail::guardedResult("KTSDK::KtInterface::GetFilterType", __LINE__, [&]() -> RESULT {
        // A null pointer is accepted and still gives success.
        if (filterType) *filterType = impl_->filterType;
        return RESULT_SUCCESS;
    });
}
RESULT KtInterface::SetMultiCastAddress(unsigned long address) {
    return detail::guardedResult("KTSDK::KtInterface::SetMultiCastAddress", __LINE__, [&]() -> RESULT {
        // High bits above 32 are lost, so the getter returns the narrowed value.
        impl_->multicastAddress = uint32_t(address);
        return RESULT_SUCCESS;
    });
}
RESULT KtInterface::GetMultiCastAddress(unsigned long &address) {
    return detail::guardedResult("KTSDK::KtInterface::GetMultiCastAddress", __LINE__, [&]() -> RESULT {
        address = impl_->multicastAddress;
        return RESULT_SUCCESS;
    });
}
RESULT KtInterface::UseQueueManager(int use) {
    return detail::guardedResult("KTSDK::KtInterface::UseQueueManager", __LINE__, [&]() -> RESULT {
        // Read only when openCamera configures a new camera, like the privilege set below.
        impl_->useQueueManager = use;
        return RESULT_SUCCESS;
    });
}
RESULT KtInterface::SetCCPPrivilege(CCP_PRIVILEGE privilege) {
    return detail::guardedResult("KTSDK::KtInterface::SetCCPPrivilege", __LINE__, [&]() -> RESULT {
        impl_->privilege = privilege;
        return RESULT_SUCCESS;
    });
}

RESULT KtInterface::Impl::writeRegister(uint64_t address, uint32_t value, const char *function,
                                        const char *note, const char *failure) {
    // Writes exactly one 32-bit word; the size GCWritePort hands back is not checked.
    size_t size = sizeof value;
    GC_ERROR err = GCWritePort(handle, address, &value, &size);
    if (err != GC_ERR_SUCCESS) {
        ReportToEventLog(detail::eventLog(), KTSDK_MODULE_NAME, 1, __FILE_NAME__, function, __LINE__, failure,
                         FormatGenTLError(err));
    } else if (note) {
        ReportToEventLog(detail::eventLog(), KTSDK_MODULE_NAME, 2, __FILE_NAME__, function, __LINE__, note,
                         int(value));
    }
    return ConvertGCErrorToResult(err);
}

RESULT KtInterface::Impl::readRegister(uint64_t address, unsigned &value, const char *function,
                                       const char *note, const char *failure) {
    // value is assigned only on success, so on failure the caller's variable keeps its earlier
    // contents.
    uint32_t word = 0;
    size_t size = sizeof word;
    GC_ERROR err = GCReadPort(handle, address, &word, &size);
    if (err != GC_ERR_SUCCESS) {
        ReportToEventLog(detail::eventLog(), KTSDK_MODULE_NAME, 1, __FILE_NAME__, function, __LINE__, failure,
                         FormatGenTLError(err));
    } else {
        value = word;
        ReportToEventLog(detail::eventLog(), KTSDK_MODULE_NAME, 2, __FILE_NAME__, function, __LINE__, note,
                         int(word));
    }
    return ConvertGCErrorToResult(err);
}

RESULT KtInterface::SetImageReceivingTimeout(unsigned timeoutMs) {
    return detail::guardedResult("KTSDK::KtInterface::SetImageReceivingTimeout", __LINE__, [&]() -> RESULT {
        // The millisecond value is written as-is to the port register, with no range check here.
        return impl_->writeRegister(
            kRegPacketTimeout, timeoutMs, "KTSDK::KtInterface::SetImageReceivingTimeout",
            "SetImageReceivingTimeout(%d)", "SetImageReceivingTimeout returned not success ret[%s]");
    });
}
RESULT KtInterface::GetImageReceivingTimeout(unsigned &timeoutMs) {
    return detail::guardedResult("KTSDK::KtInterface::GetImageReceivingTimeout", __LINE__, [&]() -> RESULT {
        return impl_->readRegister(
            kRegPacketTimeout, timeoutMs, "KTSDK::KtInterface::GetImageReceivingTimeout",
            "GetImageReceivingTimeout(%d)", "GetImageReceivingTimeout returned not success ret[%s]");
    });
}
RESULT KtInterface::SetImageRetransTimeout(unsigned timeoutMs) {
    return detail::guardedResult("KTSDK::KtInterface::SetImageRetransTimeout", __LINE__, [&]() -> RESULT {
        return impl_->writeRegister(
            kRegResendTimeout, timeoutMs, "KTSDK::KtInterface::SetImageRetransTimeout",
            "SetImageRetransTimeout(%d)", "SetImageRetransTimeout returned not success ret[%s]");
    });
}
RESULT KtInterface::GetImageRetransTimeout(unsigned &timeoutMs) {
    return detail::guardedResult("KTSDK::KtInterface::GetImageRetransTimeout", __LINE__, [&]() -> RESULT {
        return impl_->readRegister(kRegResendTimeout, timeoutMs, "KTSDK::KtInterface::GetImageRetransTimeout",
                                   "GetImageRetransTimeout(%d)",
                                   "GetImageRetransTimeout returned not success ret[%s]");
    });
}
RESULT KtInterface::UsePacketResend(int on) {
    return detail::guardedResult("KTSDK::KtInterface::UsePacketResend", __LINE__, [&]() -> RESULT {
        // Any nonzero on writes 1; success is not logged because the note is null.
        return impl_->writeRegister(kRegPacketResend, on ? 1 : 0, "KTSDK::KtInterface::UsePacketResend",
                                    nullptr, "UsePacketRetrans returned not success ret[%s]");
    });
}
RESULT KtInterface::UsePacketResendFrequently(int on) {
    return detail::guardedResult("KTSDK::KtInterface::UsePacketResendFrequently", __LINE__, [&]() -> RESULT {
        return impl_->writeRegister(kRegResendFrequently, on ? 1 : 0,
                                    "KTSDK::KtInterface::UsePacketResendFrequently", nullptr,
                                    "UsePacketRetransFequency returned not success ret[%s]");
    });
}
// Any nonzero value writes 1 and zero writes 0; success is logged with the written value.
RESULT KtInterface::UseLAGMode(int on) {
    return detail::guardedResult("KTSDK::KtInterface::UseLAGMode", __LINE__, [&]() -> RESULT {
        return impl_->writeRegister(kRegLagMode, on ? 1 : 0, "KTSDK::KtInterface::UseLAGMode",
                                    "UseLAGMode(%d)", "UseLAGMode returned not success ret[%s]");
    });
}

}  // namespace KTSDK
