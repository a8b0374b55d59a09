// GVCP control channel of one device: READREG, WRITEREG, READMEM, WRITEMEM with request ids, PENDING_ACK and retries.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "gev/gvcp.h"
#include "platform/event_log.h"
#include "settings.h"
#include "shared/result.h"
#include "udp_socket.h"

namespace gige {

/// What one received datagram is to a transaction waiting for the acknowledge
/// `expected` of request `requestId`.
struct AckJudgement {
    enum class Kind {
        Other,    ///< not this transaction's answer (malformed, another id or command): passed over
        Pending,  ///< PENDING_ACK: the device needs `pendingMs` (0: the time-out as it is)
        Status,   ///< the device refused with `status`
        TooShort, ///< the answer, but with fewer than the bytes asked for (`payload`)
        Answer,   ///< the answer, with `payload` bytes after the header
    };
    Kind kind = Kind::Other;
    uint16_t status = 0;
    uint16_t pendingMs = 0;
    size_t payload = 0;
};

/// Reads one datagram as an acknowledge; no device state is touched. A READMEM
/// answer counts only when it names `memoryAddress`.
AckJudgement judgeAck(std::span<const uint8_t> datagram, uint16_t requestId, gev::GvcpCommand expected,
                      size_t payloadNeeded, std::optional<uint32_t> memoryAddress = std::nullopt);

/// The GC_ERROR for a nonzero GVCP status of an acknowledge.
int32_t gcErrorOfGvcpStatus(uint16_t status);

/// The wait every GVCP user shares: the next datagram on `socket` within
/// `timeout`, with its real size and sender. Errors: Timeout, Socket.
shared::Result<Datagram> waitResponse(UdpSocket &socket, std::span<uint8_t> buffer, std::chrono::milliseconds timeout);

/// Talks to one device over one UDP socket. Every GVCP field is in network
/// byte order. Answers from another address or port, with another
/// acknowledge id, or too short to hold what was asked are never taken as the
/// answer. Thread-safe: each transaction holds transactionLock(), which
/// callers may also hold across several transactions (it is recursive).
class GvcpChannel {
public:
    /// Registers per READREG and words per READMEM/WRITEMEM chunk that fit one datagram.
    static constexpr size_t kMaxRegistersPerRead = 135;
    static constexpr size_t kMemoryChunkBytes = 528;
    static constexpr int kWriteRetries = 3;
    /// PENDING_ACKs accepted per transaction before the device counts as faulty.
    static constexpr int kMaxPendingAcks = 16;

    explicit GvcpChannel(platform::EventSourceHandle eventLog = nullptr);

    /// Binds the channel's socket (address 0 / port 0: any). Without
    /// `shareable` the port must be free: no other socket may receive this
    /// channel's answers. Errors: Socket, InvalidHandle.
    shared::Status connect(Endpoint local, bool shareable = true);
    void disconnect();
    bool isConnected() const;
    Endpoint localEndpoint() const;

    void setDevice(Endpoint device) { device_ = device; }
    Endpoint device() const { return device_; }
    /// The settings block whose GVCPTimeout applies; null: 3000 ms.
    void setSettings(const Settings *settings) { settings_ = settings; }
    std::chrono::milliseconds transactionTimeout() const;

    /// One register with GVCPTimeout and three retries.
    shared::Result<uint32_t> readRegister(uint32_t address);
    /// Up to kMaxRegistersPerRead registers in one READREG, values in host order.
    shared::Result<std::vector<uint32_t>> readRegisters(std::span<const uint32_t> addresses,
                                                        std::chrono::milliseconds timeout, int maxRetries);
    shared::Status writeRegister(uint32_t address, uint32_t value);
    /// Reads out.size() bytes from address (a multiple of 4); the bytes as the device
    /// sends them. Returns the bytes received.
    shared::Result<size_t> readMemory(uint32_t address, std::span<uint8_t> out);
    /// Writes data (a multiple of 4 bytes) to address; returns the words acknowledged.
    shared::Result<size_t> writeMemory(uint32_t address, std::span<const uint8_t> data);

    /// The request id of the last command sent.
    uint16_t lastRequestId() const { return requestId_; }
    std::recursive_mutex &transactionLock() { return lock_; }
    /// Joins the multicast `group` on the channel's socket through the adapter
    /// at `adapterAddress` (both network order). Errors: Socket.
    shared::Status joinMulticast(uint32_t group, uint32_t adapterAddress);

private:
    uint16_t nextRequestId();
    /// Sends the command area, waits for its acknowledge; the answer's payload size.
    shared::Result<size_t> transact(size_t commandSize, gev::GvcpCommand expected, size_t payloadNeeded,
                                    std::chrono::milliseconds &timeout, int retries, uint32_t firstAddress,
                                    bool writing, const char *operation, uint32_t memoryAddress = 0,
                                    bool checkMemoryAddress = false);
    shared::Error statusError(uint16_t status, const char *operation);

    mutable std::recursive_mutex lock_;  // guards every member below during a transaction
    UdpSocket socket_;
    Endpoint device_;
    const Settings *settings_ = nullptr;
    platform::EventSourceHandle eventLog_;
    uint16_t requestId_ = 65520;
    uint8_t command_[576] = {gev::kGvcpKey};
    uint8_t answer_[576] = {};
};

}  // namespace gige
