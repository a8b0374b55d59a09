// Byte-order-mark detection and UTF-16 to UTF-8 conversion.
#include "xml/text_encoding.h"

#include "nodemap/errors.h"
#include "nodemap/text_encoding.h"

namespace nodemap {

// Encodes by range into 1 to 4 bytes. Example: 0xE9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
void appendUtf8(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace nodemap

namespace nodemap::xml {

namespace {

Result<std::string> fromUtf16(std::span<const uint8_t> b, bool bigEndian) {
    // Refused up front, so unit() below never reads past the end.
    if (b.size() % 2) return Error{Code::XmlSyntax, "UTF-16 description file has an odd number of bytes"};
    std::string out;
    out.reserve(b.size() / 2 + b.size() / 8);
    auto unit = [&](size_t i) -> uint32_t {
        // Joins two bytes into one 16-bit unit in the given order.
        return bigEndian ? uint32_t(b[i] << 8 | b[i + 1]) : uint32_t(b[i + 1] << 8 | b[i]);
    };
    for (size_t i = 0; i < b.size(); i += 2) {
        uint32_t cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate needs a full second unit, meaning bytes i+2 and i+3.
            if (i + 3 >= b.size()) return Error{Code::XmlSyntax, "UTF-16 description file ends inside a surrogate pair"};
            uint32_t lo = unit(i + 2);
            if (lo < 0xDC00 || lo > 0xDFFF) return Error{Code::XmlSyntax, "UTF-16 description file has a lone surrogate"};
            // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            i += 2;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return Error{Code::XmlSyntax, "UTF-16 description file has a lone surrogate"};
        }
        // The first NUL unit ends the text, and anything after it is dropped.
        if (cp == 0) break;  // padding after the text
        appendUtf8(out, cp);
    }
    return out;
}

}  // namespace

Result<std::string> toUtf8(std::span<const uint8_t> b) {
    // Byte-order marks are checked first and stripped with subspan.
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) return fromUtf16(b.subspan(2), false);
    if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) return fromUtf16(b.subspan(2), true);
    // UTF-16LE without a mark starts "<", 0, then a non-zero byte, so "<" followed by three zero
    // bytes is not taken for UTF-16.
    if (b.size() >= 4 && b[0] == '<' && b[1] == 0 && b[2] != 0) return fromUtf16(b, false);
    if (b.size() >= 4 && b[0] == 0 && b[1] == '<') return fromUtf16(b, true);
    // Otherwise the bytes are taken as UTF-8 without validation; only a mark and the trailing NULs
    // are removed.
    size_t start = (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) ? 3 : 0;
    size_t end = b.size();
    while (end > start && b[end - 1] == 0) --end;
    return std::string(reinterpret_cast<const char *>(b.data()) + start, end - start);
}

}  // namespace nodemap::xml
