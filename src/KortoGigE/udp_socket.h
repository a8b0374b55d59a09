// A UDP socket for GVCP: bind to an adapter, send through that adapter, wait with a deadline, receive with the sender.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "shared/result.h"

namespace gige {

/// An IPv4 endpoint; the address in network byte order (first octet in the lowest byte).
struct Endpoint {
    uint32_t address = 0;
    uint16_t port = 0;
    bool operator==(const Endpoint &) const = default;
};

/// One received datagram as the socket saw it.
struct Datagram {
    size_t size = 0;        ///< bytes copied into the caller's buffer
    size_t fullSize = 0;    ///< the datagram's real size (larger than size when it was cut)
    Endpoint from;
    unsigned arrivalInterface = 0;  ///< interface index it arrived on (0 when unknown)
};

using Clock = std::chrono::steady_clock;

/// Owner of one non-blocking UDP socket. One caller at a time.
class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(UdpSocket &&other) noexcept;
    UdpSocket &operator=(UdpSocket &&other) noexcept;
    UdpSocket(const UdpSocket &) = delete;
    UdpSocket &operator=(const UdpSocket &) = delete;

    /// Creates a non-blocking socket bound to `local` (address 0: any, port 0: any),
    /// with broadcast allowed. Errors carry GcError codes: Socket for bind or mode
    /// failures, InvalidHandle when no socket can be created.
    static shared::Result<UdpSocket> open(Endpoint local, bool reuseAddress);

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close();
    Endpoint localEndpoint() const;

    /// Sends one datagram. With `interfaceIndex` not 0 the datagram leaves through
    /// that interface whatever the routing table says (needed for 255.255.255.255).
    shared::Status sendTo(Endpoint to, std::span<const uint8_t> data, unsigned interfaceIndex = 0);

    /// True when a datagram is waiting before `deadline`; false on time-out.
    /// An error carries GcError::Socket.
    shared::Result<bool> waitReadable(Clock::time_point deadline) const;

    /// Takes the next datagram (never blocks; NoData when none is queued).
    shared::Result<Datagram> receive(std::span<uint8_t> buffer);

    /// Throws away every datagram already queued (bounded, so a flood cannot hold us).
    void drain();

private:
    explicit UdpSocket(int fd) : fd_(fd) {}
    int fd_ = -1;
};

/// Waits on several sockets; the index of the first readable one, or -1 on time-out.
shared::Result<int> waitAnyReadable(std::span<const UdpSocket *const> sockets, Clock::time_point deadline);

/// True when a UDP socket can be bound to `local` (it is closed again at
/// once): how free host ports are chosen.
bool connectionTest(Endpoint local);

/// Dotted text of a network-order address, first octet first.
std::string dottedText(uint32_t networkOrderAddress);

}  // namespace gige
