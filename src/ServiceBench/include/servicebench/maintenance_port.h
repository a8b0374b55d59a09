// MaintenancePort: where the maintenance protocol reads and writes the camera's registers and memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korto/gentl_types.h"
#include "shared/export.h"

namespace servicebench {

/// Register and memory access of one camera. Both calls return a GenTL code (0 success); the size is in
/// bytes, as GCReadPort and GCWritePort take it. Implementations are called from a transfer's worker thread.
class QS_EXPORT MaintenancePort {
public:
    virtual ~MaintenancePort() = default;
    virtual GC_ERROR read(uint64_t address, void *buffer, size_t *size) = 0;
    /// The buffer holds `*size` bytes; the transport pads to whole words itself.
    virtual GC_ERROR write(uint64_t address, const void *buffer, size_t *size) = 0;
};

/// The production port: GCReadPort and GCWritePort of the transport front on a device handle (not owned).
class QS_EXPORT GenTLPort final : public MaintenancePort {
public:
    explicit GenTLPort(PORT_HANDLE handle) : handle_(handle) {}
    GC_ERROR read(uint64_t address, void *buffer, size_t *size) override;
    GC_ERROR write(uint64_t address, const void *buffer, size_t *size) override;
    PORT_HANDLE handle() const { return handle_; }

private:
    PORT_HANDLE handle_;
};

}  // namespace servicebench
