// BufferPool: the buffers handed over to a stream, passed between callers and the receiver thread once per
// frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "completion_port.h"
#include "ktfilter/records.h"

namespace ktfilter {

/// A buffer is free (the receiver may fill it), being filled, or delivered
/// (the caller has it until it is given back). Thread-safe; one lock, taken
/// once per frame by the receiver and once per call by callers.
class BufferPool {
public:
    explicit BufferPool(CompletionPort &port) : port_(port) {}

    struct Taken {
        int index = -1;
        uint8_t *data = nullptr;
        size_t size = 0;
    };

    /// False for an empty buffer, one that overlaps a buffer already held, or no memory.
    bool put(uint8_t *data, size_t size, FLT_REQUEST *request);
    /// False unless `address` names a delivered buffer not yet given back.
    bool giveBack(uint64_t address);
    /// Completes `request` with the next delivered frame, at once when one is
    /// waiting. False when a get-image request is already pending.
    bool getImage(FLT_REQUEST *request);
    void cancelGetImage();
    /// Delivered frames nobody fetched go back to being filled.
    void flushDelivered();
    void counts(uint32_t &held, uint32_t &delivered) const;

    // Receiver thread.
    Taken take();  // index -1 when none is free
    void deliver(int index, const FLT_GET_IMAGE_REPLY &reply);
    void release(int index);  // back to free without delivering

private:
    struct Buffer {
        uint8_t *data;
        size_t size;
        FLT_REQUEST *request;
        enum class State { Free, Filling, Delivered } state;
        FLT_GET_IMAGE_REPLY reply;
    };

    CompletionPort &port_;
    mutable std::mutex mutex_;  // guards everything below
    std::vector<Buffer> buffers_;
    std::deque<int> free_;
    std::deque<int> completed_;  // delivered, not yet fetched, in delivery order
    FLT_REQUEST *pendingGet_ = nullptr;
};

}  // namespace ktfilter
