// USB3 Vision wire formats: U3VCP commands and acknowledges, bootstrap register maps, stream leader and
// trailer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace ktu3v::wire {

// Everything on a USB3 Vision link is little-endian.
inline uint16_t get16(const uint8_t *p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t get32(const uint8_t *p) {
    return uint32_t(get16(p)) | (uint32_t(get16(p + 2)) << 16);
}
inline uint64_t get64(const uint8_t *p) {
    return uint64_t(get32(p)) | (uint64_t(get32(p + 4)) << 32);
}
inline void put16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t *p, uint32_t v) {
    put16(p, uint16_t(v));
    put16(p + 2, uint16_t(v >> 16));
}
inline void put64(uint8_t *p, uint64_t v) {
    put32(p, uint32_t(v));
    put32(p + 4, uint32_t(v >> 32));
}

// USB3 Vision interfaces: class, subclass and the protocol that tells them apart.
constexpr uint8_t kInterfaceClass = 0xEF;
constexpr uint8_t kInterfaceSubclass = 0x05;
constexpr uint8_t kProtocolControl = 0x00;
constexpr uint8_t kProtocolEvent = 0x01;
constexpr uint8_t kProtocolStream = 0x02;
// The class-specific device information descriptor.
constexpr uint8_t kClassDescriptorType = 0x24;

// U3VCP.
constexpr uint32_t kPrefixCommand = 0x43563355; // "U3VC"
constexpr uint16_t kFlagRequestAck = 0x4000;
constexpr uint16_t kCmdReadMem = 0x0800;
constexpr uint16_t kAckReadMem = 0x0801;
constexpr uint16_t kCmdWriteMem = 0x0802;
constexpr uint16_t kAckWriteMem = 0x0803;
constexpr uint16_t kAckPending = 0x0805;
constexpr size_t kCommandHeaderSize = 12;
constexpr size_t kAckHeaderSize = 12;
constexpr size_t kReadMemCommandSize = 24;
constexpr size_t kWriteMemOverhead = 20; // header and address in front of the data

// Status codes a device answers with.
constexpr uint16_t kStatusSuccess = 0x0000;
constexpr uint16_t kStatusNotImplemented = 0x8001;
constexpr uint16_t kStatusInvalidParameter = 0x8002;
constexpr uint16_t kStatusInvalidAddress = 0x8003;
constexpr uint16_t kStatusWriteProtect = 0x8004;
constexpr uint16_t kStatusBusy = 0x8006;

/// Fields of one acknowledge header.
struct AckHeader {
    uint32_t prefix;
    uint16_t status;
    uint16_t command;
    uint16_t length;
    uint16_t requestId;
};
inline AckHeader parseAckHeader(const uint8_t *p) {
    return {get32(p), get16(p + 4), get16(p + 6), get16(p + 8), get16(p + 10)};
}
inline void putCommandHeader(uint8_t *p, uint16_t command, uint16_t length, uint16_t requestId) {
    put32(p, kPrefixCommand);
    put16(p + 4, kFlagRequestAck);
    put16(p + 6, command);
    put16(p + 8, length);
    put16(p + 10, requestId);
}
inline void putAckHeader(uint8_t *p, uint16_t status, uint16_t ack, uint16_t length, uint16_t requestId) {
    put32(p, kPrefixCommand);
    put16(p + 4, status);
    put16(p + 6, ack);
    put16(p + 8, length);
    put16(p + 10, requestId);
}

// Technology-agnostic bootstrap registers (ABRM), at address 0.
constexpr uint64_t kAbrmSerialNumber = 0x0144;
constexpr uint64_t kAbrmDeviceCapability = 0x01C4;
constexpr uint64_t kAbrmMaxDeviceResponseTime = 0x01CC;
constexpr uint64_t kAbrmSbrmAddress = 0x01D8;

// Technology-specific bootstrap registers (SBRM), offsets from the SBRM address.
constexpr uint64_t kSbrmU3vVersion = 0x00;
constexpr uint64_t kSbrmU3vcpCapability = 0x04;
constexpr uint64_t kSbrmMaxCommandTransfer = 0x14;
constexpr uint64_t kSbrmMaxAckTransfer = 0x18;
constexpr uint64_t kSbrmStreamChannels = 0x1C;
constexpr uint64_t kSbrmSirmAddress = 0x20;
constexpr uint64_t kSbrmSirmLength = 0x28;
constexpr uint64_t kSbrmEirmAddress = 0x2C;
constexpr uint64_t kSbrmEirmLength = 0x34;
constexpr uint64_t kSbrmCurrentSpeed = 0x40;

// Streaming interface registers (SIRM), offsets from the SIRM address.
constexpr uint64_t kSirmInfo = 0x00;
constexpr uint64_t kSirmControl = 0x04;
constexpr uint64_t kSirmRequiredPayloadSize = 0x08;
constexpr uint64_t kSirmRequiredLeaderSize = 0x10;
constexpr uint64_t kSirmRequiredTrailerSize = 0x14;
constexpr uint64_t kSirmMaxLeaderSize = 0x18;
constexpr uint64_t kSirmPayloadTransferSize = 0x1C;
constexpr uint64_t kSirmPayloadTransferCount = 0x20;
constexpr uint64_t kSirmFinalTransfer1Size = 0x24;
constexpr uint64_t kSirmFinalTransfer2Size = 0x28;
constexpr uint64_t kSirmMaxTrailerSize = 0x2C;
constexpr uint32_t kSirmControlStreamEnable = 0x1;

// Event interface registers (EIRM), offsets from the EIRM address.
constexpr uint64_t kEirmInfo = 0x00;
constexpr uint64_t kEirmControl = 0x04;
constexpr uint64_t kEirmMaxEventTransfer = 0x08;

// Stream leader and trailer.
constexpr uint32_t kPrefixLeader = 0x4C563355;  // "U3VL"
constexpr uint32_t kPrefixTrailer = 0x54563355; // "U3VT"
constexpr uint16_t kPayloadImage = 0x0001;
constexpr uint16_t kPayloadImageExtendedChunk = 0x4001;
constexpr size_t kGenericLeaderSize = 20;
constexpr size_t kImageLeaderSize = 52;
constexpr size_t kGenericTrailerSize = 28;
constexpr size_t kImageTrailerSize = 32;

struct Leader {
    uint64_t blockId = 0;
    uint16_t payloadType = 0;
    uint64_t timestamp = 0;
    uint32_t pixelFormat = 0;
    uint32_t sizeX = 0, sizeY = 0, offsetX = 0, offsetY = 0;
    uint16_t paddingX = 0;
};
struct Trailer {
    uint64_t blockId = 0;
    uint16_t status = 0;
    uint64_t validPayloadSize = 0;
};

/// A leader, or nothing when the bytes are not a whole one: wrong prefix, shorter than its own size
/// field, or an image leader without its image fields.
inline std::optional<Leader> parseLeader(std::span<const uint8_t> b) {
    if (b.size() < kGenericLeaderSize || get32(b.data()) != kPrefixLeader) return std::nullopt;
    const size_t size = get16(b.data() + 6);
    if (size < kGenericLeaderSize || size > b.size()) return std::nullopt;
    Leader l;
    l.blockId = get64(b.data() + 8);
    l.payloadType = get16(b.data() + 18);
    const bool image = l.payloadType == kPayloadImage || l.payloadType == kPayloadImageExtendedChunk;
    if (image && size < kImageLeaderSize) return std::nullopt;
    if (size >= 28) l.timestamp = get64(b.data() + 20);
    if (size >= kImageLeaderSize) {
        l.pixelFormat = get32(b.data() + 28);
        l.sizeX = get32(b.data() + 32);
        l.sizeY = get32(b.data() + 36);
        l.offsetX = get32(b.data() + 40);
        l.offsetY = get32(b.data() + 44);
        l.paddingX = get16(b.data() + 48);
    }
    return l;
}

/// A trailer, or nothing when the bytes are not a whole one.
inline std::optional<Trailer> parseTrailer(std::span<const uint8_t> b) {
    if (b.size() < kGenericTrailerSize || get32(b.data()) != kPrefixTrailer) return std::nullopt;
    const size_t size = get16(b.data() + 6);
    if (size < kGenericTrailerSize || size > b.size()) return std::nullopt;
    return Trailer{get64(b.data() + 8), get16(b.data() + 16), get64(b.data() + 20)};
}

} // namespace ktu3v::wire
