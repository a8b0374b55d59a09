// The module's settings block: six values shared by the system object, its interfaces and their devices.
#pragma once

#include <atomic>
#include <cstdint>

namespace gige {

/// Read by device threads while an application writes them through the
/// system port; each value is read and written whole, so no lock is needed.
struct Settings {
    std::atomic<uint32_t> gvcpTimeoutMs{3000};
    std::atomic<uint32_t> mtuOptimize{1};
    std::atomic<uint32_t> mtuOptimizeTimeoutMs{5000};
    std::atomic<uint32_t> mtuOptimizeStepBytes{100};
    std::atomic<uint32_t> aliveCheckCount{1};
    std::atomic<uint32_t> gigeUsable{1};
};

}  // namespace gige
