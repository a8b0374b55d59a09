// The new-buffer event of a data stream: a checker thread polls the receiver and queues completed frames.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "event_gige.h"
#include "image_stream.h"
#include "platform/sync.h"

namespace gige {

/// Created and destroyed by its stream, which outlives it. Thread-safe: the
/// checker thread and the callers share the queue under mutex_. The checker
/// runs from construction to destruction and polls only while grabbing.
class GCNewBufferEvent final : public CEventGigE {
public:
    explicit GCNewBufferEvent(CImageStream *stream);
    ~GCNewBufferEvent() override;

    GC_ERROR GetInfo(EVENT_INFO_CMD infoCmd, INFO_DATATYPE *dataType, void *buffer, size_t *size) override;
    /// Hands out the oldest frame as EVENT_NEW_BUFFER_DATA. GC_ERR_TIMEOUT when
    /// none came in time, GC_ERR_NO_DATA when woken by Kill.
    GC_ERROR GetData(void *buffer, size_t *size, uint64_t timeoutMs) override;
    /// Drops every queued frame; their buffers are not given back.
    GC_ERROR Flush() override;
    GC_ERROR Kill() override;
    GC_ERROR Init() override;
    GC_ERROR GetDataInfo(const void *, size_t, EVENT_DATA_INFO_CMD, INFO_DATATYPE *, void *,
                         size_t *) override {
        return GC_ERR_NOT_IMPLEMENTED;
    }
    GC_ERROR Signal() override;
    GC_ERROR GetNumInQueue(uint64_t *count) override;
    /// Destroys this event through its stream: the handle is invalid afterwards.
    GC_ERROR Unregister() override;

    /// Starts polling.
    void GrabStart();
    /// Stops polling and waits (bounded) until the checker has paused.
    void GrabStop();
    /// Gives every queued frame's buffer back to the receiver; the entries stay queued.
    void RequeueAll();

private:
    struct EVENT_DATA {
        uint64_t reserved = 0;
        BUF_INFO info;
    };
    enum Check : size_t {
        kGrabEnabled,
        kStop,
        kPauseRequest,
        kThreadStarted,
        kThreadEnded,
        kFrameArrived,
        kPaused
    };

    void CheckNewBufferEvent();
    void queueFrame(FrameRecord &record);

    CImageStream *stream_;
    std::atomic<bool> running_{true};
    std::atomic<bool> acquisitionActive_{false};
    std::mutex mutex_;  // guards queue_ and ringIndex_
    std::deque<EVENT_DATA> queue_;
    size_t ringIndex_ = 0;
    platform::SyncEvent dataReady_{true, false};
    bool killPending_ = false;  // guarded by mutex_: a Kill no GetData has answered yet
    // Manual reset: grab enabled, thread ended, paused; the others reset on their waiter.
    std::array<platform::SyncEvent, 7> eventCheck_{{platform::SyncEvent(true), platform::SyncEvent(false),
                                                    platform::SyncEvent(false), platform::SyncEvent(false),
                                                    platform::SyncEvent(true), platform::SyncEvent(false),
                                                    platform::SyncEvent(true)}};
    std::thread checker_;  // last: started once everything above exists
};

}  // namespace gige
