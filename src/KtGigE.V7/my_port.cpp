// MyPort: node-map port over the transport front's GCReadPort and GCWritePort.
#include "my_port.h"

#include <cstdio>
#include <string>

#include "korto/korto.h"
#include "shared/gentl_error.h"

namespace KTSDK {

namespace {
// Builds a PortIo error naming the operation, the requested size, the hex address and the
// transport's error text, e.g. "read of 4 bytes at 0x1000: ..."; snprintf cuts longer texts to 159
// characters.
nodemap::Status portFailure(const char *what, GC_ERROR err, uint64_t address, size_t size) {
    char text[160];
    std::snprintf(text, sizeof text, "%s of %zu bytes at 0x%llX: %s", what, size,
                  static_cast<unsigned long long>(address), FormatGenTLError(err));
    return nodemap::Error{int(nodemap::Code::PortIo), text};
}
}  // namespace

nodemap::Status MyPort::read(uint64_t address, std::span<uint8_t> out) {
    // The handle is loaded once, so the null check and the transport call use the same value even
    // if setHandle runs meanwhile.
    PORT_HANDLE h = handle_.load();
    if (!h) return nodemap::Error{int(nodemap::Code::NotConnected), "camera port has no device"};
    size_t size = out.size();
    // GCReadPort takes the requested size in and gives back the count actually read.
    GC_ERROR err = GCReadPort(h, address, out.data(), &size);
    if (err != GC_ERR_SUCCESS) return portFailure("read", err, address, out.size());
    // A successful call that read fewer bytes is still an error, reported as GC_ERR_IO, so bytes
    // of out left unfilled are never passed on as device data.
    if (size != out.size()) return portFailure("short read", GC_ERR_IO, address, out.size());
    return {};
}

nodemap::Status MyPort::write(uint64_t address, std::span<const uint8_t> in) {
    PORT_HANDLE h = handle_.load();
    if (!h) return nodemap::Error{int(nodemap::Code::NotConnected), "camera port has no device"};
    size_t size = in.size();
    GC_ERROR err = GCWritePort(h, address, in.data(), &size);
    // The error reports the requested size, not the count the transport gave back.
    if (err != GC_ERR_SUCCESS) return portFailure("write", err, address, in.size());
    return {};
}

}  // namespace KTSDK
