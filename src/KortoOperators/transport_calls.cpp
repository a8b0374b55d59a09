// The transport-front table filled with Korto.V7's exports.
#include "kortoops/transport_calls.h"

#include "korto/korto.h"

namespace kortoops {

const TransportCalls &TransportCalls::korto() {
    static const TransportCalls calls{GCReadPort,  GCWritePort, GCGetPortURL, IFGetDeviceID, IFGetDeviceInfo,
                                      IFOpenDevice, DevClose,   ReadCCP,      WriteCCP};
    return calls;
}

}  // namespace kortoops
