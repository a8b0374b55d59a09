// GVCP server: discovery, force IP, register and memory access, privilege and heartbeat, acknowledge faults.
#include "control_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "gev/gvsp.h"

namespace gevemu {

using gev::GvcpCommand;
using gev::GvcpStatus;
using clock_type = std::chrono::steady_clock;

namespace {
constexpr size_t kMaxReadMem = gev::kGvcpMaxPayload - 4;  // 536 bytes behind the address
constexpr auto kHousekeeping = std::chrono::milliseconds(20);

Peer peerOf(const sockaddr_in &a) {
    return {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
}
}  // namespace

// Both handlers are called on the control thread only: effects_ after each register or memory
// command and after a heartbeat expiry, resend_ for each accepted resend request.
ControlServer::ControlServer(DeviceState &state, AtomicCounters &counters, EffectsHandler effects,
                             ResendHandler resend)
    : state_(state), counters_(counters), effects_(std::move(effects)), resend_(std::move(resend)) {}

// Stops and joins the control thread before members it uses, such as the sockets and scheduled_,
// are destroyed.
ControlServer::~ControlServer() {
    stop();
}

// The sockets are moved in before the thread starts because run polls them without any lock; an
// empty broadcast Fd makes run poll only the wake and unicast descriptors.
void ControlServer::start(Fd unicast, Fd broadcast) {
    unicast_ = std::move(unicast);
    broadcast_ = std::move(broadcast);
    thread_ = std::jthread([this](std::stop_token st) { run(st); });
}

// Does nothing if the thread never started or was already joined. The wake makes poll return at
// once instead of after up to kHousekeeping, so join does not wait out a timeout.
void ControlServer::stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    wake_.notify();
    thread_.join();
}

// The callback runs under faultMutex_, so it must not call setFaults, setPaused or pauseFor
// itself, since std::mutex is not recursive; the change applies from the next acknowledge that
// reply filters.
void ControlServer::setFaults(const std::function<void(AckFaults &)> &change) {
    std::lock_guard lock(faultMutex_);
    change(faults_);
}

// While paused, receive reads and discards every datagram and run discards scheduled acknowledges
// that fall due. setPaused(false) leaves a resumeAt_ set by pauseFor in place, so that deadline
// still fires and calls its callback.
void ControlServer::setPaused(bool paused) {
    {
        std::lock_guard lock(faultMutex_);
        paused_ = paused;
    }
    wake_.notify();
}

// Replaces any earlier onResume callback; the wake lets run recompute its poll timeout from the
// new deadline. Example: pauseFor(500ms, f) at time t makes the first loop pass at or after
// t+500ms clear paused_ and call f.
void ControlServer::pauseFor(std::chrono::milliseconds downtime, std::function<void()> onResume) {
    {
        std::lock_guard lock(faultMutex_);
        paused_ = true;
        resumeAt_ = clock_type::now() + downtime;
        onResume_ = std::move(onResume);
    }
    wake_.notify();
}

// Each pass handles, in order: the resume deadline, due scheduled acknowledges and heartbeat
// expiry. It then polls for at most the nearest deadline and reads any readable socket.
void ControlServer::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        auto now = clock_type::now();
        std::function<void()> resumed;
        std::optional<clock_type::time_point> resumeAt;
        {
            std::lock_guard lock(faultMutex_);
            if (resumeAt_ && *resumeAt_ <= now) {
                paused_ = false;
                resumeAt_.reset();
                // Moving the callback out lets it run after the lock is released, so onResume may
                // itself call setPaused or setFaults without deadlocking.
                resumed = std::move(onResume_);
            }
            // Copied under the lock so the timeout computed below needs no lock; it is empty again
            // right after a resume.
            resumeAt = resumeAt_;
        }
        if (resumed) resumed();
        // Acknowledges held back by a delay fault or behind a PENDING_ACK.
        for (size_t i = 0; i < scheduled_.size();) {
            // An acknowledge that falls due while paused is removed without being sent, as if lost
            // on the wire. Erasing without advancing i keeps the entry that moves into slot i from
            // being skipped.
            if (scheduled_[i].due <= now) {
                bool paused;
                {
                    std::lock_guard lock(faultMutex_);
                    paused = paused_;
                }
                if (!paused) sendNow(scheduled_[i].to, scheduled_[i].bytes);
                scheduled_.erase(scheduled_.begin() + long(i));
            } else {
                ++i;
            }
        }
        Effects fx;
        // expireHeartbeat fills fx with the state changes caused by the expiry; they reach
        // effects_ only when it reports one.
        if (state_.expireHeartbeat(now, fx)) {
            AtomicCounters::add(counters_.heartbeatExpiries);
            effects_(fx);
        }
        // Example: with acknowledges due in 7 ms and 15 ms and no resume deadline, wait is 7 ms;
        // an overdue entry gives a negative value, which the poll call clamps to 0.
        auto wait = kHousekeeping;
        for (const auto &s : scheduled_)
            wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(s.due - now));
        if (resumeAt)
            wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(*resumeAt - now));
        pollfd p[3] = {{wake_.fd(), POLLIN, 0}, {unicast_.get(), POLLIN, 0}, {broadcast_.get(), POLLIN, 0}};
        // An empty broadcast Fd leaves the third pollfd outside the count, so poll never looks at
        // it.
        nfds_t count = broadcast_ ? 3 : 2;
        // A timeout or an error such as EINTR restarts the loop, so the housekeeping runs again
        // before any read.
        if (::poll(p, count, int(std::max<long>(wait.count(), 0))) <= 0) continue;
        // Draining keeps the wake descriptor from staying readable and making every later poll
        // return at once.
        if (p[0].revents & POLLIN) wake_.drain();
        if (p[1].revents & POLLIN) receive(unicast_.get(), false);
        if (count == 3 && (p[2].revents & POLLIN)) receive(broadcast_.get(), true);
    }
}

// Reads without blocking until the socket is empty, but at most 64 datagrams per call, so a busy
// socket cannot hold off the housekeeping in run for long.
void ControlServer::receive(int fd, bool broadcastSocket) {
    uint8_t buf[2048];
    for (int i = 0; i < 64; ++i) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = ::recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &len);
        if (n < 0) return;
        {
            std::lock_guard lock(faultMutex_);
            // The datagram has already been consumed, so a pause loses commands instead of
            // delaying them.
            if (paused_) continue;  // unplugged: nothing reaches the device
        }
        handle(buf, size_t(n), from, broadcastSocket);
    }
}

// The header carries the status, the answer command, the payload length and the request id, and
// the payload is copied right after it; payload may be null only when length is 0.
std::vector<uint8_t> ControlServer::ack(GvcpStatus status, GvcpCommand answer, uint16_t id,
                                        const uint8_t *payload, size_t length) {
    std::vector<uint8_t> out(gev::kGvcpHeaderSize + length);
    gev::AckHeader{uint16_t(status), answer, uint16_t(length), id}.encode(out.data());
    if (length) std::memcpy(out.data() + gev::kGvcpHeaderSize, payload, length);
    return out;
}

// Discovery and FORCEIP are handled on either socket before any length check. Every other command
// is answered only from the unicast socket, with the reply going to the sender's address and port.
void ControlServer::handle(const uint8_t *p, size_t n, const sockaddr_in &from, bool broadcastSocket) {
    gev::CommandHeader h;
    // Datagrams without the key are not GVCP commands; a device ignores them.
    if (!gev::CommandHeader::decode(p, n, h)) return;
    AtomicCounters::add(counters_.commands);
    const uint8_t *payload = p + gev::kGvcpHeaderSize;
    const size_t available = n - gev::kGvcpHeaderSize;
    const bool wantAck = (h.flags & gev::kFlagAckRequired) != 0;
    const GvcpCommand answer = gev::ackOf(h.command);

    if (h.command == GvcpCommand::Discovery) return handleDiscovery(h, from);
    if (h.command == GvcpCommand::ForceIp) return handleForceIp(h, payload, available, from);
    // The broadcast socket hears only what was broadcast: nothing else is for us there.
    if (broadcastSocket) return;

    // A declared length larger than the bytes received would read past the datagram, so the
    // command is answered with INVALID_HEADER if it asks for an acknowledge, and otherwise
    // dropped.
    if (h.length > available) {
        if (wantAck) reply(from, ack(GvcpStatus::InvalidHeader, answer, h.requestId, nullptr, 0), true);
        return;
    }
    const Peer peer = peerOf(from);
    const auto now = clock_type::now();
    Effects fx;

    // finish hands the accumulated effects to effects_ even when no acknowledge is wanted, and
    // before the acknowledge is sent. With a pending fault and PENDING_ACK support, it sends a
    // PENDING_ACK at once, outside the fault filter, and delays the real acknowledge by the
    // pending time plus any configured delay.
    auto finish = [&](std::vector<uint8_t> bytes) {
        effects_(fx);
        if (!wantAck) return;
        std::chrono::milliseconds pending;
        {
            std::lock_guard lock(faultMutex_);
            pending = faults_.pending;
        }
        if (pending.count() > 0 && !state_.supports(gev::gvcpcap::kPendingAck))
            pending = std::chrono::milliseconds(0);
        if (pending.count() > 0) {
            uint8_t pl[gev::kPendingAckSize]{};
            // Time to completion in ms with a 500 ms margin, capped at 16 bits: pending 2000 ms
            // announces 2500, pending 70000 ms announces 65535.
            gev::store16(pl + 2, uint16_t(std::min<long>(pending.count() + 500, 65535)));
            sendNow(from, ack(GvcpStatus::Success, GvcpCommand::PendingAck, h.requestId, pl, sizeof pl));
            AtomicCounters::add(counters_.pendingAcks);
        }
        reply(from, std::move(bytes), true, pending);
    };

    switch (h.command) {
    case GvcpCommand::ReadReg: {
        // The READREG payload is a list of 4-byte addresses; length 12 reads three registers,
        // while length 0 or 10 is rejected.
        size_t count = h.length / 4;
        if (count == 0 || h.length % 4 != 0) {
            finish(ack(GvcpStatus::InvalidParameter, answer, h.requestId, nullptr, 0));
            return;
        }
        GvcpStatus status = state_.admit(peer, false, now);
        std::vector<uint8_t> values;
        if (status == GvcpStatus::Success) {
            // Stops at the first register that fails: the acknowledge carries that status with
            // only the values read before it.
            for (size_t i = 0; i < count; ++i) {
                uint32_t v = 0;
                status = state_.readRegister(gev::load32(payload + 4 * i), v);
                if (status != GvcpStatus::Success) break;
                values.resize(values.size() + 4);
                gev::store32(values.data() + values.size() - 4, v);
            }
        } else {
            // Any admit status other than success is counted as access denied here.
            AtomicCounters::add(counters_.accessDenied);
        }
        finish(ack(status, answer, h.requestId, values.data(), values.size()));
        return;
    }
    case GvcpCommand::WriteReg: {
        // The WRITEREG payload is address/value pairs of 8 bytes each, so length 16 writes two
        // registers.
        size_t count = h.length / 8;
        if (count == 0 || h.length % 8 != 0) {
            finish(ack(GvcpStatus::InvalidParameter, answer, h.requestId, nullptr, 0));
            return;
        }
        GvcpStatus status = state_.admit(peer, true, now);
        uint16_t written = 0;
        if (status == GvcpStatus::Success) {
            for (size_t i = 0; i < count; ++i) {
                // Writes made before a failure stay applied, and their effects in fx still reach
                // effects_ through finish.
                status = state_.writeRegister(gev::load32(payload + 8 * i), gev::load32(payload + 8 * i + 4),
                                              fx, &peer);
                if (status != GvcpStatus::Success) break;
                ++written;
            }
        }
        if (status == GvcpStatus::AccessDenied) AtomicCounters::add(counters_.accessDenied);
        uint8_t pl[4]{};
        // The 16-bit index at offset 2 is the number of writes that succeeded, so after a failure
        // it is the position of the failing pair.
        gev::store16(pl + 2, written);
        finish(ack(status, answer, h.requestId, pl, sizeof pl));
        return;
    }
    case GvcpCommand::ReadMem: {
        if (h.length < 8) {
            finish(ack(GvcpStatus::InvalidParameter, answer, h.requestId, nullptr, 0));
            return;
        }
        uint32_t address = gev::load32(payload);
        // READMEM payload: a 32-bit address, then a 16-bit byte count at offset 6.
        uint16_t count = gev::load16(payload + 6);
        std::vector<uint8_t> out(4 + count);
        gev::store32(out.data(), address);
        GvcpStatus status = state_.admit(peer, false, now);
        if (status == GvcpStatus::AccessDenied) AtomicCounters::add(counters_.accessDenied);
        if (status == GvcpStatus::Success) {
            // These checks run only after admission, count first, then alignment. Example: count 6
            // gives INVALID_PARAMETER, count 8 at 0x1002 gives BAD_ALIGNMENT, and a count of 540
            // exceeds kMaxReadMem.
            if (count == 0 || count % 4 != 0 || count > kMaxReadMem)
                status = GvcpStatus::InvalidParameter;
            else if (address % 4 != 0)
                status = GvcpStatus::BadAlignment;
            else
                status = state_.read(address, out.data() + 4, count);
        }
        // On failure the acknowledge keeps only the echoed address.
        if (status != GvcpStatus::Success) out.resize(4);
        finish(ack(status, answer, h.requestId, out.data(), out.size()));
        return;
    }
    case GvcpCommand::WriteMem: {
        if (!state_.supports(gev::gvcpcap::kWriteMem)) {
            finish(ack(GvcpStatus::NotImplemented, answer, h.requestId, nullptr, 0));
            return;
        }
        if (h.length < 8) {
            finish(ack(GvcpStatus::InvalidParameter, answer, h.requestId, nullptr, 0));
            return;
        }
        uint32_t address = gev::load32(payload);
        // The data are the bytes after the 4-byte address: length 12 writes 8 bytes, and the
        // length check above guarantees at least 4.
        size_t size = h.length - 4u;
        GvcpStatus status = state_.admit(peer, true, now);
        if (status == GvcpStatus::AccessDenied) AtomicCounters::add(counters_.accessDenied);
        if (status == GvcpStatus::Success) {
            if (size % 4 != 0 || size > kMaxReadMem)
                status = GvcpStatus::InvalidParameter;
            else if (address % 4 != 0)
                status = GvcpStatus::BadAlignment;
            else
                status = state_.write(address, payload + 4, size, fx, &peer);
        }
        uint8_t pl[4]{};
        // The acknowledge index reports the bytes written on success and 0 otherwise.
        gev::store16(pl + 2, status == GvcpStatus::Success ? uint16_t(size) : 0);
        finish(ack(status, answer, h.requestId, pl, sizeof pl));
        return;
    }
    case GvcpCommand::PacketResend: {
        if (!state_.supports(gev::gvcpcap::kPacketResend)) {
            if (wantAck) reply(from, ack(GvcpStatus::NotImplemented, answer, h.requestId, nullptr, 0), true);
            return;
        }
        // Resend requests carry no acknowledge; they may come from any port of the host.
        if (h.length < gev::resend::kSize) return;
        // Requests shorter than the resend layout were dropped just above without a reply, so only
        // complete requests are counted.
        AtomicCounters::add(counters_.resendRequests);
        uint16_t blockId = gev::load16(payload + gev::resend::kBlockId);
        if ((h.flags & gev::kFlagExtendedIds) && h.length >= gev::resend::kExtendedSize)
            blockId = uint16_t(gev::load64(payload + gev::resend::kBlockId64));
        // Packet ids are 24-bit fields, so the top byte of each word is masked off.
        uint32_t first = gev::load32(payload + gev::resend::kFirstPacket) & 0x00FFFFFF;
        uint32_t last = gev::load32(payload + gev::resend::kLastPacket) & 0x00FFFFFF;
        resend_(blockId, first, last);
        return;
    }
    // Event acknowledges from the host are accepted here without any reply.
    case GvcpCommand::EventAck:
    case GvcpCommand::EventDataAck:
        return;
    default:
        if (wantAck) reply(from, ack(GvcpStatus::NotImplemented, answer, h.requestId, nullptr, 0), true);
        return;
    }
}

// The discovery record goes out with faultable false, so drop, wrong-id and delay faults never
// touch it; only the random delay below applies.
void ControlServer::handleDiscovery(const gev::CommandHeader &h, const sockaddr_in &from) {
    uint8_t record[gev::discovery::kSize];
    state_.discoveryRecord(record);
    sockaddr_in to = from;
    // A host that cannot reach us by unicast (another subnet) asks for a broadcast answer.
    if (h.flags & gev::kFlagBroadcastAck) to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    uint32_t delayMs = state_.discoveryAckDelayMs();
    std::chrono::milliseconds delay(0);
    if (delayMs > 0) {
        std::lock_guard lock(faultMutex_);
        rng_ ^= rng_ << 13;
        rng_ ^= rng_ >> 7;
        rng_ ^= rng_ << 17;
        // Advances the xorshift generator that reply also uses, hence the lock. The delay falls
        // between 0 and delayMs inclusive: with delayMs 1000 it is 0 to 1000 ms.
        delay = std::chrono::milliseconds(rng_ % (delayMs + 1));
    }
    AtomicCounters::add(counters_.discoveryAnswers);
    reply(to, ack(GvcpStatus::Success, GvcpCommand::DiscoveryAck, h.requestId, record, sizeof record), false,
          delay);
}

void ControlServer::handleForceIp(const gev::CommandHeader &h, const uint8_t *payload, size_t n,
                                  const sockaddr_in &from) {
    namespace f = gev::forceip;
    // Both the bytes received and the declared length must cover the FORCEIP layout; shorter
    // commands, and those the state rejects, get no answer.
    if (n < f::kSize || h.length < f::kSize) return;
    std::array<uint8_t, 6> mac;
    std::memcpy(mac.data(), payload + f::kMacHigh, 6);
    if (!state_.forceIp(mac, gev::load32(payload + f::kStaticIp), gev::load32(payload + f::kSubnetMask),
                        gev::load32(payload + f::kDefaultGateway)))
        return;
    AtomicCounters::add(counters_.forceIpApplied);
    // Unlike discovery, the FORCEIP acknowledge goes through the fault filter.
    if (!(h.flags & gev::kFlagAckRequired)) return;
    sockaddr_in to = from;
    // The host may now be on another subnet than our new address: answer by broadcast when allowed.
    if (h.flags & gev::kFlagBroadcastAck) to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    reply(to, ack(GvcpStatus::Success, GvcpCommand::ForceIpAck, h.requestId, nullptr, 0), true);
}

// Faults apply in this order: dropNext, dropRate, wrongIdNext, then delay. A dropped acknowledge
// consumes no wrongIdNext count and is never scheduled.
void ControlServer::reply(const sockaddr_in &to, std::vector<uint8_t> bytes, bool faultable,
                          std::chrono::milliseconds extraDelay) {
    std::chrono::milliseconds delay = extraDelay;
    if (faultable) {
        std::lock_guard lock(faultMutex_);
        if (faults_.dropNext > 0) {
            --faults_.dropNext;
            AtomicCounters::add(counters_.acksDropped);
            return;
        }
        if (faults_.dropRate > 0.0) {
            rng_ ^= rng_ << 13;
            rng_ ^= rng_ >> 7;
            rng_ ^= rng_ << 17;
            // rng_ >> 11 keeps 53 bits, and multiplying by 2^-53 gives a uniform value in [0, 1),
            // so dropRate 0.25 drops about one acknowledge in four.
            if (double(rng_ >> 11) * (1.0 / 9007199254740992.0) < faults_.dropRate) {
                AtomicCounters::add(counters_.acksDropped);
                return;
            }
        }
        if (faults_.wrongIdNext > 0) {
            --faults_.wrongIdNext;
            // The request id sits at byte offset 6 of the acknowledge header. Incrementing it
            // skips 0 on wrap (65535 becomes 1), so the host always sees an id that does not
            // match.
            uint16_t id = gev::load16(bytes.data() + 6);
            gev::store16(bytes.data() + 6, id == 65535 ? 1 : uint16_t(id + 1));
        }
        // The configured delay adds to extraDelay, so an acknowledge behind a PENDING_ACK waits
        // for both.
        delay += faults_.delay;
    }
    if (delay.count() > 0) {
        // run sends scheduled entries once they are due, unless the server is paused at that
        // moment.
        scheduled_.push_back({clock_type::now() + delay, to, std::move(bytes)});
        return;
    }
    sendNow(to, bytes);
}

// Every reply leaves through the unicast socket, including those addressed to the broadcast
// address. acksSent counts only datagrams sent whole, and a failed send is not retried.
void ControlServer::sendNow(const sockaddr_in &to, const std::vector<uint8_t> &bytes) {
    if (::sendto(unicast_.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&to),
                 sizeof to) == ssize_t(bytes.size()))
        AtomicCounters::add(counters_.acksSent);
}

}  // namespace gevemu
