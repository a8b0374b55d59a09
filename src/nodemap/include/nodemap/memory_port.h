// MemoryPort: a Port over a block of memory (tests, emulators, application registers).
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "nodemap/port.h"

namespace nodemap {

/// A byte block from address `base`; accesses outside it fail with Code::PortIo.
/// Counts reads and writes so tests can tell cached reads from device reads.
/// Thread-safe.
class MemoryPort final : public Port {
public:
    explicit MemoryPort(size_t size, uint64_t base = 0) : base_(base), bytes_(size) {}

    Status read(uint64_t address, std::span<uint8_t> out) override;
    Status write(uint64_t address, std::span<const uint8_t> in) override;

    /// Direct access, as the device itself would change its memory.
    void poke(uint64_t address, std::span<const uint8_t> in);
    void poke32be(uint64_t address, uint32_t v);
    void poke32le(uint64_t address, uint32_t v);
    uint32_t peek32be(uint64_t address) const;
    std::vector<uint8_t> peek(uint64_t address, size_t n) const;

    size_t reads() const;
    size_t writes() const;
    /// Makes every access fail (a lost device).
    void setFailing(bool failing);

private:
    bool inside(uint64_t address, size_t n) const;

    mutable std::mutex mutex_;  // guards bytes_ and the counters
    uint64_t base_;
    std::vector<uint8_t> bytes_;
    size_t reads_ = 0, writes_ = 0;
    bool failing_ = false;
};

}  // namespace nodemap
