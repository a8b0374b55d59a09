// XdpPath: the kernel-bypass receive path of one stream: our XDP program on the adapter and one AF_XDP
// socket per receive queue.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>

#include "datagram.h"
#include "shared/result.h"

namespace ktfilter {

/// While it exists, the stream's UDP datagrams (to its host port on the
/// adapter's address) bypass the kernel's network stack and land in AF_XDP
/// rings; every other frame (GVCP, other traffic, IP fragments) goes on to
/// the kernel as before. The program is attached through a BPF link, so the
/// kernel detaches it when the owning process ends, however it ends; a
/// program of ours attached otherwise by a process that no longer runs is
/// replaced. Owned and used by one thread at a time.
class XdpPath {
public:
    enum class Mode { Native, Generic };

    /// Sets up the sockets on every receive queue of the adapter that holds
    /// `address` (network order) and attaches the program, in the adapter's
    /// native mode when its driver has one, else in generic mode. The error
    /// text says why the path cannot be used (no permission, another program
    /// on the adapter, no such adapter, built without AF_XDP ...).
    /// `maxDatagram` is the largest UDP payload expected. `genericOnly`
    /// skips the native hook.
    static shared::Result<std::unique_ptr<XdpPath>> open(in_addr_t address, uint16_t port, size_t maxDatagram,
                                                         bool genericOnly);
    /// Detaches the program and closes the sockets; from then on the
    /// stream's datagrams reach the kernel's UDP socket again.
    ~XdpPath();
    XdpPath(const XdpPath &) = delete;
    XdpPath &operator=(const XdpPath &) = delete;

    Mode mode() const;
    /// What runs, for the event log: mode, copy or zero-copy, adapter, queues, and what was replaced.
    const std::string &description() const;

    /// Sockets to wait on (POLLIN), one per receive queue.
    int socketCount() const;
    int socketFd(int index) const;

    /// Called for each datagram: its UDP payload and its source address (network order).
    using Handler = void (*)(void *context, const Datagram &datagram, in_addr_t from);
    /// Hands over up to `max` datagrams waiting on socket `index` and gives
    /// their frames back to the kernel. Frames that are no UDP datagram of
    /// the stream (cannot happen with our program) are counted in `foreign`.
    /// Returns the datagrams handed over.
    uint32_t receive(int index, uint32_t max, Handler handler, void *context, uint32_t &foreign);

private:
    struct Impl;
    explicit XdpPath(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace ktfilter
