// LutFile: reading and writing LUT files, the gamma table and the tables' byte order on the wire.
#include "servicebench/lut_file.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "servicebench/decimal_text.h"

namespace servicebench {

// The table has 4096 entries: (i / 4095)^g scaled to 4095 and truncated. With g = 0.5 and i =
// 1024, sqrt(0.250061) x 4095 = 2047.75 gives 2047. The ends are always 0 and 4095 for a positive
// g.
std::vector<uint16_t> LutFile::gammaTable(double g) {
    std::vector<uint16_t> t(4096);
    for (size_t i = 0; i < t.size(); ++i) t[i] = uint16_t(int(std::pow(double(i) / 4095.0, g) * 4095.0));
    return t;
}

// The exponent 1 makes this linear, dividing by 16384 rather than 16383. The last entry is 16383 /
// 16384 x 4095 = 4094.75, which gives 4094.
std::vector<uint16_t> LutFile::initialKnee() {
    std::vector<uint16_t> t(16384);
    for (size_t j = 0; j < t.size(); ++j) t[j] = uint16_t(int(std::pow(double(j) / 16384.0, 1.0) * 4095.0));
    return t;
}

// All lines are read first because the table type, and with it the entry count, follows from the
// file's line count.
std::optional<LutFile::Loaded> LutFile::read(std::istream &in) {
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
    Loaded out;
    out.type = typeOfLineCount(lines.size());
    const size_t count = entries(out.type);
    out.table.assign(count, 0);
    size_t i = 0;
    for (const std::string &raw : lines) {
        // Spaces, CR and LF are removed before any test. Lines shorter than 3 characters, or
        // holding "--" or ':', are skipped as text.
        const std::string line = withoutChars(raw, " \r\n");
        if (line.size() < 3 || line.find("--") != std::string::npos || line.find(':') != std::string::npos) continue;
        // A line with '#' carries the gamma after '=', e.g. "#Gamma=0.45"; it never counts as an
        // entry.
        if (line.find('#') != std::string::npos) {
            if (auto g = ExtractField(line, 1, '=')) out.gamma = ParseDecimalFloat(*g);
            continue;
        }
        const auto first = ExtractField(line, 0, ',');
        const auto second = ExtractField(line, 1, ',');
        if (!first || !second) return std::nullopt;
        const auto index = ParseDecimalInt(*first);
        const auto value = ParseDecimalInt(*second);
        // Entries must run consecutively from 0. A gap or a reordered index rejects the whole
        // file.
        if (!index || size_t(*index) != i || *index < 0) return std::nullopt;
        if (!value || *value < 0 || *value > kMaxValue) return std::nullopt;
        out.table[i] = uint16_t(*value);
        // Reading stops at the last expected entry, so any later lines are ignored. A file that
        // ends before it yields nullopt.
        if (i == count - 1) return out;
        ++i;
    }
    return std::nullopt;
}

// Lines end in CRLF. Only a luminance table gets the gamma line, written with two decimals and a
// trailing space that read's whitespace stripping removes.
void LutFile::write(std::ostream &out, LutType type, float gamma, const std::vector<uint16_t> &table) {
    out << kHeader << "\r\n";
    char text[64];
    if (type == LutType::Luminance) {
        std::snprintf(text, sizeof text, "#Gamma=%.2lf ", double(gamma));
        out << text << "\r\n";
    }
    for (size_t i = 0; i < table.size(); ++i) {
        std::snprintf(text, sizeof text, "%d,%d", int(i), int(int16_t(table[i])));
        out << text << "\r\n";
    }
}

// The high byte goes first: 0x0FFF becomes 0x0F, 0xFF.
std::vector<uint8_t> LutFile::toBigEndian(const std::vector<uint16_t> &table) {
    std::vector<uint8_t> out(table.size() * 2);
    for (size_t i = 0; i < table.size(); ++i) {
        out[2 * i] = uint8_t(table[i] >> 8);
        out[2 * i + 1] = uint8_t(table[i]);
    }
    return out;
}

// The table keeps its size. Only as many entries as whole byte pairs are filled, the rest stay as
// they were, and an odd last byte is ignored.
void LutFile::fromBigEndian(const std::vector<uint8_t> &bytes, std::vector<uint16_t> &table) {
    for (size_t k = 0; k < table.size() && k < bytes.size() / 2; ++k)
        table[k] = uint16_t(bytes[2 * k] << 8 | bytes[2 * k + 1]);
}

}  // namespace servicebench
