// The camera's pixel-format table: names, GenICam pixel-format codes and bits per pixel.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace KTSDK::detail {

struct PixelFormatEntry {
    const char *name;
    uint32_t code;
    uint32_t bits;  // the table's own value; differs from bits 16-23 of the code for some rows
};

/// The 53 entries, searched front to back.
std::span<const PixelFormatEntry> pixelFormatTable();
/// First entry of that exact name (case-sensitive), or null.
const PixelFormatEntry *pixelFormatByName(std::string_view name);
/// First entry of that code (RGB12 before RGB12Packed), or null.
const PixelFormatEntry *pixelFormatByCode(uint32_t code);
/// Bits 16 to 23 of a code: its bits per pixel wherever buffers are sized.
constexpr uint32_t bitsOfCode(uint32_t code) {
    return (code >> 16) & 0xFF;
}
/// width × height × bits / 8, the product of width and height taken in 32 bits
/// and the total truncated.
size_t frameBytes(uint32_t width, uint32_t height, uint32_t bitsPerPixel);

}  // namespace KTSDK::detail
