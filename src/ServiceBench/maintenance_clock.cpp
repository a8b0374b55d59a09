// The steady maintenance clock: pauses that a stop request ends at once.
#include "servicebench/maintenance_clock.h"

#include <condition_variable>
#include <mutex>

namespace servicebench {

bool SteadyMaintenanceClock::sleepFor(std::chrono::milliseconds duration, std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any wake;
    std::unique_lock lock(m);
    return !wake.wait_for(lock, stop, duration, [] { return false; }) && !stop.stop_requested();
}

SteadyMaintenanceClock &SteadyMaintenanceClock::instance() {
    static SteadyMaintenanceClock clock;
    return clock;
}

}  // namespace servicebench
