// New-buffer event: the checker thread, the queue of delivered frames, and GetData with its time-out.
#include "new_buffer_event.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/log.h"

LOG_CATEGORY(GigE)

namespace gige {

using namespace std::chrono_literals;

namespace {
constexpr int kPollWaitMs = 2;
}  // namespace

GCNewBufferEvent::GCNewBufferEvent(CImageStream *stream) : stream_(stream) {
    checker_ = std::thread([this] { CheckNewBufferEvent(); });
    eventCheck_[kThreadStarted].wait(100ms);
}

GCNewBufferEvent::~GCNewBufferEvent() {
    running_.store(false);
    eventCheck_[kStop].set();
    // The checker may be inside the receiver for a moment; it is never left
    // running on a freed event, however long it takes.
    while (eventCheck_[kThreadEnded].wait(3000ms) != platform::kWaitObject0)
        LOG(GigE, Warning) << "new-buffer checker has not ended after 3000 ms; still waiting";
    if (checker_.joinable()) checker_.join();
    std::lock_guard lock(mutex_);
    queue_.clear();
}

void GCNewBufferEvent::CheckNewBufferEvent() {
    platform::setCurrentThreadName("gige-newbuffer");
    platform::setCurrentThreadPriority(platform::ThreadPriority::Highest);
    eventCheck_[kThreadStarted].set();
    if (!stream_ || !running_.load()) {
        eventCheck_[kThreadEnded].set();
        return;
    }
    platform::SyncEvent *const waits[] = {&eventCheck_[kGrabEnabled], &eventCheck_[kStop],
                                          &eventCheck_[kPauseRequest]};
    FrameRecord record;
    while (running_.load()) {
        const uint32_t woken = platform::waitForMultiple(waits, false, 100ms);
        if (woken == platform::kWaitObject0 + kStop) break;
        if (woken == platform::kWaitObject0 + kPauseRequest) {
            eventCheck_[kPaused].set();
            continue;
        }
        if (woken != platform::kWaitObject0 + kGrabEnabled || !acquisitionActive_.load()) continue;
        // Grab enabled stays set while grabbing: each pass waits about 1 ms
        // inside the receiver (a frame ends the wait at once), so a stop or
        // pause is seen within that. The receiver counts the whole
        // milliseconds left, so asking for 1 would return at once and spin.
        const GC_ERROR result = stream_->WaitForBuffer(kPollWaitMs, record);
        if (result == GC_ERR_SUCCESS) {
            eventCheck_[kFrameArrived].set();
            queueFrame(record);
        } else if (result == GC_ERR_NO_DATA || result == GC_ERR_ERROR) {
            eventCheck_[kFrameArrived].reset();
        }
    }
    eventCheck_[kThreadEnded].set();
}

void GCNewBufferEvent::queueFrame(FrameRecord &record) {
    // A buffer the stream no longer knows has no handle to hand out.
    if (record.info.handle == 0) return;
    EVENT_DATA entry;
    entry.info = record.info;
    if (stream_->queueManager()) {
        std::unique_lock lock(mutex_);
        const size_t ring = stream_->ringSize();
        if (ringIndex_ >= ring) ringIndex_ = 0;
        size_t copySize = 0;
        uint8_t *copy = ring ? stream_->ringCopy(ringIndex_, copySize) : nullptr;
        ++ringIndex_;
        lock.unlock();
        if (copy) {
            std::memcpy(copy, reinterpret_cast<const void *>(record.info.address),
                        std::min<uint64_t>(copySize, record.info.size));
            stream_->setForce(true);
            stream_->QueueBuffer(reinterpret_cast<BUFFER_HANDLE>(record.info.handle));
            entry.info.address = reinterpret_cast<uint64_t>(copy);
        }
    }
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(entry);
        dataReady_.set();
    }
}

GC_ERROR GCNewBufferEvent::GetInfo(EVENT_INFO_CMD infoCmd, INFO_DATATYPE *dataType, void *buffer,
                                   size_t *size) {
    if (!size) return GC_ERR_INVALID_PARAMETER;
    switch (infoCmd) {
    case EVENT_EVENT_TYPE: {
        if (dataType) *dataType = INFO_DATATYPE_INT32;
        if (!buffer) {
            *size = 4;
            return GC_ERR_SUCCESS;
        }
        if (*size < 4) return GC_ERR_INVALID_PARAMETER;
        const int32_t type = EVENT_NEW_BUFFER;
        std::memcpy(buffer, &type, 4);
        *size = 4;
        return GC_ERR_SUCCESS;
    }
    case EVENT_NUM_IN_QUEUE: {
        if (dataType) *dataType = INFO_DATATYPE_SIZET;
        if (!buffer) {
            *size = 8;
            return GC_ERR_SUCCESS;
        }
        if (*size < 8) return GC_ERR_INVALID_PARAMETER;
        uint64_t count = 0;
        GetNumInQueue(&count);
        std::memcpy(buffer, &count, 8);
        *size = 8;
        return GC_ERR_SUCCESS;
    }
    case EVENT_NUM_FIRED:
    case EVENT_SIZE_MAX:
    case EVENT_INFO_DATA_SIZE_MAX:
        return GC_ERR_NOT_IMPLEMENTED;
    default:
        return GC_ERR_INVALID_PARAMETER;
    }
}

GC_ERROR GCNewBufferEvent::GetData(void *buffer, size_t *size, uint64_t timeoutMs) {
    if (!buffer || !size || *size < sizeof(EVENT_NEW_BUFFER_DATA)) return GC_ERR_INVALID_PARAMETER;
    std::unique_lock lock(mutex_);
    if (queue_.empty()) {
        lock.unlock();
        const auto wait = timeoutMs == ~0ull ? platform::kInfinite
                                             : std::chrono::milliseconds(uint32_t(timeoutMs & 0xFFFFFFFFu));
        if (dataReady_.wait(wait) != platform::kWaitObject0) {
            dataReady_.reset();
            return GC_ERR_TIMEOUT;
        }
        lock.lock();
        if (queue_.empty()) {  // woken by Kill
            killPending_ = false;
            dataReady_.reset();
            return GC_ERR_NO_DATA;
        }
    }
    const EVENT_DATA &entry = queue_.front();
    const EVENT_NEW_BUFFER_DATA data{entry.info.handle, entry.info.address};
    queue_.pop_front();
    // Cleared under the lock: a frame queued after this sets it again.
    if (queue_.empty()) dataReady_.reset();
    lock.unlock();
    std::memcpy(buffer, &data, sizeof data);
    *size = sizeof data;
    return GC_ERR_SUCCESS;
}

GC_ERROR GCNewBufferEvent::Flush() {
    std::lock_guard lock(mutex_);
    queue_.clear();
    // The frames flushed away no longer wake a wait: left set, the next
    // GetData would find nothing and answer as if killed. A Kill that no
    // GetData has answered yet still stands.
    if (!killPending_) dataReady_.reset();
    return GC_ERR_SUCCESS;
}

GC_ERROR GCNewBufferEvent::Kill() {
    std::lock_guard lock(mutex_);
    killPending_ = true;
    dataReady_.set();
    return GC_ERR_SUCCESS;
}

GC_ERROR GCNewBufferEvent::Init() {
    std::lock_guard lock(mutex_);
    killPending_ = false;
    dataReady_.reset();
    return GC_ERR_SUCCESS;
}

GC_ERROR GCNewBufferEvent::Signal() {
    dataReady_.set();
    return 1;
}

GC_ERROR GCNewBufferEvent::GetNumInQueue(uint64_t *count) {
    if (!count) return GC_ERR_INVALID_PARAMETER;
    std::lock_guard lock(mutex_);
    *count = queue_.size();
    return GC_ERR_SUCCESS;
}

GC_ERROR GCNewBufferEvent::Unregister() {
    if (!stream_) return GC_ERR_INVALID_HANDLE;
    stream_->destroyNewBufferEvent(this);  // deletes this object: nothing of it is used below
    return GC_ERR_SUCCESS;
}

void GCNewBufferEvent::GrabStart() {
    acquisitionActive_.store(true);
    eventCheck_[kGrabEnabled].set();
}

void GCNewBufferEvent::GrabStop() {
    if (!acquisitionActive_.load()) return;
    eventCheck_[kGrabEnabled].reset();
    eventCheck_[kPaused].reset();
    eventCheck_[kPauseRequest].set();
    if (eventCheck_[kPaused].wait(1000ms) != platform::kWaitObject0) {
        LOG(GigE, Warning) << "new-buffer checker did not pause within 1000 ms";
    }
    acquisitionActive_.store(false);
}

void GCNewBufferEvent::RequeueAll() {
    std::lock_guard lock(mutex_);
    for (const EVENT_DATA &entry : queue_) {
        stream_->setForce(true);
        stream_->QueueBuffer(reinterpret_cast<BUFFER_HANDLE>(entry.info.handle));
    }
}

}  // namespace gige
