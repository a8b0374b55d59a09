// OwnedThread: a worker thread of an SDK object, stopped by its owner and always joined.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "log_category.h"
#include "platform/sync.h"

namespace kiv {

/// One joinable thread. The owner asks the body to end (its own flag or event) and calls join, which
/// logs a time-out after `bound` and then goes on waiting: nothing is killed, and the owner outlives the
/// thread. Owner thread only.
class OwnedThread {
public:
    OwnedThread() = default;
    ~OwnedThread() { join(std::chrono::milliseconds(1000)); }
    OwnedThread(const OwnedThread &) = delete;
    OwnedThread &operator=(const OwnedThread &) = delete;

    void start(std::string name, std::function<void()> body) {
        join(std::chrono::milliseconds(1000));
        name_ = std::move(name);
        done_ = std::make_shared<platform::SyncEvent>(true);
        thread_ = std::thread([done = done_, name = name_, body = std::move(body)] {
            platform::setCurrentThreadName(name);
            body();
            done->set();
        });
    }
    bool running() const { return thread_.joinable(); }
    /// Waits for the thread; true when there was one.
    bool join(std::chrono::milliseconds bound) {
        if (!thread_.joinable()) return false;
        if (thread_.get_id() == std::this_thread::get_id()) {
            LOG(Kiv, Error) << name_ << " asked to wait for itself";
            thread_.detach();
            return true;
        }
        if (done_->wait(bound) != platform::kWaitObject0) {
            LOG(Kiv, Warning) << name_ << " thread still running after " << bound.count()
                              << " ms; waiting for it to end";
        }
        thread_.join();
        return true;
    }

private:
    std::string name_;
    std::shared_ptr<platform::SyncEvent> done_;
    std::thread thread_;
};

}  // namespace kiv
