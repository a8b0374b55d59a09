// Loading a node map from description bytes as a device stores them.
#pragma once

#include <cstdint>
#include <span>

#include "nodemap/node_map.h"

namespace kortoops {

/// Zipped: the archive as read. Otherwise text up to its first terminator
/// (a UTF-16 one, after an FF FE mark, on a character boundary), never past
/// the bytes given; the node map's own reader handles both encodings.
nodemap::Result<nodemap::NodeMap> loadDescriptionBytes(std::span<const uint8_t> bytes, bool zipped);

/// True when the bytes hold no text before a terminator.
bool isEmptyDescription(std::span<const uint8_t> bytes);

}  // namespace kortoops
