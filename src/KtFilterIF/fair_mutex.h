// FairMutex: a lock handed to its waiters in the order they asked for it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ktfilter {

/// The stream lock. A get-image wait holds it for its whole wait, and the
/// module's checker thread (at the highest priority) asks again the moment it
/// lets go; with a plain mutex it wins again before a woken waiter runs, so an
/// application's call on the same stream could wait for seconds. Tickets make
/// every waiter next in line. Meets the standard's Lockable requirements.
class FairMutex {
public:
    void lock() {
        std::unique_lock l(m_);
        const uint64_t ticket = next_++;
        turn_.wait(l, [&] { return serving_ == ticket; });
    }
    bool try_lock() {
        std::lock_guard l(m_);
        if (serving_ != next_) return false;
        ++next_;
        return true;
    }
    void unlock() {
        {
            std::lock_guard l(m_);
            ++serving_;
        }
        turn_.notify_all();
    }

private:
    std::mutex m_;  // guards the two counters
    std::condition_variable turn_;
    uint64_t next_ = 0, serving_ = 0;
};

}  // namespace ktfilter
