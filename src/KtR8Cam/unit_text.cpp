// Texts of the unit drivers: wide out-texts, firmware versions, dotted addresses and the address check.
#include "unit_text.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "nodemap/text_encoding.h"

namespace ktr8cam {

namespace {

// Cuts `text` at every `separator`; without skipEmpty, neighbouring, leading or trailing
// separators give empty pieces ("a..b" gives "a", "", "b"), and an empty text gives one empty
// piece.
std::vector<std::string> split(const std::string &text, char separator, bool skipEmpty) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!skipEmpty || !piece.empty()) out.push_back(piece);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// Empty tokens are dropped, so "1..2" fills only major 1 and minor 2. Tokens past the third are
// ignored, and fields with no token keep whatever they held. The cast keeps the low byte, so "300"
// becomes 44.
void toVersion(const std::string &text, TVERSION_INFO &version) {
    const std::vector<std::string> tokens = split(text, '.', true);
    uint8_t *fields[] = {&version.nMajor, &version.nMinor, &version.nRevision};
    for (size_t i = 0; i < tokens.size() && i < 3; ++i)
        *fields[i] = uint8_t(decimalValue(tokens[i]));
}

}  // namespace

void toWide(const std::string &utf8, wchar_t *out, size_t maxChars) {
    if (!out) return;
    size_t n = 0;
    // Decodes by lead byte only: the top bits choose how many continuation bytes follow, and those
    // bytes contribute their low six bits unchecked. `out` must hold maxChars + 1 entries because
    // the terminator comes after the last character.
    for (size_t i = 0; i < utf8.size() && n < maxChars;) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        uint32_t cp = c;
        size_t extra = 0;
        if (c >= 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        }
        // Stops before reading past the end: for "\xE2\x82", i = 0 and extra = 2 reach size 2, so
        // nothing more is written.
        if (extra > 0 && i + extra >= utf8.size()) break;  // a sequence cut short
        for (size_t k = 1; k <= extra; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out[n++] = wchar_t(cp);
        i += extra + 1;
    }
    out[n] = L'\0';
}

std::string fromWide(const wchar_t *text) {
    std::string out;
    if (!text) return out;
    for (; *text; ++text)
        nodemap::appendUtf8(out, uint32_t(*text));
    return out;
}

// For "M: 1.2.3 F: 4.5.6" the blanks go first, giving "M:1.2.3F:4.5.6", and the MCU text is then
// "1.2.3". If "F:" comes before "M:", the MCU text runs to the end.
void splitFirmwareVersion(const std::string &deviceVersion, TVERSION_INFO &mcu, TVERSION_INFO &fpga) {
    std::string text;
    for (char c : deviceVersion)
        if (c != ' ') text += c;
    const size_t m = text.find("M:");
    const size_t f = text.find("F:");
    if (m != std::string::npos) {
        const size_t from = m + 2;
        const size_t to = f != std::string::npos && f >= from ? f : text.size();
        toVersion(text.substr(from, to - from), mcu);
    }
    if (f != std::string::npos) toVersion(text.substr(f + 2), fpga);
}

bool isValidIp(const std::string &mask, const std::string &host, const std::string &device,
               const TDEVICE_IP_RANGE &range) {
    const std::vector<std::string> m = split(mask, '.', false), h = split(host, '.', false),
                                   d = split(device, '.', false);
    // A missing octet counts as empty text, which compares unequal to any present octet and reads
    // as 0 in the range check.
    auto piece = [](const std::vector<std::string> &parts, size_t i) {
        return i < parts.size() ? parts[i] : "";
    };
    for (size_t i = 0; i < 4; ++i) {
        // The comparison is textual, so "010" and "10" differ.
        if (piece(m, i) == "255" && piece(d, i) != piece(h, i)) return false;
        const int64_t octet = decimalValue(piece(d, i));
        if (octet < range.octets[i].nLow || octet > range.octets[i].nHigh) return false;
    }
    return true;
}

std::string dottedAddress(uint32_t value) {
    char text[20];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", int(value >> 24), int((value >> 16) & 0xFF),
                  int((value >> 8) & 0xFF), int(value & 0xFF));
    return text;
}

std::string macText(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", unsigned((value >> 40) & 0xFF),
                  unsigned((value >> 32) & 0xFF), unsigned((value >> 24) & 0xFF),
                  unsigned((value >> 16) & 0xFF), unsigned((value >> 8) & 0xFF), unsigned(value & 0xFF));
    return text;
}

int64_t decimalValue(const std::string &text) {
    // Reads base 10 after any leading blanks and an optional sign, stopping at the first
    // non-digit, so "12abc" gives 12.
    return std::strtoll(text.c_str(), nullptr, 10);
}

}  // namespace ktr8cam
