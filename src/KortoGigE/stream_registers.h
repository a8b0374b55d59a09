// The camera's stream channel registers: host port, destination address and packet size, one transaction
// each.
#pragma once

#include <cstdint>

#include "platform/event_log.h"
#include "shared/result.h"

namespace gige {

class GvcpChannel;

/// Single register transactions on the device's control channel; each holds
/// the channel's transaction lock. Failures are recorded in the event log
/// under the device's source and returned with their GC_ERROR code.
class StreamRegisters {
public:
    StreamRegisters(GvcpChannel &channel, platform::EventSourceHandle eventLog)
        : channel_(channel), eventLog_(eventLog) {}

    shared::Status writeUdpPort(uint32_t channel, uint16_t port);
    /// Writes the destination address first and stops when that fails. Address in host order.
    shared::Status writeDestIpAndUdpPort(uint32_t channel, uint32_t address, uint16_t port);
    /// The low 16 bits of the port register.
    shared::Result<uint16_t> readUdpPort(uint32_t channel);
    shared::Status writePacketSize(uint32_t channel, uint32_t value);
    /// The whole packet size register (flags included).
    shared::Result<uint32_t> readPacketSize(uint32_t channel);

private:
    GvcpChannel &channel_;
    platform::EventSourceHandle eventLog_;
};

}  // namespace gige
