// GVCP discovery and force IP on one adapter, and the 248-byte discovery record of a device.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "shared/result.h"
#include "udp_socket.h"

namespace gige {

/// DISCOVERY_ACK payload as the device sent it: every number in network byte order.
using DiscoveryRecord = std::array<uint8_t, 248>;

/// The adapter a broadcast goes out on: its IPv4 address (network order) and interface index.
struct AdapterLink {
    uint32_t address = 0;
    unsigned interfaceIndex = 0;
};

/// A fixed-size text field of the record, cut at its first zero byte.
std::string recordText(const DiscoveryRecord &record, size_t offset, size_t size);
std::array<uint8_t, 6> recordMac(const DiscoveryRecord &record);
/// The record's current IP address field in network order.
uint32_t recordCurrentIp(const DiscoveryRecord &record);
void setRecordCurrentIp(DiscoveryRecord &record, uint32_t networkOrderAddress);
/// "%02X:%02X:%02X:%02X:%02X:%02X"
std::string macText(const std::array<uint8_t, 6> &mac, char separator = ':');
/// "<manufacturer>::<model>::MAC<mac text>", the device's identity on its interface.
std::string deviceIdOf(const DiscoveryRecord &record);

struct DiscoveredDevice {
    DiscoveryRecord record{};  ///< current IP already replaced by the sender's address
    Endpoint from;
};

constexpr uint16_t kDiscoveryLocalPort = 10119;

/// True for a well-formed DISCOVERY_ACK (status 0) of request `requestId`.
bool isDiscoveryAck(std::span<const uint8_t> datagram, uint16_t requestId);
/// Acknowledges kept per discovery; more are dropped.
constexpr size_t kMaxDiscoveredDevices = 1024;

/// Broadcasts DISCOVERY (flags 0x01, or 0x11 with `broadcastAck`) through the
/// adapter and collects acknowledges until `timeout` has passed. Only a
/// well-formed DISCOVERY_ACK with this request id counts; other datagrams are
/// dropped. Sends from `localPort`, bound alone; when another program holds
/// it, from any free port. Errors: GcError::Socket (bind, send, receive).
shared::Result<std::vector<DiscoveredDevice>> discoverDevices(AdapterLink adapter, uint16_t requestId,
                                                              bool broadcastAck, std::chrono::milliseconds timeout,
                                                              uint16_t localPort = kDiscoveryLocalPort);

/// The FORCEIP command of 64 bytes; ip, mask and gateway with the first octet most significant.
std::array<uint8_t, 64> forceIpCommand(uint16_t requestId, const uint8_t mac[6], uint32_t ip, uint32_t mask,
                                       uint32_t gateway);
/// Refuses a MAC that is zero, broadcast or multicast and an address set a
/// device could not take (multicast, loopback, broadcast, a mask with holes,
/// a host part of all zeros or ones, a gateway outside the subnet): InvalidParameter.
shared::Status checkForceIpArguments(const uint8_t mac[6], uint32_t ip, uint32_t mask, uint32_t gateway);

/// Broadcasts FORCEIP through the adapter from `localPort` and waits for its
/// FORCEIP_ACK (any sender, this request id). Errors: Timeout, Socket, the
/// GC_ERROR of a failure status.
shared::Status forceIp(AdapterLink adapter, uint16_t requestId, const uint8_t mac[6], uint32_t ip, uint32_t mask,
                       uint32_t gateway, std::chrono::milliseconds timeout, uint16_t localPort = 3956);

}  // namespace gige
