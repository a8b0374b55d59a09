// The network monitor: rtnetlink notices on a thread with a wake-up fd, and the check of one adapter after
// each batch.
#include "network_monitor.h"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/log.h"

LOG_CATEGORY(GigE)

namespace gige {

// Both descriptors are non-blocking and close-on-exec. If either cannot be made, netlinkFd_ stays
// -1 and no thread starts. isWatching then reports false, and Register still stores an owner, but
// nothing ever calls it.
NetworkMonitor::NetworkMonitor() {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0 || wakeFd_ < 0) {
        LOG(GigE, Warning) << "network monitor inert: no netlink socket: " << std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // Only link changes and IPv4 address changes are subscribed to, the two kinds of notice that
    // can change what adapterConnected reports.
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        LOG(GigE, Warning) << "network monitor inert: netlink bind failed: " << std::strerror(errno);
        ::close(fd);
        return;
    }
    // Set only after bind has succeeded and before the thread starts, because run reads it at
    // once. So netlinkFd_ >= 0 also means the thread exists.
    netlinkFd_ = fd;
    thread_ = std::thread([this] { run(); });
}

NetworkMonitor::~NetworkMonitor() {
    // The eventfd write makes the wake-up descriptor readable, and run returns as soon as poll
    // reports it. stop_ also ends the loop if the wake-up falls between batches. Joining before
    // the closes keeps the thread off closed descriptors.
    stop_.store(true);
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    if (netlinkFd_ >= 0) ::close(netlinkFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

// Any entry of that name carrying an IPv4 address and flagged both up and running gives true;
// entries of other families are skipped. An interface that is up but unaddressed, or addressed but
// not running, reads false, and so does a getifaddrs failure.
bool NetworkMonitor::adapterConnected(const std::string &adapterName) {
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs *a = list; a && !found; a = a->ifa_next) {
        if (!a->ifa_name || adapterName != a->ifa_name || !a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        found = (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING);
    }
    ::freeifaddrs(list);
    return found;
}

int NetworkMonitor::Register(Owner owner, const std::string &adapterName) {
    // An adapter that is not connected right now is refused. Because of that, connected_ starts
    // true and the first loss after registering is reported.
    if (!owner || adapterName.empty() || !adapterConnected(adapterName)) return 0;
    std::lock_guard lock(lock_);
    owner_ = std::move(owner);
    adapter_ = adapterName;
    connected_ = true;
    return 1;
}

void NetworkMonitor::run() {
    alignas(nlmsghdr) uint8_t buffer[16384];
    pollfd fds[2] = {{netlinkFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    while (!stop_.load()) {
        fds[0].revents = fds[1].revents = 0;
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            LOG(GigE, Error) << "network monitor: poll failed: " << std::strerror(errno);
            return;
        }
        // Activity on the wake-up descriptor always ends the thread; only the destructor writes to
        // it.
        if (fds[1].revents) return;
        if (!(fds[0].revents & (POLLIN | POLLERR))) continue;
        // The notices themselves are not decoded: any link or address change
        // leads to one fresh look at the adapter, which is what matters.
        bool any = false;
        // The socket is drained until it would block, so a whole burst of notices costs one
        // adapter check.
        for (;;) {
            const ssize_t n = ::recv(netlinkFd_, buffer, sizeof buffer, 0);
            if (n > 0) {
                any = true;
                continue;
            }
            // ENOBUFS: notices were lost; the fresh look below covers them.
            if (n < 0 && errno == ENOBUFS) {
                any = true;
                continue;
            }
            break;
        }
        if (any) onChange();
    }
}

// Example: connected_ true and the adapter now down gives lost, and the owner is called. The next
// batch (false, false) stays silent. Coming back (false, true) sets connected_ quietly. The owner
// runs after the lock is released, so it may call Register.
void NetworkMonitor::onChange() {
    Owner owner;
    std::string adapter;
    {
        std::lock_guard lock(lock_);
        if (!owner_) return;
        const bool now = adapterConnected(adapter_);
        const bool lost = connected_ && !now;
        connected_ = now;
        if (!lost) return;
        owner = owner_;
        adapter = adapter_;
    }
    LOG(GigE, Warning) << "network of adapter " << adapter << " went away";
    owner(adapter);
}

}  // namespace gige
