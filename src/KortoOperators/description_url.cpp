// Description-URL parsing shared by the operators and AddrForge.
#include "kortoops/description_url.h"

#include <cctype>

namespace kortoops {

namespace {

// Scheme names are compared lower-cased, so "Local:" and "LOCAL:" both match.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char &c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads hexadecimal digits after an optional "0x" up to the first other character.
uint64_t readHex(std::string_view s, UrlAddressForm form) {
    // Leading blanks are skipped; a sign is read only in the signed form, and "0x" is skipped only
    // when a hex digit follows, so "0x" alone reads as 0.
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool negative = false;
    if (form == UrlAddressForm::SignedHex64 && i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && i + 2 < s.size() &&
        hexDigit(s[i + 2]) >= 0)
        i += 2;
    const uint64_t limit = form == UrlAddressForm::Hex32 ? 0xFFFFFFFFull : 0x7FFFFFFFFFFFFFFFull;
    uint64_t v = 0;
    bool overflow = false;
    for (; i < s.size(); ++i) {
        int d = hexDigit(s[i]);
        if (d < 0) break;
        // The test is v * 16 + d > limit without overflowing: for Hex32 the nine digits
        // "100000000" reach v = 0x10000000 before the ninth, which is above 0x0FFFFFFF, so the
        // result saturates to 0xFFFFFFFF.
        if (v > (limit - uint64_t(d)) >> 4) overflow = true;
        else v = (v << 4) | uint64_t(d);
    }
    // Too many digits saturate, as the C library's conversion does.
    if (overflow) v = limit;
    // A minus sign negates in two's complement, e.g. "-10" gives 0xFFFFFFFFFFFFFFF0.
    return negative ? uint64_t(-int64_t(v)) : v;
}

}  // namespace

bool parseDescriptionUrl(std::string_view url, DescriptionUrl &out, UrlAddressForm form) {
    // Resetting first keeps fields of an earlier parse from surviving into this one.
    out = DescriptionUrl{};
    size_t colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string scheme = lower(url.substr(0, colon));
    const std::string_view rest = url.substr(colon + 1);
    if (scheme == "local") {
        size_t a = rest.find(';');
        // E.g. "local:cam.zip;10000;2A00" splits at both semicolons into cam.zip, address 0x10000
        // and length 0x2A00; without a second semicolon the address runs to the end and length
        // stays 0.
        size_t b = a == std::string_view::npos ? a : rest.find(';', a + 1);
        out.fileName = std::string(rest.substr(0, a));
        if (a != std::string_view::npos)
            out.address = readHex(rest.substr(a + 1, b == std::string_view::npos ? b : b - a - 1), form);
        // The length is always read as unsigned 32-bit, whatever the form.
        if (b != std::string_view::npos) out.length = readHex(rest.substr(b + 1), UrlAddressForm::Hex32);
        out.isLocal = true;
        out.isZip = out.fileName.find(".zip") != std::string::npos;
        return true;
    }
    if (scheme == "file") {
        out.isFile = true;
        // The CoaXPress form hands back the text from the eighth character of the URL ("file:///").
        if (form == UrlAddressForm::SignedHex64)
            out.filePath = url.size() > 8 ? std::string(url.substr(8)) : std::string();
        else
            out.filePath = std::string(rest);
        return true;
    }
    // Only the exact scheme "http" is taken; "https" falls through to false.
    if (scheme == "http") {
        out.isWeb = true;
        return true;
    }
    return false;
}

}  // namespace kortoops
