// KtInterface: one opened network interface of the transport and the cameras opened on it.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "korto/gentl_types.h"
#include "ktgige/kt_types.h"
#include "ktgige/result.h"
#include "shared/export.h"

namespace KTSDK {

class KtGigE;
class KtCamera;

/// Created by KtGigE, which keeps it under a name. One caller at a time.
class QS_EXPORT KtInterface {
public:
    KtInterface(void *transportHandle, unsigned filterType);
    ~KtInterface();
    KtInterface(const KtInterface &) = delete;
    KtInterface &operator=(const KtInterface &) = delete;

    /// interfaceText: the interface ID, or a display name holding "ID:<id> ...".
    RESULT OpenInterface(const char *interfaceText, KtGigE *system);
    RESULT CloseInterface();
    RESULT GetNumCameras(unsigned *count);
    RESULT GetCameraName(unsigned index, char *text, size_t *size);
    RESULT GetCameraID(unsigned index, char *text, size_t *size);
    RESULT GetIPAddress(char *text, size_t *size);
    RESULT GetSubnet(char *text, size_t *size);
    RESULT GetInterfaceInfo(const char *interfaceId, INTERFACE_INFO_CMD command, int *type, void *buffer,
                            size_t *size);
    RESULT GetInterfaceInfo(INTERFACE_INFO_CMD command, int *type, void *buffer, size_t *size);
    RESULT RemoveCameraList();
    /// 0 when the object has a system object, else 1; writes nothing.
    RESULT GetKtGigE(KtGigE *system);
    IF_HANDLE GetInterfaceHandle() const;
    const char *GetName() const;
    /// The cameras opened on this interface, by device ID; owned by the interface.
    std::map<std::string, KtCamera *> &GetCameraList();

    /// Open a camera of this interface by its index on the interface or by its
    /// device ID. 0 or RESULT_ERROR_KTCAMERA_GETXML (31: open, without node
    /// map) hand out the camera; any other result leaves nothing open.
    RESULT OpenCamera(unsigned index, KtCamera **camera, unsigned numBuffers, unsigned width, unsigned height,
                      unsigned packetSize, void *user, ImageCallbackFn imageCallback,
                      DisconnectCallbackFn disconnectCallback);
    RESULT OpenCamera(const char *deviceId, KtCamera **camera, unsigned numBuffers, unsigned width,
                      unsigned height, unsigned packetSize, void *user, ImageCallbackFn imageCallback,
                      DisconnectCallbackFn disconnectCallback);

    RESULT SetFilterType(unsigned filterType);
    RESULT GetFilterType(unsigned *filterType);
    RESULT SetMultiCastAddress(unsigned long address);
    RESULT GetMultiCastAddress(unsigned long &address);
    RESULT UseQueueManager(int use);
    RESULT SetCCPPrivilege(CCP_PRIVILEGE privilege);

    RESULT SetImageReceivingTimeout(unsigned timeoutMs);
    RESULT GetImageReceivingTimeout(unsigned &timeoutMs);
    RESULT SetImageRetransTimeout(unsigned timeoutMs);
    RESULT GetImageRetransTimeout(unsigned &timeoutMs);
    RESULT UsePacketResend(int on);
    RESULT UsePacketResendFrequently(int on);
    RESULT UseLAGMode(int on);

protected:
    KtInterface();

private:
    friend class KtGigE;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace KTSDK
