// CMyPortImpl: a node-map port over the transport front's port calls on one handle.
#pragma once

#include <atomic>

#include "korto/gentl_types.h"
#include "kortoops/transport_calls.h"
#include "nodemap/port.h"

/// Reads and writes with GCReadPort / GCWritePort on its handle. A failing call
/// gives Error{GenTL code, "Address(0x%08X) Length(%d) ErrCode(%d)"} (the low
/// 32 bits of the address), which reaches the node's caller unchanged. With the
/// error-ignore flag set a failure is silent: the call succeeds and the buffer
/// keeps what the transport left in it (an image window sets the flag once its
/// device is lost, so later node reads fail quietly).
/// The flag may be set from any thread; reads and writes come with the node
/// map's lock held.
class CMyPortImpl : public nodemap::Port {
public:
    explicit CMyPortImpl(PORT_HANDLE handle, const kortoops::TransportCalls &calls = kortoops::TransportCalls::korto())
        : handle_(handle), calls_(calls) {}

    nodemap::Status read(uint64_t address, std::span<uint8_t> out) override;
    nodemap::Status write(uint64_t address, std::span<const uint8_t> in) override;

    void SetErrorIgnore(int flag) { errorIgnore_.store(flag); }
    int GetErrorIgnore() const { return errorIgnore_.load(); }
    PORT_HANDLE handle() const { return handle_; }

private:
    nodemap::Status failure(GC_ERROR code, uint64_t address, size_t length) const;

    PORT_HANDLE handle_;
    std::atomic<int> errorIgnore_{0};
    const kortoops::TransportCalls &calls_;
};
