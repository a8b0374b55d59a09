// The emulated camera's register space: bootstrap registers, features, description files, files, serial
// channel, privilege.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gev/gvcp.h"
#include "gev_emulator/emulator.h"
#include "serial_channel.h"

namespace gevemu {

/// An IPv4 address and UDP port in host order.
struct Peer {
    uint32_t ip = 0;
    uint16_t port = 0;
    bool operator==(const Peer &) const = default;
};

/// What a register access asks the other parts of the emulator to do once the
/// state's lock is released.
struct Effects {
    bool streamChanged = false;              ///< acquisition or stream channel settings changed
    std::optional<uint32_t> testPacketSize;  ///< SCPS bit 31 was written
    std::vector<uint16_t> events;            ///< device events to send (ids)
    bool reset = false;                      ///< DeviceReset was executed
};

/// What the stream sender needs for one frame.
struct StreamSettings {
    bool acquiring = false;
    bool triggerMode = false;
    uint32_t width = 0, height = 0, offsetX = 0, offsetY = 0;
    uint32_t pixelFormat = 0;
    uint32_t payloadSize = 0;
    double frameRate = 0;
    uint32_t destIp = 0;
    uint16_t destPort = 0;
    uint32_t packetSize = 0;
    bool doNotFragment = false;
    uint32_t packetDelayTicks = 0;  ///< SCPD; ticks are nanoseconds here
    uint32_t linkSpeedMbps = 1000;  ///< the link speed the camera advertises
    bool exposureEndEvent = false;
};

/// Message channel destination and retry policy.
struct MessageSettings {
    uint32_t destIp = 0;
    uint16_t destPort = 0;
    uint32_t timeoutMs = 0;
    uint32_t retries = 0;
};

/// Thread-safe: one lock guards the whole state; every call takes it.
class DeviceState {
public:
    explicit DeviceState(const Options &options);

    /// Memory access as READMEM/WRITEMEM see it. `from` is null for direct
    /// access by the test (no privilege rules).
    gev::GvcpStatus read(uint32_t address, uint8_t *out, size_t size);
    gev::GvcpStatus write(uint32_t address, const uint8_t *data, size_t size, Effects &effects,
                          const Peer *from = nullptr);
    gev::GvcpStatus readRegister(uint32_t address, uint32_t &value);
    gev::GvcpStatus writeRegister(uint32_t address, uint32_t value, Effects &effects,
                                  const Peer *from = nullptr);

    /// Privilege check for one command from `from`; also keeps the
    /// controller's heartbeat alive.
    gev::GvcpStatus admit(const Peer &from, bool write, std::chrono::steady_clock::time_point now);
    /// Drops the privilege when the controller has been silent past the
    /// heartbeat time-out; true when it did.
    bool expireHeartbeat(std::chrono::steady_clock::time_point now, Effects &effects);
    std::optional<Peer> controller() const;

    void discoveryRecord(uint8_t *out) const;
    /// FORCEIP for `mac`: false when the MAC is not ours. Address 0 restores the configured one.
    bool forceIp(const std::array<uint8_t, 6> &mac, uint32_t ip, uint32_t mask, uint32_t gateway);
    bool discoveryBroadcastAllowed() const;
    uint32_t discoveryAckDelayMs() const;

    void setMac(const std::array<uint8_t, 6> &mac);
    void setSerial(std::string_view serial);
    void setUserName(std::string_view name);
    void setFirstUrl(std::string_view url);
    void setAdvertisedIp(uint32_t ip, uint32_t mask, uint32_t gateway);
    /// The address that FORCEIP with address 0 and a device reset return to.
    void setDefaultAddress(uint32_t ip, uint32_t mask, uint32_t gateway);
    uint32_t advertisedIp() const;
    void setSourcePorts(uint16_t streamPort, uint16_t messagePort);
    void setFrameRate(double fps);

    StreamSettings streamSettings() const;
    /// Accounts for one frame about to be sent; nullopt when no frame may go
    /// now (stopped, no destination, no trigger in trigger mode, or
    /// `rateDue` false in free-running mode).
    std::optional<StreamSettings> takeFrame(bool rateDue);
    MessageSettings messageSettings() const;

    std::string xml() const { return xml_; }
    /// Device timestamp in ticks (ns) since power-up or the last timestamp reset.
    uint64_t timestamp() const;
    bool pendingAckEnabled() const;
    /// True when the GVCP capability register offers `capability` (gev::gvcpcap bits).
    bool supports(uint32_t capability) const;

    SerialChannel &serialUnlocked() { return serial_; }
    template <class F> auto withSerial(F &&f) {
        std::lock_guard lock(mutex_);
        return f(serial_);
    }
    bool setFile(std::string_view name, std::vector<uint8_t> content);
    void setResultAll(uint32_t value);
    bool acquiring() const;
    std::optional<std::vector<uint8_t>> file(std::string_view name) const;

private:
    struct UserSet {
        std::map<uint32_t, uint32_t> values;  // feature register -> value
    };

    /// The hook whose range holds the whole access, or null.
    const RegisterHook *hookFor(uint32_t address, size_t size) const;
    void resetLocked();
    void buildUrlsLocked();
    uint32_t boot32(uint32_t address) const;
    void setBoot32(uint32_t address, uint32_t value);
    void setBootText(uint32_t address, size_t size, std::string_view text);
    uint32_t feat(uint32_t address) const;
    void setFeat(uint32_t address, uint32_t value);
    float featFloat(uint32_t address) const;
    void setFeatFloat(uint32_t address, float value);
    void updatePayloadLocked();
    void updateFileSizeLocked();
    gev::GvcpStatus writeBootLocked(uint32_t address, uint32_t value, Effects &effects, const Peer *from);
    gev::GvcpStatus writeFeatureLocked(uint32_t address, uint32_t value, Effects &effects);
    gev::GvcpStatus writeCcpLocked(uint32_t value, const Peer *from, Effects &effects);
    void closeChannelsLocked(Effects &effects);
    void fileOperationLocked();
    static bool legacyAcquisitionRegister(uint32_t address);
    gev::GvcpStatus writeLegacyAcquisitionLocked(uint32_t address, uint32_t value, Effects &effects);
    UserSet captureLocked() const;
    void applyLocked(const UserSet &set);

    const Options options_;
    const bool hasManifest_;
    const std::string xml_;
    const std::vector<uint8_t> zip_;

    mutable std::mutex mutex_;  // guards every member below
    std::array<uint8_t, 0x1000> boot_{};
    std::array<uint8_t, regs::kFeatureEnd - regs::kFeatureBase> feat_{};
    std::array<uint8_t, 0x200> manifest_{};
    std::array<uint8_t, regs::kFileAccessBufferSize> fileBuffer_{};
    std::map<uint32_t, uint32_t> legacy_;  // the older model's acquisition registers, as written
    uint32_t makerPacketSize_ = 0;
    uint32_t triggerTiming_ = 0;
    uint32_t defaultIp_ = 0, defaultMask_ = 0, defaultGateway_ = 0;
    std::array<uint8_t, 6> mac_{};
    std::string serialNumber_;
    std::string userName_;
    uint16_t streamSourcePort_ = 0, messageSourcePort_ = 0;

    std::optional<Peer> controller_;
    std::chrono::steady_clock::time_point lastControllerCommand_{};

    bool acquiring_ = false;
    int64_t framesRemaining_ = -1;  // -1: continuous
    uint32_t pendingTriggers_ = 0;
    std::map<uint16_t, bool> eventNotification_;

    std::vector<std::string> fileNames_;
    std::vector<std::vector<uint8_t>> files_;
    std::vector<int> fileOpenMode_;  // -1 closed, else FileOpenMode
    std::array<UserSet, 3> userSets_{};
    SerialChannel serial_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace gevemu
