// Zipped description files: the archive reader, the inflated size limit, then the load and a walk.
#include <cstddef>
#include <cstdint>
#include <span>

#include "nodemap/node_map.h"
#include "walk_node_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::walkLoaded(nodemap::NodeMap::loadZipped(std::span<const uint8_t>(data, size)));
    return 0;
}
