// Device creation for interfaces.
#include "device_factory.h"

namespace gige {

GC_ERROR createDevice(const DeviceOpenRequest &, IDevice **) {
    // TODO: the device object (control channel, privilege, heartbeat, streams)
    // is not written yet; until it is, every open is refused as not implemented.
    return GC_ERR_NOT_IMPLEMENTED;
}

}  // namespace gige
