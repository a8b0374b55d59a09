// The description reader and the whole node-map load, with every node read and written over device memory.
#include <cstddef>
#include <cstdint>
#include <span>

#include "nodemap/memory_port.h"
#include "nodemap/node_map.h"
#include "walk_node_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    auto map = nodemap::NodeMap::load(std::span<const uint8_t>(data, size));
    if (!map) return 0;
    nodemap::MemoryPort port(0x10000);
    if (!map->connect(&port)) return 0;
    fuzz::walkNodeMap(*map);
    return 0;
}
