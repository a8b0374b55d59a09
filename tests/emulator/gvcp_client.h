// A minimal GVCP/GVSP host for the emulator's tests: commands with acknowledges, stream and message sockets.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gev/gvcp.h"

namespace emutest {

/// One acknowledge as received.
struct Ack {
    gev::AckHeader header;
    std::vector<uint8_t> payload;
    uint32_t fromIp = 0;  // host order
};

/// A UDP socket of the test host. One caller at a time.
class HostSocket {
public:
    /// Binds to ip:port (host order; 0 = any port), tied to `interfaceName`
    /// when given (needed to broadcast from a wildcard-bound socket).
    explicit HostSocket(uint32_t ip, uint16_t port = 0, const std::string &interfaceName = {});
    ~HostSocket();
    HostSocket(const HostSocket &) = delete;
    HostSocket &operator=(const HostSocket &) = delete;

    int fd() const { return fd_; }
    uint16_t port() const;
    bool sendTo(uint32_t ip, uint16_t port, const std::vector<uint8_t> &bytes);
    /// One datagram, or nullopt after `timeout`.
    std::optional<std::vector<uint8_t>> receive(std::chrono::milliseconds timeout, uint32_t *fromIp = nullptr,
                                                uint16_t *fromPort = nullptr);

private:
    int fd_ = -1;
};

/// A GVCP client talking to one device address.
class GvcpClient {
public:
    GvcpClient(uint32_t hostIp, uint32_t deviceIp, const std::string &interfaceName = {});

    /// Sends one command (no retries) and waits for the acknowledge whose id
    /// matches, skipping PENDING_ACKs unless `keepPending`.
    std::optional<Ack> transact(gev::GvcpCommand command, const std::vector<uint8_t> &payload,
                                std::chrono::milliseconds timeout = std::chrono::milliseconds(500),
                                uint8_t flags = gev::kFlagAckRequired);
    /// Waits for any datagram (for the tests of faulty acknowledges).
    std::optional<Ack> receiveAck(std::chrono::milliseconds timeout);
    uint16_t lastRequestId() const { return requestId_; }
    uint16_t nextRequestId();
    bool send(gev::GvcpCommand command, const std::vector<uint8_t> &payload, uint16_t requestId,
              uint8_t flags = gev::kFlagAckRequired, uint32_t toIp = 0);

    std::optional<uint32_t> readReg(uint32_t address);
    /// Status of a WRITEREG of one pair (nullopt: no answer).
    std::optional<gev::GvcpStatus> writeReg(uint32_t address, uint32_t value);
    std::optional<std::vector<uint8_t>> readMem(uint32_t address, uint16_t size);
    std::optional<gev::GvcpStatus> writeMem(uint32_t address, const std::vector<uint8_t> &data);

    HostSocket &socket() { return socket_; }
    uint32_t deviceIp() const { return deviceIp_; }

private:
    HostSocket socket_;
    uint32_t deviceIp_;
    uint16_t requestId_ = 0;
};

/// Packs 32-bit words big-endian.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values);

}  // namespace emutest
