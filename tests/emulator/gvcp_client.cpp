// A minimal GVCP/GVSP host for the emulator's tests: commands with acknowledges, stream and message sockets.
#include "gvcp_client.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace emutest {

using clock_type = std::chrono::steady_clock;

// Interface tie, broadcast and address reuse are set before bind; port 0 lets the kernel choose a
// free port.
HostSocket::HostSocket(uint32_t ip, uint16_t port, const std::string &interfaceName) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (!interfaceName.empty())
        ::setsockopt(fd_, SOL_SOCKET, SO_BINDTODEVICE, interfaceName.c_str(),
                     socklen_t(interfaceName.size()));
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Asks for a 16 MiB receive buffer; SO_RCVBUFFORCE may go past the system limit when the
    // process has the privilege for it.
    int rcvbuf = 16 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(port);
    ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
}

HostSocket::~HostSocket() {
    if (fd_ >= 0) ::close(fd_);
}

// Returns the port actually bound, which after binding to port 0 is the one the kernel chose.
uint16_t HostSocket::port() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
    return ntohs(a.sin_port);
}

bool HostSocket::sendTo(uint32_t ip, uint16_t port, const std::vector<uint8_t> &bytes) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(port);
    // True only when the whole datagram went out in one call.
    return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a) ==
           ssize_t(bytes.size());
}

// The time left is recomputed each round and clamped at 0, so poll never gets a negative, which
// would mean an infinite wait.
std::optional<std::vector<uint8_t>> HostSocket::receive(std::chrono::milliseconds timeout, uint32_t *fromIp,
                                                        uint16_t *fromPort) {
    auto deadline = clock_type::now() + timeout;
    for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(std::max<long>(left, 0))) <= 0) return std::nullopt;
        std::vector<uint8_t> buf(65536);
        sockaddr_in from{};
        socklen_t len = sizeof from;
        // MSG_DONTWAIT keeps recvfrom from blocking if no datagram is there after poll; a failed
        // receive goes back to poll with whatever time is left.
        ssize_t n =
            ::recvfrom(fd_, buf.data(), buf.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &len);
        if (n < 0) continue;
        buf.resize(size_t(n));
        if (fromIp) *fromIp = ntohl(from.sin_addr.s_addr);
        if (fromPort) *fromPort = ntohs(from.sin_port);
        return buf;
    }
}

GvcpClient::GvcpClient(uint32_t hostIp, uint32_t deviceIp, const std::string &interfaceName)
    : socket_(hostIp, 0, interfaceName), deviceIp_(deviceIp) {}

// Ids wrap from 65535 to 1, so 0 is never used as an id.
uint16_t GvcpClient::nextRequestId() {
    requestId_ = requestId_ == 65535 ? 1 : uint16_t(requestId_ + 1);
    return requestId_;
}

bool GvcpClient::send(gev::GvcpCommand command, const std::vector<uint8_t> &payload, uint16_t requestId,
                      uint8_t flags, uint32_t toIp) {
    std::vector<uint8_t> bytes(gev::kGvcpHeaderSize + payload.size());
    gev::CommandHeader{flags, command, uint16_t(payload.size()), requestId}.encode(bytes.data());
    std::copy(payload.begin(), payload.end(), bytes.begin() + gev::kGvcpHeaderSize);
    // A toIp of 0 sends to the device address given at construction.
    return socket_.sendTo(toIp ? toIp : deviceIp_, gev::kGvcpPort, bytes);
}

std::optional<Ack> GvcpClient::receiveAck(std::chrono::milliseconds timeout) {
    uint32_t from = 0;
    auto d = socket_.receive(timeout, &from);
    if (!d) return std::nullopt;
    Ack a;
    // A datagram whose header does not decode ends the wait with nullopt rather than being
    // skipped.
    if (!gev::AckHeader::decode(d->data(), d->size(), a.header)) return std::nullopt;
    a.payload.assign(d->begin() + gev::kGvcpHeaderSize, d->end());
    a.fromIp = from;
    return a;
}

// Sends once, then reads acknowledges until one carries this id; ones with other ids are dropped.
std::optional<Ack> GvcpClient::transact(gev::GvcpCommand command, const std::vector<uint8_t> &payload,
                                        std::chrono::milliseconds timeout, uint8_t flags) {
    uint16_t id = nextRequestId();
    if (!send(command, payload, id, flags)) return std::nullopt;
    auto deadline = clock_type::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
        if (left.count() <= 0) return std::nullopt;
        auto a = receiveAck(left);
        if (!a) return std::nullopt;
        if (a->header.ackId != id) continue;
        if (a->header.answer == gev::GvcpCommand::PendingAck) {
            // A pending acknowledge carries a new wait in milliseconds in payload bytes 2–3, and
            // that wait replaces the deadline.
            deadline = clock_type::now() + std::chrono::milliseconds(gev::load16(a->payload.data() + 2));
            continue;
        }
        return a;
    }
}

std::optional<uint32_t> GvcpClient::readReg(uint32_t address) {
    auto a = transact(gev::GvcpCommand::ReadReg, words({address}));
    // Only a success status with at least one word yields a value.
    if (!a || a->header.status != 0 || a->payload.size() < 4) return std::nullopt;
    return gev::load32(a->payload.data());
}

std::optional<gev::GvcpStatus> GvcpClient::writeReg(uint32_t address, uint32_t value) {
    auto a = transact(gev::GvcpCommand::WriteReg, words({address, value}));
    if (!a) return std::nullopt;
    return gev::GvcpStatus(a->header.status);
}

std::optional<std::vector<uint8_t>> GvcpClient::readMem(uint32_t address, uint16_t size) {
    std::vector<uint8_t> p = words({address, size});
    auto a = transact(gev::GvcpCommand::ReadMem, p);
    // The acknowledge payload is the 4-byte address followed by the data, so it must be exactly 4
    // + size bytes.
    if (!a || a->header.status != 0 || a->payload.size() != 4u + size) return std::nullopt;
    return std::vector<uint8_t>(a->payload.begin() + 4, a->payload.end());
}

std::optional<gev::GvcpStatus> GvcpClient::writeMem(uint32_t address, const std::vector<uint8_t> &data) {
    std::vector<uint8_t> p = words({address});
    p.insert(p.end(), data.begin(), data.end());
    auto a = transact(gev::GvcpCommand::WriteMem, p);
    if (!a) return std::nullopt;
    return gev::GvcpStatus(a->header.status);
}

// Each value fills 4 bytes in order through store32.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> out(values.size() * 4);
    size_t i = 0;
    for (uint32_t v : values)
        gev::store32(out.data() + 4 * i++, v);
    return out;
}

}  // namespace emutest
