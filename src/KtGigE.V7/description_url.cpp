// Parsing of description-file URLs: the node map's URL reading, with the SDK's own zip rule.
#include "description_url.h"

#include <algorithm>
#include <cctype>

#include "nodemap/device_description.h"

namespace KTSDK::detail {

std::optional<DescriptionUrl> parseDescriptionUrl(std::string_view url) {
    auto parsed = nodemap::parseDeviceUrl(url);
    if (!parsed) return std::nullopt;
    DescriptionUrl u;
    u.fileName = parsed->fileName;
    std::transform(u.fileName.begin(), u.fileName.end(), u.fileName.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    u.address = parsed->address;
    u.length = parsed->length;
    u.zipped = u.fileName.find(".zip") != std::string::npos;
    return u;
}

}  // namespace KTSDK::detail
