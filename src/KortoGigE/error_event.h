// The error event of a device: codes queued by the heartbeat and network monitor (0: connection lost).
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

#include "event_gige.h"
#include "platform/sync.h"

namespace gige {

/// Created and destroyed by its device; a second registration is refused by
/// the device. Thread-safe: filled by the device's threads, read by callers.
/// Once signalled the event stays set, so every later GetData returns at once.
class GCErrorEvent final : public CEventGigE {
public:
    /// Queued codes kept at most; further ones are dropped.
    static constexpr size_t kMaxQueued = 10;

    /// `device` only for Unregister (which does nothing); may be null.
    explicit GCErrorEvent(IDevice *device) : device_(device) {}

    /// Queues a code unless kMaxQueued are waiting. Does not signal.
    void PushError(uint32_t code);

    GC_ERROR GetInfo(EVENT_INFO_CMD, INFO_DATATYPE *, void *, size_t *) override {
        return GC_ERR_NOT_IMPLEMENTED;
    }
    /// Writes one 32-bit code; the size is neither checked nor written.
    GC_ERROR GetData(void *buffer, size_t *size, uint64_t timeoutMs) override;
    GC_ERROR Flush() override { return GC_ERR_NOT_IMPLEMENTED; }
    GC_ERROR Kill() override { return GC_ERR_NOT_IMPLEMENTED; }
    GC_ERROR Init() override { return GC_ERR_NOT_IMPLEMENTED; }
    GC_ERROR GetDataInfo(const void *, size_t, EVENT_DATA_INFO_CMD, INFO_DATATYPE *, void *,
                         size_t *) override {
        return GC_ERR_NOT_IMPLEMENTED;
    }
    GC_ERROR Signal() override;
    GC_ERROR GetNumInQueue(uint64_t *count) override;
    GC_ERROR Unregister() override;

private:
    IDevice *device_;
    std::mutex mutex_;  // guards queue_
    std::deque<uint32_t> queue_;
    platform::SyncEvent event_{true, false};
};

}  // namespace gige
