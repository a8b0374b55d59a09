// KtMessageHandler: a first-in first-out command queue with one worker thread that hands each command to a
// virtual handler.
#pragma once

#include <cstdint>
#include <memory>

#include "shared/export.h"

/// Commands posted from any thread reach CommandHandler one at a time, in the order the queue admitted
/// them, on the object's worker thread. A handler may post; its post is handled after it returns.
///
/// The worker starts in the constructor. A derived class must call StopWorker at the end of its own
/// destructor, while its members still exist; the base destructor only stops a worker that is still
/// running. Stopping waits for the command being handled: after 1000 ms it logs a time-out and goes on
/// waiting (the thread is never killed). Commands still queued are dropped.
class QS_EXPORT KtMessageHandler {
public:
    KtMessageHandler();
    virtual ~KtMessageHandler();
    KtMessageHandler(const KtMessageHandler &) = delete;
    KtMessageHandler &operator=(const KtMessageHandler &) = delete;

    virtual void CommandHandler(unsigned command, uint64_t wparam, int64_t lparam) = 0;

    /// Queues {command, wparam, 0}. Never blocks beyond the queue lock; callable from the worker itself.
    void Post(unsigned command, uint64_t wparam);
    /// True on the worker thread.
    bool OnWorkerThread() const;

protected:
    void StopWorker();

private:
    struct Queue;
    std::unique_ptr<Queue> q_;
};
