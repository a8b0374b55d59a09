// CKivCamGigE: a Yarro unit's camera over the camera SDK.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "ktr8cam/kiv_cam.h"

/// One camera, named by its device ID, opened through the process-wide camera-SDK holder's system object.
/// One caller at a time for Open, Close and the forwarders; the image and disconnect callbacks run on the
/// camera SDK's threads and read the callbacks without a lock (Open stores them before it opens).
class QS_EXPORT CKivCamGigE : public CKivCam {
public:
    /// `sdkIndex` and `reserved` are not used. An empty name makes a camera that never opens.
    CKivCamGigE(unsigned sdkIndex, std::string deviceName, unsigned reserved);
    /// Closes a camera still open.
    ~CKivCamGigE() override;
    CKivCamGigE(const CKivCamGigE &) = delete;
    CKivCamGigE &operator=(const CKivCamGigE &) = delete;

    /// RESULT_ERROR_OPENED_ALREADY while a camera is held, RESULT_ERROR_INVALID_PARAMETER without a name,
    /// else the camera SDK's open of 1280 × 1024 images.
    KTSDK::RESULT Open(unsigned numBuffers, unsigned packetSize, void *user,
                       KivCamImageCallbackFn imageCallback,
                       KivCamDisconnectCallbackFn disconnectCallback) override;
    /// RESULT_ERROR without a camera; else the camera SDK's close, after which the camera is gone
    /// whatever the result.
    KTSDK::RESULT Close() override;
    KTSDK::RESULT Snap(unsigned frames) override;
    KTSDK::RESULT Grab() override;
    KTSDK::RESULT Abort() override;
    KTSDK::RESULT SetAcquisitionTimeOut(unsigned timeoutMs) override;
    KTSDK::RESULT GetAcquisitionTimeOut(unsigned *timeoutMs) override;
    KTSDK::RESULT GetDeviceModelName(char *text, uint64_t *size) override;
    KTSDK::RESULT GetDeviceVersion(char *text, uint64_t *size) override;
    KTSDK::RESULT GetDeviceID(char *text, uint64_t *size) override;
    KTSDK::RESULT GetDeviceIP(char *text, uint64_t *size) override;
    KTSDK::RESULT GetDeviceMAC(char *text, uint64_t *size) override;
    KTSDK::RESULT SetCustomCommand(char *node, char *value, uint64_t size, bool waitDone,
                                   bool verify) override;
    KTSDK::RESULT GetCustomCommand(char *node, char *out, uint64_t *size, int query) override;
    KTSDK::RESULT SetUARTCustomCommand(char *command) override;
    KTSDK::RESULT GetUARTCustomCommand(char *command, char *out, uint64_t *size) override;
    KTSDK::RESULT GetHeartBeatTimeoutTryCount(int &count) override;
    KTSDK::RESULT SetHeartBeatTimeoutTryCount(int count) override;
    KTSDK::RESULT InitEventControl() override;
    KTSDK::RESULT GetPropertyCount(int *count) override;
    KTSDK::RESULT GetPropertyInfo(KTSDK::_PROPERTY *property) override;
    KTSDK::RESULT SetImageCallback(KivCamImageCallbackFn imageCallback) override;
    KTSDK::RESULT GetFileAccessControlStatus(char *text) override;
    KTSDK::RESULT GetNumCorruptedImage(uint64_t &value) override;
    KTSDK::RESULT GetNumDeliveredFrame(uint64_t &value) override;
    KTSDK::RESULT GetNumLostImage(uint64_t &value) override;
    KTSDK::RESULT GetNumResendSuccessfulPackets(uint64_t &value) override;
    KTSDK::RESULT GetNumQueuedBuffer(uint64_t &value) override;
    KTSDK::RESULT GetNumAnnouncedBuffer(uint64_t &value) override;
    unsigned long WaitGrabThread(unsigned timeoutMs) override;
    KTSDK::RESULT AcquisitionStop() override;
    KTSDK::RESULT AcquisitionModeOpt(int option) override;
    int IsValidEventType(unsigned bits) override;
    void *GetUserPointer() override;

private:
    static void imageAdapter(KTSDK::OBJECT_INFO *record, KTSDK::IMAGE_INFO *image);
    static void disconnectAdapter(KTSDK::OBJECT_INFO *record, KTSDK::DISCONNECT_INFO info);
    /// The forwarders' common shape: RESULT_ERROR without a camera.
    template <class Fn> KTSDK::RESULT forward(Fn &&fn);

    uint32_t deviceIndex_ = 0;  // the SDK getters' leading index, and the property record's
    std::string deviceName_;
    uint32_t nameBufferSize_ = 0;
    KTSDK::KtCamera *camera_ = nullptr;
    uint32_t width_ = 1280, height_ = 1024;
    std::unique_ptr<KTSDK::OBJECT_INFO> record_;  // the SDK callbacks' user pointer; none without a name
    std::atomic<void *> user_{nullptr};
    std::atomic<KivCamImageCallbackFn> imageCallback_{nullptr};
    std::atomic<KivCamDisconnectCallbackFn> disconnectCallback_{nullptr};
};
