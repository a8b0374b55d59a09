// The emulator front: options, start and stop of its threads, direct access and fault switches for tests.
#include "gev_emulator/emulator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>

#include <cstdio>
#include <mutex>

#include "control_server.h"
#include "counters.h"
#include "device_state.h"
#include "message_channel.h"
#include "net_util.h"
#include "stream_sender.h"

namespace gevemu {

using shared::Error;
using shared::Result;
using shared::Status;

// Owns the register state, the shared counters and the three workers (message channel, stream
// sender, control server). The workers are built from references to `state` and `counters`. Those
// two are declared first, so they are destroyed after the workers that use them.
struct Emulator::Impl {
    Options options;
    std::unique_ptr<DeviceState> state;
    AtomicCounters counters;
    std::unique_ptr<MessageChannel> messages;
    std::unique_ptr<StreamSender> stream;
    std::unique_ptr<ControlServer> control;
    std::mutex lifeMutex;  // guards start/stop
    bool running = false;

    // Runs the follow-up work a register write asks for, after `DeviceState` has released its
    // lock. Each listed event id is posted with stream channel 0, block id 0 and no data.
    void applyEffects(Effects &fx) {
        if (fx.reset && options.resetDowntime.count() > 0) {
            // The reset's own acknowledge still goes out; then the camera is away.
            stream->setPaused(true);
            messages->setPaused(true);
            control->pauseFor(options.resetDowntime, [this] {
                stream->setPaused(false);
                messages->setPaused(false);
            });
        }
        if (fx.streamChanged && stream) stream->wake();
        if (fx.testPacketSize && stream) stream->requestTestPacket(*fx.testPacketSize);
        if (messages)
            for (uint16_t id : fx.events)
                messages->post(id, 0, 0, {});
    }
};

// The state is built before `start()` has resolved the real address; `start()` fills that in
// later. The lambdas capture the raw `Impl` pointer, which stays valid as long as the workers that
// hold the lambdas, since they are members of the same `Impl`.
Emulator::Emulator(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->state = std::make_unique<DeviceState>(impl_->options);
    Impl *impl = impl_.get();
    impl_->messages = std::make_unique<MessageChannel>(*impl_->state, impl_->counters);
    impl_->stream = std::make_unique<StreamSender>(
        *impl_->state, impl_->counters, impl_->options.historyFrames,
        [impl](uint16_t blockId, std::chrono::steady_clock::time_point lastPacket) {
            // The steady-clock time point is passed on as nanoseconds since that clock's epoch,
            // not wall-clock time.
            if (impl->options.frameSent)
                impl->options.frameSent(blockId, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                     lastPacket.time_since_epoch())
                                                     .count());
            // The exposure-end event goes out only while the stream settings enable it. It carries
            // the block id of the frame just sent.
            if (impl->state->streamSettings().exposureEndEvent)
                impl->messages->post(kEventExposureEnd, 0, blockId, {});
        },
        impl_->options.frameSource);
    impl_->stream->setTestPacketMaxSize(impl_->options.testPacketMaxSize);
    impl_->control = std::make_unique<ControlServer>(
        *impl_->state, impl_->counters, [impl](Effects &fx) { impl->applyEffects(fx); },
        [impl](uint16_t blockId, uint32_t first, uint32_t last) {
            // The control server forwards packet resend requests straight to the stream sender.
            impl->stream->requestResend(blockId, first, last);
        });
}

Emulator::~Emulator() {
    // Stops the worker threads before any member is destroyed; it does nothing if the emulator was
    // never started.
    stop();
}

// Creates every socket inside the configured network namespace first, and starts nothing if any
// step fails. Only then does it pass the sockets to the workers. A second call while running
// returns `AlreadyRunning` without touching anything.
Status Emulator::start() {
    std::lock_guard lock(impl_->lifeMutex);
    if (impl_->running) return Error{Code::AlreadyRunning, "emulator already running"};
    Options &o = impl_->options;
    Fd unicast, broadcast, streamFd, testFd, messageFd;
    uint32_t ip = 0, mask = 0;
    Status made = inNamespace(o.networkNamespace, [&]() -> Status {
        if (o.address.empty() || o.netmask.empty()) {
            if (o.interfaceName.empty())
                return Error{Code::InvalidArgument, "no address and no interface given"};
            auto a = interfaceAddress(o.interfaceName);
            if (!a) return a.error();
            ip = a->ip;
            mask = a->mask;
        }
        if (!o.address.empty()) {
            auto parsed = parseIpv4(o.address);
            if (!parsed) return Error{Code::InvalidArgument, "bad address " + o.address};
            ip = *parsed;
        }
        if (!o.netmask.empty()) {
            auto parsed = parseIpv4(o.netmask);
            if (!parsed) return Error{Code::InvalidArgument, "bad netmask " + o.netmask};
            mask = *parsed;
        }
        auto u = udpSocket(ip, o.gvcpPort, o.interfaceName);
        if (!u) return u.error();
        unicast = std::move(*u);
        if (!o.interfaceName.empty()) {
            // Broadcasts reach only sockets bound to the wildcard address; the
            // interface tie keeps other interfaces' broadcasts out.
            auto b = udpSocket(INADDR_ANY, o.gvcpPort, o.interfaceName);
            if (!b) return b.error();
            broadcast = std::move(*b);
        }
        // The stream socket uses an ephemeral port. It asks for an 8 MiB send buffer;
        // `SO_SNDBUFFORCE` needs privilege, and both results are ignored, so the buffer may be
        // smaller.
        auto s = udpSocket(ip, 0, o.interfaceName);
        if (!s) return s.error();
        streamFd = std::move(*s);
        int sndbuf = 8 << 20;
        ::setsockopt(streamFd.get(), SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
        ::setsockopt(streamFd.get(), SOL_SOCKET, SO_SNDBUFFORCE, &sndbuf, sizeof sndbuf);
        // `IP_PMTUDISC_DONT` lets the kernel fragment stream packets larger than the path MTU
        // instead of refusing them.
        int pmtu = IP_PMTUDISC_DONT;
        ::setsockopt(streamFd.get(), IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof pmtu);
        // A multicast stream destination leaves through our own interface, one hop only.
        in_addr own{htonl(ip)};
        ::setsockopt(streamFd.get(), IPPROTO_IP, IP_MULTICAST_IF, &own, sizeof own);
        int ttl = 1;
        ::setsockopt(streamFd.get(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
        auto t = udpSocket(ip, 0, o.interfaceName);
        if (!t) return t.error();
        testFd = std::move(*t);
        // The test-packet socket does the opposite. A test packet over the known path MTU fails to
        // send rather than being fragmented.
        pmtu = IP_PMTUDISC_DO;
        ::setsockopt(testFd.get(), IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof pmtu);
        auto m = udpSocket(ip, 0, o.interfaceName);
        if (!m) return m.error();
        messageFd = std::move(*m);
        return {};
    });
    if (!made) return made;
    // The resolved address and netmask are written back into the options so they show what is
    // actually in use.
    o.address = formatIpv4(ip);
    o.netmask = formatIpv4(mask);
    // The state was built before the address was known; give it the real one.
    impl_->state->setAdvertisedIp(ip, mask, parseIpv4(o.gateway).value_or(0));
    impl_->state->setDefaultAddress(ip, mask, parseIpv4(o.gateway).value_or(0));
    // The ports the kernel picked for the stream and message sockets are read back so the state
    // can report them.
    impl_->state->setSourcePorts(localPort(streamFd.get()), localPort(messageFd.get()));
    impl_->messages->start(std::move(messageFd));
    impl_->stream->start(std::move(streamFd), std::move(testFd));
    // The control server starts last, so the stream and message workers are already running when
    // the first command's effects reach them. `stop()` tears down in reverse order for the same
    // reason.
    impl_->control->start(std::move(unicast), std::move(broadcast));
    impl_->running = true;
    return {};
}

void Emulator::stop() {
    std::lock_guard lock(impl_->lifeMutex);
    if (!impl_->running) return;
    impl_->control->stop();
    impl_->stream->stop();
    impl_->messages->stop();
    impl_->running = false;
}

bool Emulator::running() const {
    std::lock_guard lock(impl_->lifeMutex);
    return impl_->running;
}

void Emulator::setMac(const std::array<uint8_t, 6> &mac) {
    impl_->state->setMac(mac);
}
void Emulator::setSerial(std::string_view serial) {
    impl_->state->setSerial(serial);
}
void Emulator::setUserName(std::string_view name) {
    impl_->state->setUserName(name);
}
void Emulator::setFirstUrl(std::string_view url) {
    impl_->state->setFirstUrl(url);
}
void Emulator::setAdvertisedIp(uint32_t ip, uint32_t mask, uint32_t gateway) {
    impl_->state->setAdvertisedIp(ip, mask, gateway);
}
uint32_t Emulator::advertisedIp() const {
    return impl_->state->advertisedIp();
}

// `AccessDenied` maps to `Code::AccessDenied`; every other non-success status maps to
// `InvalidAddress`. Example: status 0x1234 at address 0x10 gives the text "status 0x1234 at
// 0x00000010".
static Error statusError(gev::GvcpStatus s, uint32_t address) {
    char text[96];
    std::snprintf(text, sizeof text, "status 0x%04X at 0x%08X", unsigned(s), address);
    return Error{s == gev::GvcpStatus::AccessDenied ? Code::AccessDenied : Code::InvalidAddress, text};
}

Result<uint32_t> Emulator::readRegister(uint32_t address) {
    uint32_t v = 0;
    gev::GvcpStatus s = impl_->state->readRegister(address, v);
    if (s != gev::GvcpStatus::Success) return statusError(s, address);
    return v;
}

// Writes as the test, with no peer, so no privilege rules apply. The effects are applied before
// the status is checked, whatever the outcome.
Status Emulator::writeRegister(uint32_t address, uint32_t value) {
    Effects fx;
    gev::GvcpStatus s = impl_->state->writeRegister(address, value, fx);
    impl_->applyEffects(fx);
    if (s != gev::GvcpStatus::Success) return statusError(s, address);
    return {};
}

// Reads as the test would, with no peer. A buffer of `size` bytes is returned only on success.
Result<std::vector<uint8_t>> Emulator::readMemory(uint32_t address, size_t size) {
    std::vector<uint8_t> out(size);
    gev::GvcpStatus s = impl_->state->read(address, out.data(), size);
    if (s != gev::GvcpStatus::Success) return statusError(s, address);
    return out;
}

Status Emulator::writeMemory(uint32_t address, std::span<const uint8_t> data) {
    Effects fx;
    gev::GvcpStatus s = impl_->state->write(address, data.data(), data.size(), fx);
    impl_->applyEffects(fx);
    if (s != gev::GvcpStatus::Success) return statusError(s, address);
    return {};
}

std::string Emulator::descriptionXml() const {
    return impl_->state->xml();
}

void Emulator::setStreamDropRate(double share) {
    // The share is clamped to [0, 1]: 1.5 becomes 1.0 and -0.2 becomes 0.0.
    impl_->stream->setDropRate(std::clamp(share, 0.0, 1.0));
}
void Emulator::setAckDropRate(double share) {
    // `setFaults` hands over the current ack-fault settings for change. Each of these setters
    // changes one field and leaves the rest as they were.
    impl_->control->setFaults([&](AckFaults &f) { f.dropRate = std::clamp(share, 0.0, 1.0); });
}
void Emulator::dropNextAcks(unsigned count) {
    impl_->control->setFaults([&](AckFaults &f) { f.dropNext = count; });
}
void Emulator::setAckDelay(std::chrono::milliseconds delay) {
    impl_->control->setFaults([&](AckFaults &f) { f.delay = delay; });
}
void Emulator::setWrongAckIds(unsigned count) {
    impl_->control->setFaults([&](AckFaults &f) { f.wrongIdNext = count; });
}
void Emulator::setPendingAck(std::chrono::milliseconds delay) {
    impl_->control->setFaults([&](AckFaults &f) { f.pending = delay; });
}
void Emulator::setTestPacketMaxSize(uint32_t bytes) {
    impl_->stream->setTestPacketMaxSize(bytes);
}
void Emulator::passNextTestPackets(unsigned count) {
    impl_->stream->passNextTestPackets(count);
}

// Silences control, stream and message traffic without touching the register state. `replug()`
// therefore resumes with the same settings.
void Emulator::unplug() {
    impl_->control->setPaused(true);
    impl_->stream->setPaused(true);
    impl_->messages->setPaused(true);
}

void Emulator::replug() {
    impl_->control->setPaused(false);
    impl_->stream->setPaused(false);
    impl_->messages->setPaused(false);
}

void Emulator::setFrameRate(double fps) {
    impl_->state->setFrameRate(fps);
    // Wakes the sender so it picks up the new rate at once instead of at its next scheduled frame.
    impl_->stream->wake();
}

bool Emulator::acquiring() const {
    return impl_->state->acquiring();
}

void Emulator::setResultAll(uint32_t value) {
    impl_->state->setResultAll(value);
}

void Emulator::setNextBlockId(uint16_t blockId) {
    impl_->stream->setNextBlockId(blockId);
}

Status Emulator::sendEvent(uint16_t eventId, uint16_t streamChannel, uint16_t blockId,
                           std::span<const uint8_t> data) {
    // Fails with `NotRunning` before `start()` or after `stop()`. `post` returning false means
    // MCDA/MCP give no destination yet.
    if (!running()) return Error{Code::NotRunning, "emulator not running"};
    if (!impl_->messages->post(eventId, streamChannel, blockId,
                               std::vector<uint8_t>(data.begin(), data.end())))
        return Error{Code::NoDestination, "message channel has no destination (MCDA/MCP)"};
    return {};
}

void Emulator::setSerialHandler(SerialHandler handler) {
    // The handler is replaced under the state lock, so it never changes while a serial access is
    // running.
    impl_->state->withSerial([&](SerialChannel &s) {
        s.setHandler(std::move(handler));
        return 0;
    });
}
void Emulator::splitNextSerialAnswer() {
    impl_->state->withSerial([](SerialChannel &s) {
        s.splitNextAnswer();
        return 0;
    });
}
void Emulator::setSerialPromptSuppressed(bool suppressed) {
    impl_->state->withSerial([&](SerialChannel &s) {
        s.setPromptSuppressed(suppressed);
        return 0;
    });
}

Status Emulator::setFile(std::string_view name, std::vector<uint8_t> content) {
    if (!impl_->state->setFile(name, std::move(content)))
        return Error{Code::InvalidArgument, "no device file named " + std::string(name)};
    return {};
}

std::optional<std::vector<uint8_t>> Emulator::file(std::string_view name) const {
    return impl_->state->file(name);
}

std::string Emulator::controller() const {
    auto c = impl_->state->controller();
    if (!c) return {};
    return formatIpv4(c->ip) + ":" + std::to_string(c->port);
}

Counters Emulator::counters() const {
    Counters c = impl_->counters.snapshot();
    // The serial command count is taken under the state lock, apart from the atomic snapshot. The
    // two numbers can come from slightly different moments.
    c.serialCommands = impl_->state->withSerial([](SerialChannel &s) { return s.commands(); });
    return c;
}

std::optional<std::array<uint8_t, 6>> parseMac(std::string_view text) {
    std::array<uint8_t, 6> mac{};
    unsigned v[6];
    char tail;
    std::string s(text);
    // The trailing `%c` rejects extra text. "aa:bb:cc:dd:ee:ff" converts 6 fields and passes;
    // "aa:bb:cc:dd:ee:ff0" converts 7 and fails.
    if (std::sscanf(s.c_str(), "%x:%x:%x:%x:%x:%x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
        return std::nullopt;
    for (int i = 0; i < 6; ++i) {
        // `%x` accepts any width, so "100:…" parses as 256 and is rejected here.
        if (v[i] > 255) return std::nullopt;
        mac[i] = uint8_t(v[i]);
    }
    return mac;
}

std::optional<uint32_t> parseIpv4(std::string_view text) {
    std::string s(text);
    in_addr a{};
    if (s.empty() || ::inet_pton(AF_INET, s.c_str(), &a) != 1) return std::nullopt;
    return ntohl(a.s_addr);
}

std::string formatIpv4(uint32_t ip) {
    char buf[INET_ADDRSTRLEN];
    in_addr a{htonl(ip)};
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

}  // namespace gevemu
