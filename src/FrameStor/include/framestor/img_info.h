// CImgInfo: the recorder's record of one frame that arrived while recording.
#pragma once

#include <cstdint>

/// One frame of a run, in arrival order. buffer points into the recorder's
/// memory pool, or is null for a frame that arrived but was not stored.
struct CImgInfo {
    int index = 0;          // arrival number in the run, from 1
    uint32_t width = 0;
    uint32_t height = 0;
    int pixelFormat = 0;    // PFNC
    uint8_t *buffer = nullptr;
    int64_t time = 0;       // arrival time on the recorder's clock, nanoseconds
};
