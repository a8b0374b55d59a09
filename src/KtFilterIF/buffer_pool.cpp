// BufferPool: hand-over of frame buffers and delivered frames between callers and the receiver thread.
#include "buffer_pool.h"

#include <algorithm>
#include <new>

namespace ktfilter {

// Two buffers overlap when each one starts before the other ends. With a held buffer at [100,200),
// data 150 of size 10 is refused, while data 200 is accepted. A new buffer joins the back of the
// free queue.
bool BufferPool::put(uint8_t *data, size_t size, FLT_REQUEST *request) {
    if (!data || size == 0) return false;
    std::lock_guard lock(mutex_);
    for (const Buffer &b : buffers_)
        if (data < b.data + b.size && b.data < data + size) return false;
    try {
        buffers_.push_back(Buffer{data, size, request, Buffer::State::Free, {}});
        free_.push_back(int(buffers_.size() - 1));
    } catch (const std::bad_alloc &) {
        // If the free queue could not grow, the buffer just appended is removed again so both
        // lists stay in step.
        if (!buffers_.empty() && buffers_.back().data == data) buffers_.pop_back();
        return false;
    }
    return true;
}

// Buffers are matched by their address as an integer. A buffer that was fetched is not in the
// completed list, so only an unfetched one is erased from it.
bool BufferPool::giveBack(uint64_t address) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < buffers_.size(); ++i) {
        Buffer &b = buffers_[i];
        if (reinterpret_cast<uint64_t>(b.data) != address) continue;
        if (b.state != Buffer::State::Delivered) return false;
        auto it = std::find(completed_.begin(), completed_.end(), int(i));
        if (it != completed_.end()) completed_.erase(it);
        b.state = Buffer::State::Free;
        free_.push_back(int(i));
        return true;
    }
    return false;
}

bool BufferPool::getImage(FLT_REQUEST *request) {
    std::lock_guard lock(mutex_);
    // Only one get-image request may wait at a time; a second one is refused rather than queued.
    if (pendingGet_) return false;
    if (!completed_.empty()) {
        int i = completed_.front();
        completed_.pop_front();
        // The frame's reply is copied out, but the buffer stays Delivered until giveBack.
        request->reply = buffers_[size_t(i)].reply;
        port_.post(request, kCompletionOk);
    } else {
        pendingGet_ = request;
    }
    return true;
}

void BufferPool::cancelGetImage() {
    std::lock_guard lock(mutex_);
    if (!pendingGet_) return;
    // The aborted status is written into the request itself as well as posted with it.
    pendingGet_->overlapped.status = kCompletionAborted;
    port_.post(pendingGet_, kCompletionAborted);
    pendingGet_ = nullptr;
}

void BufferPool::flushDelivered() {
    std::lock_guard lock(mutex_);
    for (int i : completed_) {
        buffers_[size_t(i)].state = Buffer::State::Free;
        free_.push_back(i);
    }
    completed_.clear();
}

// Held counts both free buffers and buffers being filled; everything that is not delivered.
void BufferPool::counts(uint32_t &held, uint32_t &delivered) const {
    std::lock_guard lock(mutex_);
    held = delivered = 0;
    for (const Buffer &b : buffers_) {
        if (b.state == Buffer::State::Delivered)
            ++delivered;
        else
            ++held;
    }
}

// Taken from the front of the queue. Because release pushes to the front, a buffer that was just
// released is the next one filled.
BufferPool::Taken BufferPool::take() {
    std::lock_guard lock(mutex_);
    if (free_.empty()) return {};
    int i = free_.front();
    free_.pop_front();
    Buffer &b = buffers_[size_t(i)];
    b.state = Buffer::State::Filling;
    return {i, b.data, b.size};
}

// A waiting get-image request gets the frame at once and never enters the completed list. Either
// way, the buffer stays Delivered until it is given back.
void BufferPool::deliver(int index, const FLT_GET_IMAGE_REPLY &reply) {
    std::lock_guard lock(mutex_);
    Buffer &b = buffers_[size_t(index)];
    b.state = Buffer::State::Delivered;
    b.reply = reply;
    if (pendingGet_) {
        pendingGet_->reply = reply;
        port_.post(pendingGet_, kCompletionOk);
        pendingGet_ = nullptr;
    } else {
        completed_.push_back(index);
    }
}

void BufferPool::release(int index) {
    std::lock_guard lock(mutex_);
    buffers_[size_t(index)].state = Buffer::State::Free;
    free_.push_front(index);
}

}  // namespace ktfilter
