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

// Bundles the camera settings that every OpenCamera variant forwards unchanged to
// KtInterface::OpenCamera. The field order must match the brace lists the callers build.
struct CameraArgs {
    unsigned numBuffers, width, height, packetSize;
    void *user;
    ImageCallbackFn imageCallback;
    DisconnectCallbackFn disconnectCallback;
};

// A camera whose description file did not load is still handed out: it is open.
RESULT openCameraOn(KtInterface *object, const char *deviceId, KtCamera **out, const CameraArgs &a) {
    // Starts null, so a camera that comes back with RESULT_ERROR_KTCAMERA_GETXML is whatever
    // KtInterface::OpenCamera stored.
    KtCamera *camera = nullptr;
    RESULT r = object->OpenCamera(deviceId, &camera, a.numBuffers, a.width, a.height, a.packetSize, a.user,
                                  a.imageCallback, a.disconnectCallback);
    // On any other result `*out` is left untouched, so the caller keeps its previous value. The
    // result itself is passed through, so the caller can still see GETXML.
    if (r == RESULT_SUCCESS || r == RESULT_ERROR_KTCAMERA_GETXML) *out = camera;
    return r;
}

}  // namespace

// Asks GetNumCameras for the total over all interfaces. A failed count is logged and treated as
// zero, so the caller gets RESULT_ERROR_NO_CAMERAS rather than the GetNumCameras error.
RESULT KtGigE::Impl::checkCameraIndex(KtGigE &self, const char *kFn, unsigned index, const char *noCamerasText,
                                      const char *indexOverEnd) {
    unsigned count = 0;
    if (RESULT r = self.GetNumCameras(&count); r != RESULT_SUCCESS) {
        SDK_LOG(1, kFn, "GetNumCameras returned not success. Ret[%s (%d)]", GetResultText(r), int(r));
        count = 0;
    }
    // Zero is tested first so that `count - 1` below cannot wrap around to the largest unsigned
    // value.
    if (count == 0) {
        SDK_LOG(1, kFn, "%s", noCamerasText);
        return RESULT_ERROR_NO_CAMERAS;
    }
    // The index is 0-based. With count 3, indices 0 to 2 pass and 3 is rejected. `indexOverEnd`
    // only changes the end of the log text.
    if (index > count - 1) {
        SDK_LOG(1, kFn, "RESULT_ERROR_KTCAMERA_CAMERAINDEX_OVER : nCameraIndex(%d) > (unNumOfCameras(%d) - 1)%s",
                int(index), int(count), indexOverEnd);
        return RESULT_ERROR_KTCAMERA_CAMERAINDEX_OVER;
    }
    return RESULT_SUCCESS;
}

// Reuses or creates the object through interfaceFor. The filter type is reapplied even to a reused
// object, and the multicast address only when asked. `created` and `id` are filled before the
// open, so a caller can clean up and log after a failure.
RESULT KtGigE::Impl::openInterfaceOf(KtGigE &self, const std::string &name, bool withMulticast,
                                     KtInterface *&object, bool &created, std::string &id) {
    created = false;
    object = interfaceFor(name, created);
    object->SetFilterType(filterType);
    if (withMulticast) object->SetMultiCastAddress(multicastAddress);
    id = detail::interfaceIdOfRecordName(name);
    // The lock is held only around OpenInterface and is released when the function returns.
    std::lock_guard lock(detail::interfaceOpenLock());
    return object->OpenInterface(id.c_str(), &self);
}

// Marks the record as failed. The object is deleted only if this attempt created it, so an object
// that was already in the map stays. Erasing the map entry lets a later interfaceFor make a fresh
// one.
void KtGigE::Impl::dropFailedInterface(KTINTERFACE_INFO &owner, const std::string &name, KtInterface *object,
                                       bool created) {
    owner.errorFlag = 1;
    owner.result = RESULT_ERROR_TLOPENINTERFACE;
    if (created) {
        interfaces.erase(name);
        delete object;
    }
}

// Opens the transport and runs discovery when not done yet. It then finds the record listing a
// camera with this device ID, opens that record's interface with the multicast address, and opens
// the camera on it.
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
        // Open and Discovery run before this check, so even a call with null arguments triggers
        // them.
        if (!deviceId || !out) return RESULT_ERROR_INVALID_PARAMETER;
        const KTINTERFACE_INFO *owner = nullptr;
        // Records are searched in order, so a device ID listed under several interfaces resolves
        // to the first one. The inner break only leaves the camera loop, which is why `owner` is
        // tested again.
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
        KtInterface *object = nullptr;
        bool created = false;
        std::string id;
        // Whatever OpenInterface returned is replaced by RESULT_ERROR_TLOPENINTERFACE.
        if (impl_->openInterfaceOf(*this, name, true, object, created, id) != RESULT_SUCCESS) {
            SDK_LOG(1, kFn, "OpenInterface retuned not success. ID(%s)", id.c_str());
            return RESULT_ERROR_TLOPENINTERFACE;
        }
        return openCameraOn(object, deviceId, out,
                            {numBuffers, width, height, packetSize, user, imageCallback, disconnectCallback});
    });
}

// Here `index` counts cameras over all records together, and cameraAt maps it to a camera record
// and its interface record.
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
        if (RESULT r = impl_->checkCameraIndex(*this, kFn, index, "RESULT_ERROR_NO_CAMERAS : unNumOfCamera is zero.",
                                               ".");
            r != RESULT_SUCCESS)
            return r;
        KTINTERFACE_INFO *owner = nullptr;
        const KTCAMERA_INFO *info = impl_->cameraAt(index, &owner);
        // Returns RESULT_ERROR if the position passed the count check but cameraAt still finds no
        // camera or owner.
        if (!info || !owner) return RESULT_ERROR;
        const std::string name = owner->name;
        const std::string deviceId = info->deviceId;
        KtInterface *object = nullptr;
        bool created = false;
        std::string id;
        if (impl_->openInterfaceOf(*this, name, true, object, created, id) != RESULT_SUCCESS) {
            // Flags the owner record with RESULT_ERROR_TLOPENINTERFACE and discards an object made
            // for this attempt.
            impl_->dropFailedInterface(*owner, name, object, created);
            SDK_LOG(1, kFn,
                    "RESULT_ERROR_TLOPENINTERFACE : OpenInterface returned not success. InterfaceID(%s)",
                    id.c_str());
            return RESULT_ERROR_TLOPENINTERFACE;
        }
        RESULT r = openCameraOn(object, deviceId.c_str(), out,
                                {numBuffers, width, height, packetSize, user, imageCallback, disconnectCallback});
        // A camera whose description file failed to load is returned without logging, like a full
        // success.
        if (r == RESULT_SUCCESS || r == RESULT_ERROR_KTCAMERA_GETXML) return r;
        SDK_LOG(1, kFn, "OpenCamera returned not success. Ret[%s (%d)]", GetResultText(r), int(r));
        return r;
    });
}

// Looks up a camera by its position within the named interface, rather than over all interfaces.
// prepare opens the transport and runs discovery when needed.
RESULT KtGigE::OpenCamera(const char *interfaceName, unsigned index, KtCamera **out, unsigned numBuffers,
                          unsigned width, unsigned height, unsigned packetSize, void *user,
                          ImageCallbackFn imageCallback, DisconnectCallbackFn disconnectCallback) {
    constexpr const char *kFn = "KTSDK::KtGigE::OpenCamera";
    return detail::guardedResult(kFn, __LINE__, [&]() -> RESULT {
        if (RESULT r = impl_->prepare(*this, true); r != RESULT_SUCCESS) return r;
        if (!out || !interfaceName) return RESULT_ERROR_INVALID_PARAMETER;
        // This checks `index` against the total count over all interfaces only. With two
        // interfaces holding 3 and 1 cameras, index 2 passes here (count 4), but for the 1-camera
        // interface it fails the per-interface test below with RESULT_ERROR.
        if (RESULT r = impl_->checkCameraIndex(*this, kFn, index, "RESULT_ERROR_NO_CAMERAS", "");
            r != RESULT_SUCCESS)
            return r;
        KTINTERFACE_INFO *owner = nullptr;
        for (KTINTERFACE_INFO *record : impl_->records)
            if (std::strcmp(record->name, interfaceName) == 0 && !record->cameras.empty()) {
                owner = record;
                break;
            }
        if (!owner || index >= owner->cameras.size()) return RESULT_ERROR;
        const std::string name = owner->name;
        const std::string deviceId = owner->cameras[index]->deviceId;
        KtInterface *object = nullptr;
        bool created = false;
        std::string id;
        // This variant keeps the multicast address of an interface as it is.
        if (RESULT r = impl_->openInterfaceOf(*this, name, false, object, created, id); r != RESULT_SUCCESS) {
            impl_->dropFailedInterface(*owner, name, object, created);
            SDK_LOG(1, kFn, "RESULT_ERROR_TLOPENINTERFACE : Ret[%s (%d)]", GetResultText(r), int(r));
            return RESULT_ERROR_TLOPENINTERFACE;
        }
        RESULT r = openCameraOn(object, deviceId.c_str(), out,
                                {numBuffers, width, height, packetSize, user, imageCallback, disconnectCallback});
        if (r == RESULT_SUCCESS || r == RESULT_ERROR_KTCAMERA_GETXML) return r;
        // When the camera failed and the interface lists no cameras, the interface is removed from
        // the map, closed and deleted. Only this variant does that.
        if (object->GetCameraList().empty()) {
            impl_->interfaces.erase(name);
            (void)object->CloseInterface();
            delete object;
        }
        SDK_LOG(1, kFn, "OpenCamera returned not success. Ret[%s (%d)]", GetResultText(r), int(r));
        return r;
    });
}

// A pointer is accepted only if it appears in the camera list of some kept interface. The first
// match's CloseCamera result is returned, and an unknown pointer gives
// RESULT_ERROR_INVALID_PARAMETER.
RESULT KtGigE::CloseCamera(KtCamera *camera) {
    constexpr const char *kFn = "KTSDK::KtGigE::CloseCamera";
    return detail::guardedResult(kFn, __LINE__, [&]() -> RESULT {
        if (!camera) {
            SDK_LOG(1, kFn, "RESULT_ERROR_INVALID_PARAMETER : pKtCamera is invalid pointer.");
            return RESULT_ERROR_INVALID_PARAMETER;
        }
        for (auto &[name, object] : impl_->interfaces) {
            // Map entries may hold null and are skipped.
            if (!object) continue;
            for (auto &[id, kept] : object->GetCameraList())
                if (kept == camera) return camera->CloseCamera();
        }
        return RESULT_ERROR_INVALID_PARAMETER;
    });
}

}  // namespace KTSDK
