// GenTLPort: the maintenance port over the transport front's GCReadPort and GCWritePort.
#include "korto/korto.h"
#include "servicebench/maintenance_port.h"

namespace servicebench {

GC_ERROR GenTLPort::read(uint64_t address, void *buffer, size_t *size) {
    return GCReadPort(handle_, address, buffer, size);
}

GC_ERROR GenTLPort::write(uint64_t address, const void *buffer, size_t *size) {
    return GCWritePort(handle_, address, buffer, size);
}

}  // namespace servicebench
