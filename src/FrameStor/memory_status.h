// The machine's memory figures from /proc/meminfo, in place of the memory status calls.
#pragma once

#include <cstdint>
#include <optional>

namespace framestor {

/// Memory figures in bytes. The page file stands for what can still be
/// committed: physical memory and swap together.
struct MemoryStatus {
    unsigned loadPercent = 0;
    uint64_t totalPhysical = 0;
    uint64_t availablePhysical = 0;
    uint64_t availableExtended = 0;  // no such memory here: always 0
    uint64_t totalPageFile = 0;      // MemTotal + SwapTotal
    uint64_t availablePageFile = 0;  // MemAvailable + SwapFree
    uint64_t totalVirtual = 0;       // the process's user address space
    uint64_t availableVirtual = 0;   // that space less the process's mappings
};

/// Reads the figures; nothing when /proc/meminfo cannot be read.
std::optional<MemoryStatus> readMemoryStatus();

/// True when less than 5 % of the page file is left (saving stops then).
bool pageFileLow(const MemoryStatus &status);

}  // namespace framestor
