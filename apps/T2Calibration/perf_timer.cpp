// PerfTimer: frame rate from a sliding window of clock stamps.
#include "perf_timer.h"

#include <utility>

PerfTimer::PerfTimer(std::function<Clock::time_point()> now) : now_(std::move(now)) {}

float PerfTimer::Tick() {
    const Clock::time_point stamp = now_();
    if (!stamps_.empty()) {
        // The first call has no previous stamp, so the interval stays 0.
        lastInterval_ = stamp - stamps_.back();
        lastIntervalMs_ = std::chrono::duration<double, std::milli>(lastInterval_).count();
    }
    // One stamp is dropped only when more than 30 are held, so at most 31 stamps are kept, giving
    // 30 intervals.
    if (stamps_.size() > kMaxIntervals) stamps_.pop_front();
    stamps_.push_back(stamp);
    const Clock::duration span = stamps_.back() - stamps_.front();
    // A span under one clock count, including the first call, returns 0 instead of dividing by
    // zero.
    if (span.count() < 1) return 0.0f;
    const double seconds = std::chrono::duration<double>(span).count();
    // The rate is intervals divided by the span. For example, 31 stamps over 1.0 s give 30 frames
    // a second.
    return float(double(stamps_.size() - 1) / seconds);
}
