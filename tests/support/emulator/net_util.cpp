// Sockets for the emulator: made inside a chosen network namespace, bound to one address or interface.
#include "net_util.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

#include "gev_emulator/emulator.h"

namespace gevemu {

// Closes the descriptor this Fd already owns before taking o's. The self check keeps a self-move
// from closing the descriptor it would then keep.
Fd &Fd::operator=(Fd &&o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

// An empty ns runs make on the calling thread. A name without '/' becomes a path under
// /var/run/netns, so "cam1" opens /var/run/netns/cam1, while anything containing '/' is used as
// given. Only open and setns failures are reported here; otherwise make's own status is returned.
shared::Status inNamespace(const std::string &ns, const std::function<shared::Status()> &make) {
    if (ns.empty()) return make();
    std::string path = ns.find('/') == std::string::npos ? "/var/run/netns/" + ns : ns;
    Fd nsFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!nsFd)
        return shared::Error{Code::InvalidArgument,
                             "cannot open network namespace " + path + ": " + std::strerror(errno)};
    shared::Status result;
    // setns changes only the calling thread; a short-lived thread keeps the
    // caller where it is, and the sockets stay in the namespace they were made in.
    std::thread worker([&] {
        if (::setns(nsFd.get(), CLONE_NEWNET) != 0) {
            result = shared::Error{Code::SocketFailure,
                                   "cannot enter network namespace " + path + ": " + std::strerror(errno)};
            return;
        }
        result = make();
    });
    // The worker writes result by reference and uses nsFd, so both must outlive it; joining before
    // returning guarantees that.
    worker.join();
    return result;
}

// Takes the first IPv4 entry whose name matches, so an interface with several addresses reports
// whichever getifaddrs lists first. found holds a copy, so the list can be freed before returning.
shared::Result<InterfaceAddress> interfaceAddress(const std::string &interfaceName) {
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return shared::Error{Code::SocketFailure, std::string("getifaddrs: ") + std::strerror(errno)};
    std::optional<InterfaceAddress> found;
    for (ifaddrs *i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || interfaceName != i->ifa_name) continue;
        InterfaceAddress a;
        a.ip = ntohl(reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr);
        // mask stays 0 when the entry carries no netmask.
        if (i->ifa_netmask) a.mask = ntohl(reinterpret_cast<sockaddr_in *>(i->ifa_netmask)->sin_addr.s_addr);
        found = a;
        break;
    }
    ::freeifaddrs(list);
    if (!found)
        return shared::Error{Code::InvalidArgument, "interface " + interfaceName + " has no IPv4 address"};
    return *found;
}

shared::Result<Fd> udpSocket(uint32_t ip, uint16_t port, const std::string &interfaceName) {
    Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return shared::Error{Code::SocketFailure, std::string("socket: ") + std::strerror(errno)};
    // Failures of SO_REUSEADDR and SO_BROADCAST are ignored. Only a failed interface tie or bind
    // returns an error, and fd then closes the socket.
    int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (!interfaceName.empty() && ::setsockopt(fd.get(), SOL_SOCKET, SO_BINDTODEVICE, interfaceName.c_str(),
                                               socklen_t(interfaceName.size())) != 0)
        return shared::Error{Code::SocketFailure,
                             "cannot tie a socket to " + interfaceName + ": " + std::strerror(errno)};
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(port);
    if (::bind(fd.get(), reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        return shared::Error{Code::SocketFailure, "cannot bind " + formatIpv4(ip) + ":" +
                                                      std::to_string(port) + ": " + std::strerror(errno)};
    return fd;
}

// Returns 0 when getsockname fails. For a socket bound to port 0 it gives the port the kernel
// chose.
uint16_t localPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
}

// The counter starts at 0. Nonblocking, so draining an empty counter returns at once instead of
// stalling the poll loop.
WakeFd::WakeFd() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

// Adds 1 to the counter, making the descriptor readable. Several notifies before a drain collapse
// into one wake-up.
void WakeFd::notify() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd_.get(), &one, sizeof one);
}

// One read returns the whole count and resets it to zero, so a single drain clears every pending
// notify. A failed read is ignored.
void WakeFd::drain() {
    uint64_t v;
    [[maybe_unused]] ssize_t n = ::read(fd_.get(), &v, sizeof v);
}

}  // namespace gevemu
