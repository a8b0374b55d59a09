// CompletionPort: where the stream receiver reports finished requests and KtFltGetImage waits for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "ktfilter/records.h"

namespace ktfilter {

/// Status of a completion: done, or cancelled because the stream closed.
constexpr uint64_t kCompletionOk = 0;
constexpr uint64_t kCompletionAborted = 995;

/// A queue of finished requests. Thread-safe: the receiver thread posts, the
/// stream's waiter takes.
class CompletionPort {
public:
    void post(FLT_REQUEST *request, uint64_t status) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back({request, status});
        }
        ready_.notify_one();
    }
    /// False after the time-out (negative: waits without limit).
    bool wait(std::chrono::milliseconds timeout, FLT_REQUEST *&request, uint64_t &status) {
        std::unique_lock lock(mutex_);
        auto ready = [this] { return !queue_.empty(); };
        if (timeout.count() < 0)
            ready_.wait(lock, ready);
        else if (!ready_.wait_for(lock, timeout, ready))
            return false;
        request = queue_.front().request;
        status = queue_.front().status;
        queue_.pop_front();
        return true;
    }

private:
    struct Entry {
        FLT_REQUEST *request;
        uint64_t status;
    };
    std::mutex mutex_;  // guards queue_
    std::condition_variable ready_;
    std::deque<Entry> queue_;
};

}  // namespace ktfilter
