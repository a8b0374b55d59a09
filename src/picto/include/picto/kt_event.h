// An auto-reset event: one thread signals, a waiter takes the signal.
#pragma once

#include <memory>

#include "shared/export.h"

/// Starts non-signalled. A successful Wait consumes the signal, so a waiter
/// that comes back for the next frame waits for a new Set. Thread-safe; it
/// must outlive its waiters.
class QS_EXPORT KtEvent {
public:
    KtEvent();
    ~KtEvent();
    KtEvent(const KtEvent &) = delete;
    KtEvent &operator=(const KtEvent &) = delete;

    /// 0 when the event was signalled within ms milliseconds (0xFFFFFFFF:
    /// no limit), non-zero after the time-out.
    unsigned Wait(unsigned ms);
    void Set();
    void Reset();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
