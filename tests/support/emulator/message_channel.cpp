// Message channel: EVENT and EVENTDATA datagrams to the host, retried until acknowledged.
#include "message_channel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <cstring>

#include "gev/gvcp.h"

namespace gevemu {

namespace {
// The largest event data that still fits one GVCP payload beside the event entry.
constexpr size_t kMaxEventData = gev::kGvcpMaxPayload - gev::kEventEntrySize;
}

MessageChannel::MessageChannel(DeviceState &state, AtomicCounters &counters)
    : state_(state), counters_(counters) {}

MessageChannel::~MessageChannel() {
    stop();
}

void MessageChannel::start(Fd socket) {
    socket_ = std::move(socket);
    // run() loops on this thread until stop() requests a stop.
    thread_ = std::jthread([this](std::stop_token st) { run(st); });
}

// Safe to call twice, since the joinable check skips a finished thread; the notify wakes any poll
// so the stop is seen at once.
void MessageChannel::stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    wake_.notify();
    thread_.join();
}

bool MessageChannel::post(uint16_t eventId, uint16_t streamChannel, uint16_t blockId,
                          std::vector<uint8_t> data) {
    // Refuses the event when no destination is configured. Longer data is cut to kMaxEventData,
    // and the timestamp is taken at post time, not send time.
    MessageSettings m = state_.messageSettings();
    if (m.destIp == 0 || m.destPort == 0) return false;
    if (data.size() > kMaxEventData) data.resize(kMaxEventData);
    uint64_t ts = state_.timestamp();
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({eventId, streamChannel, blockId, ts, std::move(data)});
    }
    wake_.notify();
    return true;
}

void MessageChannel::setPaused(bool paused) {
    {
        std::lock_guard lock(mutex_);
        paused_ = paused;
    }
    wake_.notify();
}

// Delivers one event at a time. With nothing queued, it sleeps up to 200 ms or until post,
// setPaused or stop notifies.
void MessageChannel::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        std::optional<Event> e;
        {
            std::lock_guard lock(mutex_);
            if (paused_) {
                queue_.clear();  // an unplugged camera loses what it meant to send
            } else if (!queue_.empty()) {
                e = std::move(queue_.front());
                queue_.pop_front();
            }
        }
        if (e) {
            deliver(*e, stop);
            continue;
        }
        pollfd p{wake_.fd(), POLLIN, 0};
        if (::poll(&p, 1, 200) > 0) wake_.drain();
    }
}

void MessageChannel::deliver(const Event &e, std::stop_token &stop) {
    MessageSettings m = state_.messageSettings();
    if (m.destIp == 0 || m.destPort == 0) {
        AtomicCounters::add(counters_.eventsUnacked);
        return;
    }
    // Request ids wrap from 65535 to 1, skipping 0.
    requestId_ = requestId_ == 65535 ? 1 : uint16_t(requestId_ + 1);
    const bool withData = !e.data.empty();
    uint8_t buf[gev::kGvcpHeaderSize + gev::kGvcpMaxPayload]{};
    const uint16_t length = uint16_t(gev::kEventEntrySize + e.data.size());
    // A timeout of 0 sends the event once without asking for an acknowledgement.
    const bool wantAck = m.timeoutMs > 0;
    gev::CommandHeader{uint8_t(wantAck ? gev::kFlagAckRequired : 0),
                       withData ? gev::GvcpCommand::EventData : gev::GvcpCommand::Event, length, requestId_}
        .encode(buf);
    uint8_t *p = buf + gev::kGvcpHeaderSize;
    gev::store16(p + 2, e.eventId);
    gev::store16(p + 4, e.streamChannel);
    gev::store16(p + 6, e.blockId);
    // The 64-bit timestamp is written high word first after the id fields; the first two bytes of
    // the entry stay zero.
    gev::store32(p + 8, uint32_t(e.timestamp >> 32));
    gev::store32(p + 12, uint32_t(e.timestamp));
    if (withData) std::memcpy(p + gev::kEventEntrySize, e.data.data(), e.data.size());
    const size_t size = gev::kGvcpHeaderSize + length;

    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_addr.s_addr = htonl(m.destIp);
    d.sin_port = htons(m.destPort);
    // With 2 retries, an acknowledged event is sent at most 3 times.
    const uint32_t tries = wantAck ? m.retries + 1 : 1;
    for (uint32_t attempt = 0; attempt < tries && !stop.stop_requested(); ++attempt) {
        {
            std::lock_guard lock(mutex_);
            // Pausing mid-delivery drops the event without counting it as unacknowledged.
            if (paused_) return;
        }
        if (attempt > 0) AtomicCounters::add(counters_.eventRetries);
        ::sendto(socket_.get(), buf, size, 0, reinterpret_cast<sockaddr *>(&d), sizeof d);
        AtomicCounters::add(counters_.eventsSent);
        if (!wantAck) return;
        if (awaitAck(requestId_, m.timeoutMs, stop)) {
            AtomicCounters::add(counters_.eventsAcked);
            return;
        }
    }
    if (wantAck) AtomicCounters::add(counters_.eventsUnacked);
}

// Polls the socket and the wake descriptor until the deadline. A wake only drains and loops so a
// stop request is noticed, and datagrams with another id or answer type are discarded.
bool MessageChannel::awaitAck(uint16_t requestId, uint32_t timeoutMs, std::stop_token &stop) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!stop.stop_requested()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p[2] = {{socket_.get(), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
        if (::poll(p, 2, int(left.count())) <= 0) continue;
        if (p[1].revents & POLLIN) wake_.drain();
        if (!(p[0].revents & POLLIN)) continue;
        uint8_t ack[64];
        ssize_t n = ::recv(socket_.get(), ack, sizeof ack, 0);
        gev::AckHeader h;
        if (n >= ssize_t(gev::kGvcpHeaderSize) && gev::AckHeader::decode(ack, size_t(n), h) &&
            h.ackId == requestId &&
            (h.answer == gev::GvcpCommand::EventAck || h.answer == gev::GvcpCommand::EventDataAck))
            return true;
    }
    return false;
}

}  // namespace gevemu
