// GrabTally: the frames an image callback received, and their rate from the first frame to the last.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace grab {

/// Thread-safe: the SDK's grab thread adds frames while the main thread reads.
class GrabTally {
public:
    using Clock = std::chrono::steady_clock;

    /// One frame handed to the image callback at `at`.
    void frame(Clock::time_point at, bool incomplete, uint32_t width, uint32_t height, uint32_t pixelFormat);

    struct Summary {
        uint64_t frames = 0;
        uint64_t incomplete = 0;
        double seconds = 0;          ///< from the first frame to the last
        double framesPerSecond = 0;  ///< frame intervals over that time; 0 below two frames
        uint32_t width = 0, height = 0, pixelFormat = 0;
    };
    /// Opening the camera and starting the stream take no part in the rate:
    /// it counts only the intervals between frames that arrived.
    Summary summary() const;

private:
    static constexpr int64_t kNone = INT64_MIN;
    std::atomic<uint64_t> frames_{0};
    std::atomic<uint64_t> incomplete_{0};
    std::atomic<int64_t> firstNs_{kNone};
    std::atomic<int64_t> lastNs_{kNone};
    std::atomic<uint32_t> width_{0}, height_{0}, pixelFormat_{0};
};

}  // namespace grab
