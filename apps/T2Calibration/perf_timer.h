// PerfTimer: the frame-rate meter of the grab thread, over the last 30 frame intervals.
#pragma once

#include <chrono>
#include <deque>
#include <functional>

/// Frames per second from the stamps of the last (at most 31) calls of
/// Tick. One caller at a time (the grab thread).
class PerfTimer {
public:
    using Clock = std::chrono::steady_clock;
    /// The clock is injectable so that tests can step it.
    explicit PerfTimer(std::function<Clock::time_point()> now = &Clock::now);

    /// Stamps one frame; returns the frame rate over the stamps held, or 0
    /// while they span less than one clock count.
    float Tick();

    /// The interval to the previous stamp (0 at the first call).
    Clock::duration lastInterval() const { return lastInterval_; }
    double lastIntervalMs() const { return lastIntervalMs_; }

    static constexpr size_t kMaxIntervals = 30;

private:
    std::function<Clock::time_point()> now_;
    std::deque<Clock::time_point> stamps_;
    Clock::duration lastInterval_{};
    double lastIntervalMs_ = 0.0;
};
