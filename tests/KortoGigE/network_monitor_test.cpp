// The network monitor inside the test network: taking the host side's link down is reported once.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "gige_test_support.h"
#include "network_monitor.h"
#include "scripted_peer.h"

namespace {

using namespace std::chrono_literals;

using testpeer::setLinkUp;

struct Calls {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> adapters;
};

TEST(NetworkMonitorTest, LinkDownIsReportedOnceAndOnlyForTheRegisteredAdapter) {
    testpeer::TestNet net;
    if (!testpeer::TestNet::get(net)) GTEST_SKIP() << "not inside the test network";
    Calls calls;
    {
        gige::NetworkMonitor monitor;
        ASSERT_TRUE(monitor.isWatching());
        auto owner = [&](const std::string &adapter) {
            std::lock_guard l(calls.lock);
            calls.adapters.push_back(adapter);
            calls.changed.notify_all();
        };
        EXPECT_EQ(monitor.Register(owner, "no-such-if0"), 0);
        ASSERT_EQ(monitor.Register(owner, net.hostIf), 1);

        // An address change that leaves the adapter connected tells nobody.
        ASSERT_TRUE(setLinkUp("lo", true));

        ASSERT_TRUE(setLinkUp(net.hostIf, false));
        {
            std::unique_lock l(calls.lock);
            ASSERT_TRUE(calls.changed.wait_for(l, 10s, [&] { return !calls.adapters.empty(); }));
        }
        // Later notices about the same loss (the peer's carrier, addresses) add no call.
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(setLinkUp(net.hostIf, true));
        std::this_thread::sleep_for(500ms);
        std::lock_guard l(calls.lock);
        ASSERT_EQ(calls.adapters.size(), 1u);
        EXPECT_EQ(calls.adapters[0], net.hostIf);
    }
    setLinkUp(net.hostIf, true);
}

}  // namespace
