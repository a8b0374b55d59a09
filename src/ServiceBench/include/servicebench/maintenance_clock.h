// MaintenanceClock: the time and the pauses of the busy poll, injectable so a test need not wait 360 s.
#pragma once

#include <chrono>
#include <stop_token>

#include "shared/export.h"

namespace servicebench {

/// Thread-safe.
class QS_EXPORT MaintenanceClock {
public:
    virtual ~MaintenanceClock() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
    /// Pauses for `duration` or until a stop is requested; false when stopped.
    virtual bool sleepFor(std::chrono::milliseconds duration, std::stop_token stop) = 0;
};

/// The steady clock and real pauses that end at once on a stop request.
class QS_EXPORT SteadyMaintenanceClock final : public MaintenanceClock {
public:
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    bool sleepFor(std::chrono::milliseconds duration, std::stop_token stop) override;
    /// One instance for every transfer that is given no clock of its own.
    static SteadyMaintenanceClock &instance();
};

}  // namespace servicebench
