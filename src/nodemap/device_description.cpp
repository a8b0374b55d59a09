// Description-file URL parsing and reading the file out of device memory.
#include "nodemap/device_description.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace nodemap {

namespace {

// Returns a lowered copy used only for case-insensitive matching; the unsigned char cast keeps
// bytes above 0x7F valid input for std::tolower.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char &c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Fields of URLs typed into device memory by hand often carry blanks around them.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Trims, drops one 0x or 0X prefix when digits follow it, and parses base 16, so " 0x1000" gives
// 4096; empty text, any trailing non-hex character or a value past 64 bits gives BadUrl. errno is
// cleared first so a stale ERANGE cannot fail a good value.
Result<uint64_t> hexPart(std::string_view part, std::string_view url, const char *what) {
    std::string t(trim(part));
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
    char *end = nullptr;
    errno = 0;
    uint64_t v = std::strtoull(t.c_str(), &end, 16);
    if (t.empty() || *end || errno == ERANGE)
        return Error{Code::BadUrl, "description URL \"" + std::string(url) + "\": " + what + " is not hexadecimal"};
    return v;
}

}  // namespace

Result<DeviceUrl> parseDeviceUrl(std::string_view url) {
    url = trim(url);
    const std::string low = lower(url);
    if (low.rfind("local:", 0) != 0)
        return Error{Code::BadUrl, "description URL \"" + std::string(url) + "\" does not name device memory (Local:)"};
    std::string_view rest = url.substr(6);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    DeviceUrl u;
    if (size_t q = rest.find('?'); q != std::string_view::npos) {
        std::string_view query = rest.substr(q + 1);
        rest = rest.substr(0, q);
        std::string lq = lower(query);
        // lq has the same length as query, so s also indexes the original text; 14 skips
        // "schemaversion=" and the value ends at the next '&'.
        if (size_t s = lq.find("schemaversion="); s != std::string::npos) {
            std::string_view v = query.substr(s + 14);
            u.schemaVersion = std::string(trim(v.substr(0, v.find('&'))));
        }
    }
    const size_t a = rest.find(';');
    // A third semicolon leaves its text inside the length field, which then fails hexPart.
    const size_t b = a == std::string_view::npos ? a : rest.find(';', a + 1);
    if (a == std::string_view::npos || b == std::string_view::npos)
        return Error{Code::BadUrl, "description URL \"" + std::string(url) + "\" lacks an address or a length"};
    u.fileName = std::string(trim(rest.substr(0, a)));
    auto addr = hexPart(rest.substr(a + 1, b - a - 1), url, "the address");
    if (!addr) return addr.error();
    auto len = hexPart(rest.substr(b + 1), url, "the length");
    if (!len) return len.error();
    u.address = *addr;
    u.length = *len;
    const std::string lname = lower(u.fileName);
    u.zipped = lname.size() >= 4 && lname.compare(lname.size() - 4, 4, ".zip") == 0;
    return u;
}

Result<DeviceDescription> readDeviceDescription(Port &port, uint64_t urlAddress) {
    uint8_t raw[512];
    if (auto st = port.read(urlAddress, raw); !st) return std::move(st).error();
    // The URL ends at the first NUL byte, or fills all 512 bytes when there is none.
    const size_t n = size_t(std::find(std::begin(raw), std::end(raw), uint8_t(0)) - std::begin(raw));
    std::string text(reinterpret_cast<const char *>(raw), n);
    auto url = parseDeviceUrl(text);
    if (!url) return url.error();
    // Zero and oversized lengths are refused before any allocation or memory read.
    if (url->length == 0) return Error{Code::BadUrl, "description URL \"" + text + "\" gives length 0"};
    if (url->length > kMaxDeviceDescription)
        return Error{Code::TooLarge, "description URL \"" + text + "\" gives " + std::to_string(url->length) +
                                         " bytes, more than " + std::to_string(kMaxDeviceDescription)};
    DeviceDescription d;
    d.url = *url;
    d.bytes.resize(size_t(url->length));
    // Whole 4-byte words from the device; the last piece is cut to the length.
    constexpr uint64_t kPiece = 512;
    for (uint64_t off = 0; off < url->length; off += kPiece) {
        const uint64_t want = std::min(kPiece, url->length - off);
        // Rounds up to a multiple of 4: length 1030 reads pieces of 512, 512 and 8 bytes and
        // copies only 6 of the last; padded never passes 512, the size of buf.
        const uint64_t padded = (want + 3) & ~uint64_t(3);
        uint8_t buf[kPiece];
        if (auto st = port.read(url->address + off, std::span<uint8_t>(buf, size_t(padded))); !st)
            return std::move(st).error();
        std::copy(buf, buf + want, d.bytes.begin() + std::ptrdiff_t(off));
    }
    return d;
}

}  // namespace nodemap
