// Data stream: buffer table, receiver stream start and stop, frames for the new-buffer event, information.
#include "image_stream.h"

#include <optional>

#include <arpa/inet.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <new>

#include "event_records.h"
#include "gev/gvcp.h"
#include "gvcp_channel.h"
#include "new_buffer_event.h"
#include "platform/log.h"
#include "stream_registers.h"

LOG_CATEGORY(GigE)

namespace gige {

namespace {

// Source name that every GIGE_RECORD call in this stream passes, including the calls made through
// record().
constexpr const char *kSourceFile = "ImageStream";
// Added to the packet size to give the receiver's frame size. For example, a packet size of 1500
// gives a frame size of 1514.
constexpr uint32_t kEthernetHeaderBytes = 14;
// Subtracted from the packet size to give the image payload per packet. With 8 more bytes it also
// sets the smallest packet size StartAcquisition accepts: sizes of 44 or less are refused.
constexpr uint32_t kGvspOverheadBytes = 36;  // IPv4, UDP and GVSP headers of one packet
constexpr uint16_t kResendSourcePort = 0x1074;
// Line-interleaved formats of our launch-monitor units carry 51 lines of
// side information below the image.
constexpr uint64_t kSideInfoFormatA = 0x02100001;
constexpr uint64_t kSideInfoFormatB = 0x02100002;
// WaitForBuffer subtracts this from the reported height of the two formats above. A 1051-line
// frame is then reported as 1000 lines.
constexpr uint64_t kSideInfoLines = 51;

// Copies sizeof(T) bytes from info + offset in host byte order, so the read works at any
// alignment. The caller keeps offset + sizeof(T) inside the buffer.
template <class T> T loadAt(const uint8_t *info, size_t offset) {
    T v;
    std::memcpy(&v, info + offset, sizeof v);
    return v;
}

// Computes the Internet checksum. It adds the header as big-endian 16-bit words, folds the carries
// back into the low 16 bits and returns the ones' complement. With an odd size the trailing byte
// is not summed. The checksum field must be zero while summing, which the memset in
// makeStreamOpenInfo provides.
uint16_t ipChecksum(const uint8_t *header, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += uint32_t(header[i] << 8 | header[i + 1]);
    // Repeats until no carry is left. For example, 0x1A001 folds to 0xA001 + 0x1 = 0xA002.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

// A size of 4 writes the low 32 bits. Any other size writes all 8 bytes, so the caller must
// already have checked that the buffer holds that many.
void putValue(void *buffer, uint64_t value, size_t size) {
    if (size == 4) {
        const uint32_t v32 = uint32_t(value);
        std::memcpy(buffer, &v32, 4);
    } else {
        std::memcpy(buffer, &value, 8);
    }
}

}  // namespace

// Process-wide base for stream host ports, starting at 49152. Initialize adds the channel number
// to it, and openDataStream stores a new base after each open.
std::atomic<uint32_t> &streamBasePort() {
    static std::atomic<uint32_t> port{49152};
    return port;
}

// An adapter MTU of 0 is treated as 1500, and the result never exceeds the SCPS size mask. For
// example, a 9000-byte request on a 1500 MTU adapter gives 1500.
uint32_t clampPacketSize(uint32_t packetSize, uint32_t adapterMtu) {
    const uint32_t mtu = adapterMtu ? adapterMtu : 1500;
    return std::min({packetSize, mtu, uint32_t(gev::kScpsPacketSizeMask)});
}

// Fills the receiver's open block: the device address and host port, the frame geometry, a
// prebuilt resend packet and the retransmission options. Any field not set below stays zero from
// the memset.
ktfilter::STREAM_OPEN_INFO makeStreamOpenInfo(const StreamOpenParams &p) {
    ktfilter::STREAM_OPEN_INFO info;
    std::memset(&info, 0, sizeof info);
    // p.adapter must be non-null; StartAcquisition checks this before building the parameters.
    const InterfaceRecord &adapter = *p.adapter;
    std::memcpy(info.deviceIp, &p.deviceIp, 4);
    // The port is stored big-endian, one byte at a time.
    info.hostPort[0] = uint8_t(p.hostPort >> 8);
    info.hostPort[1] = uint8_t(p.hostPort);
    info.frameSize = p.packetSize + kEthernetHeaderBytes;
    // Needs a packetSize above 36. StartAcquisition only passes sizes above 44, so each packet
    // carries at least 9 payload bytes.
    const uint32_t payloadPerPacket = p.packetSize - kGvspOverheadBytes;
    // Ceiling division. For example, a 3,000,000-byte buffer with 1500-byte packets has 1464 bytes
    // of payload per packet: 2049 packets hold 2,999,736 bytes, so the result is 2050.
    info.packetsPerImage = uint32_t((p.firstBufferSize + payloadPerPacket - 1) / payloadPerPacket);

    ktfilter::RESEND_TEMPLATE &t = info.resendTemplate;
    // Without a device record the destination MAC stays all zero.
    if (p.deviceRecord) {
        const auto mac = recordMac(*p.deviceRecord);
        std::memcpy(t.dstMac, mac.data(), 6);
    }
    std::memcpy(t.srcMac, adapter.mac.data(), 6);
    // EtherType 0x0800, which is IPv4.
    t.etherType[0] = 0x08;
    t.etherType[1] = 0x00;
    uint8_t *ip = t.ipHeader;
    // IPv4 with a 20-byte header, which is the length checksummed below.
    ip[0] = 0x45;
    // The total is 20 + 8 + 8 + 12 = 48 bytes.
    ip[3] = 48;  // IPv4, UDP, GVCP header and the 12-byte resend payload
    // Time to live of 64.
    ip[8] = 64;
    // Protocol 17 is UDP.
    ip[9] = 17;
    // The adapter address and the device address are copied as stored. The device address is the
    // same 4 bytes written to info.deviceIp.
    std::memcpy(ip + 12, &adapter.address, 4);
    std::memcpy(ip + 16, &p.deviceIp, 4);
    // The checksum is taken after every other header byte is set and while bytes 10 and 11 are
    // still zero. Changing any header field later would need a new checksum.
    const uint16_t sum = ipChecksum(ip, 20);
    ip[10] = uint8_t(sum >> 8);
    ip[11] = uint8_t(sum);
    uint8_t *udp = t.udpHeader;
    udp[0] = uint8_t(kResendSourcePort >> 8);
    udp[1] = uint8_t(kResendSourcePort);
    udp[2] = uint8_t(gev::kGvcpPort >> 8);
    udp[3] = uint8_t(gev::kGvcpPort);
    // The UDP length of 28 is the 8-byte UDP header, the 8-byte GVCP header and the 12-byte
    // payload. The UDP checksum stays zero.
    udp[5] = 28;
    // GVCP fields go out in network order whatever the device's register byte order.
    t.gvcpHeader[0] = gev::kGvcpKey;
    // Bytes 2 and 3 hold 0x0040 big-endian, and byte 5 holds the 12-byte payload length. Byte 1
    // and bytes 6 and 7 stay zero.
    t.gvcpHeader[2] = 0x00;
    t.gvcpHeader[3] = 0x40;
    t.gvcpHeader[5] = 12;
    // Only the channel is filled in, in the first two payload bytes. The other 10 resend bytes
    // stay zero in the template.
    t.resend[0] = uint8_t(p.channel >> 8);
    t.resend[1] = uint8_t(p.channel);

    info.maxImageTimeMs = adapter.options.maxImageTimeMs;
    info.maxRetransTimeMs = adapter.options.maxRetransTimeMs;
    // A camera that does not answer PACKETRESEND is never asked to.
    const bool resendSupported = p.gvcpCapability & gev::gvcpcap::kPacketResend;
    // The adapter's retransmission option applies only when the capability bit is set. The
    // LAG-mode and frequency options pass through whatever the capability says.
    info.usePacketRetrans = resendSupported ? uint8_t(adapter.options.usePacketRetrans) : 0;
    info.useRetransFuncForLAGMode = uint8_t(adapter.options.useRetransFuncForLagMode);
    info.usePacketRetransFrequency = uint8_t(adapter.options.usePacketRetransFrequency);
    return info;
}

// In queue-manager mode the ring gets kRingSlots empty copies up front. This also caps how many
// buffers AnnounceBuffer accepts.
CImageStream::CImageStream(const StreamDevice *device, bool queueManager,
                           platform::EventSourceHandle eventLog)
    : device_(device), queueManager_(queueManager), eventLog_(eventLog) {
    if (queueManager_) ring_.resize(kRingSlots);
}

// The event is destroyed first, so its checker stops before the receiver stream closes under the
// exclusive driver lock. A failed close is only recorded.
CImageStream::~CImageStream() {
    destroyNewBufferEvent(nullptr);
    std::unique_lock driver(driverMutex_);
    if (driverStream_ && !KtFltCloseStream(driverStream_))
        record("CImageStream::~CImageStream", "%u", KtFltGetLastError());
    driverStream_ = nullptr;
}

// Text longer than 511 characters is truncated. Everything passed here is recorded at error level.
void CImageStream::record(const char *function, const char *format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    GIGE_RECORD(eventLog_, kLevelError, kSourceFile, function, "%s", text);
}

// Binds a UDP socket on the adapter address and hostPort_ so the port stays taken while the
// receiver does not hold it. Closing the old socket first releases any earlier binding.
GC_ERROR CImageStream::Connect() {
    if (!device_ || !device_->adapter) return GC_ERR_INVALID_HANDLE;
    socket_.close();
    auto opened = UdpSocket::open({device_->adapter->address, hostPort_}, false);
    if (!opened) return GC_ERR_SOCKET;
    socket_ = std::move(*opened);
    return GC_ERR_SUCCESS;
}

// Chooses the host port. A nonzero port already in the device is kept. Otherwise the code searches
// upward from base + channel for a port that connectionTest accepts, then writes it to the device,
// with the destination IP unless multicast. A writable unicast device then goes to packet-size
// optimization without calling Connect.
GC_ERROR CImageStream::Initialize(uint32_t channel) {
    if (!device_) return GC_ERR_INVALID_PARAMETER;
    if (!device_->adapter || !device_->channel) return GC_ERR_INVALID_HANDLE;
    if (!device_->settings) return GC_ERR_ERROR;
    channel_ = channel;
    // For example, base 49152 and channel 1 give port 49153. The mask keeps the sum within 16
    // bits.
    hostPort_ = uint16_t((streamBasePort().load() + channel) & 0xFFFF);
    StreamRegisters registers(*device_->channel, device_->eventLog);

    auto current = registers.readUdpPort(channel);
    if (current && *current != 0) {
        // Another host (or an earlier open) already set the port: keep it.
        hostPort_ = *current;
    } else {
        uint32_t port = hostPort_;
        // If 49153 fails and 49154 passes, the port becomes 49154. Reaching 65535 without a pass
        // returns GC_ERR_SOCKET.
        while (port < 65535 && !connectionTest({device_->adapter->address, uint16_t(port)}))
            ++port;
        if (port >= 65535) return GC_ERR_SOCKET;
        hostPort_ = uint16_t(port);
        auto written =
            device_->multicast
                ? registers.writeUdpPort(channel, hostPort_)
                : registers.writeDestIpAndUdpPort(channel, ntohl(device_->adapter->address), hostPort_);
        if (!written) return written.error().code;
    }
    if (!device_->multicast && !device_->readOnly) return OptimizeStreamChannelPacketSize();
    // Holding the port keeps the next stream's port search off it.
    (void)Connect();
    return GC_ERR_SUCCESS;
}

// Registers caller-owned memory keyed by its address, and the handle is that same address. An
// address already in the table gives GC_ERR_RESOURCE_IN_USE. In queue-manager mode at most
// kRingSlots buffers are accepted, and each gets a zeroed copy of the same size in ring slot
// announced_.
GC_ERROR CImageStream::AnnounceBuffer(void *buffer, size_t size, void *privateData,
                                      BUFFER_HANDLE *bufferHandle) {
    if (!buffer || size == 0 || !bufferHandle) return GC_ERR_INVALID_PARAMETER;
    std::lock_guard lock(tableMutex_);
    const uint64_t address = reinterpret_cast<uint64_t>(buffer);
    if (table_.count(address)) return GC_ERR_RESOURCE_IN_USE;
    if (queueManager_ && announced_ >= kRingSlots) return GC_ERR_RESOURCE_IN_USE;
    std::unique_ptr<BUF_INFO> info(new (std::nothrow) BUF_INFO);
    if (!info) return GC_ERR_MEMORY_ALLOCATION;
    info->address = address;
    info->size = size;
    info->handle = address;
    info->userPointer = reinterpret_cast<uint64_t>(privateData);
    info->callerBuffer = 1;
    // The index is the table size at announce time, so the first buffer gets 0. StartAcquisition
    // uses the lowest index to size the receiver, and GetBufferID searches by it.
    info->index = uint32_t(table_.size());
    if (queueManager_) {
        try {
            // A failed allocation returns before the table changes, because the record is inserted
            // only afterwards.
            ring_[announced_].assign(size, 0);
        } catch (const std::bad_alloc &) {
            return GC_ERR_MEMORY_ALLOCATION;
        }
    }
    table_[address] = std::move(info);
    ++announced_;
    if (queueManager_) ringSize_ = announced_;
    *bufferHandle = buffer;
    return GC_ERR_SUCCESS;
}

// Like AnnounceBuffer, except the stream allocates and owns the memory in allocated_, and
// callerBuffer 0 marks that. This path neither fills a ring copy nor checks kRingSlots.
GC_ERROR CImageStream::AllocAndAnnounceBuffer(size_t size, void *privateData, BUFFER_HANDLE *bufferHandle) {
    if (size == 0 || !bufferHandle) return GC_ERR_INVALID_PARAMETER;
    // The memory is allocated before the lock is taken. If the record allocation below fails, the
    // unique_ptr frees it.
    std::unique_ptr<uint8_t[]> memory(new (std::nothrow) uint8_t[size]);
    if (!memory) return GC_ERR_MEMORY_ALLOCATION;
    std::lock_guard lock(tableMutex_);
    std::unique_ptr<BUF_INFO> info(new (std::nothrow) BUF_INFO);
    if (!info) return GC_ERR_MEMORY_ALLOCATION;
    const uint64_t address = reinterpret_cast<uint64_t>(memory.get());
    info->address = address;
    info->size = size;
    info->handle = address;
    info->userPointer = reinterpret_cast<uint64_t>(privateData);
    info->callerBuffer = 0;
    info->index = uint32_t(table_.size());
    table_[address] = std::move(info);
    allocated_.push_back(std::move(memory));
    ++announced_;
    *bufferHandle = reinterpret_cast<BUFFER_HANDLE>(address);
    return GC_ERR_SUCCESS;
}

// Counts one more queued buffer and, once started or forced, hands it back to the receiver. Every
// call consumes force_, even one that fails the lookup. When queued_ already equals announced_,
// the call returns success without counting or handing over.
GC_ERROR CImageStream::QueueBuffer(BUFFER_HANDLE bufferHandle) {
    const uint64_t address = reinterpret_cast<uint64_t>(bufferHandle);
    const bool force = force_.exchange(false);
    bool send = false;
    {
        std::lock_guard lock(tableMutex_);
        auto it = table_.find(address);
        if (it == table_.end()) return GC_ERR_INVALID_PARAMETER;
        // A table entry holding no record gives GC_ERR_NO_DATA.
        if (!it->second) return GC_ERR_NO_DATA;
        if (queued_ >= announced_) return GC_ERR_SUCCESS;
        ++queued_;
        send = started_.load() || force;
    }
    // The count changes under tableMutex_ and the hand-over happens later under the shared driver
    // lock. A stream that is not running keeps the count and returns here.
    if (!send) return GC_ERR_SUCCESS;
    std::shared_lock driver(driverMutex_);
    // Before start there is no receiver to hand it to; start gives it every buffer.
    if (!driverStream_) return GC_ERR_SUCCESS;
    // A timeout maps to GC_ERR_TIMEOUT and any other failure to GC_ERR_NO_DATA. queued_ keeps the
    // increment in both cases.
    if (!KtFltFreeBuffer(driverStream_, address))
        return KtFltGetLastError() == ktfilter::KTFLT_ERR_TIMEOUT ? GC_ERR_TIMEOUT : GC_ERR_NO_DATA;
    return GC_ERR_SUCCESS;
}

// Removes the buffer's record and returns its address and user pointer. For stream-allocated
// memory the memory is freed and *buffer is set to nullptr.
GC_ERROR CImageStream::RevokeBuffer(BUFFER_HANDLE bufferHandle, void **buffer, void **privateData) {
    if (!bufferHandle || !buffer) return GC_ERR_INVALID_PARAMETER;
    std::lock_guard lock(tableMutex_);
    auto it = table_.find(reinterpret_cast<uint64_t>(bufferHandle));
    if (it == table_.end()) return GC_ERR_INVALID_HANDLE;
    // The receiver writes into every buffer it holds until its stream closes:
    // a buffer handed back to its owner then could be written after it is freed.
    if (started_.load()) return GC_ERR_RESOURCE_IN_USE;
    *buffer = reinterpret_cast<void *>(it->second->address);
    if (privateData) *privateData = reinterpret_cast<void *>(it->second->userPointer);
    if (!it->second->callerBuffer) {
        *buffer = nullptr;  // the memory is freed with its record below
        for (auto a = allocated_.begin(); a != allocated_.end(); ++a)
            if (reinterpret_cast<uint64_t>(a->get()) == it->first) {
                allocated_.erase(a);
                break;
            }
    }
    table_.erase(it);
    // In queue-manager mode, revoking any one buffer empties every ring copy and sets ringSize_ to
    // 0. Swapping with an empty vector releases the capacity as well.
    if (queueManager_) {
        for (auto &copy : ring_)
            std::vector<uint8_t>().swap(copy);
        ringSize_ = 0;
    }
    // Both counts are adjusted so queued_ never exceeds announced_.
    if (announced_) --announced_;
    if (queued_ > announced_) queued_ = announced_;
    return GC_ERR_SUCCESS;
}

// Under the exclusive driver lock: refresh the packet size from the device, read the GVCP
// capability, build the open block, release the port socket and open the receiver. Then set the
// receive path, hand over every buffer, and finally start the new-buffer event. A call made while
// already started returns success.
GC_ERROR CImageStream::StartAcquisition(ACQ_START_FLAGS, uint64_t) {
    if (!device_ || !device_->channel) return GC_ERR_DEVICE;
    if (!device_->adapter) return GC_ERR_INTERFACE;
    std::unique_lock driver(driverMutex_);
    if (started_.load()) return GC_ERR_SUCCESS;

    StreamRegisters registers(*device_->channel, device_->eventLog);
    // A readable size above 44 replaces the stored packetSize_. An unreadable register or a
    // smaller value keeps the previous one.
    if (auto value = registers.readPacketSize(channel_)) {
        const uint32_t size = *value & gev::kScpsPacketSizeMask;
        // A size that cannot hold the headers would leave no payload per packet.
        if (size > kGvspOverheadBytes + 8) packetSize_.store(size);
    }
    const uint32_t packetSize = std::min(packetSize_.load(), uint32_t(gev::kScpsPacketSizeMask));
    if (packetSize <= kGvspOverheadBytes + 8) return GC_ERR_INVALID_PARAMETER;
    uint32_t gvcpCapability = 0;
    // An unreadable capability register leaves 0, which turns retransmission off in
    // makeStreamOpenInfo.
    if (auto cap = device_->channel->readRegister(gev::reg::kGvcpCapability)) gvcpCapability = *cap;

    StreamOpenParams params;
    params.adapter = device_->adapter;
    params.deviceRecord = device_->record;
    params.deviceIp = device_->channel->device().address;
    params.hostPort = hostPort_;
    params.channel = channel_;
    params.packetSize = packetSize;
    params.gvcpCapability = gvcpCapability;
    {
        // The first buffer announced sizes the receiver's estimate.
        std::lock_guard lock(tableMutex_);
        // The buffer with the lowest remaining index sizes the receiver's packet estimate. With an
        // empty table, firstBufferSize keeps its default.
        uint32_t lowest = UINT32_MAX;
        for (const auto &[address, buffer] : table_)
            if (buffer->index < lowest) {
                lowest = buffer->index;
                params.firstBufferSize = buffer->size;
            }
    }
    ktfilter::STREAM_OPEN_INFO info = makeStreamOpenInfo(params);
    // Our own socket only holds the host port until the receiver takes it.
    socket_.close();
    ktfilter::CFltStream *stream = nullptr;
    if (!KtFltOpenStream(&info, &stream)) {
        record("CImageStream::StartAcquisition", "OpenStream GetLastError : %u", KtFltGetLastError());
        // Rebinds the host port after a failed open; started_ stays false.
        Connect();
        return GC_ERR_INVALID_HANDLE;
    }
    driverStream_ = stream;
    // started_ becomes true before the buffers are handed over. A failed hand-over below therefore
    // returns with the stream still open and started_ true.
    started_.store(true);
    // Before the camera streams: the path changes only while nothing comes.
    const bool bypass = device_->adapter->options.useKernelBypass != 0;
    // The result of this call is ignored. The path actually used is read back and recorded below.
    if (bypass) (void)KtFltSetReceiveMode(stream, ktfilter::KTFLT_RECEIVE_KERNEL_BYPASS);
    unsigned path = ktfilter::KTFLT_PATH_SOCKET;
    char reason[256] = {};
    if (KtFltGetReceivePath(stream, &path, reason, sizeof reason)) {
        // Asked-for bypass is worth an operator's note either way it went.
        GIGE_RECORD(eventLog_, bypass ? kLevelNote : kLevelInfo, kSourceFile,
                    "CImageStream::StartAcquisition", "Stream channel(%u), port(%u) receives through %s",
                    channel_, unsigned(hostPort_), reason);
        LOG(GigE, Info) << "stream channel " << channel_ << " on port " << hostPort_ << " receives through "
                        << reason;
    }

    // Address and size pairs are copied under tableMutex_, so the driver calls below run without
    // the table lock, while the driver lock stays exclusive.
    std::vector<std::pair<uint64_t, uint64_t>> buffers;
    {
        std::lock_guard lock(tableMutex_);
        for (const auto &[address, buffer] : table_)
            buffers.emplace_back(address, buffer->size);
    }
    for (const auto &[address, size] : buffers) {
        // Sizes above INT32_MAX are refused because KtFltPutBuffer takes an int.
        if (size > uint64_t(INT32_MAX) ||
            !KtFltPutBuffer(driverStream_, reinterpret_cast<void *>(address), int(size))) {
            return KtFltGetLastError() == ktfilter::KTFLT_ERR_NO_MEMORY ? GC_ERR_NO_SYSTEM_RESOURCES
                                                                        : GC_ERR_ERROR;
        }
    }
    // The driver lock is released before eventMutex_ is taken.
    driver.unlock();
    std::lock_guard events(eventMutex_);
    if (newBufferEvent_) newBufferEvent_->GrabStart();
    return GC_ERR_SUCCESS;
}

// Runs in this order: reset the counters, stop the event checker, clear started_, then detach and
// close the stream under the exclusive lock and rebind the port. The port is rebound even when the
// close fails, and that failure returns GC_ERR_ERROR.
GC_ERROR CImageStream::StopAcquisition(ACQ_STOP_FLAGS) {
    if (!started_.load()) return GC_ERR_SUCCESS;
    {
        std::lock_guard lock(tableMutex_);
        // Slot 2 is what GetInfo reports for STREAM_INFO_NUM_UNDERRUN.
        snapshot_[2] = 0;
        queued_ = 0;
    }
    // The checker stops polling before the receiver stream goes away.
    {
        std::lock_guard events(eventMutex_);
        if (newBufferEvent_) newBufferEvent_->GrabStop();
    }
    started_.store(false);
    std::unique_lock driver(driverMutex_);
    ktfilter::CFltStream *stream = driverStream_;
    // driverStream_ is cleared before the close, so later calls under the shared lock see null and
    // return.
    driverStream_ = nullptr;
    const bool closed = KtFltCloseStream(stream);
    // Hold the host port again so that no one else takes it between acquisitions.
    Connect();
    if (!closed) {
        record("CImageStream::StopAcquisition", "%u", KtFltGetLastError());
        return GC_ERR_ERROR;
    }
    return GC_ERR_SUCCESS;
}

// Waits up to timeoutMs for a filled buffer under the shared driver lock, which keeps
// StartAcquisition and StopAcquisition waiting. Then, under tableMutex_, it updates the
// statistics, queued_, the buffer's image information and the snapshot. out is reset first, so
// every failure returns an empty record.
GC_ERROR CImageStream::WaitForBuffer(int timeoutMs, FrameRecord &out) {
    out = FrameRecord{};
    std::shared_lock driver(driverMutex_);
    if (!driverStream_) return GC_ERR_INVALID_HANDLE;
    void *buffer = nullptr;
    unsigned status = 0;
    ktfilter::FLT_IMAGE_INFO image{};
    if (!KtFltGetImage(driverStream_, timeoutMs, &buffer, &status, &image)) {
        const unsigned reason = KtFltGetLastError();
        if (reason == ktfilter::KTFLT_ERR_TIMEOUT) return GC_ERR_TIMEOUT;
        record("CImageStream::WaitForBuffer", "%u", reason);
        return GC_ERR_NO_DATA;
    }
    // Taken after the frame, so that the delivered count includes it. A
    // failure here keeps the last figures rather than losing the frame.
    ktfilter::STREAM_STATISTICS statistics;
    const bool counted = KtFltGetStatistics(driverStream_, &statistics);
    driver.unlock();
    std::lock_guard lock(tableMutex_);
    if (counted) statistics_ = statistics;
    statistics = statistics_;
    // Each delivered frame lowers queued_, but never below 0.
    if (queued_) --queued_;
    out.framePresent = 1;
    if (status != 0) record("CImageStream::WaitForBuffer", "Bad image from filter: %u", status);
    auto it = table_.find(reinterpret_cast<uint64_t>(buffer));
    // A buffer missing from the table still returns success, with framePresent 1 and otherwise
    // empty information.
    if (it == table_.end()) return GC_ERR_SUCCESS;
    BUF_INFO &info = *it->second;
    // The image information is copied raw, then its last byte is overwritten with the filter
    // status.
    std::memcpy(info.imageInfo, &image, sizeof info.imageInfo);
    info.imageInfo[sizeof info.imageInfo - 1] = uint8_t(status);
    // Offsets 20 and 36 are the ones GetBufferInfo returns as pixel format and height.
    const uint64_t format = loadAt<uint64_t>(info.imageInfo, 20);
    const uint64_t height = loadAt<uint64_t>(info.imageInfo, 36);
    if ((format == kSideInfoFormatA || format == kSideInfoFormatB) && height >= kSideInfoLines) {
        // For example, a height of 1051 is stored as 1000. A height below 51 stays unchanged.
        const uint64_t imageHeight = height - kSideInfoLines;
        std::memcpy(info.imageInfo + 36, &imageHeight, 8);
    }
    out.info = info;
    out.imagesDelivered = statistics.imagesDelivered;
    out.imagesLost = statistics.imagesLost;
    // Incomplete images are widened to 64 bits before the oversize count is added.
    out.imagesFaulty = uint64_t(statistics.imagesIncomplete) + statistics.imagesOversize;
    // Slots 0, 3 and 4 are never written here.
    snapshot_[1] = statistics.imagesDelivered;
    snapshot_[2] = statistics.imagesLost;
    snapshot_[5] = statistics.packetsResendRequested;
    snapshot_[6] = statistics.imagesIncomplete;
    snapshot_[7] = statistics.payloadBytes;
    snapshot_[8] = statistics.resendRequestsSent;
    snapshot_[9] = statistics.packetsResentRecovered;
    snapshot_[10] = statistics.packetsDropped;
    snapshot_[11] = statistics.packetsMissing;
    return GC_ERR_SUCCESS;
}

// Starts only the event's delivery; the receiver stream is not touched.
GC_ERROR CImageStream::StartBufferGrabbing() {
    std::lock_guard events(eventMutex_);
    if (newBufferEvent_) newBufferEvent_->GrabStart();
    return GC_ERR_SUCCESS;
}

// Stops only the event's delivery; the receiver stream stays open.
GC_ERROR CImageStream::StopBufferGrabbing() {
    std::lock_guard events(eventMutex_);
    if (newBufferEvent_) newBufferEvent_->GrabStop();
    return GC_ERR_SUCCESS;
}

// The next QueueBuffer call consumes and clears this flag.
GC_ERROR CImageStream::SetForceQueueBuffer(bool force) {
    force_.store(force);
    return GC_ERR_SUCCESS;
}

// A new-buffer registration first destroys any existing event, stopping and joining its checker,
// then creates a new one. Types from EVENT_ERROR to EVENT_REMOTE_DEVICE give
// GC_ERR_NOT_IMPLEMENTED, and any other type gives GC_ERR_INVALID_PARAMETER.
GC_ERROR CImageStream::RegisterEvent(EVENT_TYPE eventType, void **eventHandle) {
    if (eventType == EVENT_NEW_BUFFER) {
        if (!eventHandle) return GC_ERR_INVALID_PARAMETER;
        // Called before eventMutex_ is taken here, because destroyNewBufferEvent locks it itself.
        destroyNewBufferEvent(nullptr);
        std::lock_guard events(eventMutex_);
        newBufferEvent_.reset(new (std::nothrow) GCNewBufferEvent(this));
        if (!newBufferEvent_) return GC_ERR_MEMORY_ALLOCATION;
        // An event registered while the stream runs delivers at once.
        if (started_.load()) newBufferEvent_->GrabStart();
        *eventHandle = korto::toHandle(newBufferEvent_.get());
        return GC_ERR_SUCCESS;
    }
    if (eventType >= EVENT_ERROR && eventType <= EVENT_REMOTE_DEVICE) return GC_ERR_NOT_IMPLEMENTED;
    return GC_ERR_INVALID_PARAMETER;
}

GC_ERROR CImageStream::UnregisterEvent(EVENT_TYPE eventType) {
    if (eventType == EVENT_NEW_BUFFER) destroyNewBufferEvent(nullptr);
    return GC_ERR_SUCCESS;
}

// With a null argument, destroys whatever event is registered. With a pointer, destroys it only if
// it is the current one. The event is moved out under the lock, then stopped and destroyed after
// the lock is released, so the join runs without eventMutex_ held.
void CImageStream::destroyNewBufferEvent(GCNewBufferEvent *event) {
    std::unique_ptr<GCNewBufferEvent> old;
    {
        std::lock_guard events(eventMutex_);
        if (!newBufferEvent_ || (event && newBufferEvent_.get() != event)) return;
        old = std::move(newBufferEvent_);
    }
    old->GrabStop();
    old.reset();  // joins its checker
}

// Reads the value under tableMutex_, then writes it out. A null buffer reports 8 in *size, a *size
// below 8 is refused, and otherwise 8 bytes are written. The command is checked before size, so an
// unknown command with a null size returns GC_ERR_ERROR.
GC_ERROR CImageStream::GetInfo(STREAM_INFO_CMD infoCmd, INFO_DATATYPE *dataType, void *buffer, size_t *size) {
    uint64_t value = 0;
    {
        std::lock_guard lock(tableMutex_);
        switch (infoCmd) {
        case STREAM_INFO_NUM_DELIVERED:
            value = snapshot_[1];
            break;
        case STREAM_INFO_NUM_UNDERRUN:
            value = snapshot_[2];
            break;
        case STREAM_INFO_NUM_ANNOUNCED:
            value = announced_;
            break;
        case STREAM_INFO_NUM_QUEUED:
            value = queued_;
            break;
        // Commands 1001 to 1007 map in order to snapshot slots 5 to 11.
        case 1001:
            value = snapshot_[5];
            break;
        case 1002:
            value = snapshot_[6];
            break;
        case 1003:
            value = snapshot_[7];
            break;
        case 1004:
            value = snapshot_[8];
            break;
        case 1005:
            value = snapshot_[9];
            break;
        case 1006:
            value = snapshot_[10];
            break;
        case 1007:
            value = snapshot_[11];
            break;
        case STREAM_INFO_ID:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
            return GC_ERR_NOT_IMPLEMENTED;
        default:
            return GC_ERR_ERROR;
        }
    }
    if (!size) return GC_ERR_INVALID_PARAMETER;
    if (dataType) *dataType = INFO_DATATYPE_INT32;
    if (!buffer) {
        *size = 8;
        return GC_ERR_SUCCESS;
    }
    if (*size < 8) return GC_ERR_INVALID_PARAMETER;
    std::memcpy(buffer, &value, 8);
    *size = 8;
    return GC_ERR_SUCCESS;
}

// Linear search by announce index. The handle returned is the buffer's address.
GC_ERROR CImageStream::GetBufferID(uint32_t index, BUFFER_HANDLE *bufferHandle) {
    if (!bufferHandle) return GC_ERR_INVALID_PARAMETER;
    std::lock_guard lock(tableMutex_);
    for (const auto &[address, buffer] : table_)
        if (buffer->index == index) {
            *bufferHandle = reinterpret_cast<BUFFER_HANDLE>(buffer->handle);
            return GC_ERR_SUCCESS;
        }
    return GC_ERR_INVALID_INDEX;
}

// Uses the same size protocol as GetInfo, except that commands 1003 and 2000 are 4 bytes wide.
// Image fields come from the information WaitForBuffer last copied into this buffer.
GC_ERROR CImageStream::GetBufferInfo(BUFFER_HANDLE bufferHandle, BUFFER_INFO_CMD infoCmd,
                                     INFO_DATATYPE *dataType, void *buffer, size_t *size) {
    uint64_t value = 0;
    size_t valueSize = 8;
    {
        std::lock_guard lock(tableMutex_);
        auto it = table_.find(reinterpret_cast<uint64_t>(bufferHandle));
        // An unknown handle gives GC_ERR_NO_DATA before the command is looked at.
        if (it == table_.end()) return GC_ERR_NO_DATA;
        const BUF_INFO &b = *it->second;
        const uint8_t *image = b.imageInfo;
        switch (infoCmd) {
        case BUFFER_INFO_BASE:
            value = b.address;
            break;
        case BUFFER_INFO_SIZE:
            value = b.size;
            break;
        case BUFFER_INFO_USER_PTR:
            value = b.userPointer;
            break;
        case BUFFER_INFO_TIMESTAMP:
            value = loadAt<uint64_t>(image, 4);
            break;
        case BUFFER_INFO_WIDTH:
            value = loadAt<uint64_t>(image, 28);
            break;
        case BUFFER_INFO_HEIGHT:
            value = loadAt<uint64_t>(image, 36);
            break;
        case BUFFER_INFO_XOFFSET:
            value = loadAt<uint32_t>(image, 44);
            break;
        case BUFFER_INFO_YOFFSET:
            value = loadAt<uint32_t>(image, 48);
            break;
        case BUFFER_INFO_XPADDING:
            value = loadAt<uint32_t>(image, 52);
            break;
        case BUFFER_INFO_YPADDING:
            value = loadAt<uint32_t>(image, 56);
            break;
        case BUFFER_INFO_PAYLOADTYPE:
            value = loadAt<uint64_t>(image, 12);
            break;
        case BUFFER_INFO_PIXELFORMAT:
            value = loadAt<uint64_t>(image, 20);
            break;
        case 1001:
            value = b.index;
            break;
        case BUFFER_INFO_STATUS:
            value = image[89];
            break;
        case 1003:
            value = loadAt<uint32_t>(image, 0);
            valueSize = 4;
            break;
        case 1004:
            value = image[64];
            break;
        case 1005:
        case 1006:
        case 1007:
        case 1008:
        case 1009:
        case 1010:
            // Commands 1005 to 1010 read six consecutive 32-bit values starting at offset 65. For
            // example, 1007 reads offset 65 + 8 = 73.
            value = loadAt<uint32_t>(image, 65 + 4 * size_t(infoCmd - 1005));
            break;
        case 2000:
            value = loadAt<uint32_t>(image, 60);
            valueSize = 4;
            break;
        default:
            return GC_ERR_NOT_IMPLEMENTED;
        }
    }
    if (!size) return GC_ERR_INVALID_PARAMETER;
    // The data type is reported as INFO_DATATYPE_PTR for every command.
    if (dataType) *dataType = INFO_DATATYPE_PTR;
    if (!buffer) {
        *size = valueSize;
        return GC_ERR_SUCCESS;
    }
    if (*size < valueSize) return GC_ERR_INVALID_PARAMETER;
    putValue(buffer, value, valueSize);
    *size = valueSize;
    return GC_ERR_SUCCESS;
}

// Takes at most one ready buffer, waiting 10 ms, and queues it again. A handle of 0, from a buffer
// missing from the table, is skipped.
GC_ERROR CImageStream::FlushQueue(ACQ_QUEUE_TYPE) {
    FrameRecord frame;
    if (WaitForBuffer(10, frame) == GC_ERR_SUCCESS && frame.info.handle) {
        // Setting force lets the QueueBuffer call below hand the buffer back even when started_ is
        // false.
        force_.store(true);
        QueueBuffer(reinterpret_cast<BUFFER_HANDLE>(frame.info.handle));
    }
    return GC_ERR_SUCCESS;
}

GC_ERROR CImageStream::RecoverQueueBuffer() {
    std::lock_guard events(eventMutex_);
    // All requeueing is left to the event; with no event registered the call just returns success.
    if (newBufferEvent_) newBufferEvent_->RequeueAll();
    return GC_ERR_SUCCESS;
}

// Needs an open receiver stream. The result of the option call is not checked.
GC_ERROR CImageStream::SetBufferClearOpt(bool clear) {
    std::shared_lock driver(driverMutex_);
    if (!driverStream_) return GC_ERR_INVALID_HANDLE;
    KtFltSetBufferClearOpt(driverStream_, clear ? 1 : 0);
    return GC_ERR_SUCCESS;
}

// Returns the slot's copy and its size. The pointer is used after the lock is released, and stays
// valid only until RevokeBuffer empties the ring or AnnounceBuffer reassigns that slot.
uint8_t *CImageStream::ringCopy(size_t index, size_t &size) {
    std::lock_guard lock(tableMutex_);
    if (index >= ring_.size() || ring_[index].empty()) return nullptr;
    size = ring_[index].size();
    return ring_[index].data();
}

size_t CImageStream::ringSize() const {
    std::lock_guard lock(tableMutex_);
    return ringSize_;
}

// For example, "CAM01S03" gives 3. "12" has no S, so all digits are read and give 12. "7abc" has
// no trailing digits, so the leading "7" gives 7. "abc" gives 0.
std::optional<uint32_t> streamChannelOfId(const std::string &id) {
    // The number after the final "S" of the IDs the device hands out
    // ("<device id>S01"); otherwise the digits the ID starts with.
    size_t digits = id.size();
    while (digits > 0 && id[digits - 1] >= '0' && id[digits - 1] <= '9') --digits;
    size_t first = 0;
    if (digits > 0 && digits < id.size() && id[digits - 1] == 'S') first = digits;
    uint32_t channel = 0;
    for (size_t i = first; i < id.size() && id[i] >= '0' && id[i] <= '9'; ++i) {
        channel = channel * 10 + uint32_t(id[i] - '0');
        // For example, "S512" gives nullopt.
        if (channel >= 512) return std::nullopt;  // GigE Vision has at most 512 stream channels
    }
    return channel;
}

// Opens the stream named by streamId. Duplicate or unparsable ids are refused. After Initialize,
// the shared base port is updated from the port the stream got, whether or not Initialize
// succeeded. The stream is stored in the map under its id only on success, and the handle is the
// stream pointer.
GC_ERROR openDataStream(const StreamDevice *device, const char *streamId, StreamMap &streams, void **handle) {
    platform::EventSourceHandle log = device ? device->eventLog : nullptr;
    if (!streamId || !handle) {
        GIGE_RECORD(log, kLevelError, "DeviceGigE", "CDeviceGigE::OpenDataStream",
                    "GC_ERR_INVALID_PARAMETER");
        return GC_ERR_INVALID_PARAMETER;
    }
    const std::string id(streamId);
    if (streams.count(id)) return GC_ERR_RESOURCE_IN_USE;
    const std::optional<uint32_t> parsed = streamChannelOfId(id);
    if (!parsed) return GC_ERR_INVALID_ID;
    const uint32_t channel = *parsed;
    std::unique_ptr<CImageStream> stream(
        new (std::nothrow) CImageStream(device, device ? device->queueManager : false, log));
    // A failed allocation is reported as GC_ERR_RESOURCE_IN_USE.
    if (!stream) return GC_ERR_RESOURCE_IN_USE;
    const GC_ERROR result = stream->Initialize(channel);
    // The next device's streams start above this one's port.
    uint32_t base = (uint32_t(stream->hostPort()) - channel) & 0xFFFF;
    if (base >= 51904) base = 49152;
    streamBasePort().store(base);
    if (result != GC_ERR_SUCCESS) {
        GIGE_RECORD(log, kLevelError, "DeviceGigE", "CDeviceGigE::OpenDataStream",
                    "pStream->Initialize( streamChanel(%d), streamBasePort(%d), ERROR CODE(%d) )",
                    int(channel), int(base), int(result));
        *handle = nullptr;
        return result;
    }
    *handle = korto::toHandle(stream.get());
    // The map owns the stream, so the handle stays valid while its entry remains.
    streams[id] = std::move(stream);
    return GC_ERR_SUCCESS;
}

}  // namespace gige
