// Unicode code points to UTF-8, for every reader of description-file text.
#pragma once

#include <cstdint>
#include <string>

namespace nodemap {

/// Appends the UTF-8 bytes of one code point (at most U+10FFFF) to out.
void appendUtf8(std::string &out, uint32_t codePoint);

}  // namespace nodemap
