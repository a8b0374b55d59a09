// CMessageChannel: one device's message channel — its own socket and thread, EVENT/EVENTDATA parsing,
// acknowledges, callbacks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "gev/gvcp.h"
#include "korto/korto_interfaces.h"
#include "platform/event_log.h"
#include "shared/result.h"
#include "udp_socket.h"

namespace gige {

/// One registration of SetEventControl.
struct EVENT_ID {
    void *device = nullptr;  ///< the registering device (its DEV_HANDLE)
    uint32_t eventId = 0;    ///< 0 in a request: take over the registration of the same name
    char name[128] = {};
    EVENT_CONTROL_CALLBACK callback = nullptr;
    void *user = nullptr;
};

/// The 40-byte record a callback receives (the camera SDK reads it by these offsets).
struct EventRecord {
    uint64_t blockId;  ///< 64-bit block id of an extended entry, else 0
    uint64_t timestamp;
    uint16_t eventId;
    uint16_t reserved0;
    uint16_t blockId16;  ///< the entry's 16-bit block id
    uint16_t reserved1;
    void *device;
    void *user;
};
static_assert(sizeof(EventRecord) == 40 && offsetof(EventRecord, eventId) == 16 &&
              offsetof(EventRecord, blockId16) == 20 && offsetof(EventRecord, device) == 24 &&
              offsetof(EventRecord, user) == 32);

/// An EVENT or EVENTDATA command as the device sent it: its header and the
/// records of its entries (device and user not yet filled in).
struct EventDatagram {
    gev::CommandHeader header;
    std::vector<EventRecord> entries;
};

/// Reads one message-channel datagram; nothing for anything but a well-formed
/// EVENT or EVENTDATA header. Entries are the whole ones its length holds
/// (EVENTDATA: the first only).
std::optional<EventDatagram> parseEventDatagram(std::span<const uint8_t> datagram);

/// First port tried for message channels; each new channel starts its search
/// at the last port taken, so devices on one adapter get ports upwards.
constexpr uint16_t kFirstMessagePort = 51904;

/// Receives one device's events on its own socket. Callbacks run on the
/// channel's thread, one at a time, without the channel's lock held.
/// Registrations may be added from any thread. The destructor stops and joins
/// the thread, so a callback must not close the device it was registered on.
class CMessageChannel {
public:
    explicit CMessageChannel(platform::EventSourceHandle eventLog = nullptr);
    ~CMessageChannel();
    CMessageChannel(const CMessageChannel &) = delete;
    CMessageChannel &operator=(const CMessageChannel &) = delete;

    /// Binds the first free port from the process-wide counter upwards on
    /// `adapterAddress` (network order). Errors: Socket.
    shared::Result<uint16_t> Bind(uint32_t adapterAddress);
    /// Starts receiving; only datagrams from `deviceAddress` (network order)
    /// are taken. With `acknowledge` every taken event is acknowledged.
    shared::Status Connect(uint32_t deviceAddress, bool acknowledge);
    uint16_t port() const { return port_; }

    void RegisterEventId(const EVENT_ID &registration);

    /// Datagrams passed over: from another address, malformed, or of another command.
    uint64_t datagramsRefused() const { return refused_.load(std::memory_order_relaxed); }

private:
    void run();
    void handleDatagram(const uint8_t *data, size_t size, Endpoint from);
    void dispatch(EventRecord record);

    platform::EventSourceHandle eventLog_;
    UdpSocket socket_;
    int wakeFd_ = -1;
    uint16_t port_ = 0;
    uint32_t deviceAddress_ = 0;
    bool acknowledge_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> refused_{0};
    std::atomic<uint64_t> dispatched_{0};
    std::mutex mapLock_;  // guards events_
    std::map<uint32_t, EVENT_ID> events_;
    std::thread thread_;  // started by Connect, joined by the destructor
};

}  // namespace gige
