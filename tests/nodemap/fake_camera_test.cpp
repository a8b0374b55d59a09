// The fake camera's own description file, read from the camera over GVCP inside the test network.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "gev/gvcp.h"
#include "nodemap/device_description.h"
#include "nodemap/node_map.h"
#include "zip_writer.h"

namespace nodemap {
namespace {

// Just enough of a GVCP client for register access: READMEM, READREG and WRITEREG.
class GvcpPort final : public Port {
public:
    // Binds the UDP socket to the host address with port zero, so the system picks the local port,
    // then connects it to the camera's GVCP port; after connect, send and recv deal only with that
    // peer. Returns false if any socket step fails and leaves fd_ for the destructor to close.
    bool open(const char *hostIp, const char *peerIp) {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        if (fd_ < 0) return false;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, hostIp, &local.sin_addr);
        if (bind(fd_, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) return false;
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(gev::kGvcpPort);
        inet_pton(AF_INET, peerIp, &peer.sin_addr);
        return connect(fd_, reinterpret_cast<sockaddr *>(&peer), sizeof peer) == 0;
    }
    // Closes the socket only when open() got one; a port that was never opened keeps fd_ at -1.
    ~GvcpPort() override {
        if (fd_ >= 0) close(fd_);
    }

    // Splits the request into READMEM commands that each start on a 4-byte boundary and ask for a
    // whole number of words, then copies only the wanted bytes out of each reply. Example: address
    // 0x1002 and 3 bytes give aligned 0x1000, skip 2, want 3 and count (2+3+3)&~3 = 8, so 8 bytes
    // are asked for and bytes 2 to 4 of the data are kept.
    Status read(uint64_t address, std::span<uint8_t> out) override {
        // READMEM moves whole words, at most 512 bytes a time here.
        size_t done = 0;
        while (done < out.size()) {
            const uint64_t a = address + done;
            const uint64_t aligned = a & ~uint64_t(3);
            const size_t skip = size_t(a - aligned);
            const size_t want = std::min<size_t>(512 - skip, out.size() - done);
            const size_t count = (skip + want + 3) & ~size_t(3);
            uint8_t cmd[12];
            gev::store32(cmd, uint32_t(aligned));
            gev::store16(cmd + 4, 0);
            // The 8-byte payload is the aligned address, a 16-bit zero and the word-rounded count;
            // count stays at or below 512 because skip plus want is capped at 512.
            gev::store16(cmd + 6, uint16_t(count));
            std::vector<uint8_t> ack;
            if (auto st = transact(gev::GvcpCommand::ReadMem, std::span<const uint8_t>(cmd, 8), ack); !st) return st;
            // The reply data begins 4 bytes into the acknowledge payload, so a reply shorter than
            // 4 plus count cannot hold the requested words and is turned into an error before the
            // copy.
            if (ack.size() < 4 + count) return Error{Code::PortIo, "READMEM ack too short"};
            std::memcpy(out.data() + done, ack.data() + 4 + skip, want);
            done += want;
        }
        return {};
    }

    // Only whole aligned words can be written: each 4 bytes go out as a separate WRITEREG whose
    // payload is the word's address followed by the bytes as given. The first failing word ends
    // the loop, so the words before it stay written.
    Status write(uint64_t address, std::span<const uint8_t> in) override {
        if (address % 4 || in.size() % 4) return Error{Code::PortIo, "unaligned write"};
        for (size_t i = 0; i < in.size(); i += 4) {
            uint8_t cmd[8];
            gev::store32(cmd, uint32_t(address + i));
            std::memcpy(cmd + 4, in.data() + i, 4);
            std::vector<uint8_t> ack;
            if (auto st = transact(gev::GvcpCommand::WriteReg, cmd, ack); !st) return st;
        }
        return {};
    }

    // The value is laid out with gev::store32 before the write, so callers pass a number rather
    // than bytes.
    Status writeReg(uint32_t address, uint32_t value) {
        uint8_t b[4];
        gev::store32(b, value);
        return write(address, b);
    }

private:
    // Sends one command and waits for the acknowledge carrying the same request id. Each of up to
    // 10 attempts sends the packet and then polls in 300 ms steps; replies that do not decode or
    // carry another id, such as late answers to earlier requests, are dropped and polling goes on.
    // A camera status other than Success ends the call at once without a retry; silence through
    // all attempts gives "no GVCP acknowledge".
    Status transact(gev::GvcpCommand command, std::span<const uint8_t> payload, std::vector<uint8_t> &ackPayload) {
        std::vector<uint8_t> pkt(gev::kGvcpHeaderSize + payload.size());
        // Request ids skip zero: when the counter wraps from 65535 to 0 it is incremented again to
        // 1.
        const uint16_t id = ++requestId_ ? requestId_ : ++requestId_;
        gev::CommandHeader{gev::kFlagAckRequired, command, uint16_t(payload.size()), id}.encode(pkt.data());
        std::copy(payload.begin(), payload.end(), pkt.begin() + gev::kGvcpHeaderSize);
        for (int attempt = 0; attempt < 10; ++attempt) {
            // A short or failed send uses up one attempt without waiting for a reply.
            if (send(fd_, pkt.data(), pkt.size(), 0) != ssize_t(pkt.size())) continue;
            pollfd p{fd_, POLLIN, 0};
            while (poll(&p, 1, 300) > 0) {
                uint8_t buf[1500];
                ssize_t n = recv(fd_, buf, sizeof buf, 0);
                gev::AckHeader ack;
                if (n < 0 || !gev::AckHeader::decode(buf, size_t(n), ack) || ack.ackId != id) continue;
                if (ack.status != uint16_t(gev::GvcpStatus::Success))
                    return Error{Code::PortIo, "GVCP status " + std::to_string(ack.status)};
                // Keeps only the bytes after the acknowledge header; each caller checks the length
                // it needs.
                ackPayload.assign(buf + gev::kGvcpHeaderSize, buf + n);
                return {};
            }
        }
        return Error{Code::PortIo, "no GVCP acknowledge"};
    }

    int fd_ = -1;
    uint16_t requestId_ = 0;
};

class FakeCamera : public ::testing::Test {
protected:
    // Runs only when both environment variables give the host and camera addresses; otherwise the
    // test is skipped rather than failed.
    void SetUp() override {
        const char *host = std::getenv("QUILLON_TESTNET_HOST_IP");
        const char *peer = std::getenv("QUILLON_TESTNET_PEER_IP");
        if (!host || !peer) GTEST_SKIP() << "not inside the test network";
        ASSERT_TRUE(port_.open(host, peer));
        // Control privilege, so that the camera takes writes.
        ASSERT_TRUE(port_.writeReg(gev::reg::kCcp, gev::kCcpControl));
        // Set only after the privilege write succeeds, so TearDown releases control only when this
        // test took it.
        controlling_ = true;
    }
    // Give control back, or the next test's socket is refused until the heartbeat runs out.
    void TearDown() override {
        if (controlling_) (void)port_.writeReg(gev::reg::kCcp, 0);
    }
    bool controlling_ = false;
    GvcpPort port_;
};

// Node names in the order nodes() yields them, used to compare two maps node for node.
std::vector<std::string> names(const NodeMap &m) {
    std::vector<std::string> out;
    for (INode *n : m.nodes()) out.push_back(n->name());
    return out;
}

TEST_F(FakeCamera, DescriptionReadFromTheCameraDrivesItsFeatures) {
    auto map = NodeMap::loadFromDevice(port_);
    ASSERT_TRUE(map) << map.error().text;
    EXPECT_GT(map->size(), 50u);

    IInteger *width = map->node("Width")->asInteger();
    IInteger *height = map->node("Height")->asInteger();
    ASSERT_NE(width, nullptr);
    ASSERT_NE(height, nullptr);
    auto w = width->value();
    auto h = height->value();
    ASSERT_TRUE(w) << w.error().text;
    ASSERT_TRUE(h) << h.error().text;
    EXPECT_GT(*w, 0);
    EXPECT_GT(*h, 0);
    IEnumeration *pixelFormat = map->node("PixelFormat")->asEnumeration();
    ASSERT_NE(pixelFormat, nullptr);
    auto pf = pixelFormat->symbolic();
    ASSERT_TRUE(pf) << pf.error().text;
    auto pfValue = pixelFormat->intValue();
    ASSERT_TRUE(pfValue);
    auto mode = map->node("AcquisitionMode")->asEnumeration()->symbolic();
    ASSERT_TRUE(mode) << mode.error().text;
    EXPECT_FALSE(mode->empty());

    // The node's value is the camera's register, as a second look at it shows.
    const int64_t widthAddress = map->node("WidthRegister")->asRegister()->address().value_or(-1);
    uint8_t raw[4];
    ASSERT_TRUE(port_.read(uint64_t(widthAddress), raw));
    EXPECT_EQ(gev::load32(raw), uint32_t(*w));

    IInteger *payload = map->node("PayloadSize")->asInteger();
    // Bits per pixel sit in bits 16 to 23 of the pixel-format value; for 0x01080001 that is 0x08,
    // so 8 bits and 1 byte per pixel, and PayloadSize must equal width times height times that.
    const int64_t bytesPerPixel = ((*pfValue >> 16) & 0xFF) / 8;
    EXPECT_EQ(payload->value().value_or(-1), *w * *h * bytesPerPixel);

    int payloadCallbacks = 0;
    map->registerCallback(payload->node(), [&](INode &) { ++payloadCallbacks; });
    const int64_t inc = width->inc().value_or(1);
    // Half the width, rounded down to a multiple of the increment and kept at least at the
    // minimum: 640 with increment 16 gives 320, while 1 with increment 4 gives 0 and so falls back
    // to the minimum.
    const int64_t newWidth = std::max(width->min().value_or(1), (*w / 2) / inc * inc);
    ASSERT_TRUE(width->setValue(newWidth, true));
    EXPECT_EQ(width->value(false, true).value_or(-1), newWidth);
    // PayloadSize depends on Width, so changing Width must fire the callback registered on it at
    // least once.
    EXPECT_GE(payloadCallbacks, 1);
    EXPECT_EQ(payload->value().value_or(-1), newWidth * *h * bytesPerPixel);
    // Width goes back to its first value so the camera is left as the test found it.
    ASSERT_TRUE(width->setValue(*w, true));

    // A walk over every feature reads without crashing; readable value nodes read.
    int readable = 0, read = 0;
    for (INode *n : map->nodes()) {
        if (!n->isFeature() || !n->isReadable()) continue;
        ++readable;
        if (n->toString()) ++read;
    }
    EXPECT_GT(readable, 20);
    // Up to two readable features may fail to turn into text on this camera.
    EXPECT_GE(read, readable - 2) << "features that do not read on the fake camera";
}

// The copy read from the camera must be plain XML; zipping it here and loading that must give the
// same nodes in the same order and, once connected, the same Width.
TEST_F(FakeCamera, ZippedCopyLoadsTheSameNodes) {
    auto desc = readDeviceDescription(port_);
    ASSERT_TRUE(desc) << desc.error().text;
    EXPECT_FALSE(desc->url.zipped);
    auto plain = NodeMap::load(std::span<const uint8_t>(desc->bytes));
    ASSERT_TRUE(plain) << plain.error().text;
    const std::string text(desc->bytes.begin(), desc->bytes.end());
    // Falls back to a fixed entry name when the URL names no file.
    auto zipped = test::zipOf(desc->url.fileName.empty() ? "camera.xml" : desc->url.fileName, text);
    ASSERT_FALSE(zipped.empty());
    auto fromZip = NodeMap::loadZipped(zipped);
    ASSERT_TRUE(fromZip) << fromZip.error().text;
    EXPECT_EQ(names(*plain), names(*fromZip));
    ASSERT_TRUE(fromZip->connect(&port_));
    // The distinct fallbacks -1, -2 and -3 keep a failed read or a failed connect from passing as
    // an equal value.
    EXPECT_EQ(fromZip->node("Width")->asInteger()->value().value_or(-1),
              plain->connect(&port_) ? plain->node("Width")->asInteger()->value().value_or(-2) : -3);
}

}  // namespace
}  // namespace nodemap
