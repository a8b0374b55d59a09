// CCorrectTime: elapsed time with pause correction, read once per start.
#pragma once

#include <cstdint>

#include "framestor/frame_storing.h"

/// Measures from start() to elapsedSeconds(), leaving out a pause. The
/// value can be read once per start. One caller at a time.
class CCorrectTime {
public:
    explicit CCorrectTime(FrameClock clock);
    virtual ~CCorrectTime() = default;

    void start();
    void pause();
    bool paused() const { return paused_ != 0; }
    /// Seconds since start less the pause; -1 when never started or already read.
    double elapsedSeconds();

private:
    FrameClock clock_;
    int valid_ = 0;
    int paused_ = 0;
    int64_t startCount_ = 0;
    int64_t currentCount_ = 0;
    int64_t frequency_ = 1000000000;
    int64_t accumulatedPause_ = 0;
    int64_t pauseStart_ = 0;
    int64_t pauseEnd_ = 0;
};
