// CKivCamFactory: creates the cameras of the Yarro units found among the discovered cameras.
#pragma once

#include "ktr8cam/kiv_cam.h"

/// The abstract factory; the slot order is part of the interface.
class QS_EXPORT CKivCamFactory {
public:
    virtual ~CKivCamFactory();
    /// A camera for the first discovered unit of that type, owned by the caller (delete it through its
    /// virtual destructor); null when there is none.
    virtual CKivCam *Create(EKIV_CAM_TYPE type) = 0;
    virtual int IsDiscovered() = 0;
    /// 1 when a unit of that type was discovered, else 0.
    virtual int IsYarroCamExist(EKIV_CAM_TYPE type) = 0;
};
