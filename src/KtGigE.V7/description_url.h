// The description-file URL of a device: "Local:<file>;<address>;<length>" with hexadecimal numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace KTSDK::detail {

struct DescriptionUrl {
    std::string fileName;  // lower-cased
    uint64_t address = 0;
    uint64_t length = 0;
    bool zipped = false;  // the file part names a ".zip"
};

/// Only URLs of the device's own memory ("local:" in any case) are read;
/// other schemes, missing parts and numbers that are not hexadecimal give
/// nothing. A "?SchemaVersion=..." after the length is ignored; blanks around
/// each field are dropped.
std::optional<DescriptionUrl> parseDescriptionUrl(std::string_view url);

}  // namespace KTSDK::detail
