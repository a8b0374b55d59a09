// The logger's AddLine from four threads and the command queue's post-to-handler latency, each beside a
// plain baseline measured in the same run.
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.h"
#include "kiv/kt_message_handler.h"
#include "shared/kt_file_log.h"

namespace {

namespace fs = std::filesystem;

const std::string kText = "[CKiv]SearchBall - Primary - Found (612, 488) r 14";
constexpr int kLineIterations = 50000;  // per thread: the writer keeps one line a millisecond, the rest queue

fs::path scratch() {
    return fs::temp_directory_path() / ("kiv-bench-" + std::to_string(getpid()));
}

std::unique_ptr<KtFileLog> gLog;

void BM_AddLine(benchmark::State &state) {
    if (state.thread_index() == 0) gLog = std::make_unique<KtFileLog>(scratch().string(), "SDKLog/0", "", "bench", 0);
    for (auto _ : state)
        gLog->AddLine(kText);
    if (state.thread_index() == 0) {
        gLog.reset();  // writes the queued lines out in one go
        fs::remove_all(scratch());
    }
}
BENCHMARK(BM_AddLine)->Threads(4)->Iterations(kLineIterations)->Repetitions(5)->UseRealTime();

std::mutex gPlainLock;
std::vector<std::string> gPlainLines;

void BM_AddLineBaseline(benchmark::State &state) {
    if (state.thread_index() == 0) gPlainLines.clear();
    for (auto _ : state) {
        std::lock_guard lock(gPlainLock);
        gPlainLines.push_back(kText);
    }
}
BENCHMARK(BM_AddLineBaseline)->Threads(4)->Iterations(kLineIterations)->Repetitions(5)->UseRealTime();

/// Counts what it handles; the poster waits for the count.
class Counter final : public KtMessageHandler {
public:
    ~Counter() override { StopWorker(); }
    void CommandHandler(unsigned, uint64_t, int64_t) override { handled.fetch_add(1, std::memory_order_release); }
    std::atomic<uint64_t> handled{0};
};

void BM_PostToHandler(benchmark::State &state) {
    Counter queue;
    uint64_t posted = 0;
    for (auto _ : state) {
        queue.Post(4, 0);
        ++posted;
        while (queue.handled.load(std::memory_order_acquire) != posted)
            std::this_thread::yield();
    }
}
BENCHMARK(BM_PostToHandler)->Repetitions(5)->UseRealTime();

/// A plain queue: a deque under a mutex and one condition variable, one consumer thread.
class PlainQueue {
public:
    PlainQueue() {
        worker_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            for (;;) {
                wake_.wait(lock, [&] { return quit_ || !items_.empty(); });
                if (quit_) return;
                items_.pop_front();
                lock.unlock();
                handled.fetch_add(1, std::memory_order_release);
                lock.lock();
            }
        });
    }
    ~PlainQueue() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_one();
        worker_.join();
    }
    void post(uint64_t v) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(v);
        }
        wake_.notify_one();
    }
    std::atomic<uint64_t> handled{0};

private:
    std::mutex mutex_;  // guards items_ and quit_
    std::condition_variable wake_;
    std::deque<uint64_t> items_;
    bool quit_ = false;
    std::thread worker_;
};

void BM_PostToHandlerBaseline(benchmark::State &state) {
    PlainQueue queue;
    uint64_t posted = 0;
    for (auto _ : state) {
        queue.post(posted);
        ++posted;
        while (queue.handled.load(std::memory_order_acquire) != posted)
            std::this_thread::yield();
    }
}
BENCHMARK(BM_PostToHandlerBaseline)->Repetitions(5)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    return bench::runWithRatios(argc, argv,
                                "AddLine: four threads, the time per line of each; post-to-handler: one command "
                                "posted and handled before the next.");
}
