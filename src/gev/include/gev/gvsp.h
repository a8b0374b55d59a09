// GVSP wire format: packet headers (standard and extended ids), leader and trailer payloads, payload types.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gev/byte_order.h"

namespace gev {

enum class GvspFormat : uint8_t {
    Leader = 1,
    Trailer = 2,
    Payload = 3,    // generic data payload
    AllIn = 4,
    H264 = 5,
    MultiZone = 6,
};

enum class GvspPayloadType : uint16_t {
    Image = 0x0001,
    RawData = 0x0002,
    File = 0x0003,
    ChunkData = 0x0004,
    ExtendedChunkData = 0x0005,
    Jpeg = 0x0006,
    Jpeg2000 = 0x0007,
    H264 = 0x0008,
    MultiZoneImage = 0x0009,
    ImageExtendedChunk = 0x4001,
    DeviceSpecificBase = 0x8000,
};

constexpr size_t kGvspHeaderSize = 8;           // status, block id (16), EI|format, packet id (24)
constexpr size_t kGvspExtendedHeaderSize = 20;  // status, flags, EI|format, reserved, block id (64), packet id (32)
constexpr uint8_t kGvspExtendedIdFlag = 0x80;
constexpr size_t kGvspLeaderImageSize = 36;     // leader payload of an image block
constexpr size_t kGvspTrailerImageSize = 8;     // trailer payload of an image block (with size y)
constexpr size_t kIpUdpHeaderSize = 28;         // IPv4 (no options) + UDP, for packet size arithmetic

/// One decoded GVSP packet header.
struct GvspHeader {
    uint16_t status = 0;
    uint64_t blockId = 0;
    GvspFormat format{};
    uint32_t packetId = 0;
    bool extendedIds = false;
    size_t headerSize = kGvspHeaderSize;

    /// False when the datagram is shorter than its header says.
    static bool decode(const uint8_t *p, size_t n, GvspHeader &out) {
        if (n < kGvspHeaderSize) return false;
        out.status = load16(p);
        out.extendedIds = (p[4] & kGvspExtendedIdFlag) != 0;
        out.format = GvspFormat(p[4] & 0x0F);
        if (out.extendedIds) {
            if (n < kGvspExtendedHeaderSize) return false;
            out.blockId = load64(p + 8);
            out.packetId = load32(p + 16);
            out.headerSize = kGvspExtendedHeaderSize;
        } else {
            out.blockId = load16(p + 2);
            out.packetId = load24(p + 5);
            out.headerSize = kGvspHeaderSize;
        }
        return true;
    }
    /// Writes the header; returns its size.
    size_t encode(uint8_t *p) const {
        store16(p, status);
        if (extendedIds) {
            store16(p + 2, 0);
            p[4] = uint8_t(kGvspExtendedIdFlag | uint8_t(format));
            store24(p + 5, 0);
            store64(p + 8, blockId);
            store32(p + 16, packetId);
            return kGvspExtendedHeaderSize;
        }
        store16(p + 2, uint16_t(blockId));
        p[4] = uint8_t(format);
        store24(p + 5, packetId);
        return kGvspHeaderSize;
    }
};

// Image leader payload offsets (after the packet header).
namespace leader {
constexpr size_t kFieldInfo = 0;     // u16 (reserved / field info)
constexpr size_t kPayloadType = 2;   // u16
constexpr size_t kTimestampHigh = 4; // u32
constexpr size_t kTimestampLow = 8;  // u32
constexpr size_t kPixelFormat = 12;  // u32
constexpr size_t kSizeX = 16;        // u32
constexpr size_t kSizeY = 20;        // u32
constexpr size_t kOffsetX = 24;      // u32
constexpr size_t kOffsetY = 28;      // u32
constexpr size_t kPaddingX = 32;     // u16
constexpr size_t kPaddingY = 34;     // u16
}  // namespace leader

// Image trailer payload offsets.
namespace trailer {
constexpr size_t kPayloadType = 2;   // u16
constexpr size_t kSizeY = 4;         // u32
}  // namespace trailer

// PACKETRESEND_CMD payload: stream channel u16, block id u16 (0 with extended
// ids), first packet id u32, last packet id u32 [, block id u64 with extended ids].
namespace resend {
constexpr size_t kSize = 12;
constexpr size_t kExtendedSize = 20;
constexpr size_t kStreamChannel = 0;
constexpr size_t kBlockId = 2;
constexpr size_t kFirstPacket = 4;
constexpr size_t kLastPacket = 8;
constexpr size_t kBlockId64 = 12;
}  // namespace resend

// GenICam pixel formats used across the stack (PFNC values; the "Packed" ones
// are GigE Vision's own, the "msb" and custom ones makers').
namespace pfnc {
constexpr uint32_t kMono8 = 0x01080001;
constexpr uint32_t kMono10 = 0x01100003;
constexpr uint32_t kMono12 = 0x01100005;
constexpr uint32_t kMono14 = 0x01100025;
constexpr uint32_t kMono16 = 0x01100007;
constexpr uint32_t kMono10Packed = 0x010C0004;
constexpr uint32_t kMono12Packed = 0x010C0006;
constexpr uint32_t kMono10p = 0x010A0046;
constexpr uint32_t kMono12p = 0x010C0047;
constexpr uint32_t kMono10pmsb = 0x210A0046;
constexpr uint32_t kMono12pmsb = 0x210C0047;
constexpr uint32_t kBayerGR8 = 0x01080008;
constexpr uint32_t kBayerRG8 = 0x01080009;
constexpr uint32_t kBayerGB8 = 0x0108000A;
constexpr uint32_t kBayerBG8 = 0x0108000B;
constexpr uint32_t kBayerGR10 = 0x0110000C;
constexpr uint32_t kBayerRG10 = 0x0110000D;
constexpr uint32_t kBayerGB10 = 0x0110000E;
constexpr uint32_t kBayerBG10 = 0x0110000F;
constexpr uint32_t kBayerGR12 = 0x01100010;
constexpr uint32_t kBayerRG12 = 0x01100011;
constexpr uint32_t kBayerGB12 = 0x01100012;
constexpr uint32_t kBayerBG12 = 0x01100013;
constexpr uint32_t kBayerGR14 = 0x01100109;
constexpr uint32_t kBayerRG14 = 0x0110010A;
constexpr uint32_t kBayerGB14 = 0x0110010B;
constexpr uint32_t kBayerBG14 = 0x0110010C;
constexpr uint32_t kBayerGR16 = 0x0110002E;
constexpr uint32_t kBayerRG16 = 0x0110002F;
constexpr uint32_t kBayerGB16 = 0x01100030;
constexpr uint32_t kBayerBG16 = 0x01100031;
constexpr uint32_t kBayerGR10Packed = 0x010C0026;
constexpr uint32_t kBayerRG10Packed = 0x010C0027;
constexpr uint32_t kBayerGB10Packed = 0x010C0028;
constexpr uint32_t kBayerBG10Packed = 0x010C0029;
constexpr uint32_t kBayerGR12Packed = 0x010C002A;
constexpr uint32_t kBayerRG12Packed = 0x010C002B;
constexpr uint32_t kBayerGB12Packed = 0x010C002C;
constexpr uint32_t kBayerBG12Packed = 0x010C002D;
constexpr uint32_t kBayerBG10p = 0x010A0052;
constexpr uint32_t kBayerGB10p = 0x010A0054;
constexpr uint32_t kBayerGR10p = 0x010A0056;
constexpr uint32_t kBayerRG10p = 0x010A0058;
constexpr uint32_t kBayerBG12p = 0x010C0053;
constexpr uint32_t kBayerGB12p = 0x010C0055;
constexpr uint32_t kBayerGR12p = 0x010C0057;
constexpr uint32_t kBayerRG12p = 0x010C0059;
constexpr uint32_t kRGB8 = 0x02180014;
constexpr uint32_t kBGR8 = 0x02180015;
constexpr uint32_t kRGB10 = 0x02300018;
constexpr uint32_t kBGR10 = 0x02300019;
constexpr uint32_t kRGB12 = 0x0230001A;
constexpr uint32_t kBGR12 = 0x0230001B;
constexpr uint32_t kRGB10V1Packed = 0x0220001C;
constexpr uint32_t kRGB10p32 = 0x0220001D;
constexpr uint32_t kRGB10p = 0x021E005C;
constexpr uint32_t kRGB12p = 0x0224005D;
constexpr uint32_t kYUV411_8_UYYVYY = 0x020C001E;
constexpr uint32_t kYUV422_8_UYVY = 0x0210001F;
constexpr uint32_t kYUV422_8 = 0x02100032;
constexpr uint32_t kYUV8_UYV = 0x02180020;
constexpr uint32_t kYCbCr8_CbYCr = 0x0218003A;
constexpr uint32_t kYCbCr8 = 0x0218005B;
constexpr uint32_t kYCbCr411_8 = 0x020C005A;
/// Bits per pixel, from bits 16..23 of the format.
constexpr uint32_t bitsPerPixel(uint32_t format) { return (format >> 16) & 0xFF; }
}  // namespace pfnc

}  // namespace gev
