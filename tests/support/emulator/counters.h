// Counters shared by the emulator's threads: relaxed atomics, read for statistics only.
#pragma once

#include <atomic>
#include <cstdint>

#include "gev_emulator/emulator.h"

namespace gevemu {

// The counters are bumped from several emulator threads and read through snapshot; each is an
// independent atomic, so no ordering holds between them.
struct AtomicCounters {
    // Each name matches a field of Counters that snapshot copies, so a new counter here also needs
    // its line in snapshot.
    std::atomic<uint64_t> commands{0}, acksSent{0}, acksDropped{0}, pendingAcks{0}, accessDenied{0},
        discoveryAnswers{0}, forceIpApplied{0}, heartbeatExpiries{0}, framesSent{0}, packetsSent{0},
        packetsDropped{0}, packetsUnsent{0}, resendRequests{0}, packetsResent{0}, resendUnavailable{0},
        testPacketsSent{0}, testPacketsLost{0}, eventsSent{0}, eventRetries{0}, eventsAcked{0},
        eventsUnacked{0};

    // Relaxed increments keep each count exact but impose no ordering with other memory; n
    // defaults to 1.
    static void add(std::atomic<uint64_t> &c, uint64_t n = 1) { c.fetch_add(n, std::memory_order_relaxed); }

    // Copies the counters one at a time, so the result is not one instant: counts updated
    // concurrently may come from slightly different moments.
    Counters snapshot() const {
        auto r = [](const std::atomic<uint64_t> &c) { return c.load(std::memory_order_relaxed); };
        Counters s;
        s.commands = r(commands);
        s.acksSent = r(acksSent);
        s.acksDropped = r(acksDropped);
        s.pendingAcks = r(pendingAcks);
        s.accessDenied = r(accessDenied);
        s.discoveryAnswers = r(discoveryAnswers);
        s.forceIpApplied = r(forceIpApplied);
        s.heartbeatExpiries = r(heartbeatExpiries);
        s.framesSent = r(framesSent);
        s.packetsSent = r(packetsSent);
        s.packetsDropped = r(packetsDropped);
        s.packetsUnsent = r(packetsUnsent);
        s.resendRequests = r(resendRequests);
        s.packetsResent = r(packetsResent);
        s.resendUnavailable = r(resendUnavailable);
        s.testPacketsSent = r(testPacketsSent);
        s.testPacketsLost = r(testPacketsLost);
        s.eventsSent = r(eventsSent);
        s.eventRetries = r(eventRetries);
        s.eventsAcked = r(eventsAcked);
        s.eventsUnacked = r(eventsUnacked);
        return s;
    }
};

}  // namespace gevemu
