// CKivCamGigEFactory: the Yarro units among the cameras that the camera-SDK holder discovered.
#pragma once

#include <string>

#include "ktr8cam/kiv_cam_factory.h"

class CKtGigESystemHolder;

/// Registered with the process-wide holder for its whole life under its owner pointer; the holder's first
/// registration opens the camera SDK and discovers. The holder answers every later discovery from its
/// cache, so units connected afterwards are not seen. Thread-safe as far as the holder is.
class QS_EXPORT CKivCamGigEFactory : public CKivCamFactory {
public:
    /// A null owner registers nothing (the factory then depends on another user having opened the holder).
    explicit CKivCamGigEFactory(void *owner);
    ~CKivCamGigEFactory() override;
    CKivCamGigEFactory(const CKivCamGigEFactory &) = delete;
    CKivCamGigEFactory &operator=(const CKivCamGigEFactory &) = delete;

    CKivCam *Create(EKIV_CAM_TYPE type) override;
    /// Not available: 0, with a log line.
    int IsDiscovered() override;
    int IsYarroCamExist(EKIV_CAM_TYPE type) override;

private:
    /// The unit-code index of a type, -1 for a type that is none.
    static int unitCodeIndexOf(EKIV_CAM_TYPE type);
    /// The SDK index and device ID of the first discovered unit with that code; false when there is none.
    bool findUnit(EKIV_CAM_TYPE type, unsigned &index, std::string &deviceName);
    /// The hand of a camera from its LeftHanded text ("Right" 0, "Left" 1); 1 when it is one of them.
    int GetCamType(char *deviceName, EKIV_CAM_TYPE &type);

    CKtGigESystemHolder *holder_ = nullptr;
    void *owner_ = nullptr;
};
