// What the stand-in maintenance library records of each KtUpdateDevice call, for the test that loads it.
#pragma once

#include <cstddef>

struct StandInCall {
    int kind;
    void *device;
    char path[256];
    int reserved;
    unsigned timeoutMs;
};

/// Exported by the stand-in: copies up to `max` recorded calls, returns how many were recorded.
using StandInCallsFn = size_t (*)(StandInCall *out, size_t max);
