// The pixel-format table and its lookups.
#include "pixel_formats.h"

#include <cstddef>

namespace KTSDK::detail {

namespace {
// The four codes with the top bit set are the SDK's own.
constexpr PixelFormatEntry kTable[] = {
    {"Mono8", 0x01080001, 8},
    {"Mono8signed", 0x01080002, 8},
    {"Mono10", 0x01100003, 16},
    {"Mono10p", 0x010A0046, 10},
    {"Mono10Packed", 0x010C0004, 12},
    {"Mono12", 0x01100005, 16},
    {"Mono12p", 0x010C0047, 12},
    {"Mono12Packed", 0x010C0006, 12},
    {"Mono14", 0x01100025, 16},
    {"Mono16", 0x01100007, 16},
    {"BayerGR8", 0x01080008, 8},
    {"BayerRG8", 0x01080009, 8},
    {"BayerGB8", 0x0108000A, 8},
    {"BayerBG8", 0x0108000B, 8},
    {"BayerGR10", 0x0110000C, 16},
    {"BayerRG10", 0x0110000D, 16},
    {"BayerGB10", 0x0110000E, 16},
    {"BayerBG10", 0x0110000F, 16},
    {"BayerGR10Packed", 0x010C0026, 12},
    {"BayerGB10Packed", 0x010C0028, 12},
    {"BayerBG10Packed", 0x010C0029, 12},
    {"BayerRG10Packed", 0x010C0027, 12},
    {"BayerGR12Packed", 0x010C002A, 12},
    {"BayerGB12Packed", 0x010C002C, 12},
    {"BayerBG12Packed", 0x010C002D, 12},
    {"BayerRG12Packed", 0x010C002B, 12},
    {"BayerGR12", 0x01100010, 16},
    {"BayerRG12", 0x01100011, 16},
    {"BayerGB12", 0x01100012, 16},
    {"BayerBG12", 0x01100013, 16},
    {"RGB8", 0x02180014, 24},
    {"BGR8", 0x02180015, 24},
    {"RGB10", 0x02300018, 10},
    {"BGR10", 0x02300019, 10},
    {"RGB12", 0x0230001A, 12},
    {"BGR12", 0x0230001B, 12},
    {"YUV422_8_UYVY", 0x0210001F, 16},
    {"YUV422_8", 0x02100032, 16},
    {"YUV42210Packed", 0x80180001, 12},
    {"YUV42212Packed", 0x80180002, 12},
    {"YUV411_8_UYYVYY", 0x020C001E, 12},
    {"YUV41110Packed", 0x80120004, 12},
    {"YUV41112Packed", 0x80120005, 12},
    {"BGR10V1Packed", 0x0220001C, 32},
    {"BGR10V2Packed", 0x0220001D, 32},
    {"RGB12Packed", 0x0230001A, 48},
    {"BGR12Packed", 0x0230001B, 48},
    {"YUV444Packed", 0x02180020, 24},
    {"PALInterlaced", 0x02100001, 8},
    {"NTSCInterlaced", 0x02100002, 8},
    {"YCbCr8", 0x0218005B, 24},
    {"YCbCr8_CbYCr", 0x0218003A, 24},
    {"YCbCr411_8", 0x020C005A, 12},
};
// Holds the table to the 53 entries the header promises; adding or removing a row stops the build
// until both agree.
static_assert(std::size(kTable) == 53);
}  // namespace

// The span views the static table, so it stays valid for the whole run of the program.
std::span<const PixelFormatEntry> pixelFormatTable() {
    return kTable;
}

// Linear, case-sensitive scan from the front; the first equal name is returned.
const PixelFormatEntry *pixelFormatByName(std::string_view name) {
    for (const PixelFormatEntry &e : kTable)
        if (name == e.name) return &e;
    return nullptr;
}

// Linear scan from the front: a code shared by two rows (RGB12 and RGB12Packed, BGR12 and
// BGR12Packed) always yields the earlier row, whose bits value differs from the later one's.
const PixelFormatEntry *pixelFormatByCode(uint32_t code) {
    for (const PixelFormatEntry &e : kTable)
        if (e.code == code) return &e;
    return nullptr;
}

size_t frameBytes(uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
    // The product is taken in 32 bits and wraps modulo 2^32 before any widening, so frames above
    // 4294967295 pixels come out too small.
    const uint32_t pixels = width * height;
    // Bytes are pixels times bits/8 computed in double and truncated: 1280 × 1024 at 12 bits gives
    // 1310720 × 1.5 = 1966080; 3 pixels at 10 bits give 3.75, which truncates to 3.
    return static_cast<size_t>(double(pixels) * (double(bitsPerPixel) * 0.125));
}

}  // namespace KTSDK::detail
