// CKivCam: the thin camera interface for the Yarro units, a subset of the camera SDK's camera operations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ktgige/kt_camera.h"
#include "ktgige/result.h"
#include "shared/export.h"

/// Which Yarro unit a factory looks for.
enum EKIV_CAM_TYPE : int32_t {
    KIV_CAM_TYPE_RIGHT = 0,  ///< unit code "YA_R"
    KIV_CAM_TYPE_LEFT = 1,   ///< unit code "YA_L"
};

/// One frame as the camera SDK delivered it: the fields of its frame record, copied unchanged. Valid only
/// during the image callback; the pixels belong to the camera SDK.
struct KIV_CAM_IMAGE_INFO {
    uint32_t status = 0;
    uint32_t blockId = 0;
    uint32_t pixelFormat = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t reserved0 = 0;
    uint64_t timestamp = 0;
    uint32_t imageStatus = 0;
    uint8_t frameInfo = 0;
    uint8_t reserved1[3] = {};
    uint8_t *pImage = nullptr;
};
static_assert(sizeof(KIV_CAM_IMAGE_INFO) == sizeof(KTSDK::IMAGE_INFO));
static_assert(offsetof(KIV_CAM_IMAGE_INFO, timestamp) == offsetof(KTSDK::IMAGE_INFO, timestamp) &&
              offsetof(KIV_CAM_IMAGE_INFO, imageStatus) == offsetof(KTSDK::IMAGE_INFO, imageStatus) &&
              offsetof(KIV_CAM_IMAGE_INFO, pImage) == offsetof(KTSDK::IMAGE_INFO, pImage));

/// Called on the camera SDK's grab thread for every frame.
using KivCamImageCallbackFn = void (*)(void *user, KIV_CAM_IMAGE_INFO *image);
/// Called once on the camera SDK's connection-check thread when the connection is lost.
using KivCamDisconnectCallbackFn = void (*)(void *user);

/// A camera of a Yarro unit. Results are the camera SDK's RESULT values, passed through; an operation
/// that needs an open camera gives RESULT_ERROR without one. One caller at a time; the callbacks run on
/// the camera SDK's threads. The slot order is part of the interface.
class QS_EXPORT CKivCam {
public:
    virtual ~CKivCam();
    /// RESULT_ERROR_OPENED_ALREADY while a camera is held.
    virtual KTSDK::RESULT Open(unsigned numBuffers, unsigned packetSize, void *user,
                               KivCamImageCallbackFn imageCallback,
                               KivCamDisconnectCallbackFn disconnectCallback) = 0;
    virtual KTSDK::RESULT Close() = 0;
    virtual KTSDK::RESULT Snap(unsigned frames) = 0;
    virtual KTSDK::RESULT Grab() = 0;
    virtual KTSDK::RESULT Abort() = 0;
    virtual KTSDK::RESULT SetAcquisitionTimeOut(unsigned timeoutMs) = 0;
    virtual KTSDK::RESULT GetAcquisitionTimeOut(unsigned *timeoutMs) = 0;
    virtual KTSDK::RESULT GetDeviceModelName(char *text, uint64_t *size) = 0;
    virtual KTSDK::RESULT GetDeviceVersion(char *text, uint64_t *size) = 0;
    virtual KTSDK::RESULT GetDeviceID(char *text, uint64_t *size) = 0;
    virtual KTSDK::RESULT GetDeviceIP(char *text, uint64_t *size) = 0;
    virtual KTSDK::RESULT GetDeviceMAC(char *text, uint64_t *size) = 0;
    virtual KTSDK::RESULT SetCustomCommand(char *node, char *value, uint64_t size, bool waitDone,
                                           bool verify) = 0;
    virtual KTSDK::RESULT GetCustomCommand(char *node, char *out, uint64_t *size, int query) = 0;
    virtual KTSDK::RESULT SetUARTCustomCommand(char *command) = 0;
    virtual KTSDK::RESULT GetUARTCustomCommand(char *command, char *out, uint64_t *size) = 0;
    virtual KTSDK::RESULT GetHeartBeatTimeoutTryCount(int &count) = 0;
    virtual KTSDK::RESULT SetHeartBeatTimeoutTryCount(int count) = 0;
    virtual KTSDK::RESULT InitEventControl() = 0;
    virtual KTSDK::RESULT GetPropertyCount(int *count) = 0;
    virtual KTSDK::RESULT GetPropertyInfo(KTSDK::_PROPERTY *property) = 0;
    /// Replaces the image callback of an open camera.
    virtual KTSDK::RESULT SetImageCallback(KivCamImageCallbackFn imageCallback) = 0;
    virtual KTSDK::RESULT GetFileAccessControlStatus(char *text) = 0;
    virtual KTSDK::RESULT GetNumCorruptedImage(uint64_t &value) = 0;
    virtual KTSDK::RESULT GetNumDeliveredFrame(uint64_t &value) = 0;
    virtual KTSDK::RESULT GetNumLostImage(uint64_t &value) = 0;
    virtual KTSDK::RESULT GetNumResendSuccessfulPackets(uint64_t &value) = 0;
    virtual KTSDK::RESULT GetNumQueuedBuffer(uint64_t &value) = 0;
    virtual KTSDK::RESULT GetNumAnnouncedBuffer(uint64_t &value) = 0;
    /// 0 without a camera.
    virtual unsigned long WaitGrabThread(unsigned timeoutMs) = 0;
    virtual KTSDK::RESULT AcquisitionStop() = 0;
    virtual KTSDK::RESULT AcquisitionModeOpt(int option) = 0;
    /// 1 without a camera.
    virtual int IsValidEventType(unsigned bits) = 0;
    /// The user pointer given to Open.
    virtual void *GetUserPointer() = 0;
};
