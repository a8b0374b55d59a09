// A small GVSP sender for the tests: builds a frame's packets, sends them with chosen losses, answers
// PACKETRESEND.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gev/gvcp.h"
#include "gev/gvsp.h"
#include "ktfilter/records.h"

namespace ktfilter::test {

// Returns the address in network order; text inet_pton cannot parse leaves the zero-initialised
// address.
inline in_addr_t ipOf(const char *text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

// Returns -1 on any failure, closing the socket if bind fails; port 0 lets the kernel pick a port.
inline int udpSocket(in_addr_t ip, uint16_t port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int on = 1;
    // SO_REUSEADDR lets a later socket in the same run bind a port an earlier one used, such as
    // the device's GVCP port.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = ip;
    a.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/// The stream-open record a GigE module would build for a device and an adapter.
inline STREAM_OPEN_INFO makeOpenInfo(in_addr_t deviceIp, in_addr_t hostIp, uint16_t hostPort,
                                     uint32_t packetSize, uint32_t bufferSize, bool resend,
                                     uint32_t maxRetransMs = 60, uint32_t maxImageMs = 3000) {
    // Addresses are copied in network order as given; the port is stored high byte first.
    STREAM_OPEN_INFO o{};
    memcpy(o.deviceIp, &deviceIp, 4);
    o.hostPort[0] = uint8_t(hostPort >> 8);
    o.hostPort[1] = uint8_t(hostPort);
    // The frame size adds 14 bytes to the packet size.
    o.frameSize = packetSize + 14;
    // Ceiling division by the per-packet image bytes (frame size minus 50): for 1500-byte packets
    // and a 640×480 frame, frame size 1514 gives 1464 bytes per packet, and 307200 bytes need 210
    // packets.
    o.packetsPerImage = (bufferSize + (o.frameSize - 50) - 1) / (o.frameSize - 50);
    // The resend template is a fixed set of header bytes with the host as source and the device as
    // destination, addressed to the GVCP port, holding a PacketResend command header with request
    // id 0 and 12 bytes of payload.
    RESEND_TEMPLATE &t = o.resendTemplate;
    t.etherType[0] = 0x08;
    uint8_t *ip = t.ipHeader;
    ip[0] = 0x45;
    ip[3] = 48;
    ip[8] = 64;
    ip[9] = 17;
    memcpy(ip + 12, &hostIp, 4);
    memcpy(ip + 16, &deviceIp, 4);
    t.udpHeader[0] = 0x10;
    t.udpHeader[1] = 0x74;
    gev::store16(t.udpHeader + 2, gev::kGvcpPort);
    gev::store16(t.udpHeader + 4, 28);
    gev::CommandHeader{0, gev::GvcpCommand::PacketResend, 12, 0}.encode(t.gvcpHeader);
    o.maxImageTimeMs = maxImageMs;
    o.maxRetransTimeMs = maxRetransMs;
    o.usePacketRetrans = resend ? 1 : 0;
    return o;
}

/// One test frame: a Mono8 image filled with a pattern that depends on its block id.
struct TestFrame {
    uint64_t blockId = 1;
    uint32_t width = 320, height = 240;
    uint64_t timestamp = 0x0102030405060708ull;
    uint16_t tag = 0x0002;
    // Changes the header size and so how many pixels fit in each packet.
    bool extendedIds = false;  // 64-bit block and 32-bit packet ids
    std::vector<uint8_t> pixels;

    // The timestamp and pixels both depend on the block id, so two frames never carry the same
    // data.
    static TestFrame make(uint64_t blockId, uint32_t width = 320, uint32_t height = 240) {
        TestFrame f;
        f.blockId = blockId;
        f.width = width;
        f.height = height;
        f.timestamp += blockId;
        f.pixels.resize(size_t(width) * height);
        for (size_t i = 0; i < f.pixels.size(); ++i)
            f.pixels[i] = uint8_t(i * 7 + i / 251 + blockId * 13);
        return f;
    }
};

/// Builds the packets of a frame: leader (id 0), payload 1..N, trailer N+1.
/// `payloadSize` is for the standard 8-byte header; extended ids take 12 bytes of it.
inline std::vector<std::vector<uint8_t>> buildPackets(const TestFrame &f, uint32_t payloadSize) {
    std::vector<std::vector<uint8_t>> out;
    gev::GvspHeader h;
    h.blockId = f.blockId;
    h.extendedIds = f.extendedIds;
    const size_t hs = f.extendedIds ? gev::kGvspExtendedHeaderSize : gev::kGvspHeaderSize;
    // The bigger header comes out of the payload, so every packet keeps the same total size.
    if (f.extendedIds) payloadSize -= uint32_t(gev::kGvspExtendedHeaderSize - gev::kGvspHeaderSize);
    std::vector<uint8_t> p(hs + gev::kGvspLeaderImageSize, 0);
    h.format = gev::GvspFormat::Leader;
    h.packetId = 0;
    h.encode(p.data());
    uint8_t *l = p.data() + hs;
    gev::store16(l + gev::leader::kFieldInfo, f.tag);
    gev::store16(l + gev::leader::kPayloadType, uint16_t(gev::GvspPayloadType::Image));
    gev::store32(l + gev::leader::kTimestampHigh, uint32_t(f.timestamp >> 32));
    gev::store32(l + gev::leader::kTimestampLow, uint32_t(f.timestamp));
    gev::store32(l + gev::leader::kPixelFormat, gev::pfnc::kMono8);
    gev::store32(l + gev::leader::kSizeX, f.width);
    gev::store32(l + gev::leader::kSizeY, f.height);
    out.push_back(p);
    uint32_t pid = 1;
    // The last payload packet carries the remainder: 320×240 = 76800 pixels at 1464 per packet
    // gives 52 full packets and one of 672 bytes, ids 1 to 53.
    for (size_t off = 0; off < f.pixels.size(); off += payloadSize, ++pid) {
        size_t n = std::min<size_t>(payloadSize, f.pixels.size() - off);
        std::vector<uint8_t> d(hs + n);
        h.format = gev::GvspFormat::Payload;
        h.packetId = pid;
        h.encode(d.data());
        memcpy(d.data() + hs, f.pixels.data() + off, n);
        out.push_back(std::move(d));
    }
    // The trailer takes the id after the last payload packet, 54 in the example above.
    std::vector<uint8_t> t(hs + gev::kGvspTrailerImageSize, 0);
    h.format = gev::GvspFormat::Trailer;
    h.packetId = pid;
    h.encode(t.data());
    gev::store16(t.data() + hs + gev::trailer::kPayloadType, uint16_t(gev::GvspPayloadType::Image));
    gev::store32(t.data() + hs + gev::trailer::kSizeY, f.height);
    out.push_back(t);
    return out;
}

// One PACKETRESEND as the device received it; first and last are an inclusive range of packet ids.
struct ResendRequest {
    uint64_t block;  // 16 bits unless extended
    uint32_t first, last;
    bool extended;
};

/// A camera's stream side inside the test: sends GVSP from its own address to
/// the receiver and answers PACKETRESEND on port 3956 when told to.
class GvspDevice {
public:
    GvspDevice(in_addr_t ip, in_addr_t hostIp, uint16_t hostPort, uint32_t packetSize)
        : payload_(packetSize - 36) {
        stream_ = udpSocket(ip, 0);
        control_ = udpSocket(ip, gev::kGvcpPort);
        to_.sin_family = AF_INET;
        to_.sin_addr.s_addr = hostIp;
        to_.sin_port = htons(hostPort);
        // An 8 MiB send buffer lets a whole frame sent in one burst queue in the sender's own
        // socket.
        int big = 8 << 20;
        setsockopt(stream_, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
        // The responder starts last, once both sockets and the destination are set.
        responder_ = std::thread([this] { serve(); });
    }
    ~GvspDevice() {
        // The responder sees stop_ within one 20 ms poll; sockets close only after join, so it
        // never uses a closed descriptor.
        stop_ = true;
        responder_.join();
        close(stream_);
        close(control_);
    }
    bool ok() const { return stream_ >= 0 && control_ >= 0; }
    uint32_t payloadSize() const { return payload_; }

    /// Sends a frame, leaving out the packet ids in `drop`; keeps its packets for resends.
    void send(const TestFrame &f, const std::set<uint32_t> &drop = {}) {
        auto packets = buildPackets(f, payload_);
        {
            // Kept before sending, so a resend request for this frame finds it.
            std::lock_guard lock(mutex_);
            // Frames are kept by the low 16 bits of their block id, so a later frame with the same
            // low bits replaces an earlier one.
            frames_[uint16_t(f.blockId)] = packets;
        }
        // A packet's position in the vector equals its packet id, so drop ids index it directly:
        // leader 0, trailer N+1.
        for (uint32_t i = 0; i < packets.size(); ++i)
            if (!drop.count(i)) sendRaw(packets[i]);
    }
    void sendRaw(const std::vector<uint8_t> &p) {
        sendto(stream_, p.data(), p.size(), 0, reinterpret_cast<const sockaddr *>(&to_), sizeof to_);
    }
    void answerResends(bool on) { answer_ = on; }
    // Returns a copy taken under the lock, as the responder thread may append at the same time.
    std::vector<ResendRequest> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        uint8_t buf[1500];
        while (!stop_) {
            pollfd p{control_, POLLIN, 0};
            // The short timeout keeps the loop checking stop_ while no requests arrive.
            if (poll(&p, 1, 20) <= 0) continue;
            ssize_t n = recv(control_, buf, sizeof buf, 0);
            gev::CommandHeader h;
            // Datagrams too short for a standard request, undecodable, or carrying another command
            // are ignored.
            if (n < ssize_t(gev::kGvcpHeaderSize + gev::resend::kSize) ||
                !gev::CommandHeader::decode(buf, size_t(n), h) || h.command != gev::GvcpCommand::PacketResend)
                continue;
            const uint8_t *q = buf + gev::kGvcpHeaderSize;
            // The extended layout is used only when the flag is set and both the declared length
            // and the received bytes cover it.
            const bool ext = (h.flags & gev::kFlagExtendedIds) && h.length >= gev::resend::kExtendedSize &&
                             n >= ssize_t(gev::kGvcpHeaderSize + gev::resend::kExtendedSize);
            ResendRequest r{
                ext ? gev::load64(q + gev::resend::kBlockId64) : gev::load16(q + gev::resend::kBlockId),
                gev::load32(q + gev::resend::kFirstPacket), gev::load32(q + gev::resend::kLastPacket), ext};
            std::vector<std::vector<uint8_t>> again;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(r);
                // Even extended requests are looked up by the low 16 bits of the block id.
                auto it = frames_.find(uint16_t(r.block));
                // Requests are always recorded; packets are resent only while answering is on, and
                // the range is clamped to the stored packets, so first greater than last resends
                // nothing.
                if (answer_ && it != frames_.end())
                    for (uint32_t i = r.first; i <= r.last && i < it->second.size(); ++i)
                        again.push_back(it->second[i]);
            }
            // Packets are sent after the lock is released, so send on the test thread is not held
            // up by a resend.
            for (auto &pkt : again)
                sendRaw(pkt);
        }
    }

    uint32_t payload_;
    int stream_ = -1, control_ = -1;
    sockaddr_in to_{};
    // Atomic because the test thread sets them while the responder thread reads them.
    std::atomic<bool> stop_{false}, answer_{true};
    std::mutex mutex_;  // guards frames_, requests_
    std::map<uint16_t, std::vector<std::vector<uint8_t>>> frames_;
    std::vector<ResendRequest> requests_;
    std::thread responder_;
};

}  // namespace ktfilter::test
