// MyPort: the node map's way to the device's registers, through the transport front's port calls.
#pragma once

#include <atomic>

#include "korto/gentl_types.h"
#include "nodemap/port.h"

namespace KTSDK {

/// Reads and writes the device's memory with GCReadPort/GCWritePort. Before it
/// has a handle, and for a failing transport call, the node map gets an error
/// (never unread bytes taken as the device's), carrying the transport's code.
/// Thread-safe: the handle is set before the node map is connected.
class MyPort final : public nodemap::Port {
public:
    explicit MyPort(PORT_HANDLE handle = nullptr) : handle_(handle) {}
    void setHandle(PORT_HANDLE handle) { handle_.store(handle); }
    PORT_HANDLE handle() const { return handle_.load(); }

    nodemap::Status read(uint64_t address, std::span<uint8_t> out) override;
    nodemap::Status write(uint64_t address, std::span<const uint8_t> in) override;

private:
    std::atomic<PORT_HANDLE> handle_;
};

}  // namespace KTSDK
