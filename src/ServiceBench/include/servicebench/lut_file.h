// LutFile: the camera's look-up tables as text (".lut", ".csv"), the gamma table and the wire forms.
#pragma once

#include "shared/export.h"

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <vector>

namespace servicebench {

enum class LutType { Luminance = 0, Knee = 1 };

class QS_EXPORT LutFile {
public:
    static constexpr const char *kHeader = ":Kestrana Camera LUT Data ";
    static constexpr int kMaxValue = 4095;

    static size_t entries(LutType type) { return type == LutType::Knee ? 16384 : 4096; }
    /// The type nibble of the opcodes (bits 27..24): 5 Luminance, 6 Knee.
    static uint8_t nibble(LutType type) { return type == LutType::Knee ? 6 : 5; }

    /// A gamma that makes a table: 0 < g <= 1000.
    static bool usableGamma(float g) { return g > 0.0f && g <= 1000.0f; }
    /// entry i = int(pow(i / 4095, g) x 4095), in double.
    static std::vector<uint16_t> gammaTable(double g);
    /// The Knee table a page starts with: j x 4095 / 16384, truncated.
    static std::vector<uint16_t> initialKnee();

    /// More than 4098 lines make a Knee file.
    static LutType typeOfLineCount(size_t lines) { return lines > 4098 ? LutType::Knee : LutType::Luminance; }

    struct Loaded {
        LutType type = LutType::Luminance;
        std::vector<uint16_t> table;
        std::optional<float> gamma;  ///< from a "#...=" line
    };
    /// Reads a whole file; nullopt when it ends early, an index is out of order, or a number or value is
    /// malformed or outside 0 to 4095. Nothing of a refused file is kept.
    static std::optional<Loaded> read(std::istream &in);

    /// The header, the gamma line for a Luminance table, and "index,value" lines (CR LF ends).
    static void write(std::ostream &out, LutType type, float gamma, const std::vector<uint16_t> &table);

    /// The table as the camera takes it: each entry high byte first.
    static std::vector<uint8_t> toBigEndian(const std::vector<uint16_t> &table);
    /// Entries from big-endian bytes: k below both the count and half the bytes; the rest stay.
    static void fromBigEndian(const std::vector<uint8_t> &bytes, std::vector<uint16_t> &table);
};

/// The upload command word of a LUT from the word read back just before: bits 29..28 and the length field
/// stay, bits 31..30 are set and bits 27..24 carry the type nibble.
constexpr uint32_t lutUploadWord(uint32_t readBack, uint8_t nibble) {
    return (readBack & 0x30FFFFFFu) | 0xC0000000u | (uint32_t(nibble & 0xF) << 24);
}

}  // namespace servicebench
