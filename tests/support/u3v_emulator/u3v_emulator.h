// An emulated USB3 Vision camera behind the same driver interface that libusb serves: descriptors,
// bootstrap registers, U3VCP with planned faults, and a stream endpoint fed frame by frame.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KtU3VFilterIF/usb_driver.h"

namespace u3vemu {

constexpr uint64_t kSbrmAddress = 0x10000;
constexpr uint64_t kSirmAddress = 0x20000;
constexpr uint64_t kEirmAddress = 0x30000;
/// Plain memory for reads and writes of any length, filled with (address * 7) & 0xFF.
constexpr uint64_t kUserMemory = 0x40000;
constexpr uint64_t kMemorySize = 0x100000;

constexpr uint8_t kCommandEndpoint = 0x01;
constexpr uint8_t kAckEndpoint = 0x81;
constexpr uint8_t kEventEndpoint = 0x82;
constexpr uint8_t kStreamEndpoint = 0x83;

struct DeviceConfig {
    std::string serial = "EMU0001";
    uint16_t vendorId = 0x1209;
    uint16_t productId = 0x0003;
    bool superSpeed = true;
    uint32_t maxCommandTransfer = 1024;
    uint32_t maxAckTransfer = 1024;
    uint32_t maxDeviceResponseMs = 200;
    uint8_t alignmentExponent = 6; // SI_Info bits 24-31
    uint64_t payloadSize = 64 * 64;
    uint32_t leaderSize = 52;
    uint32_t trailerSize = 32;
    bool writtenLengthField = true;
    bool ackEndpointFirst = false; // the control interface lists its IN endpoint first
    bool corruptConfig = false;    // an interface descriptor runs past the configuration's end
    bool corruptBos = false;       // the BOS header counts a capability that is not there
    bool withStream = true;
    /// Descriptors sent as they stand instead of the built ones (for tests of the host's parsing).
    std::optional<std::vector<uint8_t>> rawDeviceDescriptor, rawConfigDescriptor, rawBosDescriptor;
};

/// What the device does with one command's acknowledge.
enum class AckFault {
    None,
    Pending,     // PENDING_ACK with pendingTimeoutMs at once, the answer after delayMs
    Stale,       // first an acknowledge carrying the previous command's request ID, then the answer
    BadPrefix,   // the answer without "U3VC"
    Short,       // 8 bytes only
    WrongId,     // the answer with a request ID that belongs to no command
    WrongLength, // the length field disagrees with the bytes sent
    Status,      // a header-only answer with the given status
    Late,        // the answer after delayMs, without a PENDING_ACK
    Drop,        // no answer at all
    Raw,         // the bytes of `raw` instead of the answer (with the command's request ID when `rawKeepsId`)
};
struct AckPlan {
    AckFault fault = AckFault::None;
    uint16_t pendingTimeoutMs = 0;
    uint32_t delayMs = 0;
    uint16_t status = 0;
    std::vector<uint8_t> raw = {};
    bool rawKeepsId = false;
};

struct CommandRecord {
    uint16_t command;
    uint16_t requestId;
    uint64_t address;
    uint32_t length; // bytes to read or written
};

/// One image as the device sends it, with the faults to put into it.
struct Frame {
    uint64_t blockId = 0;
    std::vector<uint8_t> payload;
    uint32_t width = 64, height = 64, pixelFormat = 0x01080001, offsetX = 0, offsetY = 0;
    uint16_t paddingX = 0;
    uint64_t timestamp = 0;
    bool corruptLeader = false;  // wrong prefix
    bool truncateLeader = false; // 20 of its 52 bytes
    bool dropTrailer = false;
    bool corruptTrailer = false;
    bool truncateTrailer = false; // 16 of its 32 bytes
    std::optional<uint64_t> trailerBlockId;
    std::optional<uint64_t> validPayloadSize;
};

class Device {
public:
    explicit Device(DeviceConfig config);
    ~Device();

    const DeviceConfig &config() const { return config_; }
    std::string path() const { return "emu:" + config_.serial; }

    /// Acknowledge plans for the next commands, one each, in order; commands beyond them are answered
    /// normally.
    void planAcks(std::vector<AckPlan> plans);
    std::vector<CommandRecord> commands() const;
    void clearCommands();
    std::vector<uint8_t> peek(uint64_t address, size_t length) const;
    void poke(uint64_t address, const std::vector<uint8_t> &bytes);
    uint32_t reg32(uint64_t address) const;
    void setReg32(uint64_t address, uint32_t value);

    /// Sends one image on the stream endpoint, split as the SIRM registers (written by the host) say.
    void sendFrame(const Frame &frame);
    /// One device transfer on the stream endpoint.
    void sendStreamTransfer(std::vector<uint8_t> bytes);
    /// Host transfers queued on an endpoint.
    size_t queuedHostTransfers(uint8_t endpoint) const;
    /// The longest transfer the host has queued on an endpoint (bytes), 0 before the first.
    uint32_t largestHostTransfer(uint8_t endpoint) const;
    /// Device transfers not yet taken by the host on an endpoint.
    size_t waitingDeviceTransfers(uint8_t endpoint) const;

    // Driver side (called by the emulated driver handle).
    ktu3v::IoResult ioControl(uint32_t code, void *in, uint32_t inLength, void *out, uint32_t outLength,
                              uint32_t *returned, ktu3v::Overlapped *ov);
    void unplug();

private:
    struct HostTransfer {
        uint8_t *record;
        uint8_t *data;
        uint32_t length;
        ktu3v::Overlapped *ov;
    };
    struct InEndpoint {
        std::deque<HostTransfer> host;
        std::deque<std::vector<uint8_t>> device;
        size_t offset = 0;
        uint32_t largestHost = 0;
    };

    void buildDescriptors();
    void buildRegisters();
    void pumpLocked(uint8_t endpoint);
    void pushLocked(uint8_t endpoint, std::vector<uint8_t> bytes);
    void completeLocked(const HostTransfer &t, uint32_t bytes, uint32_t nt, uint32_t usbd);
    void commandLocked(const uint8_t *data, uint32_t length);
    void controlLocked(uint8_t *record, uint32_t inLength, ktu3v::Overlapped *ov);
    void schedule(uint32_t delayMs, std::vector<uint8_t> ack);
    void timerLoop();

    DeviceConfig config_;
    std::vector<uint8_t> deviceDescriptor_, configDescriptor_, bosDescriptor_;
    mutable std::mutex mutex_; // guards everything below
    std::vector<uint8_t> memory_;
    std::map<uint8_t, InEndpoint> in_;
    std::deque<AckPlan> plans_;
    std::vector<CommandRecord> commands_;
    uint16_t lastRequestId_ = 0;
    bool gone_ = false;
    std::multimap<std::chrono::steady_clock::time_point, std::vector<uint8_t>> delayed_;
    std::condition_variable timerCv_;
    bool stopTimer_ = false;
    std::thread timer_;
};

/// The emulated driver: devices come and go under test control.
class Driver final : public ktu3v::UsbDriver {
public:
    std::shared_ptr<Device> addDevice(DeviceConfig config = {});
    /// The device leaves: transfers end with "device gone", listeners hear of it.
    void unplug(const std::string &serial);

    shared::Result<std::vector<ktu3v::UsbDeviceEntry>> enumerate() override;
    shared::Result<std::unique_ptr<ktu3v::UsbDriverHandle>> open(const std::string &path) override;
    int addDeviceChange(ktu3v::DeviceChangeFn fn) override;
    void removeDeviceChange(int token) override;

private:
    void notify(const std::string &path, bool arrived);

    std::mutex mutex_; // guards devices_
    std::vector<std::shared_ptr<Device>> devices_;
    std::mutex listenersMutex_; // guards listeners_ and nextToken_; held while listeners run
    std::map<int, ktu3v::DeviceChangeFn> listeners_;
    int nextToken_ = 0;
};

} // namespace u3vemu
