// CDeviceGigE: one opened GigE Vision camera — privilege, heartbeat, loss detection, port, information,
// events.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "discovery.h"
#include "gvcp_channel.h"
#include "image_stream.h"
#include "interface_record.h"
#include "korto/korto_interfaces.h"
#include "settings.h"
#include "stream_device.h"

class CInterfaceGigE;

namespace gige {
class CMessageChannel;
class GCErrorEvent;
class NetworkMonitor;
}  // namespace gige

/// Created and destroyed by its interface (through Close). Thread-safe: every
/// transaction holds the control channel's transaction lock. Threads: the
/// heartbeat (control and exclusive opens), the message channel's receiver
/// and the network monitor's thread; the destructor stops and joins them all
/// before anything they use goes away.
class CDeviceGigE final : public IDevice {
public:
    explicit CDeviceGigE(platform::EventSourceHandle eventLog = nullptr);
    ~CDeviceGigE() override;

    /// Opens the device with `access` (KortoPrivilege). 0, or -1009 (missing
    /// argument), a transaction's code, -1005 (privilege refused), -10001.
    GC_ERROR Initialize(CInterfaceGigE *iface, const std::string &deviceId,
                        const gige::DiscoveryRecord &record, const gige::InterfaceRecord *adapter,
                        uint16_t localPort, uint16_t access, gige::Settings *settings);

    GC_ERROR Close() override;
    GC_ERROR GetInfo(DEVICE_INFO_CMD infoCmd, INFO_DATATYPE *dataType, void *buffer, size_t *size) override;
    /// Whole words go on the wire; a size that is not a multiple of 4 comes
    /// back as the bytes received less the padding.
    GC_ERROR ReadPort(uint64_t address, void *buffer, size_t *size) override;
    GC_ERROR WritePort(uint64_t address, const void *buffer, size_t *size) override;
    GC_ERROR GetNumPortURLs(uint32_t *count) override;
    GC_ERROR GetPortURL(char *url, size_t *size) override;
    GC_ERROR GetStreamNum(uint32_t *count) override;
    GC_ERROR GetStreamID(uint32_t index, char *id, size_t *size) override;
    GC_ERROR OpenDataStream(const char *streamId, void **streamHandle) override;
    GC_ERROR ReadCCP(uint32_t *value) override;
    GC_ERROR WriteCCP(uint32_t value) override;
    int SetHeartBeatTimeoutCheckCount(uint32_t count) override;
    int GetHeartBeatTimeoutCheckCount(uint32_t *count) override;
    GC_ERROR RegisterEvent(EVENT_TYPE eventType, void **eventHandle) override;
    GC_ERROR UnregisterEvent(EVENT_TYPE eventType) override;
    GC_ERROR GetPortInfo(PORT_INFO_CMD infoCmd, INFO_DATATYPE *dataType, void *buffer, size_t *size) override;
    GC_ERROR GetPortURLInfo(uint32_t urlIndex, URL_INFO_CMD infoCmd, INFO_DATATYPE *dataType, void *buffer,
                            size_t *size) override;
    GC_ERROR SetEventControl(uint32_t eventId, const char *eventName, size_t nameLength,
                             EVENT_CONTROL_CALLBACK callback, void *user) override;
    GC_ERROR GetPort(void **portHandle) override;
    GC_ERROR SetHeartBeatTimeout(uint32_t timeoutMs) override;
    GC_ERROR GetHeartBeatTimeout(uint32_t *timeoutMs) override;
    int SetHeartBeatUse(bool use) override;
    GC_ERROR UseQueueManager(bool use) override;
    GC_ERROR SetMultiCastMode(bool on) override;
    GC_ERROR GetMultiCastMode(bool *on) override;
    GC_ERROR SetMultiCastAddress(uint32_t address) override;

    /// Called by the network monitor when the adapter's network went away.
    void NetworkDisconnected(const std::string &adapterId);

    // For the device's data streams and the module's tests.
    gige::GvcpChannel &channel() { return channel_; }
    uint16_t privilegeSeen() const { return privilegeSeen_; }
    bool isLost() const { return lost_.load(); }
    /// The message channel's host port; 0 without a message channel.
    uint16_t messagePort() const;
    std::chrono::milliseconds heartbeatPeriod() const { return std::chrono::milliseconds(periodMs_.load()); }
    bool queueManager() const { return queueManager_.load(); }
    bool multicast() const { return multicast_.load(); }
    const gige::InterfaceRecord &adapter() const { return adapter_; }
    const std::string &deviceId() const { return deviceId_; }

private:
    shared::Result<uint32_t> readCcp(std::chrono::milliseconds timeout, int retries);
    shared::Result<uint32_t> ReadCameraBootstrapRegisterHeartbeatTimeout();
    void setPeriodFromTimeout(uint32_t timeoutMs);
    void startHeartbeat();
    /// Asks the heartbeat to end and joins it (a bounded wait is logged, then the join goes on).
    void stopHeartbeat();
    void ThreadHeardbeat();
    /// Reports the loss once through the error event; false when there is
    /// no error event or the loss was reported already.
    bool declareLost();
    /// Every open stream takes `bytes` as its packet size.
    void setStreamPacketSize(uint32_t bytes);
    void OpenMessageChannel();
    void registerWithMonitor();
    std::string deviceIpText() const;

    // Device port helpers.
    bool IsAvailableManifestTable();
    bool GetManifestTable(uint32_t (&words)[128]);
    GC_ERROR GetXMLURL(uint32_t index, std::string *url);
    GC_ERROR ReadXMLURL(uint32_t first, uint32_t second, std::string *url);

    platform::EventSourceHandle eventLog_;
    CInterfaceGigE *iface_ = nullptr;
    gige::Settings *settings_ = nullptr;
    uint16_t localPort_ = 0;
    std::string deviceId_;
    std::unique_ptr<gige::DiscoveryRecord> record_;
    gige::InterfaceRecord adapter_;
    uint16_t access_ = 0;
    uint16_t privilegeSeen_ = 0;
    bool bigEndianDevice_ = true;  // what Device Mode said; reported as the port's endianness only

    gige::GvcpChannel channel_;

    // Heartbeat.
    std::mutex heartbeatLock_;  // guards heartbeatStop_, heartbeatExited_
    std::condition_variable heartbeatWake_;
    bool heartbeatStop_ = false;
    bool heartbeatExited_ = false;
    std::atomic<bool> heartbeatUse_{true};
    std::atomic<bool> heartbeatArmed_{false};
    std::atomic<uint32_t> periodMs_{1000};
    std::atomic<uint32_t> heartbeatTimeoutMs_{0};
    std::atomic<bool> lost_{false};
    std::thread heartbeat_;  // owner: Initialize starts it, stopHeartbeat joins it

    std::atomic<bool> multicast_{false};
    std::atomic<bool> queueManager_{false};
    std::atomic<uint32_t> streamCount_{0};

    std::mutex streamsLock_;  // guards streams_, streamDevice_
    gige::StreamDevice streamDevice_;
    gige::StreamMap streams_;

    std::mutex eventLock_;  // guards errorEvent_
    std::unique_ptr<gige::GCErrorEvent> errorEvent_;
    std::unique_ptr<gige::CMessageChannel>
        messageChannel_;  // set once by Initialize, before any caller sees the device
    std::unique_ptr<gige::NetworkMonitor> monitor_;
};
