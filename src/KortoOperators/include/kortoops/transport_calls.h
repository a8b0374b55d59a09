// TransportCalls: the transport-front functions the operators and their port use, as one replaceable table.
#pragma once

#include "korto/gentl_types.h"

namespace kortoops {

/// Defaults to the exports of Korto.V7. Tests put recording or failing
/// functions in their place to reach paths a live device rarely takes.
struct TransportCalls {
    GC_ERROR (*readPort)(PORT_HANDLE, uint64_t, void *, size_t *);
    GC_ERROR (*writePort)(PORT_HANDLE, uint64_t, const void *, size_t *);
    GC_ERROR (*getPortUrl)(PORT_HANDLE, char *, size_t *);
    GC_ERROR (*getDeviceId)(IF_HANDLE, uint32_t, char *, size_t *);
    GC_ERROR (*getDeviceInfo)(IF_HANDLE, const char *, DEVICE_INFO_CMD, INFO_DATATYPE *, void *, size_t *);
    GC_ERROR (*openDevice)(IF_HANDLE, const char *, DEVICE_ACCESS_FLAGS, DEV_HANDLE *);
    GC_ERROR (*closeDevice)(DEV_HANDLE);
    GC_ERROR (*readCcp)(DEV_HANDLE, uint32_t *);
    GC_ERROR (*writeCcp)(DEV_HANDLE, uint32_t);

    /// The front's own functions.
    static const TransportCalls &korto();
};

}  // namespace kortoops
