// KtMessageHandler: the queue, its worker loop and the cooperative stop.
#include "kiv/kt_message_handler.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "log_category.h"
#include "platform/sync.h"

namespace {

struct MessageInfo {
    uint32_t command;
    uint64_t wparam;
    int64_t lparam;
};

constexpr std::chrono::milliseconds kWakeInterval{1000};
constexpr std::chrono::milliseconds kStopWait{1000};

}  // namespace

struct KtMessageHandler::Queue {
    std::deque<MessageInfo> messages;  // guarded by lock
    std::mutex lock;
    platform::SyncEvent wake{true};    // manual reset: stays set while commands remain
    platform::SyncEvent ended{true};   // set by the worker as it returns
    std::atomic<int> quit{0};
    std::thread worker;
};

KtMessageHandler::KtMessageHandler() : q_(std::make_unique<Queue>()) {
    q_->worker = std::thread([this] {
        platform::setCurrentThreadName("KivCommand");
        Queue &q = *q_;
        while (q.quit.load() == 0) {
            if (q.wake.wait(kWakeInterval) != platform::kWaitObject0) continue;
            MessageInfo m;
            {
                std::lock_guard lock(q.lock);
                // The emptiness test and the reset share the post's lock, so a command posted in between
                // sets the event again and is not left waiting.
                if (q.messages.empty()) {
                    q.wake.reset();
                    continue;
                }
                m = q.messages.front();
                q.messages.pop_front();
                if (q.messages.empty()) q.messages.shrink_to_fit();
            }
            if (q.quit.load() != 0) break;
            CommandHandler(m.command, m.wparam, m.lparam);
        }
        q.ended.set();
    });
}

KtMessageHandler::~KtMessageHandler() {
    StopWorker();
}

void KtMessageHandler::Post(unsigned command, uint64_t wparam) {
    std::lock_guard lock(q_->lock);
    q_->messages.push_back({command, wparam, 0});
    q_->wake.set();
}

bool KtMessageHandler::OnWorkerThread() const {
    return q_->worker.get_id() == std::this_thread::get_id();
}

void KtMessageHandler::StopWorker() {
    Queue &q = *q_;
    if (!q.worker.joinable()) return;
    q.quit.store(1);
    q.wake.set();
    if (OnWorkerThread()) {
        // Destroyed from its own handler: the loop ends after the handler returns.
        q.worker.detach();
        return;
    }
    if (q.ended.wait(kStopWait) != platform::kWaitObject0) {
        LOG(Kiv, Warning) << "command worker still in its handler after " << kStopWait.count()
                          << " ms; waiting for it to return";
    }
    q.worker.join();
    std::lock_guard lock(q.lock);
    q.messages.clear();
}
