// Device creation for interfaces.
#include "device_factory.h"

#include <memory>

#include "device_gige.h"

namespace gige {

// When Initialize fails, the unique_ptr destroys the partly opened device on return. Ownership
// passes to the caller only through release() after success, so *device is written only then.
GC_ERROR createDevice(const DeviceOpenRequest &request, IDevice **device) {
    if (!device) return GC_ERR_INVALID_PARAMETER;
    auto created = std::make_unique<CDeviceGigE>(request.eventLog);
    const GC_ERROR r = created->Initialize(request.iface, request.deviceId, request.record, &request.adapter,
                                           request.localControlPort, request.privilege, request.settings);
    if (r != GC_ERR_SUCCESS) return r;
    *device = created.release();
    return GC_ERR_SUCCESS;
}

}  // namespace gige
