// Adapter enumeration over rtnetlink (links) and getifaddrs (IPv4 addresses).
#include "adapters.h"

#include <ifaddrs.h>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string_view>

#include "gc_codes.h"

namespace gige {

namespace {

// Appends strerror of the current errno, so it must run straight after the failing call, before
// anything else can change errno.
shared::Error enumError(const char *what) {
    return shared::Error(GcError::Error, std::string(what) + ": " + std::strerror(errno));
}

/// RTM_GETLINK dump: every link with its index, name, hardware address, MTU and type.
shared::Result<std::map<unsigned, AdapterRow>> dumpLinks() {
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return enumError("netlink socket");
    // Closes the socket on every return below, including the error paths.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // A two-second receive timeout makes a silent kernel end in a receive error instead of a recv
    // that never returns.
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) return enumError("netlink bind");

    struct {
        nlmsghdr header;
        ifinfomsg info;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.info.ifi_family = AF_UNSPEC;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) < 0)
        return enumError("netlink send");

    std::map<unsigned, AdapterRow> links;
    // A per-thread static buffer aligned for nlmsghdr keeps 32 KiB off the stack, and concurrent
    // enumerations on different threads each get their own.
    alignas(nlmsghdr) static thread_local uint8_t buffer[32768];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return enumError("netlink receive");
        }
        if (n == 0) return links;
        size_t left = size_t(n);
        for (auto *h = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            // NLMSG_DONE ends a dump that may span several recv calls; an error message discards
            // everything gathered so far.
            if (h->nlmsg_type == NLMSG_DONE) return links;
            if (h->nlmsg_type == NLMSG_ERROR) return shared::Error(GcError::Error, "netlink answered an error");
            // Other message types and link messages too short for ifinfomsg are skipped rather
            // than read past their end.
            if (h->nlmsg_type != RTM_NEWLINK || h->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) continue;
            const auto *info = static_cast<const ifinfomsg *>(NLMSG_DATA(h));
            AdapterRow row;
            row.index = unsigned(info->ifi_index);
            row.loopback = info->ifi_type == ARPHRD_LOOPBACK || (info->ifi_flags & IFF_LOOPBACK);
            int attrLen = int(h->nlmsg_len - NLMSG_LENGTH(sizeof(ifinfomsg)));
            for (auto *a = IFLA_RTA(info); RTA_OK(a, attrLen); a = RTA_NEXT(a, attrLen)) {
                const size_t payload = RTA_PAYLOAD(a);
                switch (a->rta_type) {
                case IFLA_IFNAME:
                    row.name.assign(static_cast<const char *>(RTA_DATA(a)),
                                    strnlen(static_cast<const char *>(RTA_DATA(a)), payload));
                    break;
                case IFLA_ADDRESS:
                    // Copies at most the size of row.mac; a shorter hardware address leaves the
                    // remaining bytes as they were.
                    std::memcpy(row.mac.data(), RTA_DATA(a), std::min(payload, row.mac.size()));
                    break;
                case IFLA_MTU:
                    // A payload shorter than 4 bytes leaves mtu as it was.
                    if (payload >= 4) std::memcpy(&row.mtu, RTA_DATA(a), 4);
                    break;
                default: break;
                }
            }
            row.description = row.name;
            // Keyed by link index, so a repeated index keeps the last message and the rows come
            // out in ascending index order.
            links[row.index] = std::move(row);
        }
    }
}

}  // namespace

// Rounds a value that is not a multiple of 4 down to one and caps the result at 9000: 1502 gives
// 1500, and 9014 gives 9012, then 9000. Multiples of 4 and values under 4 pass unchanged, so 9216
// stays 9216.
uint32_t recordedMtu(uint32_t mtu) {
    if (mtu >= 4 && mtu % 4 != 0) return std::min<uint32_t>(mtu / 4 * 4, 9000);
    return mtu;
}

shared::Result<std::vector<AdapterRow>> listAdapters() {
    auto links = dumpLinks();
    if (!links) return links.error();
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0) return enumError("getifaddrs");
    for (ifaddrs *i = list; i; i = i->ifa_next) {
        // Only IPv4 entries with an address and a name are used; a link with none keeps the
        // address it had from dumpLinks.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_name) continue;
        // An alias ("eth0:1") belongs to its link; the link's first address counts.
        std::string_view name(i->ifa_name);
        name = name.substr(0, name.find(':'));
        auto it = std::find_if(links->begin(), links->end(), [&](const auto &e) { return e.second.name == name; });
        // Names with no matching link are dropped, and a link whose address is already nonzero
        // keeps it, so the first IPv4 address in getifaddrs order wins.
        if (it == links->end() || it->second.address != 0) continue;
        // Stored as sockaddr_in holds it, in network byte order.
        it->second.address = reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr;
        if (i->ifa_netmask) it->second.mask = reinterpret_cast<const sockaddr_in *>(i->ifa_netmask)->sin_addr.s_addr;
    }
    ::freeifaddrs(list);
    std::vector<AdapterRow> rows;
    for (auto &[index, row] : *links) rows.push_back(std::move(row));
    return rows;
}

}  // namespace gige
