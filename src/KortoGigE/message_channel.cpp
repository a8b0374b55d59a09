// The message channel: binds its port, receives events from its device only, acknowledges them and calls
// callbacks.
#include "message_channel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "event_records.h"
#include "gc_codes.h"
#include "gev/gvcp.h"
#include "platform/log.h"

LOG_CATEGORY(GigE)

namespace gige {

namespace {

constexpr const char *kSourceFile = "MessageChannel";
constexpr size_t kEntrySize = 16;
constexpr size_t kExtendedEntrySize = 24;
// Extended (64-bit) block ids: 0x10 is the flag of the standard's extended-id
// mode; 0x08 marks the same layout for the cameras this module was made for.
constexpr uint8_t kFlagExtendedEntries = 0x10 | 0x08;

std::mutex portCounterLock;
uint16_t portCounter = kFirstMessagePort;  // guarded by portCounterLock

}  // namespace

CMessageChannel::CMessageChannel(platform::EventSourceHandle eventLog) : eventLog_(eventLog) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CMessageChannel::~CMessageChannel() {
    stop_.store(true);
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    if (wakeFd_ >= 0) ::close(wakeFd_);
    LOG(GigE, Info) << "message channel on port " << port_ << " closed: " << dispatched_.load()
                    << " events dispatched, " << refused_.load() << " datagrams refused";
}

shared::Result<uint16_t> CMessageChannel::Bind(uint32_t adapterAddress) {
    std::lock_guard counter(portCounterLock);
    // Binding is the test: a port that binds is ours at once, so two devices
    // opening side by side cannot both pick it.
    for (uint32_t port = portCounter; port <= 65535; ++port) {
        auto s = UdpSocket::open({adapterAddress, uint16_t(port)}, false);
        if (!s) continue;
        socket_ = std::move(*s);
        port_ = uint16_t(port);
        portCounter = port_;
        return port_;
    }
    GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CMessageChannel::Connect", "GC_ERR_SOCKET");
    return shared::Error(GcError::Socket, "no free message port from " + std::to_string(portCounter));
}

shared::Status CMessageChannel::Connect(uint32_t deviceAddress, bool acknowledge) {
    if (!socket_.isOpen() || wakeFd_ < 0) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CMessageChannel::Connect", "GC_ERR_SOCKET");
        return shared::Error(GcError::Socket, "message channel not bound");
    }
    if (thread_.joinable()) return {};
    deviceAddress_ = deviceAddress;
    acknowledge_ = acknowledge;
    thread_ = std::thread([this] { run(); });
    return {};
}

void CMessageChannel::RegisterEventId(const EVENT_ID &registration) {
    std::lock_guard lock(mapLock_);
    if (registration.eventId != 0) {
        events_[registration.eventId] = registration;
        return;
    }
    // By name: the earlier registration keeps its id and user value and takes
    // the new device and callback.
    for (auto &[id, entry] : events_) {
        if (std::strncmp(entry.name, registration.name, sizeof entry.name) == 0) {
            entry.device = registration.device;
            entry.callback = registration.callback;
            return;
        }
    }
}

void CMessageChannel::run() {
    uint8_t buffer[65536];
    pollfd fds[2] = {{socket_.fd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    while (!stop_.load()) {
        fds[0].revents = fds[1].revents = 0;
        const int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            LOG(GigE, Error) << "message channel on port " << port_
                             << ": poll failed: " << std::strerror(errno);
            break;
        }
        if (fds[1].revents) break;
        if (!(fds[0].revents & POLLIN)) {
            if (fds[0].revents & (POLLERR | POLLNVAL)) break;
            continue;
        }
        // Everything queued, then back to the wait.
        for (;;) {
            auto d = socket_.receive(buffer);
            if (!d) break;
            if (d->fullSize > d->size) {
                refused_.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            handleDatagram(buffer, d->size, d->from);
        }
    }
}

std::optional<EventDatagram> parseEventDatagram(std::span<const uint8_t> d) {
    EventDatagram out;
    gev::CommandHeader &h = out.header;
    if (!gev::CommandHeader::decode(d.data(), d.size(), h) ||
        (h.command != gev::GvcpCommand::Event && h.command != gev::GvcpCommand::EventData) ||
        h.length > d.size() - gev::kGvcpHeaderSize)
        return std::nullopt;
    const bool extended = (h.flags & kFlagExtendedEntries) != 0;
    const size_t entrySize = extended ? kExtendedEntrySize : kEntrySize;
    size_t count = h.length / entrySize;
    // EVENTDATA carries one entry followed by its data, which is not an entry.
    if (h.command == gev::GvcpCommand::EventData && count > 1) count = 1;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t *p = d.data() + gev::kGvcpHeaderSize + i * entrySize;
        EventRecord record{};
        record.eventId = gev::load16(p + 2);
        record.blockId16 = gev::load16(p + 6);
        const uint8_t *stamp = p + 8;
        if (extended) {
            record.blockId = (uint64_t(gev::load32(p + 8)) << 32) | gev::load32(p + 12);
            stamp = p + 16;
        }
        record.timestamp = (uint64_t(gev::load32(stamp)) << 32) | gev::load32(stamp + 4);
        out.entries.push_back(record);
    }
    return out;
}

void CMessageChannel::handleDatagram(const uint8_t *data, size_t size, Endpoint from) {
    // Only the device may report its events; anyone else could otherwise make
    // us call the application's callbacks at will.
    auto parsed = from.address == deviceAddress_ ? parseEventDatagram({data, size}) : std::nullopt;
    if (!parsed) {
        refused_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (acknowledge_) {
        uint8_t ack[gev::kGvcpHeaderSize];
        gev::AckHeader{0, gev::ackOf(parsed->header.command), 0, parsed->header.requestId}.encode(ack);
        if (auto s = socket_.sendTo(from, ack); !s) {
            LOG(GigE, Warning) << "event acknowledge to " << dottedText(from.address)
                               << " failed: " << s.error().text;
        }
    }
    if (parsed->entries.empty()) refused_.fetch_add(1, std::memory_order_relaxed);
    for (const EventRecord &record : parsed->entries) dispatch(record);
}

void CMessageChannel::dispatch(EventRecord record) {
    EVENT_ID registration;
    {
        std::lock_guard lock(mapLock_);
        auto it = events_.find(record.eventId);
        if (it == events_.end() || !it->second.callback) return;
        registration = it->second;
    }
    record.device = registration.device;
    record.user = registration.user;
    dispatched_.fetch_add(1, std::memory_order_relaxed);
    registration.callback(registration.name, &record);
}

}  // namespace gige
