// GVCP control channel: the four register and memory transactions and their acknowledge handling.
#include "gvcp_channel.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "event_records.h"
#include "gc_codes.h"
#include "platform/log.h"
#include "shared/gentl_error.h"

LOG_CATEGORY(Gvcp)

namespace gige {

using namespace std::chrono_literals;
using gev::GvcpCommand;

namespace {

// Names this file in every event-log record written here, while the function name passed with each
// record says which operation wrote it.
constexpr const char *kSourceFile = "DeviceGigE";

// Formats a value as eight upper-case hex digits after "0x", so 0x1234 becomes "0x00001234"; used
// in messages and log lines.
std::string hex32(uint32_t v) {
    char t[16];
    std::snprintf(t, sizeof t, "0x%08X", v);
    return t;
}

}  // namespace

// Status 0 maps to Success and 0x8001 to 0x800E each map to one fixed GC_ERROR. Any other status,
// such as 0x8FFF, falls to the default and becomes GcError::Error (-1001).
int32_t gcErrorOfGvcpStatus(uint16_t status) {
    switch (status) {
    case 0x0000: return code(GcError::Success);
    case 0x8001: return code(GcError::NotImplemented);
    case 0x8002: return code(GcError::InvalidParameter);
    case 0x8003: return code(GcError::InvalidAddress);
    case 0x8004: return code(GcError::DeviceWriteProtect);
    case 0x8005: return code(GcError::DeviceBadAlignment);
    case 0x8006: return code(GcError::AccessDenied);
    case 0x8007: return code(GcError::DeviceBusy);
    case 0x8008: return code(GcError::DeviceLocalProblem);
    case 0x8009: return code(GcError::DeviceMessageMismatch);
    case 0x800A: return code(GcError::DeviceInvalidProtocol);
    case 0x800B: return code(GcError::DeviceNoMessage);
    case 0x800C: return code(GcError::DevicePacketUnavailable);
    case 0x800D: return code(GcError::DeviceDataOverrun);
    case 0x800E: return code(GcError::DeviceInvalidHeader);
    default: return code(GcError::Error);
    }
}

AckJudgement judgeAck(std::span<const uint8_t> d, uint16_t requestId, GvcpCommand expected, size_t payloadNeeded,
                      std::optional<uint32_t> memoryAddress) {
    AckJudgement j;
    gev::AckHeader ack;
    // A datagram too short or malformed for the header decoder, or one carrying another
    // acknowledge id, leaves the judgement at Kind::Other, so the caller passes it over.
    if (!gev::AckHeader::decode(d.data(), d.size(), ack) || ack.ackId != requestId) return j;
    // The payload size is the smaller of the bytes actually received after the header and the
    // header's length field. A length field claiming more than arrived cannot push reads past the
    // datagram.
    const size_t payload = std::min<size_t>(d.size() - gev::kGvcpHeaderSize, ack.length);
    // PENDING_ACK is tested before the status and before the expected command, so it is accepted
    // as long as its id matches.
    if (ack.answer == GvcpCommand::PendingAck) {
        if (payload < gev::kPendingAckSize) return j;
        j.kind = AckJudgement::Kind::Pending;
        // The device's requested wait is the 16-bit field two bytes into the payload; 0 leaves the
        // caller's time-out unchanged.
        j.pendingMs = gev::load16(d.data() + gev::kGvcpHeaderSize + 2);
        return j;
    }
    // A nonzero status is reported even when the answer's command is not the expected one, as long
    // as the id matched.
    if (ack.status != 0) {
        j.kind = AckJudgement::Kind::Status;
        j.status = ack.status;
        return j;
    }
    if (ack.answer != expected) return j;
    j.payload = payload;
    // For example, READREG of three registers needs 12 payload bytes; an answer with 8 is TooShort
    // and carries 8 in `payload` for the message.
    if (payload < payloadNeeded) {
        j.kind = AckJudgement::Kind::TooShort;
        return j;
    }
    // READMEM answers name their address first; an answer for another chunk is no answer.
    if (memoryAddress && (payload < 4 || gev::load32(d.data() + gev::kGvcpHeaderSize) != *memoryAddress)) return j;
    j.kind = AckJudgement::Kind::Answer;
    return j;
}

// The deadline is fixed once. A receive that yields NoData loops back without extending it, so the
// whole call never waits much longer than `timeout`.
shared::Result<Datagram> waitResponse(UdpSocket &socket, std::span<uint8_t> buffer, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        auto ready = socket.waitReadable(deadline);
        if (!ready) return ready.error();
        if (!*ready) return shared::Error(GcError::Timeout, "no datagram within " + std::to_string(timeout.count()) + " ms");
        auto d = socket.receive(buffer);
        // Returns a received datagram or any receive error other than NoData; only NoData is
        // retried.
        if (d || !d.error().is(GcError::NoData)) return d;
    }
}

GvcpChannel::GvcpChannel(platform::EventSourceHandle eventLog) : eventLog_(eventLog) {}

// Holds the transaction lock so no transaction uses the socket while it is replaced. On failure
// the previous socket is left as it was and the error is logged as either GC_ERR_INVALID_HANDLE or
// GC_ERR_SOCKET.
shared::Status GvcpChannel::connect(Endpoint local, bool shareable) {
    std::lock_guard lock(lock_);
    auto s = UdpSocket::open(local, shareable);
    if (!s) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::Connect", "%s",
                    s.error().is(GcError::InvalidHandle) ? "GC_ERR_INVALID_HANDLE" : "GC_ERR_SOCKET");
        return s.error();
    }
    socket_ = std::move(*s);
    return {};
}

void GvcpChannel::disconnect() {
    std::lock_guard lock(lock_);
    socket_.close();
}

bool GvcpChannel::isConnected() const {
    std::lock_guard lock(lock_);
    return socket_.isOpen();
}

shared::Status GvcpChannel::joinMulticast(uint32_t group, uint32_t adapterAddress) {
    std::lock_guard lock(lock_);
    if (!socket_.isOpen()) return shared::Error(GcError::Socket, "control channel not connected");
    ip_mreq request{};
    request.imr_multiaddr.s_addr = group;
    request.imr_interface.s_addr = adapterAddress;
    // Both addresses are passed to the IP_ADD_MEMBERSHIP request as given, so they must already be
    // in network order.
    if (::setsockopt(socket_.fd(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0)
        return shared::Error(GcError::Socket, std::string("joining ") + dottedText(group) + ": " + std::strerror(errno));
    return {};
}

Endpoint GvcpChannel::localEndpoint() const { return socket_.localEndpoint(); }

std::chrono::milliseconds GvcpChannel::transactionTimeout() const {
    // The setting is loaded with relaxed ordering because only its value is needed, not any memory
    // it orders. Without a settings block the time-out is 3000 ms.
    return std::chrono::milliseconds(settings_ ? settings_->gvcpTimeoutMs.load(std::memory_order_relaxed) : 3000);
}

uint16_t GvcpChannel::nextRequestId() {
    // 0 is not a valid id, and 65534/65535 are skipped as the device firmware
    // of this family expects: ids run 1..65533 once the first lap is done.
    ++requestId_;
    // Starting from the initial 65520, the first command gets 65521; after 65533 the increment
    // yields 65534, which resets to 1. A wrap past 65535 to 0 also resets to 1.
    if (requestId_ >= 65534 || requestId_ == 0) requestId_ = 1;
    return requestId_;
}

shared::Error GvcpChannel::statusError(uint16_t status, const char *operation) {
    GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::Return4ArgumentOnReadWriteMemReg",
                "%s() state = 0x%X", operation, status);
    char text[64];
    std::snprintf(text, sizeof text, "device answered status 0x%04X", status);
    return shared::Error(gcErrorOfGvcpStatus(status), text);
}

shared::Result<size_t> GvcpChannel::transact(size_t commandSize, GvcpCommand expected, size_t payloadNeeded,
                                             std::chrono::milliseconds &timeout, int retries,
                                             uint32_t firstAddress, bool writing, const char *operation,
                                             uint32_t memoryAddress, bool checkMemoryAddress) {
    const std::span<const uint8_t> command(command_, commandSize);
    // Datagrams left over from earlier transactions are discarded before sending, so a late answer
    // cannot be read as this one.
    socket_.drain();
    if (auto s = socket_.sendTo(device_, command); !s) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, operation, "GC_ERR_SOCKET");
        return s.error();
    }
    int tries = 0;
    int pendingAcks = 0;
    auto deadline = Clock::now() + timeout;
    // Each pass either handles a time-out by resending or receives one datagram and judges it.
    // `tries` counts resends, so at most retries + 1 sends happen before a Timeout error.
    for (;;) {
        auto ready = socket_.waitReadable(deadline);
        if (!ready) {
            GIGE_RECORD(eventLog_, kLevelError, kSourceFile, operation, "GC_ERR_SOCKET");
            return ready.error();
        }
        if (!*ready) {
            // With retries 3, the fourth silent wait ends the transaction and the warning reports
            // four tries.
            if (tries >= retries) {
                LOG(Gvcp, Warning) << "no acknowledge from " << dottedText(device_.address) << " for " << operation
                                   << " " << hex32(firstAddress) << " after " << tries + 1 << " tries";
                return shared::Error(GcError::Timeout, std::string(operation) + " " + hex32(firstAddress) +
                                                           ": no acknowledge from " + dottedText(device_.address));
            }
            ++tries;
            // The address is in network order, so its bytes in memory already run from the first
            // octet to the last, as the record's dotted form needs.
            const auto *ip = reinterpret_cast<const uint8_t *>(&device_.address);
            GIGE_RECORD(eventLog_, kLevelInfo, kSourceFile, operation,
                        "Retry Address %s (Address = 0x%08X, Retry count = %d/%d, Timeout = %d, Device IP = "
                        "%d.%d.%d.%d)",
                        writing ? "Writing" : "reading", firstAddress, tries, retries, int(timeout.count()), ip[0],
                        ip[1], ip[2], ip[3]);
            // The resend reuses the same command bytes and request id, so an answer to any earlier
            // send of this command is still accepted. Each resend also starts a fresh full
            // time-out.
            socket_.drain();
            if (auto s = socket_.sendTo(device_, command); !s) {
                GIGE_RECORD(eventLog_, kLevelError, kSourceFile, operation, "GC_ERR_SOCKET");
                return s.error();
            }
            deadline = Clock::now() + timeout;
            continue;
        }
        auto got = socket_.receive(answer_);
        if (!got) {
            // A NoData receive is ignored like a foreign datagram; the current deadline stands.
            if (got.error().is(GcError::NoData)) continue;
            GIGE_RECORD(eventLog_, kLevelError, kSourceFile, operation, "GC_ERR_SOCKET");
            return got.error();
        }
        // Only the device's own answer to this very command counts; anything
        // else (another sender, a late answer to an earlier id) is passed over
        // without extending the wait.
        if (got->from != device_) continue;
        const AckJudgement j = judgeAck(std::span<const uint8_t>(answer_, got->size), requestId_, expected,
                                        payloadNeeded,
                                        checkMemoryAddress ? std::optional<uint32_t>(memoryAddress) : std::nullopt);
        switch (j.kind) {
        case AckJudgement::Kind::Other: continue;
        case AckJudgement::Kind::Pending:
            // PENDING_ACKs do not count as tries. More than kMaxPendingAcks of them (the
            // seventeenth) end the transaction with GcError::Error.
            if (++pendingAcks > kMaxPendingAcks)
                return shared::Error(GcError::Error, std::string(operation) + ": device keeps answering PENDING_ACK");
            // The device needs longer: wait its time without resending; the
            // longer time also holds for the rest of this call.
            if (j.pendingMs != 0) timeout = std::chrono::milliseconds(j.pendingMs);
            // `timeout` is a reference, so a pending time the device asked for also applies to
            // later resends and is seen by the caller. readMemory and writeMemory pass one
            // variable through all their chunks, so the longer time lasts for the rest of the
            // transfer.
            deadline = Clock::now() + timeout;
            continue;
        case AckJudgement::Kind::Status: return statusError(j.status, operation);
        case AckJudgement::Kind::TooShort:
            GIGE_RECORD(eventLog_, kLevelError, kSourceFile, operation, "GC_ERR_ERROR");
            return shared::Error(GcError::Error, std::string(operation) + ": acknowledge of " +
                                                     std::to_string(j.payload) + " bytes, " +
                                                     std::to_string(payloadNeeded) + " needed");
        case AckJudgement::Kind::Answer: return j.payload;
        }
    }
}

shared::Result<uint32_t> GvcpChannel::readRegister(uint32_t address) {
    const uint32_t one[] = {address};
    // Reads also use kWriteRetries, giving three retries, with the time-out from the settings.
    auto r = readRegisters(one, transactionTimeout(), kWriteRetries);
    if (!r) return r.error();
    return (*r)[0];
}

shared::Result<std::vector<uint32_t>> GvcpChannel::readRegisters(std::span<const uint32_t> addresses,
                                                                 std::chrono::milliseconds timeout,
                                                                 int maxRetries) {
    // The lock is recursive, so a readRegister call, or a caller already holding
    // transactionLock(), can enter here again.
    std::lock_guard lock(lock_);
    // Accepts 1 to kMaxRegistersPerRead (135) addresses; an empty list or 136 addresses is refused
    // before any id is used.
    if (addresses.empty() || addresses.size() > kMaxRegistersPerRead) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::Check4ArgumentOnReadWriteMemReg",
                    "GC_ERR_INVALID_PARAMETER");
        return shared::Error(GcError::InvalidParameter, "READREG of " + std::to_string(addresses.size()) +
                                                            " registers");
    }
    if (!socket_.isOpen()) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::Check4ArgumentOnReadWriteMemReg",
                    "GC_ERR_SOCKET");
        return shared::Error(GcError::Socket, "control channel not connected");
    }
    for (uint32_t a : addresses)
        if (a % 4 != 0) return shared::Error(GcError::InvalidParameter, "register address " + hex32(a) + " unaligned");
    const uint16_t id = nextRequestId();
    // The command length field counts payload bytes only: four per address, so two registers give
    // 8.
    gev::CommandHeader{gev::kFlagAckRequired, GvcpCommand::ReadReg, uint16_t(4 * addresses.size()), id}.encode(
        command_);
    for (size_t i = 0; i < addresses.size(); ++i) gev::store32(command_ + 8 + 4 * i, addresses[i]);
    LOG(Gvcp, Debug) << "READREG id " << id << " " << hex32(addresses[0]) << " (" << addresses.size() << ")";
    // The timeout parameter is a copy, so a PENDING_ACK time changes it only within this call.
    // Negative retry counts become 0, giving a single send.
    auto got = transact(8 + 4 * addresses.size(), GvcpCommand::ReadRegAck, 4 * addresses.size(), timeout,
                        std::max(0, maxRetries), addresses[0], false, "_ReadRegister");
    if (!got) {
        if (got.error().is(GcError::Timeout)) {
            GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::_ReadRegister",
                        "RESULT_ERROR_TIMEOUT : WaitResponse returned not success Addr(0x%08X), Ret[%s]", addresses[0],
                        FormatGenTLError(got.error().code));
        }
        return got.error();
    }
    std::vector<uint32_t> values(addresses.size());
    // Values start right after the 8-byte acknowledge header, one word per requested address, in
    // request order.
    for (size_t i = 0; i < values.size(); ++i) values[i] = gev::load32(answer_ + 8 + 4 * i);
    return values;
}

shared::Status GvcpChannel::writeRegister(uint32_t address, uint32_t value) {
    std::lock_guard lock(lock_);
    if (address % 4 != 0) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::_WriteRegister", "GC_ERR_INVALID_PARAMETER");
        return shared::Error(GcError::InvalidParameter, "register address " + hex32(address) + " unaligned");
    }
    if (!socket_.isOpen()) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::_WriteRegister", "GC_ERR_SOCKET");
        return shared::Error(GcError::Socket, "control channel not connected");
    }
    const uint16_t id = nextRequestId();
    // The payload is 8 bytes: the register address and the value, each stored in network order.
    gev::CommandHeader{gev::kFlagAckRequired, GvcpCommand::WriteReg, 8, id}.encode(command_);
    gev::store32(command_ + 8, address);
    gev::store32(command_ + 12, value);
    LOG(Gvcp, Debug) << "WRITEREG id " << id << " " << hex32(address) << " = " << value;
    auto timeout = transactionTimeout();
    // The acknowledge must carry 4 payload bytes; its index field is the second 16-bit value of
    // them.
    auto got = transact(16, GvcpCommand::WriteRegAck, 4, timeout, kWriteRetries, address, true, "_WriteRegister");
    if (!got) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::_WriteRegister", "GVCP.WaitResopnse error. %s",
                    FormatGenTLError(got.error().code));
        return got.error();
    }
    // The index counts the registers written: one here.
    const uint16_t index = gev::load16(answer_ + 10);
    if (index == 1) return {};
    return shared::Error(GcError::Error,
                         "WRITEREG " + hex32(address) + " acknowledged with index " + std::to_string(index));
}

shared::Result<size_t> GvcpChannel::readMemory(uint32_t address, std::span<uint8_t> out) {
    std::lock_guard lock(lock_);
    // A null buffer is allowed only with size 0. Then the loop below never runs and 0 is returned
    // without sending anything, once the socket check passes.
    if (out.data() == nullptr && !out.empty()) return shared::Error(GcError::InvalidParameter, "no buffer");
    if (address % 4 != 0)
        return shared::Error(GcError::InvalidParameter, "memory address " + hex32(address) + " unaligned");
    if (!socket_.isOpen()) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::Check4ArgumentOnReadWriteMemReg",
                    "GC_ERR_SOCKET");
        return shared::Error(GcError::Socket, "control channel not connected");
    }
    auto timeout = transactionTimeout();
    size_t received = 0;
    uint32_t chunkAddress = address;
    while (received < out.size()) {
        const size_t want = out.size() - received;
        // READMEM asks whole words; a tail that is not a word is read whole and cut here.
        const size_t ask = std::min(kMemoryChunkBytes, (want + 3) / 4 * 4);
        const uint16_t id = nextRequestId();
        gev::CommandHeader{gev::kFlagAckRequired, GvcpCommand::ReadMem, 8, id}.encode(command_);
        gev::store32(command_ + 8, chunkAddress);
        // The 16 bits before the count are sent as zero; the count is the bytes asked for this
        // chunk.
        gev::store16(command_ + 12, 0);
        gev::store16(command_ + 14, uint16_t(ask));
        LOG(Gvcp, Debug) << "READMEM id " << id << " " << hex32(chunkAddress) << " " << ask << " bytes";
        // The answer must echo `chunkAddress` in its first word and then carry `ask` data bytes,
        // so 4 + ask are needed. An answer for another chunk is passed over like a foreign
        // datagram.
        auto got = transact(16, GvcpCommand::ReadMemAck, 4 + ask, timeout, kWriteRetries, chunkAddress, false,
                            "_ReadMemory", chunkAddress, true);
        if (!got) {
            if (got.error().is(GcError::Timeout))
                GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::_ReadMemory", "GC_ERR_TIMEOUT");
            return got.error();
        }
        const size_t take = std::min(want, ask);
        // The data follows the echoed address word after the header; only `take` bytes are copied,
        // dropping a padded tail.
        std::memcpy(out.data() + received, answer_ + gev::kGvcpHeaderSize + 4, take);
        received += take;
        // The next chunk starts `ask` bytes further on, which keeps every chunk address
        // word-aligned.
        chunkAddress += uint32_t(ask);
    }
    return received;
}

shared::Result<size_t> GvcpChannel::writeMemory(uint32_t address, std::span<const uint8_t> data) {
    std::lock_guard lock(lock_);
    if (data.data() == nullptr && !data.empty()) return shared::Error(GcError::InvalidParameter, "no data");
    // Whole words only, so every chunk below, capped at 528 (also a multiple of 4), stays
    // word-aligned.
    if (address % 4 != 0 || data.size() % 4 != 0)
        return shared::Error(GcError::InvalidParameter, "WRITEMEM " + hex32(address) + " of " +
                                                            std::to_string(data.size()) + " bytes: not whole words");
    if (!socket_.isOpen()) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::Check4ArgumentOnReadWriteMemReg",
                    "GC_ERR_SOCKET");
        return shared::Error(GcError::Socket, "control channel not connected");
    }
    auto timeout = transactionTimeout();
    size_t written = 0;
    while (written < data.size()) {
        // For example, 1000 bytes go out as 528 then 472 bytes, at `address` and `address` + 528.
        const size_t chunk = std::min(kMemoryChunkBytes, data.size() - written);
        const uint32_t chunkAddress = address + uint32_t(written);
        const uint16_t id = nextRequestId();
        // The length field counts the address word plus the data; the datagram adds the 8-byte
        // header, hence 12 + chunk bytes sent.
        gev::CommandHeader{gev::kFlagAckRequired, GvcpCommand::WriteMem, uint16_t(4 + chunk), id}.encode(command_);
        gev::store32(command_ + 8, chunkAddress);
        std::memcpy(command_ + 12, data.data() + written, chunk);
        LOG(Gvcp, Debug) << "WRITEMEM id " << id << " " << hex32(chunkAddress) << " " << chunk << " bytes";
        auto got = transact(12 + chunk, GvcpCommand::WriteMemAck, 4, timeout, kWriteRetries, chunkAddress, true,
                            "_WriteMemory");
        if (!got) {
            GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::_WriteMemory", "Address = 0x%08X, Ret[%s]",
                        chunkAddress, FormatGenTLError(got.error().code));
            return got.error();
        }
        written += chunk;
    }
    // Every byte was acknowledged by the time the loop ends, so the word count is simply the size
    // over 4: 1000 bytes give 250; empty data gives 0.
    return written / 4;
}

}  // namespace gige
