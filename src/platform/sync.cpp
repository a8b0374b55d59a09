// Manual- and auto-reset events with Windows wait results, thread names and priorities, the monotonic
// counter.
#include "platform/sync.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "platform/log.h"

LOG_CATEGORY(Platform)

namespace platform {

namespace {

// One lock for every event: a multiple wait must see and consume the states of
// several events at once, and events are set far too rarely for this to matter.
std::mutex gEventMutex;

// A waiting thread; registered with every event it waits on while it sleeps.
struct Waiter {
    std::condition_variable cv;
};

constexpr size_t kMaxWaitObjects = 64;
constexpr std::chrono::milliseconds kWindowsInfinite{0xFFFFFFFFll};

}  // namespace

struct SyncEvent::Impl {
    bool manualReset = false;
    bool state = false;
    std::vector<Waiter *> waiters; // guarded by gEventMutex
};

SyncEvent::SyncEvent(bool manualReset, bool initiallySet) : impl_(std::make_unique<Impl>()) {
    impl_->manualReset = manualReset;
    impl_->state = initiallySet;
}

SyncEvent::~SyncEvent() = default;

void SyncEvent::set() {
    std::lock_guard lock(gEventMutex);
    impl_->state = true;
    // Every waiter re-checks; for an auto-reset event the first to look consumes it
    // and the others go back to sleep, so exactly one is released.
    for (Waiter *w : impl_->waiters)
        w->cv.notify_one();
}

void SyncEvent::reset() {
    std::lock_guard lock(gEventMutex);
    impl_->state = false;
}

bool SyncEvent::isSet() const {
    std::lock_guard lock(gEventMutex);
    return impl_->state;
}

uint32_t SyncEvent::wait(std::chrono::milliseconds timeout) {
    SyncEvent *const self[] = {this};
    return waitForMultiple(self, false, timeout);
}

uint32_t waitForMultiple(std::span<SyncEvent *const> events, bool waitAll,
                         std::chrono::milliseconds timeout) {
    if (events.empty() || events.size() > kMaxWaitObjects) return kWaitFailed;
    if (std::any_of(events.begin(), events.end(), [](SyncEvent *e) { return e == nullptr; }))
        return kWaitFailed;

    // Under gEventMutex: the result when the wait is satisfied now (consuming
    // auto-reset events), or none.
    auto trySatisfy = [&]() -> std::optional<uint32_t> {
        if (waitAll) {
            for (SyncEvent *e : events)
                if (!e->impl_->state) return std::nullopt;
            for (SyncEvent *e : events)
                if (!e->impl_->manualReset) e->impl_->state = false;
            return kWaitObject0;
        }
        for (size_t i = 0; i < events.size(); ++i) {
            SyncEvent::Impl &impl = *events[i]->impl_;
            if (!impl.state) continue;
            if (!impl.manualReset) impl.state = false;
            return kWaitObject0 + static_cast<uint32_t>(i);
        }
        return std::nullopt;
    };

    std::unique_lock lock(gEventMutex);
    if (auto result = trySatisfy()) return *result;
    if (timeout == std::chrono::milliseconds::zero()) return kWaitTimeout;

    Waiter waiter;
    for (SyncEvent *e : events)
        e->impl_->waiters.push_back(&waiter);
    // Any negative time-out waits without end, and so does the Windows INFINITE
    // (0xFFFFFFFF) that ported callers pass; a time-out of years would only
    // overflow the clock.
    const bool infinite = timeout < std::chrono::milliseconds::zero() || timeout >= kWindowsInfinite;
    const auto deadline =
        std::chrono::steady_clock::now() + (infinite ? std::chrono::milliseconds(0) : timeout);
    uint32_t result = kWaitTimeout;
    for (;;) {
        if (auto r = trySatisfy()) {
            result = *r;
            break;
        }
        if (infinite) {
            waiter.cv.wait(lock);
        } else if (waiter.cv.wait_until(lock, deadline) == std::cv_status::timeout) {
            if (auto r = trySatisfy()) result = *r;
            break;
        }
    }
    for (SyncEvent *e : events) {
        auto &list = e->impl_->waiters;
        auto it = std::find(list.begin(), list.end(), &waiter);
        if (it != list.end()) list.erase(it);
    }
    return result;
}

void setCurrentThreadName(std::string_view name) {
    // Linux keeps 15 bytes; a cut never splits a UTF-8 sequence.
    size_t length = std::min<size_t>(name.size(), 15);
    if (length < name.size())
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
            --length;
    std::string cut(name.substr(0, length));
    if (int err = ::pthread_setname_np(::pthread_self(), cut.c_str()); err != 0) {
        LOG(Platform, Debug) << "cannot name thread \"" << cut << "\": error " << err;
    }
}

bool setCurrentThreadPriority(ThreadPriority priority) {
    const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
    if (priority == ThreadPriority::Highest || priority == ThreadPriority::TimeCritical) {
        sched_param param{};
        const int top = ::sched_get_priority_max(SCHED_FIFO);
        param.sched_priority = priority == ThreadPriority::TimeCritical ? top : std::max(1, top / 2);
        if (::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param) == 0) return true;
        // Without the privilege for real-time scheduling, a raised nice value is the next best thing.
        LOG(Platform, Debug) << "real-time priority refused; trying nice";
        errno = 0;
        return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid),
                             priority == ThreadPriority::TimeCritical ? -15 : -10) == 0;
    }

    sched_param param{};
    const int policy = priority == ThreadPriority::Idle ? SCHED_IDLE : SCHED_OTHER;
    if (int err = ::pthread_setschedparam(::pthread_self(), policy, &param); err != 0) {
        LOG(Platform, Debug) << "cannot set scheduling policy: error " << err;
        return false;
    }
    int nice = 0;
    switch (priority) {
    case ThreadPriority::Idle:
        nice = 19;
        break;
    case ThreadPriority::Lowest:
        nice = 10;
        break;
    case ThreadPriority::BelowNormal:
        nice = 5;
        break;
    case ThreadPriority::Normal:
        nice = 0;
        break;
    case ThreadPriority::AboveNormal:
        nice = -5;
        break;
    default:
        break;
    }
    // On Linux the nice value of a thread id applies to that thread alone.
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0) {
        LOG(Platform, Debug) << "cannot set nice " << nice << ": errno " << errno;
        return false;
    }
    return true;
}

int64_t performanceCounter() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t performanceFrequency() {
    return 1000000000;
}

uint64_t tickCountMs() {
    return static_cast<uint64_t>(performanceCounter() / 1000000);
}

}  // namespace platform
