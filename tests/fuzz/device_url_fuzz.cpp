// The device's description URL and the file it names in device memory: parse, read, load.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_input.h"
#include "nodemap/device_description.h"
#include "nodemap/memory_port.h"
#include "nodemap/node_map.h"
#include "walk_node_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::FuzzInput in(data, size);
    // First the URL register's 512 bytes, then the device's memory from 0x10000.
    const auto url = in.rest(512);
    (void)nodemap::parseDeviceUrl(fuzz::FuzzInput::text(url));
    nodemap::MemoryPort port(0x20000);
    port.poke(0x200, url);
    port.poke(0x10000, in.rest(0x10000));
    auto d = nodemap::readDeviceDescription(port);
    if (!d) return 0;
    auto map = nodemap::NodeMap::loadFromDevice(port);
    if (map) fuzz::walkNodeMap(*map);
    return 0;
}
