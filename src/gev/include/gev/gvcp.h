// GVCP wire format: headers, commands, status codes, discovery and force-IP payloads, bootstrap registers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gev/byte_order.h"

namespace gev {

constexpr uint16_t kGvcpPort = 3956;
constexpr size_t kGvcpHeaderSize = 8;
/// Largest GVCP datagram payload the standard allows (576-byte datagrams less IP/UDP/GVCP headers).
constexpr size_t kGvcpMaxPayload = 540;
constexpr uint8_t kGvcpKey = 0x42;

// Command header flags.
constexpr uint8_t kFlagAckRequired = 0x01;
constexpr uint8_t kFlagBroadcastAck = 0x10;  // DISCOVERY: device may answer by broadcast
constexpr uint8_t kFlagExtendedIds = 0x10;   // PACKETRESEND: 64-bit block and 32-bit packet ids

enum class GvcpCommand : uint16_t {
    Discovery = 0x0002,
    DiscoveryAck = 0x0003,
    ForceIp = 0x0004,
    ForceIpAck = 0x0005,
    PacketResend = 0x0040,
    ReadReg = 0x0080,
    ReadRegAck = 0x0081,
    WriteReg = 0x0082,
    WriteRegAck = 0x0083,
    ReadMem = 0x0084,
    ReadMemAck = 0x0085,
    WriteMem = 0x0086,
    WriteMemAck = 0x0087,
    PendingAck = 0x0089,
    Event = 0x00C0,
    EventAck = 0x00C1,
    EventData = 0x00C2,
    EventDataAck = 0x00C3,
    Action = 0x0100,
    ActionAck = 0x0101,
};

enum class GvcpStatus : uint16_t {
    Success = 0x0000,
    PacketResend = 0x0100,
    NotImplemented = 0x8001,
    InvalidParameter = 0x8002,
    InvalidAddress = 0x8003,
    WriteProtect = 0x8004,
    BadAlignment = 0x8005,
    AccessDenied = 0x8006,
    Busy = 0x8007,
    LocalProblem = 0x8008,
    MsgMismatch = 0x8009,
    InvalidProtocol = 0x800A,
    NoMsg = 0x800B,
    PacketUnavailable = 0x800C,
    DataOverrun = 0x800D,
    InvalidHeader = 0x800E,
    WrongConfig = 0x800F,
    PacketNotYetAvailable = 0x8010,
    PacketAndPrevRemovedFromMemory = 0x8011,
    PacketRemovedFromMemory = 0x8012,
    NoRefTime = 0x8013,
    PacketTemporarilyUnavailable = 0x8014,
    Overflow = 0x8015,
    ActionLate = 0x8016,
    Error = 0x8FFF,
};

/// Command header: key, flags, command, payload length, request id.
struct CommandHeader {
    uint8_t flags = 0;
    GvcpCommand command{};
    uint16_t length = 0;
    uint16_t requestId = 0;

    void encode(uint8_t *p) const {
        p[0] = kGvcpKey;
        p[1] = flags;
        store16(p + 2, uint16_t(command));
        store16(p + 4, length);
        store16(p + 6, requestId);
    }
    /// False when the datagram is too short or does not carry the GVCP key.
    static bool decode(const uint8_t *p, size_t n, CommandHeader &out) {
        if (n < kGvcpHeaderSize || p[0] != kGvcpKey) return false;
        out.flags = p[1];
        out.command = GvcpCommand(load16(p + 2));
        out.length = load16(p + 4);
        out.requestId = load16(p + 6);
        return true;
    }
};

/// Acknowledge header: status, answer (acknowledge command), payload length, acknowledge id.
struct AckHeader {
    uint16_t status = 0;
    GvcpCommand answer{};
    uint16_t length = 0;
    uint16_t ackId = 0;

    void encode(uint8_t *p) const {
        store16(p, status);
        store16(p + 2, uint16_t(answer));
        store16(p + 4, length);
        store16(p + 6, ackId);
    }
    static bool decode(const uint8_t *p, size_t n, AckHeader &out) {
        if (n < kGvcpHeaderSize) return false;
        out.status = load16(p);
        out.answer = GvcpCommand(load16(p + 2));
        out.length = load16(p + 4);
        out.ackId = load16(p + 6);
        return true;
    }
};

/// The acknowledge command that answers a command (command + 1), for those that have one.
constexpr GvcpCommand ackOf(GvcpCommand c) { return GvcpCommand(uint16_t(c) + 1); }

// DISCOVERY_ACK payload (248 bytes): offsets of its fields.
namespace discovery {
constexpr size_t kSize = 248;
constexpr size_t kSpecVersionMajor = 0;   // u16
constexpr size_t kSpecVersionMinor = 2;   // u16
constexpr size_t kDeviceMode = 4;         // u32
constexpr size_t kMacHigh = 10;           // u16
constexpr size_t kMacLow = 12;            // u32
constexpr size_t kIpConfigOptions = 16;   // u32
constexpr size_t kIpConfigCurrent = 20;   // u32
constexpr size_t kCurrentIp = 36;         // u32
constexpr size_t kSubnetMask = 52;        // u32
constexpr size_t kDefaultGateway = 68;    // u32
constexpr size_t kManufacturerName = 72;  // 32 bytes
constexpr size_t kModelName = 104;        // 32 bytes
constexpr size_t kDeviceVersion = 136;    // 32 bytes
constexpr size_t kManufacturerInfo = 168; // 48 bytes
constexpr size_t kSerialNumber = 216;     // 16 bytes
constexpr size_t kUserDefinedName = 232;  // 16 bytes
}  // namespace discovery

// FORCEIP_CMD payload (56 bytes).
namespace forceip {
constexpr size_t kSize = 56;
constexpr size_t kMacHigh = 2;        // u16
constexpr size_t kMacLow = 4;         // u32
constexpr size_t kStaticIp = 20;      // u32
constexpr size_t kSubnetMask = 36;    // u32
constexpr size_t kDefaultGateway = 52; // u32
}  // namespace forceip

// PENDING_ACK payload: reserved u16, time to completion in ms u16.
constexpr size_t kPendingAckSize = 4;

// EVENT_CMD entries (16 bytes each): reserved u16, event id u16, stream channel u16,
// block id u16, timestamp high u32, timestamp low u32. EVENTDATA_CMD: one such
// entry followed by data.
constexpr size_t kEventEntrySize = 16;

// Device mode register bits.
constexpr uint32_t kDeviceModeBigEndian = 0x80000000;   // bit 0 (MSB): register byte order of the device
constexpr uint32_t kDeviceModeCharsetMask = 0x0000000F;

// GVCP capability register (0x0934) bits.
namespace gvcpcap {
constexpr uint32_t kUserDefinedName = 0x80000000;
constexpr uint32_t kSerialNumber = 0x40000000;
constexpr uint32_t kHeartbeatDisable = 0x20000000;
constexpr uint32_t kLinkSpeed = 0x10000000;
constexpr uint32_t kCcpApplicationPortIp = 0x08000000;
constexpr uint32_t kManifestTable = 0x04000000;
constexpr uint32_t kTestData = 0x02000000;
constexpr uint32_t kDiscoveryAckDelay = 0x01000000;
constexpr uint32_t kDiscoveryAckDelayWritable = 0x00800000;
constexpr uint32_t kExtendedStatusCodes = 0x00400000;
constexpr uint32_t kPrimarySwitchover = 0x00200000;
constexpr uint32_t kUnconditionalAction = 0x00100000;
constexpr uint32_t kIeee1588 = 0x00080000;
constexpr uint32_t kExtendedStatusCodes2 = 0x00040000;
constexpr uint32_t kScheduledAction = 0x00020000;
constexpr uint32_t kAction = 0x00000040;
constexpr uint32_t kPendingAck = 0x00000020;
constexpr uint32_t kEventData = 0x00000010;
constexpr uint32_t kEvent = 0x00000008;
constexpr uint32_t kPacketResend = 0x00000004;
constexpr uint32_t kWriteMem = 0x00000002;
constexpr uint32_t kConcatenation = 0x00000001;
}  // namespace gvcpcap

// Control channel privilege register (CCP) bits.
constexpr uint32_t kCcpExclusive = 0x00000001;
constexpr uint32_t kCcpControl = 0x00000002;
constexpr uint32_t kCcpSwitchoverEnable = 0x00000004;

// Stream channel packet size register (SCPS) bits.
constexpr uint32_t kScpsFireTestPacket = 0x80000000;
constexpr uint32_t kScpsDoNotFragment = 0x40000000;
constexpr uint32_t kScpsPixelBigEndian = 0x20000000;
constexpr uint32_t kScpsPacketSizeMask = 0x0000FFFF;

// GVCP configuration register (0x0954) bits.
constexpr uint32_t kGvcpConfigHeartbeatDisable = 0x00000001;
constexpr uint32_t kGvcpConfigExtendedStatus = 0x00000004;
constexpr uint32_t kGvcpConfigPendingAckEnable = 0x00000002;

// Bootstrap registers.
namespace reg {
constexpr uint32_t kVersion = 0x0000;
constexpr uint32_t kDeviceMode = 0x0004;
constexpr uint32_t kMacHigh = 0x0008;
constexpr uint32_t kMacLow = 0x000C;
constexpr uint32_t kSupportedIpConfig = 0x0010;
constexpr uint32_t kCurrentIpConfig = 0x0014;
constexpr uint32_t kCurrentIp = 0x0024;
constexpr uint32_t kCurrentSubnetMask = 0x0034;
constexpr uint32_t kCurrentGateway = 0x0044;
constexpr uint32_t kManufacturerName = 0x0048;  // 32 bytes
constexpr uint32_t kModelName = 0x0068;         // 32 bytes
constexpr uint32_t kDeviceVersion = 0x0088;     // 32 bytes
constexpr uint32_t kManufacturerInfo = 0x00A8;  // 48 bytes
constexpr uint32_t kSerialNumber = 0x00D8;      // 16 bytes
constexpr uint32_t kUserDefinedName = 0x00E8;   // 16 bytes
constexpr uint32_t kFirstUrl = 0x0200;          // 512 bytes
constexpr uint32_t kSecondUrl = 0x0400;         // 512 bytes
constexpr uint32_t kUrlSize = 512;
constexpr uint32_t kNetworkInterfaces = 0x0600;
constexpr uint32_t kPersistentIp = 0x064C;
constexpr uint32_t kPersistentSubnetMask = 0x065C;
constexpr uint32_t kPersistentGateway = 0x066C;
constexpr uint32_t kLinkSpeed = 0x0670;
constexpr uint32_t kMessageChannels = 0x0900;
constexpr uint32_t kStreamChannels = 0x0904;
constexpr uint32_t kActionSignals = 0x0908;
constexpr uint32_t kActionDeviceKey = 0x090C;
constexpr uint32_t kActiveLinks = 0x0910;
constexpr uint32_t kGvspCapability = 0x092C;
constexpr uint32_t kMessageChannelCapability = 0x0930;
constexpr uint32_t kGvcpCapability = 0x0934;
constexpr uint32_t kHeartbeatTimeout = 0x0938;
constexpr uint32_t kTimestampFrequencyHigh = 0x093C;
constexpr uint32_t kTimestampFrequencyLow = 0x0940;
constexpr uint32_t kTimestampControl = 0x0944;
constexpr uint32_t kTimestampValueHigh = 0x0948;
constexpr uint32_t kTimestampValueLow = 0x094C;
constexpr uint32_t kDiscoveryAckDelay = 0x0950;
constexpr uint32_t kGvcpConfiguration = 0x0954;
constexpr uint32_t kPendingTimeout = 0x0958;
constexpr uint32_t kControlSwitchoverKey = 0x095C;
constexpr uint32_t kGvspConfiguration = 0x0960;
constexpr uint32_t kPhysicalLinkCapability = 0x0964;
constexpr uint32_t kPhysicalLinkConfiguration = 0x0968;
constexpr uint32_t kCcp = 0x0A00;
constexpr uint32_t kPrimaryApplicationPort = 0x0A04;
constexpr uint32_t kPrimaryApplicationIp = 0x0A14;
constexpr uint32_t kMcp = 0x0B00;    // message channel port
constexpr uint32_t kMcda = 0x0B10;   // message channel destination address
constexpr uint32_t kMctt = 0x0B14;   // message channel transmission time-out (ms)
constexpr uint32_t kMcrc = 0x0B18;   // message channel retry count
constexpr uint32_t kMcsp = 0x0B1C;   // message channel source port
constexpr uint32_t kStreamChannelStride = 0x40;
constexpr uint32_t kScp0 = 0x0D00;   // stream channel port
constexpr uint32_t kScps0 = 0x0D04;  // stream channel packet size
constexpr uint32_t kScpd0 = 0x0D08;  // stream channel packet delay
constexpr uint32_t kScda0 = 0x0D18;  // stream channel destination address
constexpr uint32_t kScsp0 = 0x0D1C;  // stream channel source port
constexpr uint32_t kScc0 = 0x0D20;   // stream channel capability
constexpr uint32_t kSccfg0 = 0x0D24; // stream channel configuration
constexpr uint32_t kManifestTable = 0x9000;
constexpr uint32_t kManufacturerSpecific = 0xA000;

constexpr uint32_t scp(uint32_t channel) { return kScp0 + channel * kStreamChannelStride; }
constexpr uint32_t scps(uint32_t channel) { return kScps0 + channel * kStreamChannelStride; }
constexpr uint32_t scpd(uint32_t channel) { return kScpd0 + channel * kStreamChannelStride; }
constexpr uint32_t scda(uint32_t channel) { return kScda0 + channel * kStreamChannelStride; }
constexpr uint32_t scsp(uint32_t channel) { return kScsp0 + channel * kStreamChannelStride; }
constexpr uint32_t scc(uint32_t channel) { return kScc0 + channel * kStreamChannelStride; }
constexpr uint32_t sccfg(uint32_t channel) { return kSccfg0 + channel * kStreamChannelStride; }
}  // namespace reg

// Manifest table: a 64-bit header whose top 6 bits (of its first big-endian
// word) hold the entry count, then one 64-bit entry per file: a word of file
// and schema versions, then the address of the register holding its URL.
namespace manifest {
constexpr uint32_t kHeaderSize = 8;
constexpr uint32_t kEntrySize = 8;
constexpr uint32_t kMaxEntries = 63;
constexpr uint32_t entryCount(uint32_t firstWord) { return firstWord >> 26; }
constexpr uint32_t kUrlAddressOffset = 4;  // within an entry
}  // namespace manifest

}  // namespace gev
