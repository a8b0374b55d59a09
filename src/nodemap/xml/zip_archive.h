// Zipped description files: the first file of a zip archive held in memory, inflated.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "shared/result.h"

namespace nodemap::xml {

/// The first item of the archive whose name ends in ".xml" (any case), else the
/// first item. Fails with Code::Zip, or Code::TooLarge when the item would
/// inflate beyond `maxBytes`.
shared::Result<std::string> unzipFirstItem(std::span<const uint8_t> archive, size_t maxBytes = 64u << 20);

}  // namespace nodemap::xml
