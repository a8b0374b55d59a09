// Message channel: EVENT and EVENTDATA datagrams to the host, retried until acknowledged.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "counters.h"
#include "device_state.h"
#include "net_util.h"

namespace gevemu {

/// Owns the message thread and its socket. Events are queued by any thread
/// and sent one at a time to MCDA:MCP; when MCTT is not 0 each one asks for an
/// acknowledge and is sent again after MCTT ms, up to MCRC more times.
class MessageChannel {
public:
    MessageChannel(DeviceState &state, AtomicCounters &counters);
    ~MessageChannel();

    void start(Fd socket);
    void stop();
    /// Queues one event; false when the channel has no destination.
    bool post(uint16_t eventId, uint16_t streamChannel, uint16_t blockId, std::vector<uint8_t> data);
    void setPaused(bool paused);

private:
    struct Event {
        uint16_t eventId, streamChannel, blockId;
        uint64_t timestamp;
        std::vector<uint8_t> data;
    };
    void run(std::stop_token stop);
    void deliver(const Event &e, std::stop_token &stop);
    bool awaitAck(uint16_t requestId, uint32_t timeoutMs, std::stop_token &stop);

    DeviceState &state_;
    AtomicCounters &counters_;
    Fd socket_;
    WakeFd wake_;
    std::mutex mutex_;  // guards queue_ and paused_
    std::deque<Event> queue_;
    bool paused_ = false;
    uint16_t requestId_ = 0;
    std::jthread thread_;
};

}  // namespace gevemu
