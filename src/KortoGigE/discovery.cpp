// Discovery and force IP: broadcasts through one adapter and the acknowledges they bring back.
#include "discovery.h"

#include <arpa/inet.h>

#include <cstring>
#include <optional>

#include "gc_codes.h"
#include "gev/gvcp.h"
#include "gvcp_channel.h"
#include "platform/log.h"

LOG_CATEGORY(GigE)

namespace gige {

using gev::GvcpCommand;
namespace dr = gev::discovery;

// The result is empty when the offset is past the record, and the size is clipped to what remains.
// The text stops at its first zero byte, and a field with no zero is taken whole.
std::string recordText(const DiscoveryRecord &record, size_t offset, size_t size) {
    if (offset >= record.size()) return {};
    size = std::min(size, record.size() - offset);
    const char *p = reinterpret_cast<const char *>(record.data() + offset);
    return std::string(p, strnlen(p, size));
}

// The MAC is built from two bytes at the high offset followed by four at the low offset.
std::array<uint8_t, 6> recordMac(const DiscoveryRecord &r) {
    return {r[dr::kMacHigh], r[dr::kMacHigh + 1], r[dr::kMacLow], r[dr::kMacLow + 1], r[dr::kMacLow + 2],
            r[dr::kMacLow + 3]};
}

// The four bytes are copied raw with no byte-order conversion. setRecordCurrentIp writes them back
// the same way.
uint32_t recordCurrentIp(const DiscoveryRecord &r) {
    uint32_t a;
    std::memcpy(&a, r.data() + dr::kCurrentIp, 4);
    return a;
}

void setRecordCurrentIp(DiscoveryRecord &r, uint32_t a) { std::memcpy(r.data() + dr::kCurrentIp, &a, 4); }

// Six hex pairs and five separators make 17 characters, and the terminator fills t[18].
std::string macText(const std::array<uint8_t, 6> &m, char sep) {
    char t[18];
    std::snprintf(t, sizeof t, "%02X%c%02X%c%02X%c%02X%c%02X%c%02X", m[0], sep, m[1], sep, m[2], sep, m[3], sep, m[4],
                  sep, m[5]);
    return t;
}

// The ID is built from manufacturer, model and MAC, with no IP, so a device whose address changes
// keeps the same ID.
std::string deviceIdOf(const DiscoveryRecord &r) {
    return recordText(r, dr::kManufacturerName, 32) + "::" + recordText(r, dr::kModelName, 32) + "::MAC" +
           macText(recordMac(r));
}

bool isDiscoveryAck(std::span<const uint8_t> d, uint16_t requestId) {
    // Exactly a header and the 248-byte record; nothing else is read as one.
    gev::AckHeader ack;
    // Anything other than a success acknowledge of exactly one header and one record, with the
    // right length and the request's id, is rejected.
    return d.size() == gev::kGvcpHeaderSize + dr::kSize && gev::AckHeader::decode(d.data(), d.size(), ack) &&
           ack.status == 0 && ack.answer == GvcpCommand::DiscoveryAck && ack.length == dr::kSize &&
           ack.ackId == requestId;
}

namespace {

constexpr Endpoint broadcastTo(uint16_t port) { return {0xFFFFFFFFu, port}; }

/// The unicast socket on the adapter's address and, beside it, one that hears
/// broadcasts to the same port (a socket bound to a unicast address never
/// sees them); broadcasts are taken only when they came in on this adapter.
struct AdapterSockets {
    UdpSocket unicast;
    UdpSocket broadcast;

    /// `orAnyPort`: when another program holds `port`, any free port serves
    /// (a second socket on it would take some of the answers).
    static shared::Result<AdapterSockets> open(AdapterLink adapter, uint16_t port, bool reuse, bool hearBroadcasts,
                                               bool orAnyPort = false) {
        AdapterSockets s;
        auto u = UdpSocket::open({adapter.address, port}, reuse);
        if (!u && orAnyPort && port != 0) {
            LOG(GigE, Debug) << "port " << port << " is taken (" << u.error().text << "); using any free port";
            u = UdpSocket::open({adapter.address, 0}, false);
        }
        if (!u) return u.error();
        s.unicast = std::move(*u);
        // The broadcast socket binds to the port the unicast socket really got, so both share one
        // port even after a fallback to port 0.
        port = s.unicast.localEndpoint().port;
        if (hearBroadcasts) {
            auto b = UdpSocket::open(broadcastTo(port), true);
            // A broadcast socket that cannot be opened is only logged. Only unicast answers are
            // then heard.
            if (b) {
                s.broadcast = std::move(*b);
            } else {
                LOG(GigE, Info) << "broadcast answers not heard on port " << port << ": " << b.error().text;
            }
        }
        return s;
    }

    /// Next datagram before the deadline; none on time-out.
    shared::Result<std::optional<Datagram>> next(std::span<uint8_t> buffer, Clock::time_point deadline,
                                                 unsigned interfaceIndex) {
        for (;;) {
            // The entry for an absent broadcast socket is null. A negative result from
            // waitAnyReadable means the deadline passed.
            const UdpSocket *set[] = {&unicast, broadcast.isOpen() ? &broadcast : nullptr};
            auto which = waitAnyReadable(set, deadline);
            if (!which) return which.error();
            if (*which < 0) return std::optional<Datagram>{};
            UdpSocket &s = *which == 0 ? unicast : broadcast;
            auto d = s.receive(buffer);
            if (!d) {
                // A receive with no data waits again until the same deadline.
                if (d.error().is(GcError::NoData)) continue;
                return d.error();
            }
            // A broadcast that arrived on another adapter is skipped. An interface index of 0
            // turns this check off.
            if (*which == 1 && interfaceIndex != 0 && d->arrivalInterface != interfaceIndex) continue;
            return std::optional<Datagram>(*d);
        }
    }
};

}  // namespace

shared::Result<std::vector<DiscoveredDevice>> discoverDevices(AdapterLink adapter, uint16_t requestId,
                                                              bool broadcastAck, std::chrono::milliseconds timeout,
                                                              uint16_t localPort) {
    // The port alone: with address reuse two programs discovering at once
    // share it, and each acknowledge reaches only one of them.
    auto sockets = AdapterSockets::open(adapter, localPort, false, broadcastAck, true);
    if (!sockets) return sockets.error();
    // Datagrams already queued are dropped so they cannot pass for answers to this request.
    sockets->unicast.drain();
    uint8_t command[gev::kGvcpHeaderSize];
    // The broadcast-acknowledge flag is set only when broadcastAck is set, and only then is the
    // broadcast socket opened.
    gev::CommandHeader{uint8_t(gev::kFlagAckRequired | (broadcastAck ? gev::kFlagBroadcastAck : 0)),
                       GvcpCommand::Discovery, 0, requestId}
        .encode(command);
    if (auto s = sockets->unicast.sendTo(broadcastTo(gev::kGvcpPort), command, adapter.interfaceIndex); !s)
        return s.error();

    // The deadline is fixed once, and every answer before it is collected rather than stopping at
    // the first.
    const auto deadline = Clock::now() + timeout;
    std::vector<DiscoveredDevice> found;
    uint8_t buffer[1024];
    unsigned dropped = 0;
    for (;;) {
        auto d = sockets->next(buffer, deadline, adapter.interfaceIndex);
        if (!d) return d.error();
        if (!*d) break;
        const Datagram &g = **d;
        // Datagrams that were truncated, are not a matching acknowledge, or come from the
        // adapter's own address are counted and skipped.
        if (g.fullSize != g.size || !isDiscoveryAck({buffer, g.size}, requestId) || g.from.address == adapter.address) {
            ++dropped;
            continue;
        }
        // A flood of made-up devices must not grow the list without end.
        if (found.size() >= kMaxDiscoveredDevices) {
            ++dropped;
            continue;
        }
        DiscoveredDevice dev;
        std::memcpy(dev.record.data(), buffer + gev::kGvcpHeaderSize, dr::kSize);
        // The record's current IP is replaced by the address the acknowledge came from.
        setRecordCurrentIp(dev.record, g.from.address);
        dev.from = g.from;
        found.push_back(dev);
    }
    if (dropped) {
        LOG(GigE, Info) << dropped << " datagrams were not discovery acknowledges";
    }
    return found;
}

std::array<uint8_t, 64> forceIpCommand(uint16_t requestId, const uint8_t mac[6], uint32_t ip, uint32_t mask,
                                       uint32_t gateway) {
    std::array<uint8_t, 64> c{};
    gev::CommandHeader{uint8_t(gev::kFlagAckRequired | gev::kFlagBroadcastAck), GvcpCommand::ForceIp,
                       uint16_t(gev::forceip::kSize), requestId}
        .encode(c.data());
    uint8_t *p = c.data() + gev::kGvcpHeaderSize;
    std::memcpy(p + gev::forceip::kMacHigh, mac, 6);
    gev::store32(p + gev::forceip::kStaticIp, ip);
    gev::store32(p + gev::forceip::kSubnetMask, mask);
    gev::store32(p + gev::forceip::kDefaultGateway, gateway);
    return c;
}

shared::Status checkForceIpArguments(const uint8_t mac[6], uint32_t ip, uint32_t mask, uint32_t gateway) {
    auto refuse = [](const std::string &why) { return shared::Error(GcError::InvalidParameter, "force IP: " + why); };
    if (!mac) return refuse("no MAC address");
    bool zero = true, ones = true;
    for (int i = 0; i < 6; ++i) {
        zero = zero && mac[i] == 0;
        ones = ones && mac[i] == 0xFF;
    }
    // All-zero, all-ones and multicast MACs (the low bit of the first byte set) are refused.
    if (zero || ones || (mac[0] & 1)) return refuse("MAC address is not a device's");
    // IP 0 with mask and gateway 0 asks the device to rerun its own IP configuration.
    if (ip == 0) {
        if (mask != 0 || gateway != 0) return refuse("address 0 with a mask or gateway");
        return {};
    }
    const uint8_t first = uint8_t(ip >> 24);
    // A first octet of 0, of 127, or of 224 and above is refused.
    if (first == 0 || first == 127 || first >= 224) return refuse("address not usable by a device");
    // The mask must be one run of leading ones. For 0xFFFFFF00, ~mask+1 is 0x100 and 0x100 & 0xFF
    // is 0, so it passes. For 0xFF00FF00 the same test gives 0x00FF0000 and the mask is refused.
    if (mask == 0 || ((~mask + 1) & ~mask) != 0) return refuse("subnet mask with holes");
    const uint32_t host = ip & ~mask;
    // Masks of /31 and /32 have no network or broadcast address and are exempt. With a /24 mask, a
    // host part of 0 or of 0xFF is refused.
    if (mask < 0xFFFFFFFEu && (host == 0 || host == ~mask)) return refuse("address is the subnet's network or broadcast");
    // A gateway of 0 means none. Any other gateway must be inside the address's subnet and differ
    // from the address.
    if (gateway != 0 && ((gateway & mask) != (ip & mask) || gateway == ip))
        return refuse("gateway outside the subnet");
    return {};
}

shared::Status forceIp(AdapterLink adapter, uint16_t requestId, const uint8_t mac[6], uint32_t ip, uint32_t mask,
                       uint32_t gateway, std::chrono::milliseconds timeout, uint16_t localPort) {
    if (auto s = checkForceIpArguments(mac, ip, mask, gateway); !s) return s;
    // forceIpCommand always sets the broadcast-acknowledge flag, so the broadcast socket is always
    // asked for here, and the port is not swapped for a free one.
    auto sockets = AdapterSockets::open(adapter, localPort, false, true);
    if (!sockets) return sockets.error();
    sockets->unicast.drain();
    const auto command = forceIpCommand(requestId, mac, ip, mask, gateway);
    if (auto s = sockets->unicast.sendTo(broadcastTo(gev::kGvcpPort), command, adapter.interfaceIndex); !s) return s;
    const auto deadline = Clock::now() + timeout;
    uint8_t buffer[576];
    for (;;) {
        auto d = sockets->next(buffer, deadline, adapter.interfaceIndex);
        if (!d) return d.error();
        if (!*d) return shared::Error(GcError::Timeout, "no FORCEIP_ACK for " + macText({mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]}));
        const Datagram &g = **d;
        // Our own broadcast comes back to the port we send from; it is no answer.
        if (g.from.address == adapter.address && g.from.port == localPort) continue;
        gev::AckHeader ack;
        // Datagrams that cannot be decoded or carry another request's id are skipped, not treated
        // as errors.
        if (!gev::AckHeader::decode(buffer, g.size, ack) || ack.ackId != requestId) continue;
        if (ack.answer != GvcpCommand::ForceIpAck) continue;
        // A nonzero status in the matching acknowledge becomes the mapped error.
        if (ack.status != 0)
            return shared::Error(gcErrorOfGvcpStatus(ack.status), "FORCEIP_ACK with status " + std::to_string(ack.status));
        return {};
    }
}

}  // namespace gige
