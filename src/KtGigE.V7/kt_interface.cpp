// KtInterface: an opened network interface: queries and the interface's stream settings.
#include "ktgige/kt_interface.h"

#include <cstring>

#include "korto/korto.h"
#include "ktgige/kt_gige.h"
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
constexpr size_t kIdChars = 260;
}  // namespace

struct KtInterface::Impl {
    TL_HANDLE transport = nullptr;
    IF_HANDLE handle = nullptr;
    char name[128] = {};
    KtGigE *system = nullptr;
    uint32_t filterType = 1;
    uint32_t multicastAddress = 0;
    int useQueueManager = 0;
    CCP_PRIVILEGE privilege = CCP_PRIVILEGE_CONTROL;
    // TODO: the camera objects opened on the interface join here with the
    // camera class; until then the interface holds none.

    RESULT writeRegister(uint64_t address, uint32_t value, const char *function, const char *note,
                         const char *failure);
    RESULT readRegister(uint64_t address, unsigned &value, const char *function, const char *note,
                        const char *failure);
};

KtInterface::KtInterface() : impl_(std::make_unique<Impl>()) {}

KtInterface::KtInterface(void *transportHandle, unsigned filterType) : impl_(std::make_unique<Impl>()) {
    impl_->transport = transportHandle;
    impl_->filterType = filterType;
}

KtInterface::~KtInterface() = default;

RESULT KtInterface::OpenInterface(const char *interfaceText, KtGigE *system) {
    if (!system || !interfaceText) return RESULT_ERROR_INVALID_PARAMETER;
    if (!impl_->transport) return RESULT_ERROR_TL_HANDLE;
    const std::string id = detail::interfaceIdOfText(interfaceText);
    IF_HANDLE handle = nullptr;
    if (TLOpenInterface(impl_->transport, id.c_str(), &handle) != GC_ERR_SUCCESS || !handle)
        return RESULT_ERROR_TLOPENINTERFACE;
    impl_->handle = handle;
    detail::copyText(impl_->name, sizeof impl_->name, interfaceText);
    impl_->system = system;
    return RESULT_SUCCESS;
}

RESULT KtInterface::CloseInterface() {
    if (!impl_->transport) return RESULT_ERROR_TL_HANDLE;
    if (!impl_->handle) return RESULT_ERROR_IF_HANDLE;
    (void)RemoveCameraList();
    if (IFClose(impl_->handle) != GC_ERR_SUCCESS) return RESULT_ERROR_TLCLOSEINTERFACE;
    impl_->handle = nullptr;
    return RESULT_SUCCESS;
}

RESULT KtInterface::GetNumCameras(unsigned *count) {
    if (!count) return RESULT_ERROR_INVALID_PARAMETER;
    if (!impl_->transport) return RESULT_ERROR_TL_HANDLE;
    if (!impl_->handle) return RESULT_ERROR_IF_HANDLE;
    uint32_t n = 0;
    if (IFGetNumDevices(impl_->handle, &n) != GC_ERR_SUCCESS) return RESULT_ERROR_TLGETNUMDEVICES;
    *count = n;
    return RESULT_SUCCESS;
}

RESULT KtInterface::GetCameraName(unsigned index, char *text, size_t *size) {
    constexpr const char *kFn = "KTSDK::KtInterface::GetCameraName";
    if (!size) return RESULT_ERROR_INVALID_PARAMETER;
    if (!impl_->transport) return RESULT_ERROR_TL_HANDLE;
    if (!impl_->handle) return RESULT_ERROR_IF_HANDLE;
    unsigned total = 0;
    if (impl_->system) {
        RESULT r = impl_->system->GetNumCameras(&total);
        if (r != RESULT_SUCCESS) {
            SDK_LOG(1, kFn, "GetNumCameras returned not success. Ret[%s (%d)]", GetResultText(r), int(r));
            return r;
        }
    }
    if (total == 0 || index > total - 1) {
        SDK_LOG(1, kFn, "RESULT_ERROR_KTCAMERA_CAMERAINDEX_OVER : nCameraIndex(%d) > (unNumOfCameras(%d) - 1).",
                int(index), int(total));
        return RESULT_ERROR_KTCAMERA_CAMERAINDEX_OVER;
    }
    char id[kIdChars] = {};
    size_t idSize = sizeof id;
    if (IFGetDeviceID(impl_->handle, index, id, &idSize) != GC_ERR_SUCCESS) return RESULT_ERROR_TLGETDEVICENAME;
    char name[kIdChars] = {};
    size_t nameSize = sizeof name;
    INFO_DATATYPE type = 0;
    if (IFGetDeviceInfo(impl_->handle, id, DEVICE_INFO_DISPLAYNAME, &type, name, &nameSize) != GC_ERR_SUCCESS)
        return RESULT_ERROR_TLGETDEVICENAME;
    if (!text) {
        *size = nameSize;
        return RESULT_SUCCESS;
    }
    const size_t needed = strnlen(name, sizeof name) + 1;
    if (*size < needed) return RESULT_ERROR_INVALID_PARAMETER;
    std::memcpy(text, name, needed);
    *size = nameSize;
    return RESULT_SUCCESS;
}

RESULT KtInterface::GetCameraID(unsigned index, char *text, size_t *size) {
    if (!text || !size) return RESULT_ERROR_INVALID_PARAMETER;
    if (!impl_->transport) return RESULT_ERROR_TL_HANDLE;
    if (!impl_->handle) return RESULT_ERROR_IF_HANDLE;
    char id[kIdChars] = {};
    size_t idSize = sizeof id;
    if (IFGetDeviceID(impl_->handle, index, id, &idSize) != GC_ERR_SUCCESS) return RESULT_ERROR_TLGETDEVICENAME;
    const size_t needed = strnlen(id, sizeof id) + 1;
    if (*size < needed) return RESULT_ERROR_INVALID_PARAMETER;
    std::memcpy(text, id, needed);
    return RESULT_SUCCESS;
}

RESULT KtInterface::GetIPAddress(char *text, size_t *size) {
    if (!impl_->handle) return RESULT_ERROR_IF_HANDLE;
    if (!size) return RESULT_ERROR_INVALID_PARAMETER;
    INFO_DATATYPE type = 0;
    return ConvertGCErrorToResult(
        TLGetInterfaceInfo(impl_->transport, impl_->name, INTERFACE_INFO_IP_ADDRESS, &type, text, size));
}

RESULT KtInterface::GetSubnet(char *text, size_t *size) {
    if (!size) return RESULT_ERROR_INVALID_PARAMETER;
    if (!impl_->handle) return RESULT_ERROR_IF_HANDLE;
    INFO_DATATYPE type = 0;
    return ConvertGCErrorToResult(
        TLGetInterfaceInfo(impl_->transport, impl_->name, INTERFACE_INFO_SUBNET_MASK, &type, text, size));
}

RESULT KtInterface::GetInterfaceInfo(const char *interfaceId, INTERFACE_INFO_CMD command, int *type, void *buffer,
                                     size_t *size) {
    return ConvertGCErrorToResult(TLGetInterfaceInfo(impl_->transport, interfaceId, command, type, buffer, size));
}

RESULT KtInterface::GetInterfaceInfo(INTERFACE_INFO_CMD command, int *type, void *buffer, size_t *size) {
    return GetInterfaceInfo(impl_->name, command, type, buffer, size);
}

RESULT KtInterface::RemoveCameraList() { return RESULT_SUCCESS; }

RESULT KtInterface::GetKtGigE(KtGigE *) { return impl_->system ? RESULT_SUCCESS : RESULT_ERROR; }
IF_HANDLE KtInterface::GetInterfaceHandle() const { return impl_->handle; }
const char *KtInterface::GetName() const { return impl_->name; }

RESULT KtInterface::SetFilterType(unsigned filterType) {
    impl_->filterType = filterType;
    return RESULT_SUCCESS;
}
RESULT KtInterface::GetFilterType(unsigned *filterType) {
    if (filterType) *filterType = impl_->filterType;
    return RESULT_SUCCESS;
}
RESULT KtInterface::SetMultiCastAddress(unsigned long address) {
    impl_->multicastAddress = uint32_t(address);
    return RESULT_SUCCESS;
}
RESULT KtInterface::GetMultiCastAddress(unsigned long &address) {
    address = impl_->multicastAddress;
    return RESULT_SUCCESS;
}
RESULT KtInterface::UseQueueManager(int use) {
    impl_->useQueueManager = use;
    return RESULT_SUCCESS;
}
RESULT KtInterface::SetCCPPrivilege(CCP_PRIVILEGE privilege) {
    impl_->privilege = privilege;
    return RESULT_SUCCESS;
}

RESULT KtInterface::Impl::writeRegister(uint64_t address, uint32_t value, const char *function, const char *note,
                                        const char *failure) {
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

RESULT KtInterface::Impl::readRegister(uint64_t address, unsigned &value, const char *function, const char *note,
                                       const char *failure) {
    uint32_t word = 0;
    size_t size = sizeof word;
    GC_ERROR err = GCReadPort(handle, address, &word, &size);
    if (err != GC_ERR_SUCCESS) {
        ReportToEventLog(detail::eventLog(), KTSDK_MODULE_NAME, 1, __FILE_NAME__, function, __LINE__, failure,
                         FormatGenTLError(err));
    } else {
        value = word;
        ReportToEventLog(detail::eventLog(), KTSDK_MODULE_NAME, 2, __FILE_NAME__, function, __LINE__, note, int(word));
    }
    return ConvertGCErrorToResult(err);
}

RESULT KtInterface::SetImageReceivingTimeout(unsigned timeoutMs) {
    return impl_->writeRegister(kRegPacketTimeout, timeoutMs, "KTSDK::KtInterface::SetImageReceivingTimeout",
                                "SetImageReceivingTimeout(%d)", "SetImageReceivingTimeout returned not success ret[%s]");
}
RESULT KtInterface::GetImageReceivingTimeout(unsigned &timeoutMs) {
    return impl_->readRegister(kRegPacketTimeout, timeoutMs, "KTSDK::KtInterface::GetImageReceivingTimeout",
                               "GetImageReceivingTimeout(%d)", "GetImageReceivingTimeout returned not success ret[%s]");
}
RESULT KtInterface::SetImageRetransTimeout(unsigned timeoutMs) {
    return impl_->writeRegister(kRegResendTimeout, timeoutMs, "KTSDK::KtInterface::SetImageRetransTimeout",
                                "SetImageRetransTimeout(%d)", "SetImageRetransTimeout returned not success ret[%s]");
}
RESULT KtInterface::GetImageRetransTimeout(unsigned &timeoutMs) {
    return impl_->readRegister(kRegResendTimeout, timeoutMs, "KTSDK::KtInterface::GetImageRetransTimeout",
                               "GetImageRetransTimeout(%d)", "GetImageRetransTimeout returned not success ret[%s]");
}
RESULT KtInterface::UsePacketResend(int on) {
    return impl_->writeRegister(kRegPacketResend, on ? 1 : 0, "KTSDK::KtInterface::UsePacketResend", nullptr,
                                "UsePacketRetrans returned not success ret[%s]");
}
RESULT KtInterface::UsePacketResendFrequently(int on) {
    return impl_->writeRegister(kRegResendFrequently, on ? 1 : 0, "KTSDK::KtInterface::UsePacketResendFrequently",
                                nullptr, "UsePacketRetransFequency returned not success ret[%s]");
}
RESULT KtInterface::UseLAGMode(int on) {
    return impl_->writeRegister(kRegLagMode, on ? 1 : 0, "KTSDK::KtInterface::UseLAGMode", "UseLAGMode(%d)",
                                "UseLAGMode returned not success ret[%s]");
}

}  // namespace KTSDK
