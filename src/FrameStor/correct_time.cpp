// CCorrectTime: start, pause and one reading of the corrected elapsed time.
#include "correct_time.h"

#include <utility>

CCorrectTime::CCorrectTime(FrameClock clock) : clock_(std::move(clock)) {}

void CCorrectTime::start() {
    paused_ = 0;
    accumulatedPause_ = 0;
    pauseStart_ = 0;
    pauseEnd_ = 0;
    // Without a clock valid_ stays 0, so pause() does nothing and elapsedSeconds() returns -1.
    valid_ = clock_ ? 1 : 0;
    if (valid_) startCount_ = clock_();
}

void CCorrectTime::pause() {
    if (!valid_) return;
    paused_ = 1;
    // A second pause before a read restarts pauseStart_, so only the latest pause is subtracted.
    pauseStart_ = clock_();
}

double CCorrectTime::elapsedSeconds() {
    if (!valid_) return -1.0;
    if (paused_) {
        pauseEnd_ = clock_();
        // An open pause is closed at the read, so time paused up to now is left out.
        accumulatedPause_ += pauseEnd_ - pauseStart_;
        paused_ = 0;
    }
    // Reading ends the measurement; the next read returns -1 until start() runs again.
    valid_ = 0;
    currentCount_ = clock_();
    // Counts are divided by 1e9. Start at 0, pause at 2e9 and read at 5e9: the pause is 3e9, so
    // the result is (5e9 - 3e9 - 0) / 1e9 = 2 s.
    return double(currentCount_ - accumulatedPause_ - startCount_) / double(frequency_);
}
