// CKivCamGigEFactory: Yarro units found in the holder's cached discovery, and their cameras.
#include "ktr8cam/kiv_cam_gige_factory.h"

#include <exception>
#include <list>
#include <mutex>

#include "feature_io.h"
#include "ktgige/kt_gige.h"
#include "ktr8cam/kiv_cam_gige.h"
#include "ktr8cam/kt_gige_system_holder.h"
#include "log_category.h"

namespace {

// The positions of "YA_R" and "YA_L" among the holder's unit codes.
constexpr int kRightUnitCode = 3;
// The holder's records carry these indices in nUnitCodeIndex; unitCodeIndexOf maps a camera type
// to one of them and findUnit matches records on it.
constexpr int kLeftUnitCode = 4;

// The hand names that a camera's LeftHanded text is compared with, by type.
constexpr const wchar_t *kHandNames[] = {L"Right", L"Left"};

// Frame callback handed to OpenCamera in GetCamType, which only reads a feature, so every image
// delivered to it is dropped.
void ignoreImage(KTSDK::OBJECT_INFO *, KTSDK::IMAGE_INFO *) {}

}  // namespace

CKivCamFactory::~CKivCamFactory() = default;

// holder_ is assigned before Register runs, so the destructor unregisters owner_ even when
// registration fails to open the system.
CKivCamGigEFactory::CKivCamGigEFactory(void *owner) : owner_(owner) {
    try {
        holder_ = &CKtGigESystemHolder::Instance();
        // The first registration of the process opens the camera SDK and discovers.
        (void)holder_->Register(owner_);
    } catch (const std::exception &e) {
        LOG(KtR8Cam, Error) << "CKivCamGigEFactory: " << e.what();
    }
}

CKivCamGigEFactory::~CKivCamGigEFactory() {
    try {
        // Exceptions are swallowed so that none leaves the destructor.
        if (holder_) (void)holder_->Unregister(owner_);
    } catch (...) {
    }
}

int CKivCamGigEFactory::unitCodeIndexOf(EKIV_CAM_TYPE type) {
    switch (type) {
    case KIV_CAM_TYPE_RIGHT:
        return kRightUnitCode;
    case KIV_CAM_TYPE_LEFT:
        return kLeftUnitCode;
    default:
        return -1;
    }
}

// Reads the holder's discovery list (its cache after the first discovery) and takes the first
// record whose unit code matches the type; index and deviceName are written only on success. A
// type other than right or left, a missing holder or an unopened system returns false before any
// discovery.
bool CKivCamGigEFactory::findUnit(EKIV_CAM_TYPE type, unsigned &index, std::string &deviceName) {
    const int code = unitCodeIndexOf(type);
    if (!holder_ || code < 0 || !holder_->IsOpened()) return false;
    std::list<HolderUnitRecord> units;
    if (holder_->DiscoverHandTypes(units) != 0) return false;
    for (const HolderUnitRecord &u : units) {
        if (u.nUnitCodeIndex != code) continue;
        index = u.nIndex;
        deviceName = u.strDeviceName;
        return true;
    }
    return false;
}

CKivCam *CKivCamGigEFactory::Create(EKIV_CAM_TYPE type) {
    try {
        unsigned index = 0;
        std::string name;
        if (!findUnit(type, index, name)) return nullptr;
        // The camera is allocated here and the pointer is handed to the caller.
        return new CKivCamGigE(index, name, 10);
    } catch (const std::exception &e) {
        LOG(KtR8Cam, Error) << "CKivCamGigEFactory::Create: " << e.what();
        return nullptr;
    }
}

int CKivCamGigEFactory::IsDiscovered() {
    LOG(KtR8Cam, Warning) << "Not Implemented!!";
    return 0;
}

int CKivCamGigEFactory::IsYarroCamExist(EKIV_CAM_TYPE type) {
    try {
        unsigned index = 0;
        std::string name;
        return findUnit(type, index, name) ? 1 : 0;
    } catch (const std::exception &e) {
        LOG(KtR8Cam, Error) << "CKivCamGigEFactory::IsYarroCamExist: " << e.what();
        return 0;
    }
}

int CKivCamGigEFactory::GetCamType(char *deviceName, EKIV_CAM_TYPE &type) {
    // type starts at value 2 and changes only when the camera's LeftHanded text exactly matches an
    // entry of kHandNames, whose index becomes the type; the result is 1 only when that leaves the
    // right or left type.
    type = EKIV_CAM_TYPE(2);
    if (!holder_ || !deviceName) return 0;
    KTSDK::KtCamera *camera = nullptr;
    try {
        KTSDK::OBJECT_INFO record{this, nullptr};
        KTSDK::RESULT r;
        {
            // System() takes no lock itself, so the holder's lock is held around OpenCamera.
            std::lock_guard lock(holder_->Lock());
            r = holder_->System().OpenCamera(deviceName, &camera, 2, 0, 0, 0, &record, &ignoreImage, nullptr);
        }
        if (r == KTSDK::RESULT_SUCCESS && camera) {
            if (const std::optional<std::string> left = ktr8cam::readFeature(camera, "LeftHanded", 1024)) {
                // Widens byte by byte, which matches kHandNames only for plain ASCII text.
                const std::wstring wide(left->begin(), left->end());
                for (size_t i = 0; i < std::size(kHandNames); ++i)
                    if (wide == kHandNames[i]) type = EKIV_CAM_TYPE(i);
            }
        }
    } catch (const std::exception &e) {
        LOG(KtR8Cam, Error) << "CKivCamGigEFactory::GetCamType: " << e.what();
    }
    // Placed after the try block so that a camera opened before a throw is still closed.
    if (camera) (void)holder_->CloseCamera(camera);
    return type == KIV_CAM_TYPE_RIGHT || type == KIV_CAM_TYPE_LEFT ? 1 : 0;
}
