// Endpoints: transfers as request records handed to the driver, with overlapped completion.
#include <cstring>
#include <thread>

#include "KtU3VFilterIF/u3v_wire.h"
#include "KtU3VFilterIF/usb_device.h"
#include "platform/log.h"

LOG_CATEGORY(U3vUsb)

using namespace ktu3v;
using ktu3v::wire::get32;
using ktu3v::wire::put16;
using ktu3v::wire::put32;

namespace {

constexpr uint8_t kTypeIsochronous = 1;

// Bytes one service interval can move: the low 11 bits of wMaxPacketSize times the
// extra-transaction count in bits 11-12 plus one. With a SuperSpeed companion this is multiplied
// by bMaxBurst + 1, and for isochronous endpoints only, also by the companion's low two bits + 1.
// Example: wMaxPacketSize 0x1400 gives 1024 × 3 = 3072, and a 1024-byte bulk endpoint with
// bMaxBurst 15 gives 16384.
unsigned long transferSizeOf(const USB_ENDPOINT_DESCRIPTOR &d,
                             const USB_SUPERSPEED_ENDPOINT_COMPANION_DESCRIPTOR *ss) {
    const unsigned long packet = d.wMaxPacketSize & 0x7FF;
    const unsigned long transactions = 1 + ((d.wMaxPacketSize >> 11) & 0x3);
    unsigned long size = packet * transactions;
    if (ss) {
        size *= ss->bMaxBurst + 1u;
        if ((d.bmAttributes & 0x3) == kTypeIsochronous) size *= (ss->bmAttributes & 0x3) + 1u;
    }
    return size;
}

#pragma pack(push, 1)
// Packed to five bytes so the size follows the address byte directly in the buffer exchanged with
// the driver for the get and set transfer-size requests.
struct TransferSizeRecord {
    uint8_t address;
    uint32_t size;
};
#pragma pack(pop)

} // namespace

CKtUsbEndPnt::CKtUsbEndPnt(UsbDriverHandle *driver, const USB_ENDPOINT_DESCRIPTOR &d,
                           const USB_SUPERSPEED_ENDPOINT_COMPANION_DESCRIPTOR *companion)
    : driver_(driver), address_(d.bEndpointAddress), attributes_(d.bmAttributes),
      maxPacketSize_(d.wMaxPacketSize & 0x7FF), transferSize_(transferSizeOf(d, companion)) {}

CKtUsbEndPnt::~CKtUsbEndPnt() = default;

// Builds the request record, starts it on the driver with ov, and hands the record back as the
// transfer's context. The caller owns the context and must pass it to StopDataTransfer, which
// frees it. Returns null with LastError set when the arguments are rejected or the driver fails at
// once.
uint8_t *CKtUsbEndPnt::beginWith(uint32_t code, uint8_t *buffer, long length, Overlapped *ov,
                                 const uint8_t *setup) {
    if (!ov || length < 0 || (length > 0 && !buffer)) {
        LastError = kUsbdInvalidParameter;
        return nullptr;
    }
    const bool direct = code == kIoctlDirectTransfer;
    // Buffered requests carry their data right after the record header, so the allocation grows by
    // length. Direct requests give the caller's buffer to the driver and leave the record's buffer
    // offset at 0, which StopDataTransfer reads back to tell the modes apart.
    const size_t total = xfer::kRecordSize + (direct ? 0 : size_t(length));
    auto *record = new uint8_t[total]();
    if (setup) {
        std::memcpy(record, setup, 8);
        // TimeOut is turned into whole seconds for the record: 0 stays 0, 1 to 999 becomes 1, and
        // 2500 becomes 2.
        const unsigned long seconds = TimeOut == 0 ? 0 : (TimeOut < 1000 ? 1 : TimeOut / 1000);
        put32(record + xfer::kTimeoutSeconds, uint32_t(seconds));
    }
    record[xfer::kEndpointAddress] = address_;
    put32(record + xfer::kBufferOffset, direct ? 0 : uint32_t(xfer::kRecordSize));
    put32(record + xfer::kBufferLength, uint32_t(length));
    // Control transfers take the direction from bit 7 of the setup request type; other endpoints
    // use the direction of their own address.
    const bool in = setup ? (setup[0] & 0x80) != 0 : IsIn();
    // Only outgoing data is copied in; for an IN transfer the data area stays zeroed until
    // StopDataTransfer copies the received bytes out.
    if (!direct && !in && length > 0) std::memcpy(record + xfer::kRecordSize, buffer, size_t(length));
    ov->reset();
    IoResult r =
        direct ? driver_->ioControl(code, record, xfer::kRecordSize, buffer, uint32_t(length), nullptr, ov)
               : driver_->ioControl(code, record, uint32_t(total), record, uint32_t(total), nullptr, ov);
    // Only an immediate failure is handled here: the status words the driver left in the record
    // are kept and the record is freed. A pending or completed request keeps its record for
    // StopDataTransfer.
    if (r == IoResult::Failed) {
        NtStatus = get32(record + xfer::kTransferStatus);
        UsbdStatus = get32(record + xfer::kUsbStatus);
        LastError = UsbdStatus ? UsbdStatus : kNtUnsuccessful;
        delete[] record;
        return nullptr;
    }
    return record;
}

uint8_t *CKtUsbEndPnt::BeginDirectXfer(uint8_t *buffer, long length, Overlapped *ov) {
    return beginWith(kIoctlDirectTransfer, buffer, length, ov, nullptr);
}

uint8_t *CKtUsbEndPnt::BeginBufferedXfer(uint8_t *buffer, long length, Overlapped *ov) {
    return beginWith(kIoctlBufferedTransfer, buffer, length, ov, nullptr);
}

// Collects a transfer started by a Begin call: ends the request first, copies buffered IN data
// into buffer, frees context and reports the bytes moved in length. Each context has to come
// through here exactly once.
bool CKtUsbEndPnt::StopDataTransfer(uint8_t *buffer, long &length, Overlapped *ov, uint8_t *context,
                                    CCyIsoPktInfo *packets) {
    if (!context || !ov) {
        length = 0;
        return false;
    }
    // The driver may still write into the buffer and the record until the request ends: end it first.
    if (!ov->done()) {
        Abort();
        // Waits in 500 ms steps with no upper bound, logging only when the first step runs out.
        for (int waits = 0; !ov->wait(std::chrono::milliseconds(500)); ++waits)
            if (waits == 0) {
                LOG(U3vUsb, Warning) << "endpoint 0x" << std::hex << int(address_)
                                     << " transfer slow to cancel";
            }
    }
    const uint32_t bytes = ov->bytesTransferred();
    NtStatus = get32(context + xfer::kTransferStatus);
    UsbdStatus = get32(context + xfer::kUsbStatus);
    const uint32_t requested = get32(context + xfer::kBufferLength);
    // The mode is read back from the record: a buffer offset equal to the header size is what
    // beginWith writes for buffered requests.
    const bool buffered = get32(context + xfer::kBufferOffset) == xfer::kRecordSize;
    // Endpoint zero is the control endpoint, whose direction comes from the request type byte
    // stored in the record.
    const bool in = (this->address_ == 0) ? (context[xfer::kRequestType] & 0x80) != 0 : IsIn();
    // The driver's byte count is capped at the length the record asked for, so the copy stays
    // within the data area.
    const uint32_t moved = std::min(bytes, requested);
    if (buffered && in && moved > 0 && buffer) std::memcpy(buffer, context + xfer::kRecordSize, moved);
    // Only the first packet-information entry is cleared.
    if (packets) std::memset(packets, 0, sizeof(CCyIsoPktInfo));
    delete[] context;
    length = long(moved);
    // Success needs the completion status and both status words in the record to be zero; on
    // failure LastError prefers the USB status.
    const bool ok = ov->ntStatus() == kNtSuccess && NtStatus == 0 && UsbdStatus == 0;
    if (!ok) LastError = UsbdStatus ? UsbdStatus : ov->ntStatus();
    return ok;
}

// On timeout the endpoint is aborted and a short pause lets the cancel take hold. The transfer
// still has to be collected with StopDataTransfer.
bool CKtUsbEndPnt::WaitForTransfer(Overlapped *ov, unsigned long timeoutMs) {
    if (!ov) return false;
    if (ov->wait(std::chrono::milliseconds(timeoutMs))) return true;
    Abort();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return false;
}

// Synchronous transfer on a stack Overlapped: start it, wait up to TimeOut, collect it. Returns
// true only when both the wait and the collection succeeded; length reports the bytes moved either
// way.
bool CKtUsbEndPnt::TransferData(uint8_t *buffer, long &length, CCyIsoPktInfo *packets) {
    Overlapped ov;
    uint8_t *context = BeginTransfer(buffer, length, &ov);
    if (!context) {
        length = 0;
        return false;
    }
    const bool waited = WaitForTransfer(&ov, TimeOut);
    const bool ok = StopDataTransfer(buffer, length, &ov, context, packets);
    return waited && ok;
}

// Asks the driver for the current size through one record used both ways; if the request does not
// complete at once, the cached value is returned.
unsigned long CKtUsbEndPnt::GetTransferSize() {
    TransferSizeRecord r{address_, 0};
    uint32_t returned = 0;
    if (driver_->ioControl(kIoctlGetTransferSize, &r, sizeof r, &r, sizeof r, &returned, nullptr) !=
        IoResult::Done)
        return transferSize_;
    return r.size;
}

// The cached size changes only when the driver accepted the new one.
void CKtUsbEndPnt::SetTransferSize(unsigned long size) {
    TransferSizeRecord r{address_, uint32_t(size)};
    if (driver_->ioControl(kIoctlSetTransferSize, &r, sizeof r, nullptr, 0, nullptr, nullptr) ==
        IoResult::Done)
        transferSize_ = size;
}

bool CKtUsbEndPnt::Reset() {
    uint8_t a = address_;
    return driver_->ioControl(kIoctlResetEndpoint, &a, 1, nullptr, 0, nullptr, nullptr) == IoResult::Done;
}

bool CKtUsbEndPnt::Abort() {
    uint8_t a = address_;
    return driver_->ioControl(kIoctlAbortEndpoint, &a, 1, nullptr, 0, nullptr, nullptr) == IoResult::Done;
}

// Endpoint zero gets a built descriptor: length 7, type 5, address 0 and control attributes, with
// the device's endpoint-zero packet size and no companion.
CKtCtrlEndPnt::CKtCtrlEndPnt(UsbDriverHandle *driver, uint8_t maxPacketSize0)
    : CKtUsbEndPnt(driver, USB_ENDPOINT_DESCRIPTOR{7, 5, 0, 0, maxPacketSize0, 0}, nullptr) {}

uint8_t *CKtCtrlEndPnt::BeginTransfer(uint8_t *buffer, long length, Overlapped *ov) {
    // The setup packet's length field is 16 bits, so only 0 to 0xFFFF bytes are accepted.
    if (length < 0 || length > 0xFFFF) {
        LastError = kUsbdInvalidParameter;
        return nullptr;
    }
    uint8_t setup[8];
    // Request type byte: recipient in bits 0-4, type in bits 5-6, direction in bit 7. For example,
    // Target 1, ReqType 2 and Direction 1 give 0xC1.
    setup[0] = uint8_t((Target & 0x1F) | ((ReqType & 0x3) << 5) | ((Direction & 1) << 7));
    setup[1] = ReqCode;
    put16(setup + 2, Value);
    put16(setup + 4, Index);
    put16(setup + 6, uint16_t(length));
    return beginWith(kIoctlControlTransfer, buffer, length, ov, setup);
}

// DirectMode chooses whether the driver works on the caller's buffer or on a copy inside the
// request record.
uint8_t *CKtBulkEndPnt::BeginTransfer(uint8_t *buffer, long length, Overlapped *ov) {
    return DirectMode ? BeginDirectXfer(buffer, length, ov) : BeginBufferedXfer(buffer, length, ov);
}

uint8_t *CKtItrtEndPnt::BeginTransfer(uint8_t *buffer, long length, Overlapped *ov) {
    return DirectMode ? BeginDirectXfer(buffer, length, ov) : BeginBufferedXfer(buffer, length, ov);
}

// Isochronous transfers are never started: every call fails with an invalid-parameter error.
uint8_t *CKtIsocEndPnt::BeginTransfer(uint8_t *, long, Overlapped *) {
    LastError = kUsbdInvalidParameter;
    return nullptr;
}
