// The command queue: order across posting threads, posts from inside a handler, and an object deleted
// while its host callback blocks.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kiv/kiv.h"
#include "kiv/kt_message_handler.h"
#include "kiv_fixture.h"

namespace {

const auto *const gScratch =
    ::testing::AddGlobalTestEnvironment(new kivtest::ScratchWorkingFolder("kiv-queue"));

struct Handled {
    unsigned command;
    uint64_t wparam;
    std::thread::id thread;
};

/// Records every command; a command listed in `repost` posts command + 100 from inside its handler.
class Recorder final : public KtMessageHandler {
public:
    ~Recorder() override { StopWorker(); }
    void CommandHandler(unsigned command, uint64_t wparam, int64_t lparam) override {
        EXPECT_EQ(lparam, 0);
        EXPECT_FALSE(inside_.exchange(true)) << "handler entered twice at once";
        {
            std::lock_guard lock(mutex_);
            handled_.push_back({command, wparam, std::this_thread::get_id()});
        }
        if (command < 100 && command % 2 == 1) {
            Post(command + 100, wparam);
            // Nothing posted here may run before this handler returns.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::lock_guard lock(mutex_);
            handled_.push_back({command + 1000, wparam, std::this_thread::get_id()});
        }
        inside_.store(false);
    }
    std::vector<Handled> handled() {
        std::lock_guard lock(mutex_);
        return handled_;
    }

private:
    std::mutex mutex_;  // guards handled_
    std::vector<Handled> handled_;
    std::atomic<bool> inside_{false};
};

using kivtest::eventually;

TEST(KtMessageHandler, CommandsFromTwoThreadsRunInAdmissionOrderOnOneThread) {
    Recorder queue;
    std::mutex admitted;  // makes the admission order visible to the test
    std::vector<uint64_t> order;
    auto poster = [&](uint64_t base) {
        for (uint64_t i = 0; i < 200; ++i) {
            std::lock_guard lock(admitted);
            order.push_back(base + i);
            queue.Post(2, base + i);  // even: no repost
        }
    };
    std::thread a(poster, 1000), b(poster, 5000);
    a.join();
    b.join();
    ASSERT_TRUE(eventually([&] { return queue.handled().size() == 400; }));
    const std::vector<Handled> handled = queue.handled();
    std::vector<uint64_t> seen;
    for (const Handled &h : handled) {
        seen.push_back(h.wparam);
        EXPECT_EQ(h.thread, handled.front().thread);
        EXPECT_NE(h.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(seen, order);
}

TEST(KtMessageHandler, APostFromAHandlerRunsAfterItReturns) {
    Recorder queue;
    queue.Post(1, 7);
    ASSERT_TRUE(eventually([&] { return queue.handled().size() == 3; }));
    std::vector<unsigned> commands;
    for (const Handled &h : queue.handled())
        commands.push_back(h.command);
    // 1 starts and posts 101, then ends (1001); only then 101.
    EXPECT_EQ(commands, (std::vector<unsigned>{1, 1001, 101}));
}

std::atomic<bool> gCallbackEntered{false};
std::atomic<bool> gCallbackReturned{false};

void blockingHost(ECOMMAND, uint64_t, int64_t) {
    gCallbackEntered.store(true);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    gCallbackReturned.store(true);
}

TEST(CKiv, DeletedWhileItsHostCallbackBlocksWaitsForItAndSaysSo) {
    auto *kiv = new CKiv;
    kiv->SetCommandHandler(&blockingHost);
    kiv->Post(ECMD_BALL_DISAPPEARED, 0);
    kiv->Post(ECMD_BALL_DISAPPEARED, 0);  // still queued at the end: dropped, not handled
    ASSERT_TRUE(eventually([] { return gCallbackEntered.load(); }));
    testing::internal::CaptureStderr();
    delete kiv;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(gCallbackReturned.load()) << "the object went while its callback still ran";
    EXPECT_NE(err.find("command worker still in its handler after 1000 ms"), std::string::npos) << err;
}

}  // namespace
