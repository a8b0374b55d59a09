// Description-file text encodings: UTF-8 (with or without byte-order mark) and UTF-16 to UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "shared/result.h"

namespace nodemap::xml {

/// The text as UTF-8. A UTF-8 byte-order mark is dropped; UTF-16 with a
/// byte-order mark (either order), or without one but starting with "<", is
/// converted. Trailing NUL bytes (device memory is padded) are dropped.
/// Fails with Code::XmlSyntax on broken UTF-16 (odd length, lone surrogate).
shared::Result<std::string> toUtf8(std::span<const uint8_t> bytes);

}  // namespace nodemap::xml
