// The fuzz targets that need sockets run in a network namespace of their own, never on the machine's loopback.
#pragma once

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

/// Moves the process into a new network namespace (as root, or in a new user
/// namespace without root) and brings its own loopback up. Ends the process
/// when it cannot: the targets never fall back to the machine's network.
inline void enterPrivateNetwork() {
    if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        std::perror("fuzz: no network namespace of our own");
        std::exit(1);
    }
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    if (fd < 0 || ioctl(fd, SIOCGIFFLAGS, &ifr) != 0 || (ifr.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &ifr)) != 0) {
        std::perror("fuzz: loopback of the private namespace");
        std::exit(1);
    }
    close(fd);
}

}  // namespace fuzz
