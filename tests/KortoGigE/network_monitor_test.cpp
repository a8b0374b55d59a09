// The network monitor inside the test network: taking the host side's link down is reported once.
#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "network_monitor.h"
#include "scripted_peer.h"

namespace {

using namespace std::chrono_literals;

/// Sets or clears IFF_UP of an interface of this namespace.
bool setLinkUp(const std::string &name, bool up) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq req{};
    std::strncpy(req.ifr_name, name.c_str(), IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &req) == 0;
    if (ok) {
        req.ifr_flags = short(up ? (req.ifr_flags | IFF_UP) : (req.ifr_flags & ~IFF_UP));
        ok = ::ioctl(fd, SIOCSIFFLAGS, &req) == 0;
    }
    ::close(fd);
    return ok;
}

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
