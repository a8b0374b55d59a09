// Parsing of description-file URLs.
#include "description_url.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "text_util.h"

namespace KTSDK::detail {

namespace {
std::optional<uint64_t> parseHex(std::string_view t) {
    while (!t.empty() && t.front() == ' ')
        t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ')
        t.remove_suffix(1);
    if (t.size() > 2 && t[0] == '0' && t[1] == 'x') t.remove_prefix(2);
    if (t.empty()) return std::nullopt;
    uint64_t v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v, 16);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}
}  // namespace

std::optional<DescriptionUrl> parseDescriptionUrl(std::string_view url) {
    std::string lower(url);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // The scheme itself, not "local" anywhere: "file:///local/..." names no device memory.
    if (lower.rfind("local:", 0) != 0) return std::nullopt;
    std::vector<std::string> parts = split(lower, ';');
    if (parts.size() < 3) return std::nullopt;
    std::string lengthPart = parts[2].substr(0, parts[2].find('?'));
    auto address = parseHex(parts[1]);
    auto length = parseHex(lengthPart);
    if (!address || !length) return std::nullopt;
    DescriptionUrl u;
    u.fileName = parts[0].substr(6);
    u.address = *address;
    u.length = *length;
    u.zipped = parts[0].find(".zip") != std::string::npos;
    return u;
}

}  // namespace KTSDK::detail
