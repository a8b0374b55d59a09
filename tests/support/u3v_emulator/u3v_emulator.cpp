// The emulated USB3 Vision camera: descriptors, registers, U3VCP answers and stream transfers.
#include "u3v_emulator.h"

#include <algorithm>
#include <cstring>

#include "KtU3VFilterIF/u3v_wire.h"

namespace u3vemu {

namespace w = ktu3v::wire;
using namespace ktu3v;

namespace {

// Each int is cast to uint8_t, so only its low 8 bits are stored; callers pass values already in
// 0..255.
void append(std::vector<uint8_t> &v, std::initializer_list<int> bytes) {
    for (int b : bytes)
        v.push_back(uint8_t(b));
}
// Little-endian, low byte first, as USB descriptors store 16-bit fields: 0x0300 becomes 0x00,
// 0x03.
void append16(std::vector<uint8_t> &v, uint16_t x) {
    append(v, {x & 0xFF, x >> 8});
}

// Copies at most 63 bytes and writes no terminator; the text ends at the zero bytes left from
// construction, since these addresses lie below kUserMemory and are not pattern-filled. The caller
// keeps address + 63 inside memory.
void putText(std::vector<uint8_t> &mem, uint64_t address, const std::string &text) {
    std::memcpy(mem.data() + address, text.data(), std::min<size_t>(text.size(), 63));
}

// The header's length field is narrowed to 16 bits, so a payload over 65535 bytes would not be
// described correctly.
std::vector<uint8_t> ackBytes(uint16_t status, uint16_t command, uint16_t requestId, const uint8_t *data,
                              size_t length) {
    std::vector<uint8_t> ack(w::kAckHeaderSize + length);
    w::putAckHeader(ack.data(), status, command, uint16_t(length), requestId);
    if (length) std::memcpy(ack.data() + w::kAckHeaderSize, data, length);
    return ack;
}

} // namespace

// Each open handle holds a shared_ptr to its Device, so the Device outlives Driver::unplug while
// handles remain.
class Handle final : public UsbDriverHandle {
public:
    explicit Handle(std::shared_ptr<Device> device) : device_(std::move(device)) {}
    IoResult ioControl(uint32_t code, void *in, uint32_t inLength, void *out, uint32_t outLength,
                       uint32_t *returned, Overlapped *ov) override {
        return device_->ioControl(code, in, inLength, out, outLength, returned, ov);
    }
    // Aborting completes every queued host transfer with a cancelled status. After unplug(), abort
    // takes the gone_ path and returns Done with nothing left to cancel.
    ~Handle() override {
        // Nothing the host queued outlives its handle.
        for (uint8_t ep : {kAckEndpoint, kEventEndpoint, kStreamEndpoint})
            device_->ioControl(kIoctlAbortEndpoint, &ep, 1, nullptr, 0, nullptr, nullptr);
    }

private:
    std::shared_ptr<Device> device_;
};

// Descriptors and registers are built before the timer thread starts, so the thread never sees a
// half-built device.
Device::Device(DeviceConfig config) : config_(std::move(config)), memory_(kMemorySize, 0) {
    buildDescriptors();
    buildRegisters();
    // operator[] creates empty IN endpoints for exactly these three addresses; ioControl uses
    // find(), so transfers to any other IN address fail.
    in_[kAckEndpoint];
    in_[kEventEndpoint];
    in_[kStreamEndpoint];
    timer_ = std::thread([this] { timerLoop(); });
}

// stopTimer_ is set under the mutex so timerLoop cannot miss it between its check and its wait.
// Acknowledges still scheduled are dropped.
Device::~Device() {
    {
        std::lock_guard lock(mutex_);
        stopTimer_ = true;
    }
    timerCv_.notify_all();
    timer_.join();
}

void Device::buildDescriptors() {
    const bool ss = config_.superSpeed;
    deviceDescriptor_.clear();
    // USB device descriptor: length 18, type 1, then bcdUSB (3.0 or 2.1), the
    // class/subclass/protocol triple, then the EP0 size (9 is the SuperSpeed exponent, 64 bytes at
    // high speed).
    append(deviceDescriptor_, {18, 1});
    append16(deviceDescriptor_, ss ? 0x0300 : 0x0210);
    append(deviceDescriptor_, {0xEF, 0x02, 0x01, ss ? 9 : 64});
    append16(deviceDescriptor_, config_.vendorId);
    append16(deviceDescriptor_, config_.productId);
    append16(deviceDescriptor_, 0x0100);
    // String indices 1, 2, 3 for manufacturer, product and serial, then one configuration.
    append(deviceDescriptor_, {1, 2, 3, 1});

    const uint16_t packet = ss ? 1024 : 512;
    // Every endpoint is bulk (attributes 0x02). At SuperSpeed each gets a 6-byte companion
    // descriptor carrying its max burst: 15 for the stream endpoint, 0 for the rest.
    auto endpoint = [&](std::vector<uint8_t> &v, uint8_t address, int burst) {
        append(v, {7, 5, address, 0x02});
        append16(v, packet);
        append(v, {0});
        if (ss) append(v, {6, 0x30, burst, 0, 0, 0});
    };
    std::vector<uint8_t> body;
    append(body, {8, 0x0B, 0, 3, 0xEF, 0x02, 0x01, 0}); // interface association
    append(body, {9, 4, 0, 0, 2, 0xEF, 0x05, 0x00, 0}); // control
    // Device information descriptor: GenCP 1.0, U3V 1.0, string indices, speeds.
    append(body, {20, 0x24, 0x01, 0, 0, 1, 0, 0, 0, 1, 0, 4, 1, 2, 0, 5, 0, 3, 0, 0x0C});
    // Lets tests check that the host finds the command and acknowledge endpoints by direction, not
    // by position.
    if (config_.ackEndpointFirst) {
        endpoint(body, kAckEndpoint, 0);
        endpoint(body, kCommandEndpoint, 0);
    } else {
        endpoint(body, kCommandEndpoint, 0);
        endpoint(body, kAckEndpoint, 0);
    }
    append(body, {9, 4, 1, 0, 1, 0xEF, 0x05, 0x01, 0}); // event
    endpoint(body, kEventEndpoint, 0);
    if (config_.withStream) {
        append(body, {9, 4, 2, 0, 1, 0xEF, 0x05, 0x02, 0}); // stream
        endpoint(body, kStreamEndpoint, 15);
    }
    // Its length byte claims 30 bytes but only 9 follow, and the configuration's total length
    // counts just those 9, so the descriptor runs past the end.
    if (config_.corruptConfig) append(body, {30, 4, 3, 0, 0, 0xFF, 0, 0, 0});
    configDescriptor_.clear();
    append(configDescriptor_, {9, 2});
    // The total length covers the 9-byte header plus every descriptor in the body, including a
    // corrupt one.
    append16(configDescriptor_, uint16_t(9 + body.size()));
    append(configDescriptor_, {config_.withStream ? 3 : 2, 1, 0, 0x80, 0x70});
    configDescriptor_.insert(configDescriptor_.end(), body.begin(), body.end());

    std::vector<uint8_t> caps;
    // USB 2.0 extension, SuperSpeed device capability, then a container ID whose 16-byte UUID is
    // 0xA0..0xAF.
    append(caps, {7, 0x10, 2, 0x02, 0, 0, 0});
    append(caps, {10, 0x10, 3, 0, 0x0E, 0, 1, 0x0A, 0xFF, 0x07});
    append(caps, {20, 0x10, 4, 0});
    for (int i = 0; i < 16; ++i)
        caps.push_back(uint8_t(0xA0 + i));
    bosDescriptor_.clear();
    append(bosDescriptor_, {5, 0x0F});
    append16(bosDescriptor_, uint16_t(5 + caps.size()));
    // Three capabilities follow; corruptBos claims four.
    append(bosDescriptor_, {config_.corruptBos ? 4 : 3});
    bosDescriptor_.insert(bosDescriptor_.end(), caps.begin(), caps.end());

    // Raw overrides replace the built descriptors wholesale, with no consistency check against
    // config_.superSpeed or withStream.
    if (config_.rawDeviceDescriptor) deviceDescriptor_ = *config_.rawDeviceDescriptor;
    if (config_.rawConfigDescriptor) configDescriptor_ = *config_.rawConfigDescriptor;
    if (config_.rawBosDescriptor) bosDescriptor_ = *config_.rawBosDescriptor;
}

void Device::buildRegisters() {
    // Made once per process and copied: devices are made often (fuzzing makes one per input).
    static const std::vector<uint8_t> kPattern = [] {
        std::vector<uint8_t> p(kMemorySize - kUserMemory);
        // Byte at address a is the low byte of a * 7. For example, 0x40001 * 7 = 0x1C0007, which
        // stores 0x07.
        for (uint64_t a = kUserMemory; a < kMemorySize; ++a) p[a - kUserMemory] = uint8_t(a * 7);
        return p;
    }();
    std::copy(kPattern.begin(), kPattern.end(), memory_.begin() + long(kUserMemory));
    putText(memory_, 0x0004, "Quillon Emulation");
    putText(memory_, 0x0044, "U3V-EMU");
    putText(memory_, w::kAbrmSerialNumber, config_.serial);
    // Bit 11 is set exactly when writtenLengthField is, the same flag that makes WriteMem
    // acknowledges carry a 4-byte written-length payload.
    uint64_t capability = (1u << 9) | (config_.writtenLengthField ? (1u << 11) : 0);
    w::put64(&memory_[w::kAbrmDeviceCapability], capability);
    w::put32(&memory_[w::kAbrmMaxDeviceResponseTime], config_.maxDeviceResponseMs);
    w::put64(&memory_[w::kAbrmSbrmAddress], kSbrmAddress);
    w::put32(&memory_[kSbrmAddress + w::kSbrmU3vVersion], 0x00010000);
    w::put64(&memory_[kSbrmAddress + w::kSbrmU3vcpCapability], 0x3);
    w::put32(&memory_[kSbrmAddress + w::kSbrmMaxCommandTransfer], config_.maxCommandTransfer);
    w::put32(&memory_[kSbrmAddress + w::kSbrmMaxAckTransfer], config_.maxAckTransfer);
    w::put32(&memory_[kSbrmAddress + w::kSbrmStreamChannels], 1);
    w::put64(&memory_[kSbrmAddress + w::kSbrmSirmAddress], kSirmAddress);
    w::put32(&memory_[kSbrmAddress + w::kSbrmSirmLength], 0x30);
    w::put64(&memory_[kSbrmAddress + w::kSbrmEirmAddress], kEirmAddress);
    w::put32(&memory_[kSbrmAddress + w::kSbrmEirmLength], 0x0C);
    // The speed value follows config_.superSpeed, just as the bus-speed ioctl does.
    w::put32(&memory_[kSbrmAddress + w::kSbrmCurrentSpeed], config_.superSpeed ? 4 : 2);
    // The exponent sits in the top byte; the default 6 gives 0x06000000.
    w::put32(&memory_[kSirmAddress + w::kSirmInfo], uint32_t(config_.alignmentExponent) << 24);
    w::put64(&memory_[kSirmAddress + w::kSirmRequiredPayloadSize], config_.payloadSize);
    w::put32(&memory_[kSirmAddress + w::kSirmRequiredLeaderSize], config_.leaderSize);
    w::put32(&memory_[kSirmAddress + w::kSirmRequiredTrailerSize], config_.trailerSize);
    w::put32(&memory_[kEirmAddress + w::kEirmMaxEventTransfer], 1024);
}

// Replaces any plans not yet consumed rather than appending to them.
void Device::planAcks(std::vector<AckPlan> plans) {
    std::lock_guard lock(mutex_);
    plans_.assign(plans.begin(), plans.end());
}

// Returns a copy so callers can inspect it while the driver keeps recording.
std::vector<CommandRecord> Device::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

void Device::clearCommands() {
    std::lock_guard lock(mutex_);
    commands_.clear();
}

// Returns a copy of [address, address + length); the caller keeps the range inside kMemorySize.
std::vector<uint8_t> Device::peek(uint64_t address, size_t length) const {
    std::lock_guard lock(mutex_);
    return {memory_.begin() + long(address), memory_.begin() + long(address + length)};
}

void Device::poke(uint64_t address, const std::vector<uint8_t> &bytes) {
    std::lock_guard lock(mutex_);
    std::copy(bytes.begin(), bytes.end(), memory_.begin() + long(address));
}

uint32_t Device::reg32(uint64_t address) const {
    std::lock_guard lock(mutex_);
    return w::get32(&memory_[address]);
}

void Device::setReg32(uint64_t address, uint32_t value) {
    std::lock_guard lock(mutex_);
    w::put32(&memory_[address], value);
}

// Endpoints never created report 0; the same holds for the next two queries.
size_t Device::queuedHostTransfers(uint8_t endpoint) const {
    std::lock_guard lock(mutex_);
    auto it = in_.find(endpoint);
    return it == in_.end() ? 0 : it->second.host.size();
}

uint32_t Device::largestHostTransfer(uint8_t endpoint) const {
    std::lock_guard lock(mutex_);
    auto it = in_.find(endpoint);
    return it == in_.end() ? 0 : it->second.largestHost;
}

size_t Device::waitingDeviceTransfers(uint8_t endpoint) const {
    std::lock_guard lock(mutex_);
    auto it = in_.find(endpoint);
    return it == in_.end() ? 0 : it->second.device.size();
}

// Called with mutex_ held; writes both status words into the host's record before signalling the
// overlapped, so the host reads them once completion is seen.
void Device::completeLocked(const HostTransfer &t, uint32_t bytes, uint32_t nt, uint32_t usbd) {
    w::put32(t.record + xfer::kTransferStatus, nt);
    w::put32(t.record + xfer::kUsbStatus, usbd);
    t.ov->complete(bytes, nt);
}

// A host transfer ends when it is full or when the device's transfer ends (a short packet); the rest of a
// device transfer longer than the host's goes into the next one.
void Device::pumpLocked(uint8_t endpoint) {
    InEndpoint &ep = in_[endpoint];
    while (!ep.host.empty() && !ep.device.empty()) {
        HostTransfer t = ep.host.front();
        ep.host.pop_front();
        std::vector<uint8_t> &chunk = ep.device.front();
        // Each host transfer takes at most its own length. For example, a 1300-byte chunk with
        // 512-byte host transfers yields 512, 512, then a short 276.
        const size_t n = std::min<size_t>(t.length, chunk.size() - ep.offset);
        if (n) std::memcpy(t.data, chunk.data() + ep.offset, n);
        ep.offset += n;
        // A zero-length device transfer is consumed at once and completes one host transfer with 0
        // bytes, like a zero-length packet.
        if (ep.offset >= chunk.size()) {
            ep.device.pop_front();
            ep.offset = 0;
        }
        completeLocked(t, uint32_t(n), kNtSuccess, kUsbdSuccess);
    }
}

// After unplug, device data is discarded instead of queued, so nothing reaches the host.
void Device::pushLocked(uint8_t endpoint, std::vector<uint8_t> bytes) {
    if (gone_) return;
    in_[endpoint].device.push_back(std::move(bytes));
    pumpLocked(endpoint);
}

void Device::sendStreamTransfer(std::vector<uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    pushLocked(kStreamEndpoint, std::move(bytes));
}

// The split uses whatever the host wrote into the SIRM transfer-size registers; they are zero
// until it writes them.
void Device::sendFrame(const Frame &f) {
    std::lock_guard lock(mutex_);
    const uint8_t *sirm = &memory_[kSirmAddress];
    const uint32_t size = w::get32(sirm + w::kSirmPayloadTransferSize);
    const uint32_t count = w::get32(sirm + w::kSirmPayloadTransferCount);
    const uint32_t final1 = w::get32(sirm + w::kSirmFinalTransfer1Size);
    const uint32_t final2 = w::get32(sirm + w::kSirmFinalTransfer2Size);

    // Leader fields sit at fixed byte offsets: block ID at 8, payload type at 18, timestamp at 20,
    // then format, size, offsets and padding.
    std::vector<uint8_t> leader(w::kImageLeaderSize, 0);
    w::put32(leader.data(), f.corruptLeader ? 0x4C563356 : w::kPrefixLeader);
    w::put16(leader.data() + 6, uint16_t(w::kImageLeaderSize));
    w::put64(leader.data() + 8, f.blockId);
    w::put16(leader.data() + 18, w::kPayloadImage);
    w::put64(leader.data() + 20, f.timestamp);
    w::put32(leader.data() + 28, f.pixelFormat);
    w::put32(leader.data() + 32, f.width);
    w::put32(leader.data() + 36, f.height);
    w::put32(leader.data() + 40, f.offsetX);
    w::put32(leader.data() + 44, f.offsetY);
    w::put16(leader.data() + 48, f.paddingX);
    // Sent as a 20-byte transfer so the host sees a leader missing its image fields.
    if (f.truncateLeader) leader.resize(20);
    pushLocked(kStreamEndpoint, std::move(leader));

    // The payload goes out as the layout says; anything beyond it (a frame larger than the layout) in
    // further transfers of the full size.
    size_t off = 0;
    // Clamps each piece to what remains of the payload; once the payload is exhausted, later
    // pieces of the layout are skipped, so a payload smaller than the layout simply ends early.
    auto chunk = [&](size_t n) {
        n = std::min(n, f.payload.size() - off);
        if (!n) return;
        pushLocked(kStreamEndpoint,
                   std::vector<uint8_t>(f.payload.begin() + long(off), f.payload.begin() + long(off + n)));
        off += n;
    };
    for (uint32_t i = 0; i < count; ++i)
        chunk(size);
    if (final1) chunk(final1);
    if (final2) chunk(final2);
    // Example: a 5000-byte payload with size 1024, count 4 and no final transfers gives four
    // 1024-byte pieces, then this loop sends the remaining 904. With size 0 the piece is
    // max(final1 + final2, 1024) bytes, which is never zero, so the loop ends.
    while (off < f.payload.size())
        chunk(size ? size : std::max<uint32_t>(final1 + final2, 1024));

    if (f.dropTrailer) return;
    std::vector<uint8_t> trailer(w::kImageTrailerSize, 0);
    w::put32(trailer.data(), f.corruptTrailer ? 0x54563356 : w::kPrefixTrailer);
    w::put16(trailer.data() + 6, uint16_t(w::kImageTrailerSize));
    // Without an override the trailer repeats the leader's block ID; the valid payload size
    // likewise defaults to the payload's real size.
    w::put64(trailer.data() + 8, f.trailerBlockId.value_or(f.blockId));
    w::put64(trailer.data() + 20, f.validPayloadSize.value_or(f.payload.size()));
    w::put32(trailer.data() + 28, f.height);
    if (f.truncateTrailer) trailer.resize(16);
    pushLocked(kStreamEndpoint, std::move(trailer));
}

// Called with mutex_ held, from commandLocked. The notify wakes timerLoop so it re-reads the
// earliest deadline, which may now be this one.
void Device::schedule(uint32_t delayMs, std::vector<uint8_t> ack) {
    delayed_.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), std::move(ack));
    timerCv_.notify_all();
}

// The lock is held except while waiting, so delayed acknowledges are pushed under the same mutex
// as everything else.
void Device::timerLoop() {
    std::unique_lock lock(mutex_);
    while (!stopTimer_) {
        if (delayed_.empty()) {
            timerCv_.wait(lock);
            continue;
        }
        auto first = delayed_.begin();
        // A wakeup may come from schedule() or be spurious, so the front entry is fetched again
        // and its time rechecked before it is sent.
        if (timerCv_.wait_until(lock, first->first) == std::cv_status::timeout ||
            std::chrono::steady_clock::now() >= first->first) {
            first = delayed_.begin();
            // The multimap orders entries by deadline, so begin() is the earliest; entries with
            // equal deadlines leave in insertion order.
            if (first != delayed_.end() && std::chrono::steady_clock::now() >= first->first) {
                std::vector<uint8_t> ack = std::move(first->second);
                delayed_.erase(first);
                pushLocked(kAckEndpoint, std::move(ack));
            }
        }
    }
}

void Device::commandLocked(const uint8_t *data, uint32_t length) {
    // Frames without the command prefix, or shorter than a header, produce no answer, no record
    // and consume no plan.
    if (length < w::kCommandHeaderSize || w::get32(data) != w::kPrefixCommand)
        return; // not a command: ignored
    const uint16_t command = w::get16(data + 6);
    const uint16_t cmdLength = w::get16(data + 8);
    const uint16_t id = w::get16(data + 10);
    // Kept for the Stale fault, which answers with the ID of the command before this one.
    const uint16_t previousId = lastRequestId_;
    lastRequestId_ = id;
    AckPlan plan;
    if (!plans_.empty()) {
        plan = plans_.front();
        plans_.pop_front();
    }

    std::vector<uint8_t> answer;
    uint16_t status = w::kStatusSuccess;
    // The command transfer must be exactly header + length and within maxCommandTransfer.
    // Otherwise the answer uses command + 1 as its acknowledge code, as for unknown commands.
    if (length > config_.maxCommandTransfer || length != w::kCommandHeaderSize + cmdLength) {
        status = w::kStatusInvalidParameter;
        answer = ackBytes(status, uint16_t(command + 1), id, nullptr, 0);
    } else if (command == w::kCmdReadMem && cmdLength == 12) {
        const uint64_t address = w::get64(data + 12);
        const uint16_t count = w::get16(data + 22);
        commands_.push_back({command, id, address, count});
        if (address + count > memory_.size()) {
            answer = ackBytes(w::kStatusInvalidAddress, w::kAckReadMem, id, nullptr, 0);
        } else if (w::kAckHeaderSize + count > config_.maxAckTransfer) {
            answer = ackBytes(w::kStatusInvalidParameter, w::kAckReadMem, id, nullptr, 0);
        } else {
            answer = ackBytes(0, w::kAckReadMem, id, &memory_[address], count);
        }
    } else if (command == w::kCmdWriteMem && cmdLength >= 8) {
        const uint64_t address = w::get64(data + 12);
        // WriteMem's length covers the 8-byte address plus the data, which starts at offset 20.
        // Writing 4 bytes means cmdLength 12.
        const uint32_t count = cmdLength - 8u;
        commands_.push_back({command, id, address, count});
        if (address + count > memory_.size()) {
            answer = ackBytes(w::kStatusInvalidAddress, w::kAckWriteMem, id, nullptr, 0);
        } else {
            std::memcpy(&memory_[address], data + 20, count);
            // The count goes little-endian into bytes 2 and 3. For example, 260 gives {0, 0, 0x04,
            // 0x01}.
            uint8_t written[4] = {0, 0, uint8_t(count), uint8_t(count >> 8)};
            answer = config_.writtenLengthField ? ackBytes(0, w::kAckWriteMem, id, written, 4)
                                                : ackBytes(0, w::kAckWriteMem, id, nullptr, 0);
        }
    } else {
        answer = ackBytes(w::kStatusNotImplemented, uint16_t(command + 1), id, nullptr, 0);
    }

    // The fault is applied after the command has taken effect, so writes land in memory and
    // records are kept even for Drop or Status.
    switch (plan.fault) {
    case AckFault::None:
        pushLocked(kAckEndpoint, std::move(answer));
        break;
    // The pending acknowledge goes out now; the real answer is handed to the timer thread.
    case AckFault::Pending: {
        uint8_t pending[4] = {0, 0, uint8_t(plan.pendingTimeoutMs), uint8_t(plan.pendingTimeoutMs >> 8)};
        pushLocked(kAckEndpoint, ackBytes(0, w::kAckPending, id, pending, 4));
        schedule(plan.delayMs, std::move(answer));
        break;
    }
    case AckFault::Stale: {
        // Looks like a whole answer, but to the command before; its data must not be taken.
        std::vector<uint8_t> stale = answer;
        w::put16(stale.data() + 10, previousId);
        // Only payload bytes are overwritten; a header-only answer stays unchanged apart from its
        // ID.
        std::fill(stale.begin() + long(w::kAckHeaderSize), stale.end(), 0xEE);
        pushLocked(kAckEndpoint, std::move(stale));
        pushLocked(kAckEndpoint, std::move(answer));
        break;
    }
    case AckFault::BadPrefix:
        // Flipping the first byte is enough to break the prefix.
        answer[0] ^= 0xFF;
        pushLocked(kAckEndpoint, std::move(answer));
        break;
    case AckFault::Short:
        // Eight bytes is shorter than an acknowledge header.
        answer.resize(8);
        pushLocked(kAckEndpoint, std::move(answer));
        break;
    case AckFault::WrongId:
        // The addition wraps in 16 bits.
        w::put16(answer.data() + 10, uint16_t(id + 0x1000));
        pushLocked(kAckEndpoint, std::move(answer));
        break;
    case AckFault::WrongLength:
        w::put16(answer.data() + 8, uint16_t(w::get16(answer.data() + 8) + 4));
        pushLocked(kAckEndpoint, std::move(answer));
        break;
    case AckFault::Status:
        // Replaces the built answer entirely, whatever the command did.
        pushLocked(kAckEndpoint, ackBytes(plan.status, uint16_t(command + 1), id, nullptr, 0));
        break;
    case AckFault::Late:
        // The answer arrives after delayMs from the timer thread.
        schedule(plan.delayMs, std::move(answer));
        break;
    case AckFault::Drop:
        break;
    case AckFault::Raw: {
        std::vector<uint8_t> raw = plan.raw;
        // The ID is patched only when raw holds at least a full header; shorter raw bytes go out
        // unchanged.
        if (plan.rawKeepsId && raw.size() >= w::kAckHeaderSize) w::put16(raw.data() + 10, id);
        pushLocked(kAckEndpoint, std::move(raw));
        break;
    }
    }
}

// The record starts with the 8-byte setup packet (request type, request, value, index, length);
// returned data goes right after the record header.
void Device::controlLocked(uint8_t *record, uint32_t inLength, Overlapped *ov) {
    const uint8_t requestType = record[0], request = record[1];
    const uint16_t value = w::get16(record + 2), length = w::get16(record + 6);
    HostTransfer t{record, record + xfer::kRecordSize, length, ov};
    // The input buffer must hold the whole requested length after the record header.
    if (inLength < xfer::kRecordSize + length) {
        completeLocked(t, 0, kNtUnsuccessful, kUsbdInvalidParameter);
        return;
    }
    const std::vector<uint8_t> *d = nullptr;
    // Only standard device-to-host GET_DESCRIPTOR is served. The descriptor type is the high byte
    // of value; the index byte is ignored.
    if (requestType == 0x80 && request == 6) {
        switch (value >> 8) {
        case 1:
            d = &deviceDescriptor_;
            break;
        case 2:
            d = &configDescriptor_;
            break;
        case 0x0F:
            // A high-speed device has no BOS, so the request stalls.
            d = config_.superSpeed ? &bosDescriptor_ : nullptr;
            break;
        default:
            break;
        }
    }
    if (!d) {
        completeLocked(t, 0, kNtUnsuccessful, kUsbdStallPid); // unsupported request: the device stalls
        return;
    }
    // Returns the shorter of the request and the descriptor, so a host asking for 9 bytes of the
    // configuration gets just its header, total length included.
    const size_t n = std::min<size_t>(length, d->size());
    std::memcpy(t.data, d->data(), n);
    completeLocked(t, uint32_t(n), kNtSuccess, kUsbdSuccess);
}

// Runs entirely under mutex_. Transfers return Pending, and their overlapped may already be
// completed before this returns.
IoResult Device::ioControl(uint32_t code, void *in, uint32_t inLength, void *out, uint32_t outLength,
                           uint32_t *returned, Overlapped *ov) {
    std::lock_guard lock(mutex_);
    // Fails without writing when the output buffer is missing or too small.
    auto put = [&](const void *p, uint32_t n) {
        if (!out || outLength < n) return IoResult::Failed;
        std::memcpy(out, p, n);
        if (returned) *returned = n;
        return IoResult::Done;
    };
    auto *record = static_cast<uint8_t *>(in);
    // After unplug, transfer records get the device-gone status but the call fails. Abort still
    // returns Done, so handle destruction succeeds.
    if (gone_) {
        if (record && inLength >= xfer::kRecordSize &&
            (code == kIoctlControlTransfer || code == kIoctlBufferedTransfer ||
             code == kIoctlDirectTransfer)) {
            w::put32(record + xfer::kTransferStatus, kNtDeviceGone);
            w::put32(record + xfer::kUsbStatus, kUsbdDeviceGone);
        }
        return code == kIoctlAbortEndpoint ? IoResult::Done : IoResult::Failed;
    }
    switch (code) {
    case kIoctlDriverVersion: {
        const uint32_t v = 0x00010000;
        return put(&v, 4);
    }
    case kIoctlUsbdiVersion: {
        const uint32_t v = 0x0300;
        return put(&v, 4);
    }
    case kIoctlDeviceAddress: {
        const uint8_t a = 7;
        return put(&a, 1);
    }
    case kIoctlBusSpeed: {
        const uint32_t s = config_.superSpeed ? kSpeedSuper : kSpeedHigh;
        return put(&s, 4);
    }
    case kIoctlFriendlyName:
    case kIoctlDeviceName: {
        // At most 255 characters are copied into a zeroed buffer; put then copies min(outLength,
        // 256) bytes, so the name is always terminated when room allows.
        char text[256] = {};
        const std::string s =
            code == kIoctlFriendlyName ? "Quillon Emulation U3V-EMU " + config_.serial : path();
        std::strncpy(text, s.c_str(), sizeof text - 1);
        return put(text, std::min<uint32_t>(outLength, sizeof text));
    }
    case kIoctlGetPowerState: {
        const uint32_t p = kPowerOn;
        return put(&p, 4);
    }
    case kIoctlSetPowerState:
    case kIoctlResetEndpoint:
    case kIoctlCyclePort:
    case kIoctlResetParentPort:
    case kIoctlSetTransferSize:
        return IoResult::Done;
    case kIoctlGetTransferSize:
        return IoResult::Failed;
    case kIoctlAltInterface:
        // Only alternate setting 0 exists; it is echoed back.
        return in && inLength >= 1 && *static_cast<uint8_t *>(in) == 0 ? put(in, 1) : IoResult::Failed;
    case kIoctlAbortEndpoint: {
        if (!in || inLength < 1) return IoResult::Failed;
        auto it = in_.find(*static_cast<uint8_t *>(in));
        if (it != in_.end()) {
            // Cancels host transfers only; device data already queued stays for the next
            // transfers.
            auto host = std::move(it->second.host);
            it->second.host.clear();
            for (auto &t : host)
                completeLocked(t, 0, kNtCancelled, kUsbdCanceled);
        }
        return IoResult::Done;
    }
    case kIoctlControlTransfer:
        // Requires an overlapped, because the result is always reported through it.
        if (!record || inLength < xfer::kRecordSize || !ov) return IoResult::Failed;
        controlLocked(record, inLength, ov);
        return IoResult::Pending;
    case kIoctlBufferedTransfer:
    case kIoctlDirectTransfer: {
        if (!record || inLength < xfer::kRecordSize || !ov) return IoResult::Failed;
        const uint8_t address = record[xfer::kEndpointAddress];
        const uint32_t length = w::get32(record + xfer::kBufferLength);
        // Direct transfers use the output buffer; buffered transfers use the bytes after the
        // record in the input buffer.
        uint8_t *data =
            code == kIoctlDirectTransfer ? static_cast<uint8_t *>(out) : record + xfer::kRecordSize;
        const uint32_t room =
            code == kIoctlDirectTransfer ? outLength : inLength - uint32_t(xfer::kRecordSize);
        if (length > room || (length && !data)) return IoResult::Failed;
        HostTransfer t{record, data, length, ov};
        // The command transfer completes with its full length before the command runs, so its
        // completion is signalled before any acknowledge it produces.
        if (address == kCommandEndpoint) {
            completeLocked(t, length, kNtSuccess, kUsbdSuccess);
            commandLocked(data, length);
            return IoResult::Pending;
        }
        auto it = in_.find(address);
        // Addresses outside the three IN endpoints, other than the command endpoint, fail.
        if (it == in_.end()) return IoResult::Failed;
        it->second.host.push_back(t);
        it->second.largestHost = std::max(it->second.largestHost, length);
        pumpLocked(address);
        return IoResult::Pending;
    }
    default:
        return IoResult::Failed;
    }
}

// Pending host transfers end with device-gone. Device data and delayed acknowledges stay queued,
// but pushLocked now drops anything new.
void Device::unplug() {
    std::lock_guard lock(mutex_);
    gone_ = true;
    for (auto &[address, ep] : in_) {
        auto host = std::move(ep.host);
        ep.host.clear();
        for (auto &t : host)
            completeLocked(t, 0, kNtDeviceGone, kUsbdDeviceGone);
    }
}

std::shared_ptr<Device> Driver::addDevice(DeviceConfig config) {
    auto device = std::make_shared<Device>(std::move(config));
    {
        std::lock_guard lock(mutex_);
        devices_.push_back(device);
    }
    // Listeners are called after mutex_ is released, so a listener may call enumerate or open.
    notify(device->path(), true);
    return device;
}

void Driver::unplug(const std::string &serial) {
    std::shared_ptr<Device> gone;
    {
        std::lock_guard lock(mutex_);
        // Only the first device with that serial is removed.
        auto it = std::find_if(devices_.begin(), devices_.end(),
                               [&](const auto &d) { return d->config().serial == serial; });
        if (it == devices_.end()) return;
        gone = *it;
        devices_.erase(it);
    }
    // The device is marked gone outside the driver lock; open handles still hold it and see
    // device-gone results.
    gone->unplug();
    notify(gone->path(), false);
}

shared::Result<std::vector<UsbDeviceEntry>> Driver::enumerate() {
    std::lock_guard lock(mutex_);
    std::vector<UsbDeviceEntry> list;
    for (const auto &d : devices_)
        list.push_back({d->path(), "Quillon Emulation U3V-EMU " + d->config().serial, d->config().vendorId,
                        d->config().productId});
    return list;
}

shared::Result<std::unique_ptr<UsbDriverHandle>> Driver::open(const std::string &path) {
    std::lock_guard lock(mutex_);
    for (const auto &d : devices_)
        if (d->path() == path) return std::unique_ptr<UsbDriverHandle>(std::make_unique<Handle>(d));
    return shared::Error(1, path + ": no such device");
}

int Driver::addDeviceChange(DeviceChangeFn fn) {
    std::lock_guard lock(listenersMutex_);
    // Tokens start at 1 and only grow, so a removed token is never reused.
    listeners_[++nextToken_] = std::move(fn);
    return nextToken_;
}

void Driver::removeDeviceChange(int token) {
    std::lock_guard lock(listenersMutex_);
    listeners_.erase(token);
}

void Driver::notify(const std::string &path, bool arrived) {
    std::lock_guard lock(listenersMutex_);
    // listenersMutex_ is a plain mutex held during callbacks, so a listener must not call
    // addDeviceChange or removeDeviceChange, or it would lock itself.
    for (auto &[token, fn] : listeners_)
        fn(path, arrived);
}

} // namespace u3vemu
