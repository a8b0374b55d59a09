// Stream channel register transactions with their event-log records.
#include "stream_registers.h"

#include <mutex>

#include "event_records.h"
#include "gev/gvcp.h"
#include "gvcp_channel.h"
#include "shared/gentl_error.h"

namespace gige {

namespace {

// Source name under which every record of this file is filed in the event log, whatever the
// calling method's own name.
constexpr const char *kSourceFile = "DeviceGigE";

// Turns a GenTL error code into its name through a 64-byte buffer; the text is copied into the
// returned string before the buffer goes out of scope.
std::string errorName(int code) {
    char text[64];
    FormatGenTLErrorName(text, sizeof text, code);
    return text;
}

}  // namespace

shared::Status StreamRegisters::writeUdpPort(uint32_t channel, uint16_t port) {
    // The lock is held across the register write and its record, so no other transaction on the
    // control channel runs in between.
    std::lock_guard lock(channel_.transactionLock());
    auto written = channel_.writeRegister(gev::reg::scp(channel), port);
    if (!written) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::WriteStreamUdpPort",
                    "WriteRegister Ret[%s]", errorName(written.error().code).c_str());
        return written;
    }
    GIGE_RECORD(eventLog_, kLevelInfo, kSourceFile, "CDeviceGigE::WriteStreamUdpPort",
                "Channel(%d), Port(%d)", int(channel), int(port));
    return {};
}

shared::Status StreamRegisters::writeDestIpAndUdpPort(uint32_t channel, uint32_t address, uint16_t port) {
    std::lock_guard lock(channel_.transactionLock());
    auto written = channel_.writeRegister(gev::reg::scda(channel), address);
    // The port write runs only when the address write succeeded; since one lock covers both, no
    // other transaction falls between the two writes, and a failure of either is recorded under
    // the same method name.
    if (written) written = channel_.writeRegister(gev::reg::scp(channel), port);
    if (!written) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::WriteStreamDestIpAndUdpPort",
                    "WriteRegister Ret[%s]", errorName(written.error().code).c_str());
        return written;
    }
    GIGE_RECORD(eventLog_, kLevelInfo, kSourceFile, "CDeviceGigE::WriteStreamDestIpAndUdpPort",
                "Channel(%d), Port(%d)", int(channel), int(port));
    return {};
}

shared::Result<uint16_t> StreamRegisters::readUdpPort(uint32_t channel) {
    std::lock_guard lock(channel_.transactionLock());
    auto value = channel_.readRegister(gev::reg::scp(channel));
    if (!value) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::ReadStreamUdpPort",
                    "ReadRegister Ret[%s]", errorName(value.error().code).c_str());
        return value.error();
    }
    // Only the low 16 bits are the port; higher bits of the register are dropped. A successful
    // read leaves no record.
    return uint16_t(*value & 0xFFFF);
}

shared::Status StreamRegisters::writePacketSize(uint32_t channel, uint32_t value) {
    std::lock_guard lock(channel_.transactionLock());
    auto written = channel_.writeRegister(gev::reg::scps(channel), value);
    if (!written) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::WriteStreamPacketSize",
                    "WriteRegister Channel(%d), PacketSize(%d), Ret[%s]", int(channel), int(value),
                    errorName(written.error().code).c_str());
    }
    // Returns the write's own status either way; only a failure is recorded.
    return written;
}

shared::Result<uint32_t> StreamRegisters::readPacketSize(uint32_t channel) {
    std::lock_guard lock(channel_.transactionLock());
    auto value = channel_.readRegister(gev::reg::scps(channel));
    if (!value) {
        GIGE_RECORD(eventLog_, kLevelError, kSourceFile, "CDeviceGigE::ReadStreamPacketSize",
                    "ReadRegister addr(%d), data(%d), ret[%s]", int(gev::reg::scps(channel)), 0,
                    errorName(value.error().code).c_str());
        return value.error();
    }
    // The record shows only the low 16 bits while the caller gets the whole register, e.g. a
    // register holding 0x400005DC records 1500 and returns 0x400005DC.
    GIGE_RECORD(eventLog_, kLevelInfo, kSourceFile, "CDeviceGigE::ReadStreamPacketSize",
                "Readed PacketSize (%d)", int(*value & 0xFFFF));
    return *value;
}

}  // namespace gige
