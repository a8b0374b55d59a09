// CKivCamGigE: a Yarro unit's camera, its operations forwarded to the camera SDK's camera.
#include "ktr8cam/kiv_cam_gige.h"

#include <exception>
#include <mutex>

#include "ktgige/kt_gige.h"
#include "ktr8cam/kt_gige_system_holder.h"
#include "log_category.h"

CKivCam::~CKivCam() = default;

// The two unsigned arguments are ignored. nameBufferSize_ counts the terminating zero, so a device
// name "cam0" gives 5.
CKivCamGigE::CKivCamGigE(unsigned, std::string deviceName, unsigned)
    : deviceName_(std::move(deviceName)), nameBufferSize_(uint32_t(deviceName_.size() + 1)) {
    // An empty device name leaves record_ null, so every later Open fails with
    // RESULT_ERROR_INVALID_PARAMETER.
    if (!deviceName_.empty())
        record_ = std::make_unique<KTSDK::OBJECT_INFO>(KTSDK::OBJECT_INFO{this, nullptr});
}

CKivCamGigE::~CKivCamGigE() {
    // Destruction never throws: an exception or failure from the SDK's close is swallowed and its
    // result dropped.
    try {
        if (camera_) (void)camera_->CloseCamera();
    } catch (...) {
    }
    camera_ = nullptr;
}

KTSDK::RESULT CKivCamGigE::Open(unsigned numBuffers, unsigned packetSize, void *user,
                                KivCamImageCallbackFn imageCallback,
                                KivCamDisconnectCallbackFn disconnectCallback) {
    // A second Open while a camera is held fails before any stored callback or user pointer is
    // replaced.
    if (camera_) return KTSDK::RESULT_ERROR_OPENED_ALREADY;
    if (!record_) return KTSDK::RESULT_ERROR_INVALID_PARAMETER;
    try {
        // Stored before the camera opens: its threads may call back at once.
        user_ = user;
        imageCallback_ = imageCallback;
        disconnectCallback_ = disconnectCallback;
        CKtGigESystemHolder &holder = CKtGigESystemHolder::Instance();
        // The holder's lock serialises OpenCamera with every other KtGigE call made through the
        // holder. It is recursive, so a caller that already holds it does not deadlock.
        std::lock_guard lock(holder.Lock());
        // The SDK's result is returned unchanged and the SDK sets camera_. When the open fails,
        // the user pointer and callbacks stored above stay in place.
        return holder.System().OpenCamera(deviceName_.c_str(), &camera_, numBuffers, width_, height_,
                                          packetSize, record_.get(), &CKivCamGigE::imageAdapter,
                                          &CKivCamGigE::disconnectAdapter);
    } catch (const std::exception &e) {
        // Exceptions from creating the holder or from the SDK are logged with the device name and
        // reported as RESULT_ERROR.
        LOG(KtR8Cam, Error) << "CKivCamGigE::Open " << deviceName_ << ": " << e.what();
        return KTSDK::RESULT_ERROR;
    }
}

KTSDK::RESULT CKivCamGigE::Close() {
    // Closing without a held camera is an error, so a second Close returns RESULT_ERROR rather
    // than reaching the SDK.
    if (!camera_) return KTSDK::RESULT_ERROR;
    const KTSDK::RESULT r = camera_->CloseCamera();
    // The camera SDK deletes the camera also when its close reports a failure: the reference goes in
    // every case, so no later call reaches a deleted camera.
    camera_ = nullptr;
    return r;
}

// This is the guard that every plain wrapper below shares. It returns RESULT_ERROR when no camera
// is held, else the SDK's result unchanged.
template <class Fn> KTSDK::RESULT CKivCamGigE::forward(Fn &&fn) {
    if (!camera_) return KTSDK::RESULT_ERROR;
    return fn(*camera_);
}

KTSDK::RESULT CKivCamGigE::Snap(unsigned frames) {
    return forward([&](KTSDK::KtCamera &c) { return c.Snap(frames); });
}

KTSDK::RESULT CKivCamGigE::Grab() {
    return forward([&](KTSDK::KtCamera &c) { return c.Grab(); });
}

KTSDK::RESULT CKivCamGigE::Abort() {
    return forward([&](KTSDK::KtCamera &c) { return c.Abort(); });
}

KTSDK::RESULT CKivCamGigE::SetAcquisitionTimeOut(unsigned timeoutMs) {
    return forward([&](KTSDK::KtCamera &c) { return c.SetAcquisitionTimeOut(timeoutMs); });
}

KTSDK::RESULT CKivCamGigE::GetAcquisitionTimeOut(unsigned *timeoutMs) {
    return forward([&](KTSDK::KtCamera &c) { return c.GetAcquisitionTimeOut(timeoutMs); });
}

KTSDK::RESULT CKivCamGigE::GetDeviceModelName(char *text, uint64_t *size) {
    // The device-information calls pass deviceIndex_ converted to int as the SDK's device index.
    return forward([&](KTSDK::KtCamera &c) { return c.GetDeviceModelName(int(deviceIndex_), text, size); });
}

KTSDK::RESULT CKivCamGigE::GetDeviceVersion(char *text, uint64_t *size) {
    return forward([&](KTSDK::KtCamera &c) { return c.GetDeviceVersion(int(deviceIndex_), text, size); });
}

KTSDK::RESULT CKivCamGigE::GetDeviceID(char *text, uint64_t *size) {
    return forward([&](KTSDK::KtCamera &c) { return c.GetDeviceID(int(deviceIndex_), text, size); });
}

KTSDK::RESULT CKivCamGigE::GetDeviceIP(char *text, uint64_t *size) {
    return forward([&](KTSDK::KtCamera &c) { return c.GetDeviceIP(int(deviceIndex_), text, size); });
}

KTSDK::RESULT CKivCamGigE::GetDeviceMAC(char *text, uint64_t *size) {
    return forward([&](KTSDK::KtCamera &c) { return c.GetDeviceMAC(int(deviceIndex_), text, size); });
}

KTSDK::RESULT CKivCamGigE::SetCustomCommand(char *node, char *value, uint64_t size, bool waitDone,
                                            bool verify) {
    return forward(
        [&](KTSDK::KtCamera &c) { return c.SetCustomCommand(node, value, size, waitDone, verify); });
}

KTSDK::RESULT CKivCamGigE::GetCustomCommand(char *node, char *out, uint64_t *size, int query) {
    return forward([&](KTSDK::KtCamera &c) { return c.GetCustomCommand(node, out, size, query); });
}

KTSDK::RESULT CKivCamGigE::SetUARTCustomCommand(char *command) {
    return forward([&](KTSDK::KtCamera &c) { return c.SetUARTCustomCommand(command); });
}

KTSDK::RESULT CKivCamGigE::GetUARTCustomCommand(char *command, char *out, uint64_t *size) {
    return forward([&](KTSDK::KtCamera &c) { return c.GetUARTCustomCommand(command, out, size); });
}

KTSDK::RESULT CKivCamGigE::GetHeartBeatTimeoutTryCount(int &count) {
    return forward([&](KTSDK::KtCamera &c) { return c.GetHeartBeatTimeoutTryCount(count); });
}

KTSDK::RESULT CKivCamGigE::SetHeartBeatTimeoutTryCount(int count) {
    return forward([&](KTSDK::KtCamera &c) { return c.SetHeartBeatTimeoutTryCount(count); });
}

KTSDK::RESULT CKivCamGigE::InitEventControl() {
    return forward([&](KTSDK::KtCamera &c) { return c.InitEventControl(); });
}

KTSDK::RESULT CKivCamGigE::GetPropertyCount(int *count) {
    return forward([&](KTSDK::KtCamera &c) { return c.GetPropertyCount(count); });
}

KTSDK::RESULT CKivCamGigE::GetPropertyInfo(KTSDK::_PROPERTY *property) {
    return forward([&](KTSDK::KtCamera &c) { return c.GetPropertyInfo(int(deviceIndex_), property); });
}

KTSDK::RESULT CKivCamGigE::SetImageCallback(KivCamImageCallbackFn imageCallback) {
    // This takes effect only while a camera is held, and without touching the SDK. The adapter
    // loads the pointer atomically, so it may be swapped while the camera is grabbing.
    if (!camera_) return KTSDK::RESULT_ERROR;
    imageCallback_ = imageCallback;
    return KTSDK::RESULT_SUCCESS;
}

KTSDK::RESULT CKivCamGigE::GetFileAccessControlStatus(char *text) {
    return forward([&](KTSDK::KtCamera &c) { return c.GetFileAccessControlStatus(text); });
}

KTSDK::RESULT CKivCamGigE::GetNumCorruptedImage(uint64_t &value) {
    return forward([&](KTSDK::KtCamera &c) { return c.GetNumCorruptedImage(value); });
}

KTSDK::RESULT CKivCamGigE::GetNumDeliveredFrame(uint64_t &value) {
    return forward([&](KTSDK::KtCamera &c) { return c.GetNumDeliveredFrame(value); });
}

KTSDK::RESULT CKivCamGigE::GetNumLostImage(uint64_t &value) {
    return forward([&](KTSDK::KtCamera &c) { return c.GetNumLostImage(value); });
}

KTSDK::RESULT CKivCamGigE::GetNumResendSuccessfulPackets(uint64_t &value) {
    return forward([&](KTSDK::KtCamera &c) { return c.GetNumResendSuccessfulPackets(value); });
}

KTSDK::RESULT CKivCamGigE::GetNumQueuedBuffer(uint64_t &value) {
    return forward([&](KTSDK::KtCamera &c) { return c.GetNumQueuedBuffer(value); });
}

KTSDK::RESULT CKivCamGigE::GetNumAnnouncedBuffer(uint64_t &value) {
    return forward([&](KTSDK::KtCamera &c) { return c.GetNumAnnouncedBuffer(value); });
}

unsigned long CKivCamGigE::WaitGrabThread(unsigned timeoutMs) {
    // Without a camera this returns 0 instead of a RESULT code; otherwise it returns the SDK's
    // wait result.
    if (!camera_) return 0;
    return camera_->WaitGrabThread(timeoutMs);
}

KTSDK::RESULT CKivCamGigE::AcquisitionStop() {
    return forward([&](KTSDK::KtCamera &c) { return c.AcquisitionStop(); });
}

KTSDK::RESULT CKivCamGigE::AcquisitionModeOpt(int option) {
    return forward([&](KTSDK::KtCamera &c) { return c.AcquisitionModeOpt(option); });
}

int CKivCamGigE::IsValidEventType(unsigned bits) {
    // Without a camera this answers 1. With one, it uses the SDK's static check of the event bits,
    // which does not depend on this camera.
    if (!camera_) return 1;
    return KTSDK::KtCamera::IsValidEventType(bits);
}

void *CKivCamGigE::GetUserPointer() {
    // The pointer is loaded atomically because the SDK's threads read it while user threads may
    // run Open.
    return user_.load();
}

// This runs on the SDK's grab thread for each delivered image. A null record, image, object or
// callback drops the image silently.
void CKivCamGigE::imageAdapter(KTSDK::OBJECT_INFO *record, KTSDK::IMAGE_INFO *image) {
    if (!record || !image) return;
    auto *camera = static_cast<CKivCamGigE *>(record->pObject);
    if (!camera) return;
    // The callback is loaded once, so a concurrent SetImageCallback cannot change it between the
    // null check and the call.
    const KivCamImageCallbackFn callback = camera->imageCallback_.load();
    if (!callback) return;
    // The fields are copied one by one into the library's own record. Only the pixel pointer is
    // copied, not the pixels.
    KIV_CAM_IMAGE_INFO copy;
    copy.status = image->status;
    copy.blockId = image->blockId;
    copy.pixelFormat = image->pixelFormat;
    copy.width = image->width;
    copy.height = image->height;
    copy.reserved0 = image->reserved0;
    copy.timestamp = image->timestamp;
    copy.imageStatus = image->imageStatus;
    copy.frameInfo = image->frameInfo;
    copy.pImage = image->pImage;
    callback(camera->GetUserPointer(), &copy);
}

// The SDK's disconnect details are ignored; the user callback gets only the user pointer.
void CKivCamGigE::disconnectAdapter(KTSDK::OBJECT_INFO *record, KTSDK::DISCONNECT_INFO) {
    if (!record) return;
    auto *camera = static_cast<CKivCamGigE *>(record->pObject);
    if (!camera) return;
    // The camera stays held: the user closes it.
    if (const KivCamDisconnectCallbackFn callback = camera->disconnectCallback_.load())
        callback(camera->GetUserPointer());
}
