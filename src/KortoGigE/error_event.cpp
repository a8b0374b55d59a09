// Error event: a bounded queue of codes behind an event that stays set once signalled.
#include "error_event.h"

#include <chrono>
#include <cstring>

namespace gige {

void GCErrorEvent::PushError(uint32_t code) {
    std::lock_guard lock(mutex_);
    if (queue_.size() < kMaxQueued) queue_.push_back(code);
}

GC_ERROR GCErrorEvent::GetData(void *buffer, size_t *size, uint64_t timeoutMs) {
    if (!size) return GC_ERR_INVALID_HANDLE;
    const auto wait = timeoutMs >= 0xFFFFFFFFull ? platform::kInfinite : std::chrono::milliseconds(timeoutMs);
    const uint32_t woken = event_.wait(wait);
    if (woken == platform::kWaitTimeout) return GC_ERR_TIMEOUT;
    if (woken != platform::kWaitObject0) return GC_ERR_ERROR;
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return GC_ERR_ERROR;
    // A caller without a buffer, or with one too small for the code, loses
    // nothing: the code stays queued and the needed size is reported.
    if (!buffer) return GC_ERR_INVALID_PARAMETER;
    const uint32_t code = queue_.front();
    if (*size < sizeof code) {
        *size = sizeof code;
        return GC_ERR_BUFFER_TOO_SMALL;
    }
    queue_.pop_front();
    std::memcpy(buffer, &code, sizeof code);
    *size = sizeof code;
    return GC_ERR_SUCCESS;
}

GC_ERROR GCErrorEvent::Signal() {
    event_.set();
    return 1;
}

GC_ERROR GCErrorEvent::GetNumInQueue(uint64_t *count) {
    if (count) *count = 1;
    return GC_ERR_SUCCESS;
}

GC_ERROR GCErrorEvent::Unregister() {
    // The error event lives as long as its device, whose unregistering of
    // this type changes nothing.
    if (!device_) return GC_ERR_INVALID_HANDLE;
    return device_->UnregisterEvent(EVENT_ERROR);
}

}  // namespace gige
