// GVCP server: discovery, force IP, register and memory access, privilege and heartbeat, acknowledge faults.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "counters.h"
#include "device_state.h"
#include "net_util.h"

namespace gevemu {

/// Acknowledge faults, set by tests at any time.
struct AckFaults {
    double dropRate = 0.0;
    unsigned dropNext = 0;
    unsigned wrongIdNext = 0;
    std::chrono::milliseconds delay{0};
    std::chrono::milliseconds pending{0};
};

/// Owns the control thread. Thread-safe setters; everything else runs on the
/// control thread.
class ControlServer {
public:
    using ResendHandler = std::function<void(uint16_t blockId, uint32_t first, uint32_t last)>;
    using EffectsHandler = std::function<void(Effects &)>;

    ControlServer(DeviceState &state, AtomicCounters &counters, EffectsHandler effects, ResendHandler resend);
    ~ControlServer();

    /// `unicast` is bound to the device address and the GVCP port; `broadcast`
    /// (may be empty) to any address on the interface, for discovery broadcasts.
    void start(Fd unicast, Fd broadcast);
    void stop();
    void setFaults(const std::function<void(AckFaults &)> &change);
    void setPaused(bool paused);
    /// Stops answering for `downtime`, then calls `onResume` on the control thread.
    void pauseFor(std::chrono::milliseconds downtime, std::function<void()> onResume);

private:
    struct Scheduled {
        std::chrono::steady_clock::time_point due;
        sockaddr_in to;
        std::vector<uint8_t> bytes;
    };

    void run(std::stop_token stop);
    void receive(int fd, bool broadcastSocket);
    void handle(const uint8_t *p, size_t n, const sockaddr_in &from, bool broadcastSocket);
    void handleDiscovery(const gev::CommandHeader &h, const sockaddr_in &from);
    void handleForceIp(const gev::CommandHeader &h, const uint8_t *payload, size_t n,
                       const sockaddr_in &from);
    /// Sends an acknowledge through the fault filter; `delay` adds to the configured delay.
    void reply(const sockaddr_in &to, std::vector<uint8_t> bytes, bool faultable,
               std::chrono::milliseconds extraDelay = std::chrono::milliseconds(0));
    void sendNow(const sockaddr_in &to, const std::vector<uint8_t> &bytes);
    std::vector<uint8_t> ack(gev::GvcpStatus status, gev::GvcpCommand answer, uint16_t id,
                             const uint8_t *payload, size_t length);

    DeviceState &state_;
    AtomicCounters &counters_;
    EffectsHandler effects_;
    ResendHandler resend_;
    Fd unicast_;
    Fd broadcast_;
    WakeFd wake_;

    std::mutex faultMutex_;  // guards faults_, paused_ and rng_
    AckFaults faults_;
    bool paused_ = false;
    std::optional<std::chrono::steady_clock::time_point> resumeAt_;
    std::function<void()> onResume_;
    uint64_t rng_ = 0x2545F4914F6CDD1Dull;

    std::vector<Scheduled> scheduled_;  // control thread only
    std::jthread thread_;
};

}  // namespace gevemu
