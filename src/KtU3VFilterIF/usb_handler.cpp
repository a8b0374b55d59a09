// CKtUsbHandler: the U3VCP control channel, the bootstrap register maps and the stream set-up.
#include "KtU3VFilterIF/usb_handler.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <vector>

#include "KtU3VFilterIF/u3v_wire.h"
#include "platform/log.h"

LOG_CATEGORY(U3vControl)

using namespace ktu3v;
namespace w = ktu3v::wire;
using Clock = std::chrono::steady_clock;

namespace {

// a must be non-zero. For example, roundUp(5000, 4096) is 8192 and roundDown(5000, 4096) is 4096.
uint64_t roundUp(uint64_t v, uint64_t a) {
    return (v + a - 1) / a * a;
}
uint64_t roundDown(uint64_t v, uint64_t a) {
    return v / a * a;
}

// Smallest transfer lengths a usable device can report: a READMEM command, and an acknowledge with data.
constexpr uint32_t kMinCommandTransfer = 32;
constexpr uint32_t kMinAckTransfer = 16;
// The 16-bit length field bounds every command and acknowledge, whatever larger length a device reports.
constexpr uint32_t kMaxTransfer = 12 + 0xFFFF;

} // namespace

// Delegates with no driver object supplied.
CKtUsbHandler::CKtUsbHandler(void *window) : CKtUsbHandler(window, nullptr) {}

CKtUsbHandler::CKtUsbHandler(void *window, std::shared_ptr<UsbDriver> driver)
    : device_(std::make_unique<CKtUsbDevice>(window, std::move(driver))),
      stream_(std::make_unique<CUsbStreaming>()), window_(window) {}

// The stream is stopped before the device closes, since the streaming thread holds transfers on
// one of the device's endpoints.
CKtUsbHandler::~CKtUsbHandler() {
    stream_->Deinitialize();
    device_->Close();
}

// Memory reads and writes need an open device with both the command and the acknowledge endpoints
// assigned.
bool CKtUsbHandler::controlReady() const {
    return device_ && device_->IsOpen() && commandEp_ && ackEp_;
}

// Any previous device and its endpoint pointers are released first. The result is false when the
// device does not open or has no stream endpoint.
bool CKtUsbHandler::Open(uint8_t index) {
    Close();
    if (!device_ || !device_->Open(index)) return false;
    return assignEndpoints();
}

bool CKtUsbHandler::Open(const std::string &path) {
    Close();
    if (!device_ || !device_->Open(path)) return false;
    return assignEndpoints();
}

// Finds each U3V interface by protocol, falling back to interface numbers 0, 1 and 2 when the
// search returns a negative number. Only the stream endpoint is required: missing control
// endpoints leave controlReady false while Open still succeeds.
bool CKtUsbHandler::assignEndpoints() {
    CKtUsbConfig *config = device_->GetUsbConfig(0);
    auto interfaceOf = [&](uint8_t protocol, int fallback) -> CKtUsbInterface * {
        int number = device_->FindU3VInterface(protocol);
        if (number < 0) number = fallback;
        return config ? config->find(uint8_t(number)) : nullptr;
    };
    // The control interface has one bulk endpoint each way; take them by direction, whatever their order.
    if (CKtUsbInterface *control = interfaceOf(w::kProtocolControl, 0)) {
        for (auto &ep : control->endpoints) {
            // The first IN endpoint becomes the acknowledge channel and the first OUT endpoint the
            // command channel; later ones are ignored.
            if (ep->IsIn() && !ackEp_) ackEp_ = ep.get();
            if (!ep->IsIn() && !commandEp_) commandEp_ = ep.get();
        }
    }
    if (CKtUsbInterface *event = interfaceOf(w::kProtocolEvent, 1); event && !event->endpoints.empty())
        eventEp_ = event->endpoints[0].get();
    if (CKtUsbInterface *stream = interfaceOf(w::kProtocolStream, 2); stream && !stream->endpoints.empty())
        streamEp_ = stream->endpoints[0].get();
    if (!streamEp_) {
        LOG(U3vControl, Error) << device_->DevicePath() << ": no stream endpoint";
        Close();
        return false;
    }
    // Whatever a previous owner left queued on the stream endpoint goes.
    streamEp_->Abort();
    stream_->SetEndPoint(streamEp_);
    return true;
}

void CKtUsbHandler::Close() {
    // The streaming thread uses the stream endpoint, which closing the device destroys.
    stream_->Deinitialize();
    stream_->SetEndPoint(nullptr);
    // Every endpoint pointer is cleared before device_->Close destroys what they point to, so
    // nothing uses them afterwards.
    commandEp_ = ackEp_ = eventEp_ = streamEp_ = nullptr;
    device_->Close();
}

bool CKtUsbHandler::Reset() {
    return device_->Reset();
}
bool CKtUsbHandler::ReConnect() {
    return device_->ReConnect();
}
bool CKtUsbHandler::Suspend() {
    return device_->Suspend();
}
bool CKtUsbHandler::Resume() {
    return device_->Resume();
}
uint32_t CKtUsbHandler::PowerState() {
    return device_->PowerState();
}
// -1 means there is no device object.
int CKtUsbHandler::DeviceCount() {
    return device_ ? device_->DeviceCount() : -1;
}
int CKtUsbHandler::GetNumberOfInterfacesFound() {
    return device_->NumberOfInterfaces();
}
uint8_t CKtUsbHandler::AltIFCount() {
    return device_->AltIntfcCount();
}
uint8_t CKtUsbHandler::EndPointCount() {
    // 255 means there is no device object.
    return device_ ? device_->EndPointCount() : 255;
}
bool CKtUsbHandler::SetConfig(uint8_t index) {
    return device_->SetConfig(index);
}
uint8_t CKtUsbHandler::AltIF() {
    return device_->AltIntfc();
}
bool CKtUsbHandler::SetAltIF(uint8_t alternate) {
    return device_->SetAltIntfc(alternate);
}
CKtUsbConfig *CKtUsbHandler::GetUsbConfig(int index) {
    return device_->GetUsbConfig(index);
}
CKtUsbEndPnt *CKtUsbHandler::GetEndPoint(int interfaceNumber, int index) {
    return device_->GetEndPoint(interfaceNumber, index);
}
const USB_BOS_DESCRIPTOR *CKtUsbHandler::GetBosDescriptor() {
    return device_->BosDescriptor();
}
const USB_USB20_EXTENSION_DESCRIPTOR *CKtUsbHandler::GetBosUSB20DeviceExtensionDescriptor() {
    return device_->BosUsb20Extension();
}
const USB_CONTAINER_ID_DESCRIPTOR *CKtUsbHandler::GetBosContainedIDDescriptor() {
    return device_->BosContainerId();
}
const USB_SUPERSPEED_DEVICE_CAPABILITY_DESCRIPTOR *CKtUsbHandler::GetBosSSCapabilityDescriptor() {
    return device_->BosSuperSpeedCapability();
}
bool CKtUsbHandler::GetDevDescriptor(USB_DEVICE_DESCRIPTOR *out) {
    if (!out || !device_->IsOpen()) return false;
    *out = device_->DeviceDescriptor();
    return true;
}
// A string thrown by the descriptor lookup becomes -1.
int CKtUsbHandler::GetDevDescriptor(int id) {
    try {
        return device_->GetUSB_Device_Descriptor(id);
    } catch (const char *) {
        return -1;
    }
}
const USB_CONFIGURATION_DESCRIPTOR *CKtUsbHandler::GetConfigDescriptor() {
    return device_->ConfigDescriptor();
}
int CKtUsbHandler::GetInterfaceDescriptor(int interfaceNumber, int id) {
    return device_->GetInterfaceDescriptor(interfaceNumber, id);
}
int CKtUsbHandler::GetInterfaceEPDescriptor(int interfaceNumber, int endpointIndex, int id) {
    return device_->GetInterfaceEPDescriptor(interfaceNumber, endpointIndex, id);
}
int CKtUsbHandler::GetClassCameraDescriptor(int id) {
    return device_->GetClassCameraDescriptor(id);
}
std::string CKtUsbHandler::GetFriendlyName() {
    return device_->FriendlyName();
}
// The top byte of SI_Info is a power-of-two exponent, capped at 31. SI_Info 0x0C000000 gives 4096
// bytes; before the SIRM has been read, the zeroed value gives 1.
uint32_t CKtUsbHandler::GetAlignmentBytes() {
    return 1u << std::min<uint32_t>(31, sirm_.SI_Info >> 24);
}
void CKtUsbHandler::SetDeviceChangeCallback(CKtUsbDevice::DeviceChangeCallback fn, void *user) {
    device_->SetDeviceChangeCallback(fn, user);
}

uint16_t CKtUsbHandler::nextRequestId() {
    // 0xFFFF is never sent (it goes out as 0), and the counter skips 0 when it wraps, so two commands in a
    // row never share an identifier and a late acknowledge of the one before is always recognisable.
    if (++requestCounter_ == 0) requestCounter_ = 1;
    return requestCounter_ == 0xFFFF ? 0 : requestCounter_;
}

// One command and its acknowledge. READMEM copies the data to readInto; *done gets the bytes moved.
int CKtUsbHandler::transact(uint16_t command, uint64_t address, const uint8_t *data, uint32_t chunk,
                            uint8_t *readInto, unsigned timeoutMs, uint32_t *done) {
    *done = 0;
    const bool read = command == w::kCmdReadMem;
    const uint16_t id = nextRequestId();
    // The previous request's identifier is saved before it is replaced, so an acknowledge that
    // still answers it can be told apart from a wrong one.
    const uint16_t previous = lastRequestId_;
    const bool havePrevious = haveLastRequest_;
    lastRequestId_ = id;
    haveLastRequest_ = true;

    // A command is a 12-byte header and a body. READMEM's body is the 8-byte address, 2 zero bytes
    // and the 16-bit byte count. WRITEMEM's body is the address followed by the data, so its
    // length field is 8 plus chunk.
    std::vector<uint8_t> cmd(read ? w::kReadMemCommandSize : w::kWriteMemOverhead + chunk);
    w::putCommandHeader(cmd.data(), command, uint16_t(read ? 12 : 8 + chunk), id);
    w::put64(cmd.data() + 12, address);
    if (read)
        w::put16(cmd.data() + 22, uint16_t(chunk));
    else if (chunk)
        std::memcpy(cmd.data() + 20, data, chunk);

    // The acknowledge buffer holds the largest acknowledge the device may send, not just one endpoint
    // transfer, so a long READMEM_ACK is never cut.
    const size_t ackSize =
        std::max<size_t>({ackEp_->DefaultTransferSize(), maxAck_, w::kAckHeaderSize + (read ? chunk : 4)});
    std::vector<uint8_t> ack(ackSize);
    Overlapped ov;
    // The acknowledge read is queued before the command is sent, so a reply that arrives at once
    // already has a transfer waiting for it. A failure to queue it is reported as a timeout.
    uint8_t *context = ackEp_->BeginTransfer(ack.data(), long(ackSize), &ov);
    if (!context) {
        ackEp_->Abort();
        return U3V_ERR_TIMEOUT;
    }
    // Collects the queued read and clears context so the same record is never collected twice.
    // received goes in as the buffer size and comes back as the bytes received.
    auto finishRead = [&](long &received) {
        received = long(ackSize);
        const bool ok = ackEp_->StopDataTransfer(ack.data(), received, &ov, context);
        context = nullptr;
        return ok;
    };

    // The command is sent synchronously with the caller's timeout.
    commandEp_->TimeOut = timeoutMs;
    long sent = long(cmd.size());
    // A short or failed send still leaves the acknowledge read queued; it is collected, which
    // cancels it, before returning.
    if (!commandEp_->TransferData(cmd.data(), sent) || sent != long(cmd.size())) {
        long ignored;
        finishRead(ignored);
        LOG(U3vControl, Warning) << device_->DevicePath() << ": command 0x" << std::hex << command << " at 0x"
                                 << address << " not sent";
        return U3V_ERR_TIMEOUT;
    }

    // The acknowledge deadline starts once the command has gone out. Each wait uses only what is
    // left of it, clamped at 0.
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (!ackEp_->WaitForTransfer(&ov, (unsigned long)std::max<int64_t>(0, left.count()))) {
            long ignored;
            finishRead(ignored);
            LOG(U3vControl, Warning) << device_->DevicePath() << ": no acknowledge for request " << id
                                     << " at 0x" << std::hex << address;
            return U3V_ERR_TIMEOUT;
        }
        long received = 0;
        const bool ok = finishRead(received);
        // A failed read that brought no bytes counts as a timeout; anything received is checked as
        // an acknowledge.
        if (!ok && received == 0) return U3V_ERR_TIMEOUT;
        if (received < long(w::kAckHeaderSize)) return U3V_ERR_BAD_ACK;
        const w::AckHeader h = w::parseAckHeader(ack.data());
        // The header's length field must account for every byte after the header: a READMEM of 4
        // bytes must arrive as the header size plus 4.
        if (h.prefix != w::kPrefixCommand || long(h.length) + long(w::kAckHeaderSize) != received)
            return U3V_ERR_BAD_ACK;

        auto restartRead = [&]() {
            context = ackEp_->BeginTransfer(ack.data(), long(ackSize), &ov);
            if (!context) ackEp_->Abort();
            return context != nullptr;
        };
        if (h.requestId != id && havePrevious && h.requestId == previous) {
            // A late answer to the command before: wait on for ours. The command is not sent again, so a
            // write is never carried out twice.
            if (!restartRead()) return U3V_ERR_TIMEOUT;
            continue;
        }
        // Any other identifier is an error, and a non-success status is returned as it stands.
        if (h.requestId != id) return U3V_ERR_BAD_ACK;
        if (h.status != w::kStatusSuccess) return h.status;
        // PENDING carries a new wait time in milliseconds at byte 14. The deadline restarts from
        // now with that time and the read is queued again.
        if (h.command == w::kAckPending) {
            if (h.length != 4) return U3V_ERR_BAD_ACK;
            deadline = Clock::now() + std::chrono::milliseconds(w::get16(ack.data() + 14));
            if (!restartRead()) return U3V_ERR_TIMEOUT;
            continue;
        }
        if (read) {
            // A READMEM acknowledge must carry exactly the bytes asked for before anything is
            // copied to readInto.
            if (h.command != w::kAckReadMem || h.length != chunk) return U3V_ERR_BAD_ACK;
            std::memcpy(readInto, ack.data() + w::kAckHeaderSize, chunk);
            *done = chunk;
            return 0;
        }
        if (h.command != w::kAckWriteMem) return U3V_ERR_BAD_ACK;
        if (h.length == 0) {
            // Devices without the written-length field answer with the header only.
            *done = chunk;
            return 0;
        }
        // Otherwise the body is 4 bytes, with the written length at byte 14. Fewer bytes written
        // than sent report both the count and an error.
        if (h.length != 4) return U3V_ERR_BAD_ACK;
        const uint16_t written = w::get16(ack.data() + 14);
        *done = std::min<uint32_t>(written, chunk);
        return written == chunk ? 0 : U3V_ERR_BAD_ACK;
    }
}

// Reads *length bytes in chunks no larger than one acknowledge's data area or 0xFFFF: with maxAck_
// minus the header size equal to 1000, a 2500-byte read goes as 1000, 1000 and 500. A timeout of 0
// means the device's maximum response time. A timeout error returns before the caller's buffer or
// *length is touched; any other error copies what was gathered and sets *length to the bytes read
// so far.
int CKtUsbHandler::u3v_R_memory(uint64_t address, void *buffer, int *length, unsigned timeoutMs) {
    if (!device_) return U3V_ERR_NO_DEVICE;
    if (!controlReady()) return U3V_ERR_NO_ENDPOINT;
    if (!length || *length < 0 || (*length > 0 && !buffer)) return U3V_ERR_INVALID_ARGUMENT;
    const unsigned timeout = timeoutMs ? timeoutMs : maxResponseMs_;
    const uint32_t limit = std::min<uint32_t>(0xFFFF, maxAck_ - uint32_t(w::kAckHeaderSize));
    const uint32_t total = uint32_t(*length);
    std::vector<uint8_t> data(total, 0);
    uint32_t done = 0;
    int status = 0;
    while (done < total) {
        const uint32_t chunk = std::min(limit, total - done);
        uint32_t got = 0;
        const int r =
            transact(w::kCmdReadMem, address + done, nullptr, chunk, data.data() + done, timeout, &got);
        if (r == U3V_ERR_TIMEOUT) return r; // the caller's buffer stays as it was
        done += got;
        if (r != 0) {
            status = r;
            break;
        }
    }
    // The whole staging buffer is copied, so after a partial read the bytes past *length come back
    // as zeros.
    if (total) std::memcpy(buffer, data.data(), total);
    *length = int(done);
    return status;
}

// Writes in chunks bounded by the command transfer length and by the 16-bit length field, which
// holds 8 plus the chunk. The timeout argument is not used: each chunk waits for the device's
// maximum response time. On error, *length holds the bytes the device confirmed.
int CKtUsbHandler::u3v_W_memory(uint64_t address, const void *data, int *length, unsigned) {
    if (!device_) return U3V_ERR_NO_DEVICE;
    if (!controlReady()) return U3V_ERR_NO_ENDPOINT;
    if (!length || *length < 0 || (*length > 0 && !data)) return U3V_ERR_INVALID_ARGUMENT;
    const uint32_t limit = std::min<uint32_t>(0xFFFF - 8, maxCommand_ - uint32_t(w::kWriteMemOverhead));
    const uint32_t total = uint32_t(*length);
    const auto *bytes = static_cast<const uint8_t *>(data);
    uint32_t done = 0;
    int status = 0;
    while (done < total) {
        const uint32_t chunk = std::min(limit, total - done);
        uint32_t got = 0;
        status =
            transact(w::kCmdWriteMem, address + done, bytes + done, chunk, nullptr, maxResponseMs_, &got);
        done += got;
        if (status != 0) break;
    }
    *length = int(done);
    return status;
}

// These helpers succeed only when the full width was transferred; values are decoded with the wire
// helpers.
bool CKtUsbHandler::readU32(uint64_t address, uint32_t &value, unsigned timeoutMs) {
    uint8_t b[4];
    int length = 4;
    if (u3v_R_memory(address, b, &length, timeoutMs) != 0 || length != 4) return false;
    value = w::get32(b);
    return true;
}

bool CKtUsbHandler::readU64(uint64_t address, uint64_t &value) {
    uint8_t b[8];
    int length = 8;
    if (u3v_R_memory(address, b, &length, 0) != 0 || length != 8) return false;
    value = w::get64(b);
    return true;
}

bool CKtUsbHandler::writeU32(uint64_t address, uint32_t value) {
    uint8_t b[4];
    w::put32(b, value);
    int length = 4;
    return u3v_W_memory(address, b, &length) == 0 && length == 4;
}

// Reads the bootstrap registers in order: response time, device capabilities, then the SBRM
// address, the only one whose failure ends the call. After that come the SBRM transfer limits and
// capabilities, and last the SIRM and EIRM blocks when the device reports them. Values that cannot
// be read keep their earlier settings.
bool CKtUsbHandler::Get_SBRM_SIRM_EIRM_Address_From_Camera() {
    if (!controlReady()) return false;
    uint32_t v32 = 0;
    // The response time is read with a short 50 ms wait because maxResponseMs_ is not known yet; a
    // reported 0 becomes 300 ms.
    if (readU32(w::kAbrmMaxDeviceResponseTime, v32, 50)) maxResponseMs_ = v32 ? v32 : 300;
    uint64_t cap = 0;
    if (readU64(w::kAbrmDeviceCapability, cap)) {
        // Capability bits 0-3 and 8-11 are single flags; bits 4-7 hold the string encoding.
        deviceCap_.UserDefinedName = cap & (1u << 0);
        deviceCap_.AccessPrivilege = cap & (1u << 1);
        deviceCap_.MessageChannel = cap & (1u << 2);
        deviceCap_.Timestamp = cap & (1u << 3);
        deviceCap_.StringEncoding = uint8_t((cap >> 4) & 0xF);
        deviceCap_.FamilyName = cap & (1u << 8);
        deviceCap_.SbrmSupported = cap & (1u << 9);
        deviceCap_.EndiannessRegisters = cap & (1u << 10);
        deviceCap_.WrittenLengthField = cap & (1u << 11);
    }
    if (!readU64(w::kAbrmSbrmAddress, sbrm_)) return false;
    // Lengths too small to carry a command or an acknowledge would leave no room for data: keep the
    // defaults rather than split into nothing.
    if (readU32(sbrm_ + w::kSbrmMaxCommandTransfer, v32)) {
        if (v32 >= kMinCommandTransfer)
            maxCommand_ = std::min(v32, kMaxTransfer);
        else
            LOG(U3vControl, Warning) << device_->DevicePath() << ": maximum command transfer length " << v32
                                     << " ignored";
    }
    if (readU32(sbrm_ + w::kSbrmMaxAckTransfer, v32)) {
        if (v32 >= kMinAckTransfer)
            maxAck_ = std::min(v32, kMaxTransfer);
        else
            LOG(U3vControl, Warning) << device_->DevicePath() << ": maximum acknowledge transfer length "
                                     << v32 << " ignored";
    }
    uint64_t u3vcp = 0;
    if (readU64(sbrm_ + w::kSbrmU3vcpCapability, u3vcp)) {
        u3vcpCap_.SirmAvailable = u3vcp & 1;
        u3vcpCap_.EirmAvailable = u3vcp & 2;
        u3vcpCap_.Iidc2Available = u3vcp & 4;
    }
    if (u3vcpCap_.SirmAvailable && readU64(sbrm_ + w::kSbrmSirmAddress, sirmAddress_))
        Get_SIRM_Info_From_Camera();
    if (u3vcpCap_.EirmAvailable && readU64(sbrm_ + w::kSbrmEirmAddress, eirmAddress_))
        Get_EIRM_Info_From_Camera();
    return true;
}

// Clears the cached SIRM, then reads the four values the device requires. Any value that fails
// stays zero and makes the result false, while the others are kept.
bool CKtUsbHandler::Get_SIRM_Info_From_Camera() {
    if (!controlReady()) return false;
    sirm_ = {};
    uint32_t v = 0;
    uint64_t p = 0;
    bool all = true;
    if (readU32(sirmAddress_ + w::kSirmInfo, v))
        sirm_.SI_Info = v;
    else
        all = false;
    if (readU32(sirmAddress_ + w::kSirmRequiredLeaderSize, v))
        sirm_.RequiredLeaderSize = v;
    else
        all = false;
    if (readU64(sirmAddress_ + w::kSirmRequiredPayloadSize, p))
        sirm_.RequiredPayloadSize = p;
    else
        all = false;
    if (readU32(sirmAddress_ + w::kSirmRequiredTrailerSize, v))
        sirm_.RequiredTrailerSize = v;
    else
        all = false;
    return all;
}

bool CKtUsbHandler::Get_EIRM_Info_From_Camera() {
    if (!controlReady()) return false;
    // Each later read sits to the left of &&, so it runs even after an earlier failure.
    bool all = readU32(eirmAddress_ + w::kEirmInfo, eirm_.EI_Info);
    all = readU32(eirmAddress_ + w::kEirmControl, eirm_.EI_Control) && all;
    all = readU32(eirmAddress_ + w::kEirmMaxEventTransfer, eirm_.MaximumEventTransferLength) && all;
    return all;
}

// Writes the control register as 0 first, so streaming is off while the layout changes, then
// writes the layout computed by Prepare_SIRM. Stops at the first failed write.
bool CKtUsbHandler::Set_SIRM_Info_To_Camera() {
    if (!controlReady()) return false;
    sirm_.SI_Control = 0;
    const std::pair<uint64_t, uint32_t> writes[] = {
        {w::kSirmControl, 0},
        {w::kSirmMaxLeaderSize, sirm_.MaximumLeaderSize},
        {w::kSirmPayloadTransferSize, sirm_.PayloadTransferSize},
        {w::kSirmPayloadTransferCount, sirm_.PayloadTransferCount},
        {w::kSirmFinalTransfer1Size, sirm_.PayloadFinalTransfer1Size},
        {w::kSirmFinalTransfer2Size, sirm_.PayloadFinalTransfer2Size},
        {w::kSirmMaxTrailerSize, sirm_.MaximumTrailerSize},
    };
    for (const auto &[offset, value] : writes)
        if (!writeU32(sirmAddress_ + offset, value)) return false;
    return true;
}

// Splits the required payload into aligned transfers no larger than maxTransferSize, stores them
// in sirm_ and passes them to the stream. Returns 1 on success and 0 when nothing was changed.
// Example: payload 1,000,000, alignment 4096, maximum 65536 gives 15 transfers of 65536 (983,040
// bytes) with 16,960 left. Final transfer 1 is 16,384, and final transfer 2 rounds the last 576 up
// to 4096.
int CKtUsbHandler::Prepare_SIRM(uint32_t maxTransferSize) {
    if (!controlReady()) return 0;
    const uint64_t payload = sirm_.RequiredPayloadSize;
    // The SIRM size registers written later are 32 bits, so larger payloads are refused.
    if (payload == 0 || payload > 0xFFFFFFFFull || maxTransferSize == 0) return 0;
    const uint64_t align = GetAlignmentBytes();
    const uint64_t leader = roundUp(std::max<uint64_t>(sirm_.RequiredLeaderSize, w::kImageLeaderSize), align);
    const uint64_t trailer = roundUp(std::max<uint64_t>(sirm_.RequiredTrailerSize, w::kImageTrailerSize), align);
    // Leader, trailer and final transfers are each at least one alignment unit, and the streaming thread
    // allocates them per image. An alignment beyond the largest piece of the image (payload, the leader
    // or trailer the device requires, each rounded to a power of two as alignments are) or beyond the
    // maximum transfer size makes them larger than anything the image holds: with 2^31, 2 GiB each for a
    // 4 KiB image. A leader or trailer is one transfer, so it must fit the maximum transfer size too.
    const uint64_t piece = std::bit_ceil(
        std::max({payload, uint64_t(sirm_.RequiredLeaderSize), uint64_t(sirm_.RequiredTrailerSize)}));
    if (align > maxTransferSize || align > piece || leader > maxTransferSize || trailer > maxTransferSize) {
        LOG(U3vControl, Error) << "stream layout refused: alignment of " << align << " bytes (SI_Info 0x" << std::hex
                               << sirm_.SI_Info << std::dec << "), leader of " << leader << " and trailer of "
                               << trailer << " bytes for a payload of " << payload
                               << " bytes and a maximum transfer size of " << maxTransferSize << " bytes";
        return 0;
    }
    // Every size the host writes must be a multiple of the alignment. The full transfers stay within the
    // maximum transfer size (rounded down); what does not fill a whole aligned final transfer goes into
    // the second final transfer, itself rounded up.
    sirm_.MaximumLeaderSize = uint32_t(leader);
    sirm_.MaximumTrailerSize = uint32_t(trailer);
    // Full transfers are maxTransferSize rounded down to the alignment; 65,000 with an alignment
    // of 4096 gives 61,440.
    const uint64_t size = std::max(align, roundDown(maxTransferSize, align));
    uint64_t rest = payload;
    // A payload smaller than one full transfer goes entirely into the final transfers: 10,000
    // bytes with an alignment of 4096 give 8192 and 4096.
    if (payload < size) {
        sirm_.PayloadTransferSize = 0;
        sirm_.PayloadTransferCount = 0;
    } else {
        sirm_.PayloadTransferSize = uint32_t(size);
        sirm_.PayloadTransferCount = uint32_t(payload / size);
        rest = payload % size;
    }
    sirm_.PayloadFinalTransfer1Size = uint32_t(roundDown(rest, align));
    sirm_.PayloadFinalTransfer2Size = uint32_t(roundUp(rest - sirm_.PayloadFinalTransfer1Size, align));
    // The stream gets the full transfer size, or the payload size when there are no full
    // transfers. SetSirm ignores the call while the streaming thread exists.
    stream_->SetSirm(sirm_, sirm_.PayloadTransferCount ? sirm_.PayloadTransferSize : uint32_t(payload));
    return 1;
}

// Only flag 1, the stream-enable bit, is handled; any other flag and a failed register write throw
// a string. The cached control value changes only after the device accepted it.
bool CKtUsbHandler::SetFlag(int flag, bool on) {
    if (!controlReady()) return false;
    if (flag != 1) throw "U3V_Streaming::SetFlag - unhandled flag";
    const uint32_t control = on ? (sirm_.SI_Control | w::kSirmControlStreamEnable)
                                : (sirm_.SI_Control & ~w::kSirmControlStreamEnable);
    if (!writeU32(sirmAddress_ + w::kSirmControl, control)) {
        LOG(U3vControl, Error) << "Error setting SIRM control register to x" << std::hex << control;
        throw "Error setting SIRM control register";
    }
    sirm_.SI_Control = control;
    return true;
}

// Addresses are copied out only while the control channel is ready; otherwise *address is left as
// it was.
void CKtUsbHandler::GetSBRMAddress(uint64_t *address) {
    if (address && controlReady()) *address = sbrm_;
}
void CKtUsbHandler::GetSIRMAddress(uint64_t *address) {
    if (address && controlReady()) *address = sirmAddress_;
}
void CKtUsbHandler::GetEIRMAddress(uint64_t *address) {
    if (address && controlReady()) *address = eirmAddress_;
}

void CKtUsbHandler::CreateTempImageBuffer(int images) {
    stream_->CreateTempImageBuffer(images);
}
void CKtUsbHandler::SetImageBuffer(int index, void *buffer) {
    stream_->SetImageBuffer(index, buffer);
}
void CKtUsbHandler::OpenStream(int images) {
    stream_->Open(images);
}
bool CKtUsbHandler::SetCallbackFn(U3V_IMAGE_CALLBACK fn, void *user) {
    if (!stream_) return false;
    stream_->SetCallbackFn(fn, user);
    return true;
}
void CKtUsbHandler::Initialize() {
    stream_->Initialize();
}
// Returns true whenever both objects exist; whether the stream actually started is not checked.
bool CKtUsbHandler::StreamOn() {
    if (!device_ || !stream_) return false;
    stream_->StreamOn();
    return true;
}
bool CKtUsbHandler::StreamOff() {
    if (!device_ || !stream_) return false;
    return stream_->StreamOff();
}
void CKtUsbHandler::Deinitialize() {
    stream_->Deinitialize();
}
uint32_t CKtUsbHandler::GetNumImageAccepted() {
    return stream_->GetNumImageAccepted();
}
uint64_t CKtUsbHandler::GetCorruptImageCount() {
    return stream_->GetCorruptImageCount();
}
uint64_t CKtUsbHandler::GetErrorCount() {
    return stream_->GetErrorCount();
}
uint64_t CKtUsbHandler::GetFrameTime() {
    return stream_->GetFrameTime();
}
uint64_t CKtUsbHandler::GetElapsedTime() {
    return stream_->GetElapsedTime();
}
double CKtUsbHandler::GetBytesPerSecond() {
    return stream_->GetBytesPerSecond();
}
std::thread::native_handle_type CKtUsbHandler::GetGrabThreadHandle() {
    return stream_->GetGrabThreadHandle();
}
