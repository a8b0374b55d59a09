// Discovery records: KTINTERFACE_INFO owns its camera records.
#include "ktgige/kt_types.h"

#include <cstring>

namespace KTSDK {

// A record starts with no camera records; it owns every one later added or copied in.
KTINTERFACE_INFO::KTINTERFACE_INFO() = default;

// The interface record owns its camera records, so they are deleted with it.
KTINTERFACE_INFO::~KTINTERFACE_INFO() {
    for (KTCAMERA_INFO *camera : cameras)
        delete camera;
}

// Deep copy: each camera record is cloned, so two interface records never share a camera pointer
// or delete one twice.
KTINTERFACE_INFO::KTINTERFACE_INFO(const KTINTERFACE_INFO &other)
    : errorFlag(other.errorFlag), result(other.result), index(other.index) {
    std::memcpy(name, other.name, sizeof name);
    cameras.reserve(other.cameras.size());
    for (const KTCAMERA_INFO *camera : other.cameras)
        cameras.push_back(new KTCAMERA_INFO(*camera));
}

KTINTERFACE_INFO &KTINTERFACE_INFO::operator=(const KTINTERFACE_INFO &other) {
    if (this == &other) return *this;
    // The full copy is built before any member changes, so a failing camera copy leaves this
    // object as it was; after the swap, copy's destructor deletes the old camera records.
    KTINTERFACE_INFO copy(other);
    errorFlag = copy.errorFlag;
    result = copy.result;
    index = copy.index;
    std::memcpy(name, copy.name, sizeof name);
    std::swap(cameras, copy.cameras);
    return *this;
}

// Takes ownership of camera; a null pointer is ignored and nothing is added.
void KTINTERFACE_INFO::AddCameraInfo(KTCAMERA_INFO *camera) {
    if (camera) cameras.push_back(camera);
}

}  // namespace KTSDK
