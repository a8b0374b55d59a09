// The module's data stream: stream channel set-up, the table of announced buffers, the receiver stream,
// stream and buffer information.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "korto/korto_interfaces.h"
#include "ktfilter/ktfilter.h"
#include "stream_device.h"
#include "udp_socket.h"

namespace gige {

class GCNewBufferEvent;

/// One announced buffer. The image information is the first 90 bytes of the
/// receiver's description of the last frame delivered in it, its last byte
/// replaced by that frame's image status; zero until a frame came.
struct BUF_INFO {
    uint64_t address = 0;
    uint64_t size = 0;
    uint64_t handle = 0;
    uint64_t userPointer = 0;
    uint8_t callerBuffer = 0;
    uint32_t index = 0;
    uint8_t imageInfo[ktfilter::kImageInfoCopyBytes] = {};
};

/// What one poll of the receiver yields.
struct FrameRecord {
    BUF_INFO info;
    uint64_t imagesDelivered = 0;
    uint64_t imagesLost = 0;
    uint64_t imagesFaulty = 0;  ///< incomplete plus oversize
    uint8_t framePresent = 0;
};

/// The lowest host port of stream channels, shared by the process.
std::atomic<uint32_t> &streamBasePort();

/// Packet sizes the camera may be given: what fits the 16-bit field and the
/// adapter's MTU (an unknown MTU counts as 1500).
uint32_t clampPacketSize(uint32_t packetSize, uint32_t adapterMtu);

/// One image stream channel of one device, created and owned by the device.
/// Thread-safe: callers and the new-buffer event's checker thread share the
/// buffer table under tableMutex_; the receiver stream is opened and closed
/// under the exclusive side of driverMutex_ and used under its shared side.
class CImageStream final : public IDataStream {
public:
    /// The device must outlive the stream.
    CImageStream(const StreamDevice *device, bool queueManager, platform::EventSourceHandle eventLog);
    ~CImageStream() override;

    /// Chooses the host port, programs the channel's destination, and for a
    /// controllable unicast stream runs the packet-size step.
    GC_ERROR Initialize(uint32_t channel);

    GC_ERROR AnnounceBuffer(void *buffer, size_t size, void *privateData,
                            BUFFER_HANDLE *bufferHandle) override;
    GC_ERROR QueueBuffer(BUFFER_HANDLE bufferHandle) override;
    GC_ERROR StopAcquisition(ACQ_STOP_FLAGS flags) override;
    GC_ERROR StartAcquisition(ACQ_START_FLAGS flags, uint64_t numToAcquire) override;
    GC_ERROR StartBufferGrabbing() override;
    GC_ERROR StopBufferGrabbing() override;
    GC_ERROR SetForceQueueBuffer(bool force) override;
    GC_ERROR RegisterEvent(EVENT_TYPE eventType, void **eventHandle) override;
    GC_ERROR UnregisterEvent(EVENT_TYPE eventType) override;
    GC_ERROR ReadPort(uint64_t, void *, size_t *) override { return GC_ERR_NOT_IMPLEMENTED; }
    GC_ERROR WritePort(uint64_t, const void *, size_t *) override { return GC_ERR_NOT_IMPLEMENTED; }
    GC_ERROR GetPortURL(char *, size_t *) override { return GC_ERR_NOT_IMPLEMENTED; }
    GC_ERROR GetPortInfo(PORT_INFO_CMD, INFO_DATATYPE *, void *, size_t *) override {
        return GC_ERR_NOT_IMPLEMENTED;
    }
    GC_ERROR GetInfo(STREAM_INFO_CMD infoCmd, INFO_DATATYPE *dataType, void *buffer, size_t *size) override;
    GC_ERROR GetBufferID(uint32_t index, BUFFER_HANDLE *bufferHandle) override;
    GC_ERROR GetBufferInfo(BUFFER_HANDLE bufferHandle, BUFFER_INFO_CMD infoCmd, INFO_DATATYPE *dataType,
                           void *buffer, size_t *size) override;
    GC_ERROR AllocAndAnnounceBuffer(size_t size, void *privateData, BUFFER_HANDLE *bufferHandle) override;
    GC_ERROR RevokeBuffer(BUFFER_HANDLE bufferHandle, void **buffer, void **privateData) override;
    GC_ERROR FlushQueue(ACQ_QUEUE_TYPE operation) override;
    GC_ERROR Close() override { return GC_ERR_SUCCESS; }
    GC_ERROR RecoverQueueBuffer() override;
    GC_ERROR SetBufferClearOpt(bool clear) override;

    /// Takes the next completed frame from the receiver, waiting up to
    /// `timeoutMs`. GC_ERR_TIMEOUT when none came, GC_ERR_INVALID_HANDLE
    /// while stopped. Called by the checker thread and by FlushQueue.
    GC_ERROR WaitForBuffer(int timeoutMs, FrameRecord &record);

    /// Chooses and programs the camera's packet size (see packet_size_search.cpp).
    GC_ERROR OptimizeStreamChannelPacketSize();

    uint32_t packetSize() const { return packetSize_.load(); }
    /// Port writes of the device keep the stream's idea of the size current.
    void setPacketSize(uint32_t bytes) { packetSize_.store(bytes); }
    uint16_t hostPort() const { return hostPort_; }
    uint32_t channel() const { return channel_; }
    bool queueManager() const { return queueManager_; }
    /// Copy areas of queue-manager mode (none in normal mode).
    static constexpr size_t kRingSlots = 300;

    // For the new-buffer event.
    void setForce(bool force) { force_.store(force); }
    /// The copy area of ring slot `index` and its size; null when there is none.
    uint8_t *ringCopy(size_t index, size_t &size);
    size_t ringSize() const;
    /// Destroys the stream's new-buffer event when it is `event` (or any, for null).
    void destroyNewBufferEvent(GCNewBufferEvent *event);

private:
    /// Binds the stream's own socket on the adapter's address and the host port.
    GC_ERROR Connect();
    GC_ERROR queueLocked(BUFFER_HANDLE handle, std::unique_lock<std::mutex> &lock);
    void record(const char *function, const char *format, ...) __attribute__((format(printf, 3, 4)));

    const StreamDevice *device_;
    const bool queueManager_;
    platform::EventSourceHandle eventLog_;
    std::atomic<uint32_t> packetSize_{1436};
    uint16_t hostPort_ = 0;
    uint32_t channel_ = 0;
    UdpSocket socket_;  // holds the host port while no receiver stream is open

    std::shared_mutex driverMutex_;  // exclusive: open/close of driverStream_; shared: calls on it
    ktfilter::CFltStream *driverStream_ = nullptr;
    std::atomic<bool> started_{false};
    std::atomic<bool> force_{false};

    mutable std::mutex tableMutex_;  // guards everything below
    std::map<uint64_t, std::unique_ptr<BUF_INFO>> table_;
    std::vector<std::unique_ptr<uint8_t[]>> allocated_;  // buffers the stream allocated, by address in table_
    uint64_t announced_ = 0;
    uint64_t queued_ = 0;
    ktfilter::STREAM_STATISTICS statistics_{};
    uint64_t snapshot_[12] = {};  // values of GetInfo, refreshed with every frame
    std::vector<std::vector<uint8_t>> ring_;
    size_t ringSize_ = 0;

    std::mutex eventMutex_;  // guards newBufferEvent_ (creation and destruction)
    std::unique_ptr<GCNewBufferEvent> newBufferEvent_;
};

/// What the receiver stream is opened with.
struct StreamOpenParams {
    const InterfaceRecord *adapter = nullptr;
    const DiscoveryRecord *deviceRecord = nullptr;  ///< the device's MAC; null: zeros
    uint32_t deviceIp = 0;                          ///< network order
    uint16_t hostPort = 0;
    uint32_t channel = 0;
    uint32_t packetSize = 0;       ///< the camera's stream packet size (IP packet bytes)
    uint64_t firstBufferSize = 0;  ///< sizes the packets-per-image estimate; 0 without buffers
    uint32_t gvcpCapability = 0;   ///< resends are asked for only when it offers PACKETRESEND
};

/// The stream-open record: addresses, frame size, packets per image, the
/// PACKETRESEND template (GVCP fields in network order) and the adapter's
/// stream options. The packet size must exceed the 36 header bytes.
ktfilter::STREAM_OPEN_INFO makeStreamOpenInfo(const StreamOpenParams &params);

/// A device's streams by ID text; the device guards it with its own lock.
using StreamMap = std::map<std::string, std::unique_ptr<CImageStream>>;

/// The stream channel an ID names; nullopt for a channel of 512 or more.
std::optional<uint32_t> streamChannelOfId(const std::string &id);

/// The device's side of opening a stream: the channel is the decimal number
/// at the start of the ID (0 for IDs that start otherwise). Creates and
/// initialises the stream and enters it in `streams`; *handle is the stream.
/// -1009 without ID or output, -1004 for an ID already open, the set-up's
/// code otherwise (then *handle is null and nothing is kept).
GC_ERROR openDataStream(const StreamDevice *device, const char *streamId, StreamMap &streams, void **handle);

}  // namespace gige
