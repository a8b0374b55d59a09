// UDP socket over POSIX: the GVCP endpoints of the module.
#include "udp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <string>

#include "gc_codes.h"

namespace gige {

namespace {

// Puts the current errno text after the failing step's name, under GcError::Socket; it must be
// called right after the failing call, before anything else can change errno.
shared::Error socketError(const char *what) {
    return shared::Error(GcError::Socket, std::string(what) + ": " + std::strerror(errno));
}

// Converts the time left into a poll time-out: 0 once the deadline has passed, at most one hour,
// and otherwise one millisecond more than the truncated count, e.g. 37.6 ms left truncates to 37
// and waits 38.
int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    if (left > 3600000) return 3600000;
    // Round up so that a wait never ends just before its deadline.
    return int(left) + 1;
}

}  // namespace

UdpSocket::~UdpSocket() { close(); }

// The moved-from socket is left at -1, so its destructor does not close the descriptor now owned
// here.
UdpSocket::UdpSocket(UdpSocket &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

UdpSocket &UdpSocket::operator=(UdpSocket &&other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void UdpSocket::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

shared::Result<UdpSocket> UdpSocket::open(Endpoint local, bool reuseAddress) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return shared::Error(GcError::InvalidHandle, std::string("socket: ") + std::strerror(errno));
    // The descriptor is owned from here on, so every early error return below closes it through
    // the destructor.
    UdpSocket s(fd);
    int on = 1;
    if (reuseAddress && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        return socketError("SO_REUSEADDR");
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return socketError("SO_BROADCAST");
    // The arrival interface tells broadcasts of one adapter from another's.
    if (setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) return socketError("IP_PKTINFO");
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = local.address;
    sa.sin_port = htons(local.port);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) return socketError("bind");
    int flags = fcntl(fd, F_GETFL, 0);
    // Non-blocking mode lets receive return NoData at once; waiting is done by poll with a
    // deadline instead.
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return socketError("O_NONBLOCK");
    return s;
}

Endpoint UdpSocket::localEndpoint() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // A closed socket or a failed query gives the zero endpoint; after binding to port 0 this
    // reports the port the system picked.
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr *>(&sa), &len) != 0) return {};
    return {sa.sin_addr.s_addr, ntohs(sa.sin_port)};
}

shared::Status UdpSocket::sendTo(Endpoint to, std::span<const uint8_t> data, unsigned interfaceIndex) {
    if (fd_ < 0) return shared::Error(GcError::Socket, "send on a closed socket");
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = to.address;
    sa.sin_port = htons(to.port);
    iovec iov{const_cast<uint8_t *>(data.data()), data.size()};
    msghdr msg{};
    msg.msg_name = &sa;
    msg.msg_namelen = sizeof sa;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    // With an interface index, an IP_PKTINFO control message carrying only that index picks the
    // outgoing interface; with 0 no control data is sent and routing decides.
    if (interfaceIndex != 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_ifindex = int(interfaceIndex);
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    ssize_t n;
    do {
        // MSG_NOSIGNAL keeps a failing send from raising a signal; a send interrupted by a signal
        // is retried.
        n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return socketError("sendmsg");
    if (size_t(n) != data.size()) return shared::Error(GcError::Socket, "datagram sent only in part");
    return {};
}

shared::Result<bool> UdpSocket::waitReadable(Clock::time_point deadline) const {
    const UdpSocket *one[] = {this};
    auto r = waitAnyReadable(one, deadline);
    if (!r) return r.error();
    return *r == 0;
}

shared::Result<int> waitAnyReadable(std::span<const UdpSocket *const> sockets, Clock::time_point deadline) {
    pollfd fds[4];
    size_t n = 0;
    for (const UdpSocket *s : sockets) {
        // Only the first four sockets are watched; a null entry becomes descriptor -1, which poll
        // ignores.
        if (n == 4) break;
        fds[n++] = pollfd{s ? s->fd() : -1, POLLIN, 0};
    }
    for (;;) {
        int r = ::poll(fds, n, remainingMs(deadline));
        if (r < 0) {
            if (errno == EINTR) continue;
            return socketError("poll");
        }
        if (r == 0) {
            // A time-out before the deadline happens when the wait was capped at one hour; poll
            // again for the rest.
            if (Clock::now() < deadline) continue;
            return -1;
        }
        for (size_t i = 0; i < n; ++i) {
            if (fds[i].revents & (POLLERR | POLLNVAL)) {
                // A pending ICMP error (port unreachable) is not a datagram: clear it and go on.
                int err = 0;
                socklen_t len = sizeof err;
                // Reading SO_ERROR clears the pending error, so the next poll does not report the
                // same one again.
                getsockopt(fds[i].fd, SOL_SOCKET, SO_ERROR, &err, &len);
                if (fds[i].revents & POLLNVAL) return shared::Error(GcError::Socket, "poll on an invalid socket");
                if (!(fds[i].revents & POLLIN)) continue;
            }
            // The lowest index with data wins, so earlier sockets in the list are served first
            // when several are ready.
            if (fds[i].revents & POLLIN) return int(i);
        }
    }
}

shared::Result<Datagram> UdpSocket::receive(std::span<uint8_t> buffer) {
    if (fd_ < 0) return shared::Error(GcError::Socket, "receive on a closed socket");
    sockaddr_in sa{};
    iovec iov{buffer.data(), buffer.size()};
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr msg{};
    msg.msg_name = &sa;
    msg.msg_namelen = sizeof sa;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    for (;;) {
        // MSG_TRUNC reports the datagram's full size, so a cut datagram is never taken as whole.
        n = ::recvmsg(fd_, &msg, MSG_TRUNC | MSG_DONTWAIT);
        if (n >= 0) break;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return shared::Error(GcError::NoData, "no datagram queued");
        // ICMP errors of earlier sends show up here on Linux; they are not datagrams.
        // Reading it clears it; look at the next datagram.
        if (errno == ECONNREFUSED || errno == EHOSTUNREACH || errno == ENETUNREACH) continue;
        return socketError("recvmsg");
    }
    Datagram d;
    // E.g. a 1500-byte datagram read into a 576-byte buffer gives size 576 and fullSize 1500; the
    // rest of it is discarded by the socket.
    d.fullSize = size_t(n);
    d.size = std::min(size_t(n), buffer.size());
    d.from = {sa.sin_addr.s_addr, ntohs(sa.sin_port)};
    // The IP_PKTINFO message is there because open turned that option on; without it
    // arrivalInterface stays 0.
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            d.arrivalInterface = unsigned(info.ipi_ifindex);
        }
    }
    return d;
}

void UdpSocket::drain() {
    uint8_t scratch[64];
    // Each read takes a whole datagram, however large, into 64 bytes, since the cut part is
    // dropped; the loop ends at the first error, NoData included, or after 1024 datagrams.
    for (int i = 0; i < 1024; ++i) {
        if (!receive(scratch)) return;
    }
}

// Address reuse is off so that a port already bound elsewhere fails; the test socket is closed
// when the result is destroyed.
bool connectionTest(Endpoint local) { return bool(UdpSocket::open(local, false)); }

std::string dottedText(uint32_t a) {
    // The bytes are read in memory order, which for a network-order address is first octet first
    // on any host.
    const auto *b = reinterpret_cast<const uint8_t *>(&a);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

}  // namespace gige
