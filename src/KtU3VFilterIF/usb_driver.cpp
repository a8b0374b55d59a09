// Overlapped completion, the default driver and the diagnostic text of a USB status.
#include "KtU3VFilterIF/usb_driver.h"

#include <cstdio>

namespace ktu3v {

// Must run before the next request is issued; a leftover done_ would make wait return at once.
void Overlapped::reset() {
    std::lock_guard lock(mutex_);
    done_ = false;
    bytes_ = 0;
    ntStatus_ = kNtSuccess;
}

void Overlapped::complete(uint32_t bytes, uint32_t ntStatus) {
    // Notified under the lock: a waiter that sees done_ may destroy the block as soon as it returns.
    std::lock_guard lock(mutex_);
    bytes_ = bytes;
    ntStatus_ = ntStatus;
    done_ = true;
    cv_.notify_all();
}

bool Overlapped::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate form copes with spurious wakeups and with a completion that landed before the
    // wait began. It returns false only if the timeout passes first.
    return cv_.wait_for(lock, timeout, [this] { return done_; });
}

// Each accessor takes the lock so its read pairs with the writes in complete.
bool Overlapped::done() const {
    std::lock_guard lock(mutex_);
    return done_;
}

uint32_t Overlapped::bytesTransferred() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

uint32_t Overlapped::ntStatus() const {
    std::lock_guard lock(mutex_);
    return ntStatus_;
}

namespace {
std::mutex gDefaultMutex; // guards gDefault
std::shared_ptr<UsbDriver> gDefault;
} // namespace

// Creates the libusb driver on first use, and every caller shares it until setDefaultDriver
// replaces it. Devices that already hold the old driver keep it through their shared_ptr.
std::shared_ptr<UsbDriver> defaultDriver() {
    std::lock_guard lock(gDefaultMutex);
    if (!gDefault) gDefault = libusbDriver();
    return gDefault;
}

// Passing null makes the next defaultDriver call create a new libusb driver.
void setDefaultDriver(std::shared_ptr<UsbDriver> driver) {
    std::lock_guard lock(gDefaultMutex);
    gDefault = std::move(driver);
}

std::string usbStatusText(uint32_t status) {
    static constexpr std::pair<uint32_t, const char *> kNames[] = {
        {kUsbdSuccess, "USBD_STATUS_SUCCESS"},
        {kUsbdPending, "USBD_STATUS_PENDING"},
        {0xC0000001, "USBD_STATUS_CRC"},
        {0xC0000002, "USBD_STATUS_BTSTUFF"},
        {0xC0000003, "USBD_STATUS_DATA_TOGGLE_MISMATCH"},
        {kUsbdStallPid, "USBD_STATUS_STALL_PID"},
        {kUsbdDevNotResponding, "USBD_STATUS_DEV_NOT_RESPONDING"},
        {0xC0000006, "USBD_STATUS_PID_CHECK_FAILURE"},
        {0xC0000007, "USBD_STATUS_UNEXPECTED_PID"},
        {kUsbdDataOverrun, "USBD_STATUS_DATA_OVERRUN"},
        {0xC0000009, "USBD_STATUS_DATA_UNDERRUN"},
        {kUsbdBufferOverrun, "USBD_STATUS_BUFFER_OVERRUN"},
        {0xC000000D, "USBD_STATUS_BUFFER_UNDERRUN"},
        {0xC000000F, "USBD_STATUS_NOT_ACCESSED"},
        {0xC0000010, "USBD_STATUS_FIFO"},
        {kUsbdXactError, "USBD_STATUS_XACT_ERROR"},
        {kUsbdBabbleDetected, "USBD_STATUS_BABBLE_DETECTED"},
        {0xC0000013, "USBD_STATUS_DATA_BUFFER_ERROR"},
        {kUsbdEndpointHalted, "USBD_STATUS_ENDPOINT_HALTED"},
        {kUsbdInvalidParameter, "USBD_STATUS_INVALID_PARAMETER"},
        {kUsbdTimeout, "USBD_STATUS_TIMEOUT"},
        {kUsbdDeviceGone, "USBD_STATUS_DEVICE_GONE"},
        {kUsbdCanceled, "USBD_STATUS_CANCELED"},
    };
    // The top two bits say success, pending, error or halted (stalled).
    static constexpr const char *kStates[] = {"[state=SUCCESS ", " [state=PENDING ", " [state=ERROR   ",
                                              " [state=STALLED "};
    // A 32-bit status shifted by 30 gives 0 to 3, so the index is always in range. For example,
    // 0xC0000001 gives 3 and the text " [state=STALLED status=USBD_STATUS_CRC]".
    std::string text = kStates[status >> 30];
    for (const auto &[code, name] : kNames)
        if (code == status) return text + "status=" + name + "]";
    // Only exact matches are named; any other code still gets its state prefix.
    return text + "status=UNKNOWN]";
}

} // namespace ktu3v
