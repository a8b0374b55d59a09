// KtGigE: opening cameras by device ID, by index and by interface and index; closing them.
#include <cstring>
#include <mutex>
#include <string>

#include "guard.h"
#include "korto/korto.h"
#include "kt_gige_impl.h"
#include "ktgige/kt_camera.h"
#include "ktgige/kt_gige.h"
#include "ktgige/kt_interface.h"
#include "sdk_runtime.h"
#include "text_util.h"

namespace KTSDK {

namespace {

struct CameraArgs {
    unsigned numBuffers, width, height, packetSize;
    void *user;
    ImageCallbackFn imageCallback;
    DisconnectCallbackFn disconnectCallback;
};

}  // namespace

RESULT KtGigE::OpenCamera(const char *deviceId, KtCamera **out, unsigned numBuffers, unsigned width,
                          unsigned height, unsigned packetSize, void *user, ImageCallbackFn imageCallback,
                          DisconnectCallbackFn disconnectCallback) {
    constexpr const char *kFn = "KTSDK::KtGigE::OpenCamera";
    return detail::guardedResult(kFn, __LINE__, [&]() -> RESULT {
        if (!impl_->transport) {
            if (RESULT r = Open(); r != RESULT_SUCCESS) {
                SDK_LOG(1, kFn, "Open returned not success(%d)", int(r));
                return r;
            }
        }
        if (!impl_->discovered) {
            if (RESULT r = Discovery(); r != RESULT_SUCCESS) {
                SDK_LOG(1, kFn, "Discovery ret[%s (%d)]", GetResultText(r), int(r));
                return r;
            }
        }
        if (!deviceId || !out) return RESULT_ERROR_INVALID_PARAMETER;
        const KTINTERFACE_INFO *owner = nullptr;
        for (const KTINTERFACE_INFO *record : impl_->records) {
            for (const KTCAMERA_INFO *camera : record->cameras)
                if (std::strcmp(camera->deviceId, deviceId) == 0) {
                    owner = record;
                    break;
                }
            if (owner) break;
        }
        if (!owner) {
            SDK_LOG(1, kFn, "RESULT_ERROR_CAMERA_NAME_DOES_NOT_EXIST : Name(%s) can't find", deviceId);
            return RESULT_ERROR_CAMERA_NAME_DOES_NOT_EXIST;
        }
        const std::string name = owner->name;
        bool created = false;
        KtInterface *object = impl_->interfaceFor(name, created);
        object->SetFilterType(impl_->filterType);
        object->SetMultiCastAddress(impl_->multicastAddress);
        const std::string id = detail::interfaceIdOfRecordName(name);
        RESULT r;
        {
            std::lock_guard lock(detail::interfaceOpenLock());
            r = object->OpenInterface(id.c_str(), this);
        }
        if (r != RESULT_SUCCESS) {
            SDK_LOG(1, kFn, "OpenInterface retuned not success. ID(%s)", id.c_str());
            return RESULT_ERROR_TLOPENINTERFACE;
        }
        KtCamera *camera = nullptr;
        r = object->OpenCamera(deviceId, &camera, numBuffers, width, height, packetSize, user, imageCallback,
                               disconnectCallback);
        if (r == RESULT_SUCCESS || r == RESULT_ERROR_KTCAMERA_GETXML) *out = camera;
        return r;
    });
}

RESULT KtGigE::OpenCamera(unsigned index, KtCamera **out, unsigned numBuffers, unsigned width,
                          unsigned height, unsigned packetSize, void *user, ImageCallbackFn imageCallback,
                          DisconnectCallbackFn disconnectCallback) {
    constexpr const char *kFn = "KTSDK::KtGigE::OpenCamera";
    return detail::guardedResult(kFn, __LINE__, [&]() -> RESULT {
        if (!impl_->transport) {
            if (RESULT r = Open(); r != RESULT_SUCCESS) {
                SDK_LOG(1, kFn, "Open returned not success. CameraIndex(%d) Ret[%s (%d)]", int(index),
                        GetResultText(r), int(r));
                return r;
            }
        }
        if (!impl_->discovered) {
            if (RESULT r = Discovery(); r != RESULT_SUCCESS) {
                SDK_LOG(1, kFn, "Discovery returned not success. Ret[%s (%d)]", GetResultText(r), int(r));
                return r;
            }
        }
        if (!out) return RESULT_ERROR_INVALID_PARAMETER;
        unsigned count = 0;
        if (RESULT r = GetNumCameras(&count); r != RESULT_SUCCESS) {
            SDK_LOG(1, kFn, "GetNumCameras returned not success. Ret[%s (%d)]", GetResultText(r), int(r));
            count = 0;
        }
        if (count == 0) {
            SDK_LOG(1, kFn, "RESULT_ERROR_NO_CAMERAS : unNumOfCamera is zero.");
            return RESULT_ERROR_NO_CAMERAS;
        }
        if (index > count - 1) {
            SDK_LOG(1, kFn,
                    "RESULT_ERROR_KTCAMERA_CAMERAINDEX_OVER : nCameraIndex(%d) > (unNumOfCameras(%d) - 1).",
                    int(index), int(count));
            return RESULT_ERROR_KTCAMERA_CAMERAINDEX_OVER;
        }
        KTINTERFACE_INFO *owner = nullptr;
        const KTCAMERA_INFO *info = impl_->cameraAt(index, &owner);
        if (!info || !owner) return RESULT_ERROR;
        const std::string name = owner->name;
        const std::string deviceId = info->deviceId;
        bool created = false;
        KtInterface *object = impl_->interfaceFor(name, created);
        object->SetFilterType(impl_->filterType);
        object->SetMultiCastAddress(impl_->multicastAddress);
        const std::string id = detail::interfaceIdOfRecordName(name);
        RESULT r;
        {
            std::lock_guard lock(detail::interfaceOpenLock());
            r = object->OpenInterface(id.c_str(), this);
        }
        if (r != RESULT_SUCCESS) {
            owner->errorFlag = 1;
            owner->result = RESULT_ERROR_TLOPENINTERFACE;
            if (created) {
                impl_->interfaces.erase(name);
                delete object;
            }
            SDK_LOG(1, kFn,
                    "RESULT_ERROR_TLOPENINTERFACE : OpenInterface returned not success. InterfaceID(%s)",
                    id.c_str());
            return RESULT_ERROR_TLOPENINTERFACE;
        }
        KtCamera *camera = nullptr;
        r = object->OpenCamera(deviceId.c_str(), &camera, numBuffers, width, height, packetSize, user,
                               imageCallback, disconnectCallback);
        if (r == RESULT_SUCCESS || r == RESULT_ERROR_KTCAMERA_GETXML) {
            *out = camera;
            return r;
        }
        SDK_LOG(1, kFn, "OpenCamera returned not success. Ret[%s (%d)]", GetResultText(r), int(r));
        return r;
    });
}

RESULT KtGigE::OpenCamera(const char *interfaceName, unsigned index, KtCamera **out, unsigned numBuffers,
                          unsigned width, unsigned height, unsigned packetSize, void *user,
                          ImageCallbackFn imageCallback, DisconnectCallbackFn disconnectCallback) {
    constexpr const char *kFn = "KTSDK::KtGigE::OpenCamera";
    return detail::guardedResult(kFn, __LINE__, [&]() -> RESULT {
        if (RESULT r = impl_->prepare(*this, true); r != RESULT_SUCCESS) return r;
        if (!out || !interfaceName) return RESULT_ERROR_INVALID_PARAMETER;
        unsigned count = 0;
        if (RESULT r = GetNumCameras(&count); r != RESULT_SUCCESS) {
            SDK_LOG(1, kFn, "GetNumCameras returned not success. Ret[%s (%d)]", GetResultText(r), int(r));
            count = 0;
        }
        if (count == 0) {
            SDK_LOG(1, kFn, "RESULT_ERROR_NO_CAMERAS");
            return RESULT_ERROR_NO_CAMERAS;
        }
        if (index > count - 1) {
            SDK_LOG(1, kFn,
                    "RESULT_ERROR_KTCAMERA_CAMERAINDEX_OVER : nCameraIndex(%d) > (unNumOfCameras(%d) - 1)",
                    int(index), int(count));
            return RESULT_ERROR_KTCAMERA_CAMERAINDEX_OVER;
        }
        KTINTERFACE_INFO *owner = nullptr;
        for (KTINTERFACE_INFO *record : impl_->records)
            if (std::strcmp(record->name, interfaceName) == 0 && !record->cameras.empty()) {
                owner = record;
                break;
            }
        if (!owner || index >= owner->cameras.size()) return RESULT_ERROR;
        const std::string name = owner->name;
        const std::string deviceId = owner->cameras[index]->deviceId;
        bool created = false;
        KtInterface *object = impl_->interfaceFor(name, created);
        object->SetFilterType(impl_->filterType);
        const std::string id = detail::interfaceIdOfRecordName(name);
        RESULT r;
        {
            std::lock_guard lock(detail::interfaceOpenLock());
            r = object->OpenInterface(id.c_str(), this);
        }
        if (r != RESULT_SUCCESS) {
            owner->errorFlag = 1;
            owner->result = RESULT_ERROR_TLOPENINTERFACE;
            if (created) {
                impl_->interfaces.erase(name);
                delete object;
            }
            SDK_LOG(1, kFn, "RESULT_ERROR_TLOPENINTERFACE : Ret[%s (%d)]", GetResultText(r), int(r));
            return RESULT_ERROR_TLOPENINTERFACE;
        }
        KtCamera *camera = nullptr;
        r = object->OpenCamera(deviceId.c_str(), &camera, numBuffers, width, height, packetSize, user,
                               imageCallback, disconnectCallback);
        if (r == RESULT_SUCCESS || r == RESULT_ERROR_KTCAMERA_GETXML) {
            *out = camera;
            return r;
        }
        if (object->GetCameraList().empty()) {
            impl_->interfaces.erase(name);
            (void)object->CloseInterface();
            delete object;
        }
        SDK_LOG(1, kFn, "OpenCamera returned not success. Ret[%s (%d)]", GetResultText(r), int(r));
        return r;
    });
}

RESULT KtGigE::CloseCamera(KtCamera *camera) {
    constexpr const char *kFn = "KTSDK::KtGigE::CloseCamera";
    return detail::guardedResult(kFn, __LINE__, [&]() -> RESULT {
        if (!camera) {
            SDK_LOG(1, kFn, "RESULT_ERROR_INVALID_PARAMETER : pKtCamera is invalid pointer.");
            return RESULT_ERROR_INVALID_PARAMETER;
        }
        for (auto &[name, object] : impl_->interfaces) {
            if (!object) continue;
            for (auto &[id, kept] : object->GetCameraList())
                if (kept == camera) return camera->CloseCamera();
        }
        return RESULT_ERROR_INVALID_PARAMETER;
    });
}

}  // namespace KTSDK
