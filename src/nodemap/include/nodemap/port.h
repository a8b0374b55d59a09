// Port: how a node map reaches device memory (read and write byte ranges at addresses).
#pragma once

#include <cstdint>
#include <span>

#include "nodemap/errors.h"

namespace nodemap {

/// Implemented by the caller (a transport port, an emulator, a memory block).
/// Calls come with the node map's lock held, from whichever thread uses the map.
/// A failure is returned as an Error; its code and text reach the caller of the
/// node unchanged (so a transport's own code survives), Code::PortIo when the
/// port gives code 0.
class Port {
public:
    virtual ~Port() = default;
    virtual Status read(uint64_t address, std::span<uint8_t> out) = 0;
    virtual Status write(uint64_t address, std::span<const uint8_t> in) = 0;
};

}  // namespace nodemap
