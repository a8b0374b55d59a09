// Synchronisation in the Windows manner: manual- and auto-reset events, single and multiple waits, named threads, the high-resolution counter.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>

namespace platform {

/// Results of waits, with the Windows values callers compare against.
constexpr uint32_t kWaitObject0 = 0x00000000;   // + index of the signalled object
constexpr uint32_t kWaitTimeout = 0x00000102;
constexpr uint32_t kWaitFailed = 0xFFFFFFFF;
constexpr std::chrono::milliseconds kInfinite{-1};

/// A manual- or auto-reset event. A set auto-reset event releases exactly one
/// waiter and resets itself. Thread-safe; it must outlive every waiter.
class SyncEvent {
public:
    explicit SyncEvent(bool manualReset = false, bool initiallySet = false);
    ~SyncEvent();
    SyncEvent(const SyncEvent &) = delete;
    SyncEvent &operator=(const SyncEvent &) = delete;

    void set();
    void reset();
    bool isSet() const;
    /// kWaitObject0 when signalled, kWaitTimeout after the time-out (kInfinite,
    /// any negative value or 0xFFFFFFFF ms and more: none).
    uint32_t wait(std::chrono::milliseconds timeout = kInfinite);

private:
    friend uint32_t waitForMultiple(std::span<SyncEvent *const>, bool, std::chrono::milliseconds);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// WaitForMultipleObjects: with waitAll false, kWaitObject0 + the index of
/// the first signalled event (an auto-reset one is consumed); with waitAll
/// true, kWaitObject0 once all are set (consumed together). kWaitTimeout after
/// the time-out, kWaitFailed for an empty or overlong (more than 64) list.
uint32_t waitForMultiple(std::span<SyncEvent *const> events, bool waitAll,
                         std::chrono::milliseconds timeout = kInfinite);

enum class ThreadPriority { Idle, Lowest, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };

/// Names the calling thread (cut to the 15 characters Linux keeps).
void setCurrentThreadName(std::string_view name);
/// Best effort: real-time priorities need privileges; false when not applied.
bool setCurrentThreadPriority(ThreadPriority priority);

/// QueryPerformanceCounter / QueryPerformanceFrequency (ticks of CLOCK_MONOTONIC in ns).
int64_t performanceCounter();
int64_t performanceFrequency();
/// GetTickCount-style milliseconds since an arbitrary start.
uint64_t tickCountMs();

}  // namespace platform
