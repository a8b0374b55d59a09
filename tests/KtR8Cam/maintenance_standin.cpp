// A stand-in for the outside maintenance library: records the calls of its KtUpdateDevice.
#include <cstring>
#include <mutex>
#include <vector>

#include "ktr8cam/device_maintenance.h"
#include "maintenance_standin.h"
#include "shared/export.h"

namespace {
std::mutex gMutex;  // guards gCalls
std::vector<StandInCall> gCalls;
}  // namespace

QS_EXTERN_C int KtUpdateDevice(int kind, void *device, const char *path, int reserved, unsigned timeoutMs) {
    StandInCall call{kind, device, {}, reserved, timeoutMs};
    if (path) std::strncpy(call.path, path, sizeof call.path - 1);
    std::lock_guard lock(gMutex);
    gCalls.push_back(call);
    return 0;
}

QS_EXTERN_C size_t StandInCalls(StandInCall *out, size_t max) {
    std::lock_guard lock(gMutex);
    for (size_t i = 0; i < gCalls.size() && i < max; ++i)
        out[i] = gCalls[i];
    return gCalls.size();
}

// The declared type of the entry the unit drivers resolve.
static_assert(std::is_same_v<decltype(&KtUpdateDevice), KtUpdateDeviceFn>);
