// The description reader and the whole node-map load, with every node read and written over device memory.
#include <cstddef>
#include <cstdint>
#include <span>

#include "nodemap/node_map.h"
#include "walk_node_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::walkLoaded(nodemap::NodeMap::load(std::span<const uint8_t>(data, size)));
    return 0;
}
