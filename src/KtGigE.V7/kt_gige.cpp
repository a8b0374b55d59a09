// KtGigE: transport open, discovery records, settings and the transport's own settings.
#include "ktgige/kt_gige.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "guard.h"
#include "korto/korto.h"
#include "kt_gige_impl.h"
#include "object_registry.h"
#include "ktgige/kt_interface.h"
#include "sdk_runtime.h"
#include "shared/gentl_error.h"
#include "text_util.h"

namespace KTSDK {

namespace {
// System-port registers of the GigE transport module.
constexpr uint64_t kRegGvcpTimeout = 2;
// UseMTUOptimize writes 0 or 1 here as a 32-bit word on the transport port.
constexpr uint64_t kRegMtuOptimize = 3;
// SetMTUTimeout and GetMTUTimeout both address this register, so a read returns the last written
// timeout as the transport holds it.
constexpr uint64_t kRegMtuTimeout = 4;
// Timeout for refreshing the interface list only. The per-interface device scan uses
// impl_->discoveryTimeoutMs.
constexpr uint64_t kUpdateInterfaceListTimeoutMs = 100;
// Capacity of the buffers for interface and device IDs that Discovery passes to the GenTL ID
// calls.
constexpr size_t kIdChars = 260;
}  // namespace

// Registering as System is what lets the flat liveSystem checks accept this pointer. The runtime
// is acquired here and released last in the destructor.
KtGigE::KtGigE() : impl_(std::make_unique<Impl>()) {
    detail::registerObject(this, detail::ObjectKind::System);
    detail::acquireRuntime();
    SDK_LOG(4, "KTSDK::KtGigE::KtGigE", "KtGigE DLL was loaded (0x%" PRIXPTR ")",
            reinterpret_cast<uintptr_t>(this));
}

KtGigE::~KtGigE() {
    // Unregistering first means flat calls made after this point fail their liveness check instead
    // of reaching a half-destroyed object.
    detail::unregisterObject(this);
    SDK_LOG(4, "KTSDK::KtGigE::~KtGigE", "KtGigE DLL was unloaded (0x%" PRIXPTR ")",
            reinterpret_cast<uintptr_t>(this));
    impl_->clearRecords();
    // Interface objects still kept are the caller's to close first; they are
    // deleted here so that nothing leaks, without touching their handles.
    for (auto &[name, object] : impl_->interfaces)
        delete object;
    impl_->interfaces.clear();
    // The runtime is released only after the records and interface objects are gone.
    detail::releaseRuntime();
}

// records owns its pointers. Each is deleted, then the vector is emptied so it never holds freed
// pointers. Discovery, Close and the destructor all rely on this.
void KtGigE::Impl::clearRecords() {
    for (KTINTERFACE_INFO *record : records)
        delete record;
    records.clear();
}

RESULT KtGigE::Open() {
    // A failure from openTransport is logged and mapped to a RESULT. Any unlisted GenTL error
    // becomes RESULT_ERROR_TLOPEN.
    return detail::guardedResult("KTSDK::KtGigE::Open", __LINE__, [&]() -> RESULT {
        TL_HANDLE handle = nullptr;
        GC_ERROR err = detail::openTransport(&handle);
        if (err != GC_ERR_SUCCESS) {
            SDK_LOG(1, "KTSDK::KtGigE::Open", "TLOpen is failed Ret[%s]", FormatGenTLError(err));
            switch (err) {
            case GC_ERR_INVALID_PARAMETER:
                return RESULT_ERROR_INVALID_PARAMETER;
            case GC_ERR_INVALID_HANDLE:
                return RESULT_ERROR_INVALID_HANDLE;
            case GC_ERR_RESOURCE_IN_USE:
                return RESULT_ERROR_OPENED_ALREADY;
            case GC_ERR_ERROR:
                return RESULT_ERROR;
            default:
                return RESULT_ERROR_TLOPEN;
            }
        }
        // The handle is stored before Discovery, which reads impl_->transport and fails with
        // RESULT_ERROR_KTGIGE_INITIALIZATION when it is null.
        impl_->transport = handle;
        // The discovered flag skips a rescan. Close resets it, so the next Open scans again.
        if (impl_->discovered) return RESULT_SUCCESS;
        RESULT r = Discovery();
        if (r != RESULT_SUCCESS) return r;
        // On a Discovery failure this line is not reached and the error is returned to the caller.
        impl_->discovered = 1;
        return RESULT_SUCCESS;
    });
}

RESULT KtGigE::Close() {
    return detail::guardedResult("KTSDK::KtGigE::Close", __LINE__, [&]() -> RESULT {
        // Records are freed, and each interface is closed and deleted. Null entries are skipped.
        impl_->clearRecords();
        for (auto &[name, object] : impl_->interfaces) {
            if (!object) continue;
            (void)object->CloseInterface();
            delete object;
        }
        impl_->interfaces.clear();
        // Clearing the flag makes the next Open run Discovery again.
        impl_->discovered = 0;
        return RESULT_SUCCESS;
    });
}

// Rebuilds the records in two stages: refresh the interface list and read its count, then scan
// each interface. Each interface is opened only for the scan and is closed before the next one.
RESULT KtGigE::Discovery() {
    return detail::guardedResult("KTSDK::KtGigE::Discovery", __LINE__, [&]() -> RESULT {
        constexpr const char *kFn = "KTSDK::KtGigE::Discovery";
        TL_HANDLE tl = impl_->transport;
        // Discovery needs the handle stored by Open.
        if (!tl) return RESULT_ERROR_KTGIGE_INITIALIZATION;
        bool8_t changed = 0;
        GC_ERROR err = TLUpdateInterfaceList(tl, &changed, kUpdateInterfaceListTimeoutMs);
        if (err != GC_ERR_SUCCESS) {
            SDK_LOG(1, kFn,
                    "RESULT_ERROR_TLGETNUMINTERFACES : TLUpdateInterfaceList returned not success (%d)", err);
            return RESULT_ERROR_TLGETNUMINTERFACES;
        }
        uint32_t count = 0;
        err = TLGetNumInterfaces(tl, &count);
        if (err != GC_ERR_SUCCESS) {
            SDK_LOG(1, kFn, "RESULT_ERROR_TLGETNUMINTERFACES : TLGetNumInterfaces returned not success (%d)",
                    err);
            return RESULT_ERROR_TLGETNUMINTERFACES;
        }
        // Old records are freed only after both list calls succeed, so a failure there leaves the
        // previous records in place.
        impl_->clearRecords();

        for (uint32_t i = 0; i < count; ++i) {
            auto record = std::make_unique<KTINTERFACE_INFO>();
            record->index = i;
            // A failing interface still gets a record, flagged with the error, so record positions
            // match transport indices. If interface 1 of 3 fails its ID lookup, records still has
            // 3 entries, with records[1].errorFlag set to 1.
            auto fail = [&](RESULT result) {
                record->errorFlag = 1;
                record->result = result;
                impl_->records.push_back(record.release());
            };
            char id[kIdChars] = {};
            size_t size = sizeof id;
            err = TLGetInterfaceID(tl, i, id, &size);
            if (err != GC_ERR_SUCCESS) {
                fail(RESULT_ERROR_KTINTERFACE_GETINTERFACENAME);
                SDK_LOG(1, kFn, "TLGetInterfaceID returned not success (%d)", err);
                continue;
            }
            char display[256] = {};
            size = sizeof display;
            INFO_DATATYPE type = 0;
            err = TLGetInterfaceInfo(tl, id, INTERFACE_INFO_DISPLAYNAME, &type, display, &size);
            if (err != GC_ERR_SUCCESS) {
                fail(RESULT_ERROR_KTINTERFACE_GETINTERFACENAME);
                SDK_LOG(1, kFn, "TLGetInterfaceInfo returned not success (%d)", err);
                continue;
            }
            // The display name is stored into the record's fixed-size name field, bounded by
            // sizeof record->name.
            detail::copyText(record->name, sizeof record->name, display);
            IF_HANDLE iface = nullptr;
            if (TLOpenInterface(tl, id, &iface) != GC_ERR_SUCCESS) {
                fail(RESULT_ERROR_KTINTERFACE_OPENINTERFACE);
                continue;
            }
            (void)IFSetIgnoreSubnetDiscover(iface, impl_->ignoreSubnet ? 1 : 0);
            if (IFUpdateDeviceList(iface, &changed, impl_->discoveryTimeoutMs) != GC_ERR_SUCCESS) {
                (void)IFClose(iface);
                fail(RESULT_ERROR_KTINTERFACE_OPENINTERFACE);
                continue;
            }
            uint32_t devices = 0;
            if (IFGetNumDevices(iface, &devices) != GC_ERR_SUCCESS) {
                (void)IFClose(iface);
                fail(RESULT_ERROR_KTINTERFACE_GETNUMDEVICES);
                continue;
            }
            // Each camera record takes its index from its position on this interface, not from the
            // global order cameraAt uses.
            for (uint32_t d = 0; d < devices; ++d) {
                auto camera = std::make_unique<KTCAMERA_INFO>();
                camera->index = d;
                char version[128] = {};
                // Each size starts at the capacity of its field. The result of TLGetDiscoveryInfo
                // is ignored, so those fields may hold whatever the call left in them.
                size_t manufacturerSize = sizeof camera->manufacturer, modelSize = sizeof camera->modelName,
                       versionSize = sizeof version, ipSize = sizeof camera->currentIp,
                       macSize = sizeof camera->macAddress;
                (void)TLGetDiscoveryInfo(iface, d, camera->manufacturer, &manufacturerSize, camera->modelName,
                                         &modelSize, version, &versionSize, camera->currentIp, &ipSize,
                                         camera->macAddress, &macSize);
                char deviceId[kIdChars] = {};
                size = sizeof deviceId;
                err = IFGetDeviceID(iface, d, deviceId, &size);
                // A device ID failure ends the whole Discovery. Records for earlier interfaces
                // stay, while this interface's record and camera are freed by their unique_ptrs,
                // and discovered is not set.
                if (err != GC_ERR_SUCCESS) {
                    SDK_LOG(1, kFn, "IFGetDeviceID Index(%d) returned not success (%d)", int(d), err);
                    (void)IFClose(iface);
                    return RESULT_ERROR_TLGETDEVICENAME;
                }
                char name[256] = {};
                size = sizeof name;
                // The display name is only fetched to check that it can be read. The camera record
                // keeps the device ID and the user-defined name.
                err = IFGetDeviceInfo(iface, deviceId, DEVICE_INFO_DISPLAYNAME, &type, name, &size);
                if (err != GC_ERR_SUCCESS) {
                    SDK_LOG(1, kFn,
                            "IFGetDeviceInfo DeviceID(%s) DEVICE_INFO_DISPLAYNAME returned not success (%d)",
                            deviceId, err);
                    (void)IFClose(iface);
                    return RESULT_ERROR_TLGETDEVICENAME;
                }
                detail::copyText(camera->deviceId, sizeof camera->deviceId, deviceId);
                size = sizeof camera->userDefinedName;
                (void)IFGetDeviceInfo(iface, deviceId, DEVICE_INFO_USER_NAME_TEXT, &type,
                                      camera->userDefinedName, &size);
                // Forces termination, since the user-name lookup's result and length are not
                // checked.
                camera->userDefinedName[sizeof camera->userDefinedName - 1] = '\0';
                // The camera is released into the record, which keeps the pointer from then on.
                record->AddCameraInfo(camera.release());
            }
            (void)IFClose(iface);
            impl_->records.push_back(record.release());
        }
        impl_->discovered = 1;
        return RESULT_SUCCESS;
    });
}

// Counts every record, error-flagged ones included. Zero records returns RESULT_ERROR, although
// the log text names an invalid parameter.
RESULT KtGigE::GetNumInterfaces(unsigned *count) {
    return detail::guardedResult("KTSDK::KtGigE::GetNumInterfaces", __LINE__, [&]() -> RESULT {
        constexpr const char *kFn = "KTSDK::KtGigE::GetNumInterfaces";
        if (!count) {
            SDK_LOG(1, kFn, "RESULT_ERROR_INVALID_PARAMETER : pNumInterfaces is invalid pointer (%d)", 0);
            return RESULT_ERROR_INVALID_PARAMETER;
        }
        const int total = int(impl_->records.size());
        if (total <= 0) {
            SDK_LOG(1, kFn, "RESULT_ERROR_INVALID_PARAMETER : nTotalCount(%d) <= 0", total);
            return RESULT_ERROR;
        }
        *count = unsigned(total);
        return RESULT_SUCCESS;
    });
}

RESULT KtGigE::GetNumCameras(unsigned *count) {
    return detail::guardedResult("KTSDK::KtGigE::GetNumCameras", __LINE__, [&]() -> RESULT {
        if (!count) {
            SDK_LOG(1, "KTSDK::KtGigE::GetNumCameras",
                    "RESULT_ERROR_INVALID_PARAMETER : pNumCameras is invalid pointer");
            return RESULT_ERROR_INVALID_PARAMETER;
        }
        // Cameras from every interface are added together. Interfaces whose scan failed hold none.
        unsigned total = 0;
        for (const KTINTERFACE_INFO *record : impl_->records)
            total += unsigned(record->cameras.size());
        *count = total;
        return RESULT_SUCCESS;
    });
}

RESULT KtGigE::GetNumCameras(unsigned interfaceIndex, unsigned *count) {
    return detail::guardedResult("KTSDK::KtGigE::GetNumCameras", __LINE__, [&]() -> RESULT {
        if (!count) {
            SDK_LOG(1, "KTSDK::KtGigE::GetNumCameras",
                    "RESULT_ERROR_INVALID_PARAMETER : pNumCameras is invalid pointer");
            return RESULT_ERROR_INVALID_PARAMETER;
        }
        *count = 0;
        // Matches on the stored index. No match and a match with no cameras both report 0 with
        // success.
        for (const KTINTERFACE_INFO *record : impl_->records)
            if (record->index == interfaceIndex && !record->cameras.empty()) {
                *count = unsigned(record->cameras.size());
                break;
            }
        return RESULT_SUCCESS;
    });
}

RESULT KtGigE::GetNumCameras(const char *interfaceName, unsigned *count) {
    return detail::guardedResult("KTSDK::KtGigE::GetNumCameras", __LINE__, [&]() -> RESULT {
        if (!count) {
            SDK_LOG(1, "KTSDK::KtGigE::GetNumCameras",
                    "RESULT_ERROR_INVALID_PARAMETER : pNumCameras is invalid pointer");
            return RESULT_ERROR_INVALID_PARAMETER;
        }
        *count = 0;
        if (!interfaceName) return RESULT_SUCCESS;
        // The first record whose display name matches exactly is used.
        for (const KTINTERFACE_INFO *record : impl_->records)
            if (std::strcmp(record->name, interfaceName) == 0 && !record->cameras.empty()) {
                *count = unsigned(record->cameras.size());
                break;
            }
        return RESULT_SUCCESS;
    });
}

RESULT KtGigE::GetCameraInfo(unsigned index, KTCAMERA_INFO *out) {
    return detail::guardedResult("KTSDK::KtGigE::GetCameraInfo", __LINE__, [&]() -> RESULT {
        if (!out) return RESULT_ERROR_INVALID_PARAMETER;
        // No records at all is reported as RESULT_ERROR_KTINTERFACE_NO_NIC. An index past the last
        // camera is reported as RESULT_ERROR_KTINTERFACE_CANNOT_FIND_DEVICE.
        if (impl_->records.empty()) return RESULT_ERROR_KTINTERFACE_NO_NIC;
        if (const KTCAMERA_INFO *camera = impl_->cameraAt(index)) {
            *out = *camera;
            return RESULT_SUCCESS;
        }
        return RESULT_ERROR_KTINTERFACE_CANNOT_FIND_DEVICE;
    });
}

const KTCAMERA_INFO *KtGigE::Impl::cameraAt(unsigned index, KTINTERFACE_INFO **owner) const {
    // position counts cameras across the records in order. With 2 cameras on interface 0 and 3 on
    // interface 1, index 2 returns the first camera of interface 1, and owner is set to that
    // interface's record when requested.
    unsigned position = 0;
    for (KTINTERFACE_INFO *record : records)
        for (const KTCAMERA_INFO *camera : record->cameras) {
            if (position++ == index) {
                if (owner) *owner = record;
                return camera;
            }
        }
    return nullptr;
}

RESULT KtGigE::GetCameraInfo(const char *deviceId, KTCAMERA_INFO *out) {
    return detail::guardedResult("KTSDK::KtGigE::GetCameraInfo", __LINE__, [&]() -> RESULT {
        if (!out) return RESULT_ERROR_INVALID_PARAMETER;
        // Device IDs are compared exactly. A null ID and no match both return RESULT_ERROR.
        if (!deviceId) return RESULT_ERROR;
        for (const KTINTERFACE_INFO *record : impl_->records)
            for (const KTCAMERA_INFO *camera : record->cameras)
                if (std::strcmp(camera->deviceId, deviceId) == 0) {
                    *out = *camera;
                    return RESULT_SUCCESS;
                }
        return RESULT_ERROR;
    });
}

namespace {
// Each camera is copied into a new object, so out holds no pointers into the records that
// clearRecords later frees.
void copyRecord(const KTINTERFACE_INFO &from, KTINTERFACE_INFO *out) {
    out->errorFlag = from.errorFlag;
    out->result = from.result;
    out->index = from.index;
    std::memcpy(out->name, from.name, sizeof out->name);
    for (const KTCAMERA_INFO *camera : from.cameras)
        out->AddCameraInfo(new KTCAMERA_INFO(*camera));
}
}  // namespace

RESULT KtGigE::GetInterfaceInfo(unsigned index, KTINTERFACE_INFO *out) {
    return detail::guardedResult("KTSDK::KtGigE::GetInterfaceInfo", __LINE__, [&]() -> RESULT {
        if (!out) {
            SDK_LOG(1, "KTSDK::KtGigE::GetInterfaceInfo",
                    "RESULT_ERROR_INVALID_PARAMETER : pInterfaceInfo is invalid pointer.");
            return RESULT_ERROR_INVALID_PARAMETER;
        }
        // Indexing by position works because Discovery pushes exactly one record per transport
        // index, in order.
        if (index >= impl_->records.size()) return RESULT_ERROR;
        copyRecord(*impl_->records[index], out);
        return RESULT_SUCCESS;
    });
}

RESULT KtGigE::GetInterfaceInfo(const char *name, KTINTERFACE_INFO *out) {
    return detail::guardedResult("KTSDK::KtGigE::GetInterfaceInfo", __LINE__, [&]() -> RESULT {
        if (!out) {
            SDK_LOG(1, "KTSDK::KtGigE::GetInterfaceInfo",
                    "RESULT_ERROR_INVALID_PARAMETER : pInterfaceInfo is invalid pointer.");
            return RESULT_ERROR_INVALID_PARAMETER;
        }
        if (!name) return RESULT_ERROR;
        for (const KTINTERFACE_INFO *record : impl_->records)
            if (std::strcmp(record->name, name) == 0) {
                copyRecord(*record, out);
                return RESULT_SUCCESS;
            }
        return RESULT_ERROR;
    });
}

RESULT KtGigE::GetDiscoveryInfo(DISCOVERY_INFO &out) {
    return detail::guardedResult("KTSDK::KtGigE::GetDiscoveryInfo", __LINE__, [&]() -> RESULT {
        // The record list is assigned directly, with no per-camera copies like those
        // GetInterfaceInfo makes.
        out = impl_->records;
        return RESULT_SUCCESS;
    });
}

RESULT KtGigE::SetMultiCastAddress(unsigned long address) {
    return detail::guardedResult("KTSDK::KtGigE::SetMultiCastAddress", __LINE__, [&]() -> RESULT {
        // Stored truncated to 32 bits. Nothing in this file reads it back except
        // GetMultiCastAddress.
        impl_->multicastAddress = uint32_t(address);
        return RESULT_SUCCESS;
    });
}
RESULT KtGigE::GetMultiCastAddress(unsigned long &address) {
    return detail::guardedResult("KTSDK::KtGigE::GetMultiCastAddress", __LINE__, [&]() -> RESULT {
        address = impl_->multicastAddress;
        return RESULT_SUCCESS;
    });
}
RESULT KtGigE::SetIgnoreSubnet(bool ignore) {
    return detail::guardedResult("KTSDK::KtGigE::SetIgnoreSubnet", __LINE__, [&]() -> RESULT {
        impl_->ignoreSubnet = ignore;
        return RESULT_SUCCESS;
    });
}
RESULT KtGigE::GetIgnoreSubnet(bool &ignore) {
    return detail::guardedResult("KTSDK::KtGigE::GetIgnoreSubnet", __LINE__, [&]() -> RESULT {
        ignore = impl_->ignoreSubnet;
        return RESULT_SUCCESS;
    });
}
RESULT KtGigE::SetDiscoveryTimeout(unsigned timeoutMs) {
    return detail::guardedResult("KTSDK::KtGigE::SetDiscoveryTimeout", __LINE__, [&]() -> RESULT {
        impl_->discoveryTimeoutMs = timeoutMs;
        return RESULT_SUCCESS;
    });
}
RESULT KtGigE::GetDiscoveryTimeout(unsigned &timeoutMs) {
    return detail::guardedResult("KTSDK::KtGigE::GetDiscoveryTimeout", __LINE__, [&]() -> RESULT {
        timeoutMs = impl_->discoveryTimeoutMs;
        return RESULT_SUCCESS;
    });
}
RESULT KtGigE::UseQueueManager(int use) {
    return detail::guardedResult("KTSDK::KtGigE::UseQueueManager", __LINE__, [&]() -> RESULT {
        // UseQueueManager, SetCCPPrivilege and SetFilterType only store their values in Impl.
        impl_->useQueueManager = use;
        return RESULT_SUCCESS;
    });
}
RESULT KtGigE::SetCCPPrivilege(CCP_PRIVILEGE privilege) {
    return detail::guardedResult("KTSDK::KtGigE::SetCCPPrivilege", __LINE__, [&]() -> RESULT {
        impl_->privilege = privilege;
        return RESULT_SUCCESS;
    });
}
RESULT KtGigE::SetFilterType(unsigned filterType) {
    return detail::guardedResult("KTSDK::KtGigE::SetFilterType", __LINE__, [&]() -> RESULT {
        impl_->filterType = filterType;
        return RESULT_SUCCESS;
    });
}
RESULT KtGigE::GetFilterType(unsigned *filterType) {
    return detail::guardedResult("KTSDK::KtGigE::GetFilterType", __LINE__, [&]() -> RESULT {
        // A null pointer is accepted and the call still succeeds.
        if (filterType) *filterType = impl_->filterType;
        return RESULT_SUCCESS;
    });
}

RESULT KtGigE::UseMTUOptimize(int on) {
    return detail::guardedResult("KTSDK::KtGigE::UseMTUOptimize", __LINE__, [&]() -> RESULT {
        // Unlike writeSystemRegister, this write logs nothing and reports a missing transport as
        // RESULT_ERROR_INVALID_HANDLE directly.
        if (!impl_->transport) return RESULT_ERROR_INVALID_HANDLE;
        uint32_t value = on ? 1 : 0;
        size_t size = sizeof value;
        return ConvertGCErrorToResult(GCWritePort(impl_->transport, kRegMtuOptimize, &value, &size));
    });
}

// Writes a 32-bit word to a transport register. On success, note is used as the format with the
// value as int, so SetMTUTimeout(500) logs "SetMTUTimeout uTimeout(500)".
RESULT KtGigE::Impl::writeSystemRegister(uint64_t address, uint32_t value, const char *function,
                                         const char *note) {
    if (!transport) {
        ReportToEventLog(detail::eventLog(), KTSDK_MODULE_NAME, 1, __FILE_NAME__, function, __LINE__,
                         "RESULT_ERROR_INVALID_HANDLE : hTL is invalid pointer");
        return RESULT_ERROR_INVALID_HANDLE;
    }
    size_t size = sizeof value;
    GC_ERROR err = GCWritePort(transport, address, &value, &size);
    if (err != GC_ERR_SUCCESS) {
        ReportToEventLog(detail::eventLog(), KTSDK_MODULE_NAME, 1, __FILE_NAME__, function, __LINE__,
                         "RESULT_ERROR : GCWritePort return not success ret[%s]", FormatGenTLError(err));
        return ConvertGCErrorToResult(err);
    }
    ReportToEventLog(detail::eventLog(), KTSDK_MODULE_NAME, 2, __FILE_NAME__, function, __LINE__, note,
                     int(value));
    return RESULT_SUCCESS;
}

// On a missing transport or a failed read, value is left unchanged.
RESULT KtGigE::Impl::readSystemRegister(uint64_t address, unsigned &value, const char *function) {
    if (!transport) return RESULT_ERROR_INVALID_HANDLE;
    uint32_t word = 0;
    size_t size = sizeof word;
    GC_ERROR err = GCReadPort(transport, address, &word, &size);
    if (err != GC_ERR_SUCCESS) {
        ReportToEventLog(detail::eventLog(), KTSDK_MODULE_NAME, 1, __FILE_NAME__, function, __LINE__,
                         "GCReadPort returned not success ret[%s]", FormatGenTLError(err));
        return ConvertGCErrorToResult(err);
    }
    value = word;
    return RESULT_SUCCESS;
}

RESULT KtGigE::SetMTUTimeout(unsigned timeoutMs) {
    return detail::guardedResult("KTSDK::KtGigE::SetMTUTimeout", __LINE__, [&]() -> RESULT {
        return impl_->writeSystemRegister(kRegMtuTimeout, timeoutMs, "KTSDK::KtGigE::SetMTUTimeout",
                                          "SetMTUTimeout uTimeout(%d)");
    });
}
RESULT KtGigE::GetMTUTimeout(unsigned &timeoutMs) {
    return detail::guardedResult("KTSDK::KtGigE::GetMTUTimeout", __LINE__, [&]() -> RESULT {
        return impl_->readSystemRegister(kRegMtuTimeout, timeoutMs, "KTSDK::KtGigE::GetMTUTimeout");
    });
}
RESULT KtGigE::SetGVCPTimeout(unsigned timeoutMs) {
    return detail::guardedResult("KTSDK::KtGigE::SetGVCPTimeout", __LINE__, [&]() -> RESULT {
        return impl_->writeSystemRegister(kRegGvcpTimeout, timeoutMs, "KTSDK::KtGigE::SetGVCPTimeout",
                                          "SetGVCPTimeout uTimeout(%d)");
    });
}
RESULT KtGigE::GetGVCPTimeout(unsigned &timeoutMs) {
    return detail::guardedResult("KTSDK::KtGigE::GetGVCPTimeout", __LINE__, [&]() -> RESULT {
        return impl_->readSystemRegister(kRegGvcpTimeout, timeoutMs, "KTSDK::KtGigE::GetGVCPTimeout");
    });
}

RESULT KtGigE::UserLogging(const char *module, const char *sourceFile, const char *function, unsigned line,
                           const char *message) {
    return detail::guardedResult("KTSDK::KtGigE::UserLogging", __LINE__, [&]() -> RESULT {
        // The event log has to exist before anything can be reported.
        platform::EventSourceHandle log = detail::eventLog();
        if (!log) return RESULT_ERROR_KTGIGE_INITIALIZATION;
        if (!module || !sourceFile || !function || !message) return RESULT_ERROR_INVALID_PARAMETER;
        // The message is passed as the argument to "%s", so percent signs in it are printed as
        // they are, not read as format directives.
        ReportToEventLog(log, module, 0, sourceFile, function, int(line), "%s", message);
        return RESULT_SUCCESS;
    });
}

RESULT KtGigE::IPAddressToIPDecimal(const char *text, size_t length, unsigned long *value) {
    return detail::guardedResult("KTSDK::KtGigE::IPAddressToIPDecimal", __LINE__, [&]() -> RESULT {
        if (!value) return RESULT_ERROR_INVALID_PARAMETER;
        *value = detail::parseDottedQuad(text ? std::string(text, strnlen(text, length)) : std::string());
        return RESULT_SUCCESS;
    });
}

RESULT KtGigE::IPDecimalToIPAddress(unsigned long value, char *text, size_t *size) {
    return detail::guardedResult("KTSDK::KtGigE::IPDecimalToIPAddress", __LINE__, [&]() -> RESULT {
        if (!size) return RESULT_ERROR_INVALID_PARAMETER;
        if (*size < 16) {
            *size = 16;
            return RESULT_ERROR_INVALID_HANDLE;
        }
        if (!text) return RESULT_ERROR_INVALID_PARAMETER;
        std::snprintf(text, *size, "%d.%d.%d.%d", int((value >> 24) & 0xFF), int((value >> 16) & 0xFF),
                      int((value >> 8) & 0xFF), int(value & 0xFF));
        return RESULT_SUCCESS;
    });
}

int KtGigE::IsValidIP(std::string mask, std::string first, std::string second) {
    const std::vector<std::string> m = detail::split(mask, '.'), a = detail::split(first, '.'),
                                   b = detail::split(second, '.');
    for (size_t i = 0; i < 4; ++i) {
        auto part = [i](const std::vector<std::string> &v) { return i < v.size() ? v[i] : std::string(); };
        if (part(m) == "255" && part(a) != part(b)) return 0;
    }
    return 1;
}

}  // namespace KTSDK
