// GrabTally: counting frames and timing them in the image callback.
#include "grab_tally.h"

namespace grab {

// The first frame's time is stored once and kept; the last frame's time, size and pixel format are
// overwritten by every call, so they describe the latest frame.
void GrabTally::frame(Clock::time_point at, bool incomplete, uint32_t width, uint32_t height, uint32_t pixelFormat) {
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    int64_t none = kNone;
    // This succeeds only while firstNs_ still holds kNone, so the first frame to get here keeps
    // its time and later calls leave it unchanged.
    firstNs_.compare_exchange_strong(none, ns, std::memory_order_relaxed);
    lastNs_.store(ns, std::memory_order_relaxed);
    if (incomplete) incomplete_.fetch_add(1, std::memory_order_relaxed);
    width_.store(width, std::memory_order_relaxed);
    height_.store(height, std::memory_order_relaxed);
    pixelFormat_.store(pixelFormat, std::memory_order_relaxed);
    // Counted last, with release: a reader that sees the count sees the frame's time.
    frames_.fetch_add(1, std::memory_order_release);
}

// The acquire load of frames_ pairs with the release in frame(). The rate divides the frames minus
// one by the span. For example, 11 frames from 0 s to 0.5 s give 10 / 0.5 = 20 frames/s.
GrabTally::Summary GrabTally::summary() const {
    Summary s;
    s.frames = frames_.load(std::memory_order_acquire);
    s.incomplete = incomplete_.load(std::memory_order_relaxed);
    s.width = width_.load(std::memory_order_relaxed);
    s.height = height_.load(std::memory_order_relaxed);
    s.pixelFormat = pixelFormat_.load(std::memory_order_relaxed);
    const int64_t first = firstNs_.load(std::memory_order_relaxed), last = lastNs_.load(std::memory_order_relaxed);
    // With fewer than two frames, or a zero span, seconds and framesPerSecond stay 0 and nothing
    // is divided.
    if (s.frames >= 2 && first != kNone && last > first) {
        s.seconds = double(last - first) / 1e9;
        s.framesPerSecond = double(s.frames - 1) / s.seconds;
    }
    return s;
}

}  // namespace grab
