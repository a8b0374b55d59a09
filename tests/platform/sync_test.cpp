// Events and waits with Windows results and consumption, thread names, priorities, the counter.
#include "platform/sync.h"

#include <atomic>
#include <gtest/gtest.h>
#include <pthread.h>
#include <vector>

namespace platform {
namespace {
using namespace std::chrono_literals;

// Long enough never to be reached when the code is right: a guard against hanging, not a measurement.
constexpr auto kGuard = std::chrono::milliseconds(30000);

TEST(SyncEvent, TimeoutWhenNotSet) {
    // The first constructor argument picks manual reset, the optional second the initial state;
    // here both start unset.
    SyncEvent manual(true), automatic(false);
    // A zero timeout only polls; both polls must report a timeout, and manual stays unset.
    EXPECT_EQ(manual.wait(0ms), kWaitTimeout);
    EXPECT_EQ(automatic.wait(5ms), kWaitTimeout);
    EXPECT_FALSE(manual.isSet());
}

TEST(SyncEvent, ManualResetStaysSetUntilReset) {
    SyncEvent event(true, true);
    EXPECT_EQ(event.wait(0ms), kWaitObject0);
    // Waiting on a manual-reset event does not clear it, so the second wait succeeds too.
    EXPECT_EQ(event.wait(0ms), kWaitObject0);
    event.reset();
    EXPECT_EQ(event.wait(0ms), kWaitTimeout);
}

TEST(SyncEvent, AutoResetIsConsumedByOneWait) {
    SyncEvent event(false, true);
    EXPECT_TRUE(event.isSet());
    EXPECT_EQ(event.wait(0ms), kWaitObject0);
    // The successful wait on the auto-reset event cleared it, so it is unset afterwards.
    EXPECT_FALSE(event.isSet());
    EXPECT_EQ(event.wait(0ms), kWaitTimeout);
}

TEST(SyncEvent, ManualSetReleasesEveryWaiter) {
    SyncEvent event(true);
    std::atomic<int> released{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            // Only a real wake-up counts; a waiter that timed out after kGuard would leave
            // released below 4.
            if (event.wait(kGuard) == kWaitObject0) ++released;
        });
    event.set();
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(released, 4);
    // Releasing the waiters does not clear a manual-reset event.
    EXPECT_TRUE(event.isSet());
}

TEST(SyncEvent, AutoSetReleasesOneWaiterPerSet) {
    SyncEvent event(false);
    std::atomic<int> released{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            if (event.wait(kGuard) == kWaitObject0) ++released;
        });
    // Each set is consumed before the next one: four sets release the four waiters.
    for (int i = 1; i <= 4; ++i) {
        event.set();
        // Spins until the woken waiter has counted itself; a set that arrives before any thread is
        // waiting stays pending until one takes it.
        while (released < i)
            std::this_thread::yield();
        EXPECT_EQ(released, i); // a set that released more than one would show here
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(released, 4);
    // The fourth set was consumed by the last waiter, so nothing is left set.
    EXPECT_FALSE(event.isSet());
}

TEST(SyncEvent, PingPongLosesNoWakeUp) {
    SyncEvent ping(false), pong(false);
    constexpr int kRounds = 20000;
    // Each round hands control back and forth; a lost wake-up would stall one side until kGuard
    // expired.
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            // Returning on a failed wait lets this thread end, so join below cannot hang.
            if (ping.wait(kGuard) != kWaitObject0) return;
            pong.set();
        }
    });
    int done = 0;
    for (; done < kRounds; ++done) {
        ping.set();
        // Breaking on a failed wait leaves done below kRounds, which the check at the end reports.
        if (pong.wait(kGuard) != kWaitObject0) break;
    }
    other.join();
    EXPECT_EQ(done, kRounds);
}

TEST(WaitForMultiple, AnyReturnsTheFirstSignalledAndConsumesOnlyIt) {
    SyncEvent a(false), b(false), c(true);
    SyncEvent *const events[] = {&a, &b, &c};
    // Nothing is set, so the zero-timeout poll times out.
    EXPECT_EQ(waitForMultiple(events, false, 0ms), kWaitTimeout);
    b.set();
    c.set();
    // The result is kWaitObject0 plus the index: b at index 1 is the first set one, and only b,
    // which is auto-reset, is consumed.
    EXPECT_EQ(waitForMultiple(events, false, 0ms), kWaitObject0 + 1);
    EXPECT_FALSE(b.isSet());
    EXPECT_TRUE(c.isSet());
    // Now c at index 2 is the first set one; being manual reset, it stays set.
    EXPECT_EQ(waitForMultiple(events, false, 0ms), kWaitObject0 + 2);
    EXPECT_TRUE(c.isSet()); // manual reset: still set
    a.set();
    // With a and c both set, a wins because it has the lowest index.
    EXPECT_EQ(waitForMultiple(events, false, 0ms), kWaitObject0); // lowest index wins
}

TEST(WaitForMultiple, AllConsumesNothingUntilEveryEventIsSet) {
    SyncEvent a(false), b(false), m(true);
    SyncEvent *const events[] = {&a, &b, &m};
    a.set();
    m.set();
    // b is unset, so the wait-all poll times out, and a is left untouched.
    EXPECT_EQ(waitForMultiple(events, true, 0ms), kWaitTimeout);
    EXPECT_TRUE(a.isSet()); // a partial wait-all takes nothing

    std::thread setter([&] { b.set(); });
    // Returns only after the other thread sets b; it then consumes the auto-reset a and b and
    // leaves the manual-reset m set.
    EXPECT_EQ(waitForMultiple(events, true, kGuard), kWaitObject0);
    setter.join();
    EXPECT_FALSE(a.isSet());
    EXPECT_FALSE(b.isSet());
    EXPECT_TRUE(m.isSet());
}

TEST(WaitForMultiple, WakesOnASetFromAnotherThread) {
    SyncEvent a(false), b(false);
    SyncEvent *const events[] = {&a, &b};
    std::thread setter([&] { b.set(); });
    // Only b, at index 1, is set, by another thread while this one waits.
    EXPECT_EQ(waitForMultiple(events, false, kGuard), kWaitObject0 + 1);
    setter.join();
}

TEST(SyncEvent, HugeTimeOutsWaitWithoutEnd) {
    // A deadline computed from these would overflow and time out at once.
    for (auto timeout :
         {std::chrono::milliseconds(0xFFFFFFFF), std::chrono::milliseconds::max(), kInfinite}) {
        // Each of the three timeouts must wait until the other thread sets the event; kWaitTimeout
        // here would mean the wait gave up at once.
        SyncEvent event(false);
        std::thread setter([&] { event.set(); });
        EXPECT_EQ(event.wait(timeout), kWaitObject0);
        setter.join();
    }
}

TEST(WaitForMultiple, BadListsFail) {
    // An empty list is an error, not a timeout.
    EXPECT_EQ(waitForMultiple({}, false, 0ms), kWaitFailed);
    std::vector<std::unique_ptr<SyncEvent>> owned;
    std::vector<SyncEvent *> many;
    // 65 events are one more than the list may hold; after dropping one, 64 are accepted.
    for (int i = 0; i < 65; ++i) {
        owned.push_back(std::make_unique<SyncEvent>(true, true));
        many.push_back(owned.back().get());
    }
    EXPECT_EQ(waitForMultiple(many, false, 0ms), kWaitFailed);
    many.pop_back();
    // All 64 were created manual reset and set, so wait-all succeeds at once.
    EXPECT_EQ(waitForMultiple(many, true, 0ms), kWaitObject0);
}

TEST(Threads, NamesAreCutToWhatLinuxKeeps) {
    struct Case {
        std::string name, expect;
    };
    // The kernel keeps 15 bytes of a thread name; "StreamReceiver-Camera01" is cut to its first
    // 15. In the third case "Stream1-" is 8 bytes and each \xC3\xA9 is one two-byte UTF-8
    // character, so 15 bytes would split the fourth one; the cut falls back to 14 bytes, keeping
    // three whole characters.
    const Case cases[] = {{"Grab", "Grab"},
                          {"StreamReceiver-Camera01", "StreamReceiver-"},
                          {"Stream1-\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "Stream1-\xC3\xA9\xC3\xA9\xC3\xA9"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string seen;
        // The name is set from inside the thread and read back there with pthread_getname_np.
        std::thread t([&] {
            setCurrentThreadName(c.name);
            char buffer[32] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            seen = buffer;
        });
        t.join();
        EXPECT_EQ(seen, c.expect);
    }
}

TEST(Threads, PrioritiesAreBestEffort) {
    std::thread t([] {
        for (auto p : {ThreadPriority::TimeCritical, ThreadPriority::Highest, ThreadPriority::Idle,
                       ThreadPriority::Lowest, ThreadPriority::AboveNormal})
            (void)setCurrentThreadPriority(p); // may be refused without privileges; must not fail hard
        // BelowNormal is expected to succeed without privileges, unlike the raised priorities
        // tried before it.
        EXPECT_TRUE(setCurrentThreadPriority(ThreadPriority::BelowNormal));
        int policy = -1;
        sched_param param{};
        pthread_getschedparam(pthread_self(), &policy, &param);
        // After BelowNormal the thread runs under SCHED_OTHER, whatever policy the earlier
        // attempts left behind.
        EXPECT_EQ(policy, SCHED_OTHER);
    });
    t.join();
}

TEST(Counter, MonotonicNanoseconds) {
    // One billion ticks per second, so the counter counts nanoseconds.
    EXPECT_EQ(performanceFrequency(), 1000000000);
    int64_t last = performanceCounter();
    for (int i = 0; i < 1000; ++i) {
        int64_t now = performanceCounter();
        ASSERT_GE(now, last);
        last = now;
    }
    // The millisecond tick, read first, must not exceed the counter read afterwards and divided
    // down to milliseconds; this holds only if both count from the same start.
    EXPECT_LE(tickCountMs(), static_cast<uint64_t>(performanceCounter() / 1000000));
}

}  // namespace
}  // namespace platform
