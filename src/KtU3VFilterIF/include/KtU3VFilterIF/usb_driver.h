// What stands in the USB kernel driver's place: control codes, the transfer request record, overlapped
// completion, and the driver interface that libusb (real devices) and the emulator (tests) implement.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shared/export.h"
#include "shared/result.h"

namespace ktu3v {

/// The device-interface class of the maker's driver. Devices here are found by their USB3 Vision
/// interface class instead; the value stays for callers that name it.
constexpr const char *kDeviceInterfaceGuid = "{1354185D-3C13-4B72-BFF9-9EA802513D34}";

// Driver control codes.
constexpr uint32_t kIoctlDriverVersion = 0x220000;
constexpr uint32_t kIoctlUsbdiVersion = 0x220004;
constexpr uint32_t kIoctlAltInterface = 0x220008;
constexpr uint32_t kIoctlDeviceAddress = 0x220010;
constexpr uint32_t kIoctlGetPowerState = 0x220018;
constexpr uint32_t kIoctlSetPowerState = 0x22001C;
constexpr uint32_t kIoctlControlTransfer = 0x220020;
constexpr uint32_t kIoctlBufferedTransfer = 0x220024;
constexpr uint32_t kIoctlDirectTransfer = 0x22002B;
constexpr uint32_t kIoctlCyclePort = 0x22002C;
constexpr uint32_t kIoctlResetEndpoint = 0x220030;
constexpr uint32_t kIoctlResetParentPort = 0x220034;
constexpr uint32_t kIoctlGetTransferSize = 0x220038;
constexpr uint32_t kIoctlSetTransferSize = 0x22003C;
constexpr uint32_t kIoctlDeviceName = 0x220040;
constexpr uint32_t kIoctlFriendlyName = 0x220044;
constexpr uint32_t kIoctlAbortEndpoint = 0x220048;
constexpr uint32_t kIoctlBusSpeed = 0x22004C;

// Bus speeds the driver reports.
constexpr uint32_t kSpeedFull = 1;
constexpr uint32_t kSpeedHigh = 2;
constexpr uint32_t kSpeedSuper = 4;

// Power states for kIoctlSetPowerState / kIoctlGetPowerState.
constexpr uint32_t kPowerOn = 1;
constexpr uint32_t kPowerSuspend = 4;

// The two status words of a transfer: the request's outcome and the USB status.
constexpr uint32_t kNtSuccess = 0x00000000;
constexpr uint32_t kNtUnsuccessful = 0xC0000001;
constexpr uint32_t kNtCancelled = 0xC0000120;
constexpr uint32_t kNtDeviceGone = 0xC000009D;
constexpr uint32_t kUsbdSuccess = 0x00000000;
constexpr uint32_t kUsbdPending = 0x40000000;
constexpr uint32_t kUsbdStallPid = 0xC0000004;
constexpr uint32_t kUsbdDevNotResponding = 0xC0000005;
constexpr uint32_t kUsbdDataOverrun = 0xC0000008;
constexpr uint32_t kUsbdBufferOverrun = 0xC000000C;
constexpr uint32_t kUsbdXactError = 0xC0000011;
constexpr uint32_t kUsbdBabbleDetected = 0xC0000012;
constexpr uint32_t kUsbdEndpointHalted = 0xC0000030;
constexpr uint32_t kUsbdTimeout = 0xC0006000;
constexpr uint32_t kUsbdDeviceGone = 0xC0007000;
constexpr uint32_t kUsbdCanceled = 0xC0010000;
constexpr uint32_t kUsbdInvalidParameter = 0x80000300;

/// The 38-byte record in front of every transfer, in the driver's layout (little-endian, unaligned).
namespace xfer {
constexpr size_t kRecordSize = 38;
constexpr size_t kRequestType = 0;
constexpr size_t kRequest = 1;
constexpr size_t kValue = 2;
constexpr size_t kIndex = 4;
constexpr size_t kLength = 6;
constexpr size_t kTimeoutSeconds = 8;
constexpr size_t kEndpointAddress = 13;
constexpr size_t kTransferStatus = 14;
constexpr size_t kUsbStatus = 18;
constexpr size_t kIsoPacketOffset = 22;
constexpr size_t kIsoPacketLength = 26;
constexpr size_t kBufferOffset = 30;
constexpr size_t kBufferLength = 34;
} // namespace xfer

/// The overlapped block of one transfer: the driver completes it once, from any thread.
/// Thread-safe. It must outlive the request it is given to.
class QS_EXPORT Overlapped {
public:
    Overlapped() = default;
    Overlapped(const Overlapped &) = delete;
    Overlapped &operator=(const Overlapped &) = delete;

    /// Makes the block ready for a new request.
    void reset();
    /// Called by the driver when the request ends: bytes moved and the request's outcome (kNtSuccess...).
    void complete(uint32_t bytes, uint32_t ntStatus);
    /// True once completed; false after the time-out.
    bool wait(std::chrono::milliseconds timeout);
    bool done() const;
    uint32_t bytesTransferred() const;
    uint32_t ntStatus() const;

private:
    mutable std::mutex mutex_; // guards the three fields below
    std::condition_variable cv_;
    bool done_ = false;
    uint32_t bytes_ = 0;
    uint32_t ntStatus_ = kNtSuccess;
};

/// Outcome of a driver request: done at once, pending (the overlapped block completes later), or failed.
enum class IoResult { Done, Pending, Failed };

/// One opened device. All members are thread-safe; transfers on one endpoint complete in the order
/// they were started.
class QS_EXPORT UsbDriverHandle {
public:
    virtual ~UsbDriverHandle() = default;
    /// One request by control code. For transfers (control, buffered, direct) `in` is the request record
    /// (with the data behind it for control and buffered ones) and must stay valid, like `out`, until the
    /// overlapped block completes; the driver writes the two status words into the record. Requests
    /// without an overlapped block complete before returning. `returned` (may be null) gets the bytes
    /// written to `out` by a request that is done at once.
    virtual IoResult ioControl(uint32_t code, void *in, uint32_t inLength, void *out, uint32_t outLength,
                               uint32_t *returned, Overlapped *overlapped) = 0;
};

/// A device the driver can open.
struct UsbDeviceEntry {
    std::string path;         // stable while the device stays plugged in
    std::string friendlyName; // manufacturer and product, or a placeholder
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};

/// Device arrival (true) or removal (false), by path. Runs on a thread of the driver: it must not block
/// and must not call back into the driver.
using DeviceChangeFn = std::function<void(const std::string &path, bool arrived)>;

/// The driver: lists the USB3 Vision devices present and opens them. Thread-safe.
class QS_EXPORT UsbDriver {
public:
    virtual ~UsbDriver() = default;
    /// The USB3 Vision devices present (an interface of class 0xEF, subclass 0x05, protocol 0x00). No device
    /// is an empty list, not an error.
    virtual shared::Result<std::vector<UsbDeviceEntry>> enumerate() = 0;
    virtual shared::Result<std::unique_ptr<UsbDriverHandle>> open(const std::string &path) = 0;
    /// Registers for arrival and removal notices; returns a token for removeDeviceChange, 0 when the
    /// driver cannot report them.
    virtual int addDeviceChange(DeviceChangeFn fn) = 0;
    /// After it returns, the function is not running and will not run again.
    virtual void removeDeviceChange(int token) = 0;
};

/// The process's libusb driver, created on first use.
QS_EXPORT std::shared_ptr<UsbDriver> libusbDriver();

/// The driver that handlers constructed without one use (libusb unless replaced). Thread-safe.
QS_EXPORT std::shared_ptr<UsbDriver> defaultDriver();
/// Replaces the default driver (null restores libusb); handlers already constructed keep theirs.
QS_EXPORT void setDefaultDriver(std::shared_ptr<UsbDriver> driver);

/// Diagnostic text of a transfer's USB status: "[state=SUCCESS status=USBD_STATUS_SUCCESS]" and the like.
QS_EXPORT std::string usbStatusText(uint32_t usbdStatus);

} // namespace ktu3v
