// Sockets for the emulator: made inside a chosen network namespace, bound to one address or interface.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "shared/result.h"

namespace gevemu {

/// An owned file descriptor, closed on destruction.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd &&o) noexcept : fd_(o.release()) {}
    Fd &operator=(Fd &&o) noexcept;
    ~Fd();
    int get() const { return fd_; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

/// Address and mask of an interface (host order).
struct InterfaceAddress {
    uint32_t ip = 0;
    uint32_t mask = 0;
};

/// Runs `make` on a thread that has entered the network namespace `ns`
/// (a name under /var/run/netns or a path; empty: the caller's own), so that
/// the sockets it makes live there.
shared::Status inNamespace(const std::string &ns, const std::function<shared::Status()> &make);

/// The first IPv4 address of `interfaceName` in the current namespace.
shared::Result<InterfaceAddress> interfaceAddress(const std::string &interfaceName);

/// A UDP socket bound to ip:port (host order; port 0 picks one), optionally
/// tied to an interface, with broadcast allowed and address reuse on.
shared::Result<Fd> udpSocket(uint32_t ip, uint16_t port, const std::string &interfaceName);

uint16_t localPort(int fd);

/// A wake-up descriptor for poll loops.
class WakeFd {
public:
    WakeFd();
    int fd() const { return fd_.get(); }
    void notify();
    void drain();

private:
    Fd fd_;
};

}  // namespace gevemu
