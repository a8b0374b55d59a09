// The emulator on the wire inside the test network: GVCP commands, privilege and heartbeat, faults, stream,
// events.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "gev/gvcp.h"
#include "gev/gvsp.h"
#include "gev_emulator/emulator.h"
#include "gvcp_client.h"

// posix_spawnp below passes the current environment on to the child through this.
extern char **environ;

namespace {

using namespace std::chrono_literals;
using emutest::GvcpClient;
using emutest::HostSocket;
using emutest::words;
using gev::GvcpCommand;
using gev::GvcpStatus;
namespace reg = gev::reg;
namespace regs = gevemu::regs;

// The addresses are in host byte order, as the htonl before setsockopt in the multicast test
// shows.
struct Net {
    std::string hostIf, peerIf, peerNs;
    uint32_t hostIp = 0, peerIp = 0;
};

// If any of the five variables is missing the result is nullopt, and every fixture then skips. An
// address that does not parse becomes 0.
std::optional<Net> testNetwork() {
    const char *hostIp = std::getenv("QUILLON_TESTNET_HOST_IP");
    const char *peerIp = std::getenv("QUILLON_TESTNET_PEER_IP");
    const char *peerIf = std::getenv("QUILLON_TESTNET_PEER_IF");
    const char *peerNs = std::getenv("QUILLON_TESTNET_PEER_NS");
    const char *hostIf = std::getenv("QUILLON_TESTNET_HOST_IF");
    if (!hostIp || !peerIp || !peerIf || !peerNs || !hostIf) return std::nullopt;
    Net n{hostIf, peerIf, peerNs, gevemu::parseIpv4(hostIp).value_or(0),
          gevemu::parseIpv4(peerIp).value_or(0)};
    return n;
}

// Runs a program with an argument vector (no shell) and returns its exit status.
int runProgram(std::vector<std::string> argv) {
    std::vector<char *> args;
    for (auto &a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The condition is polled every 10 ms until the limit passes. One last check follows, so a
// condition that turns true at the deadline still counts.
template <class F> bool eventually(F &&condition, std::chrono::milliseconds limit = 3000ms) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

// A fixed-width field ends at its first NUL, or after n bytes if it has none.
std::string fixedText(const uint8_t *p, size_t n) {
    return std::string(reinterpret_cast<const char *>(p), strnlen(reinterpret_cast<const char *>(p), n));
}

// The emulator runs on the peer side inside its network namespace. The discovery tests check its
// serial, MAC and user name.
gevemu::Options optionsFor(const Net &net) {
    gevemu::Options o;
    o.interfaceName = net.peerIf;
    o.networkNamespace = net.peerNs;
    o.address = gevemu::formatIpv4(net.peerIp);
    o.serial = "NET0001";
    o.mac = {0x02, 0x51, 0x53, 0x10, 0x20, 0x30};
    o.userName = "bench-left";
    return o;
}

// Each test gets a fresh, started emulator and a client sending from the host address to the peer.
// configure lets subclasses change the options before the emulator is built.
class EmulatorNetwork : public ::testing::Test {
protected:
    void SetUp() override {
        auto n = testNetwork();
        if (!n) GTEST_SKIP() << "not inside the test network";
        net = *n;
        // configure is virtual and is called from SetUp, after construction is complete, so the
        // subclass overrides do take effect.
        emu = std::make_unique<gevemu::Emulator>(configure(optionsFor(net)));
        auto started = emu->start();
        ASSERT_TRUE(started.has_value()) << started.error().text;
        client = std::make_unique<GvcpClient>(net.hostIp, net.peerIp);
    }
    virtual gevemu::Options configure(gevemu::Options o) { return o; }

    Net net;
    std::unique_ptr<gevemu::Emulator> emu;
    std::unique_ptr<GvcpClient> client;
};

// ---- discovery and force IP -------------------------------------------------------------------

TEST_F(EmulatorNetwork, DiscoveryIsAnsweredByUnicastAndByBroadcast) {
    struct Case {
        const char *name;
        uint32_t to;
        uint8_t flags;
    };
    // Unicast, plain broadcast, and broadcast with the answer also asked for by broadcast.
    const Case cases[] = {
        {"unicast", net.peerIp, gev::kFlagAckRequired},
        {"broadcast", INADDR_BROADCAST, gev::kFlagAckRequired},
        {"broadcast answer", INADDR_BROADCAST, gev::kFlagAckRequired | gev::kFlagBroadcastAck}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Broadcast answers reach only sockets bound to the wildcard address.
        const bool wildcard = (c.flags & gev::kFlagBroadcastAck) != 0;
        GvcpClient host(wildcard ? INADDR_ANY : net.hostIp, net.peerIp,
                        wildcard ? net.hostIf : std::string());
        uint16_t id = host.nextRequestId();
        ASSERT_TRUE(host.send(GvcpCommand::Discovery, {}, id, c.flags, c.to));
        auto ack = host.receiveAck(1000ms);
        ASSERT_TRUE(ack.has_value());
        EXPECT_EQ(ack->header.answer, GvcpCommand::DiscoveryAck);
        EXPECT_EQ(ack->header.ackId, id);
        EXPECT_EQ(ack->fromIp, net.peerIp);
        // The payload must be exactly one discovery record before any field is read from it.
        ASSERT_EQ(ack->payload.size(), gev::discovery::kSize);
        const uint8_t *r = ack->payload.data();
        EXPECT_EQ(fixedText(r + gev::discovery::kSerialNumber, 16), "NET0001");
        EXPECT_EQ(fixedText(r + gev::discovery::kUserDefinedName, 16), "bench-left");
        EXPECT_EQ(fixedText(r + gev::discovery::kManufacturerName, 32), "Quillon");
        // The MAC is split in two: its first two bytes go in the 16-bit high field and the other
        // four in the 32-bit low field.
        EXPECT_EQ(gev::load16(r + gev::discovery::kMacHigh), 0x0251);
        EXPECT_EQ(gev::load32(r + gev::discovery::kMacLow), 0x53102030u);
        EXPECT_EQ(gev::load32(r + gev::discovery::kCurrentIp), net.peerIp);
        // The mask must match the /16 the namespace address carries.
        EXPECT_EQ(gev::load32(r + gev::discovery::kSubnetMask), 0xFFFF0000u);
    }
}

TEST_F(EmulatorNetwork, SeveralEmulatorsShareOneInterface) {
    // The second emulator takes the next address. It is added inside the namespace and removed at
    // the end.
    const uint32_t second = net.peerIp + 1;
    const std::string cidr = gevemu::formatIpv4(second) + "/16";
    ASSERT_EQ(runProgram({"ip", "-n", net.peerNs, "addr", "add", cidr, "dev", net.peerIf}), 0);
    gevemu::Options o = optionsFor(net);
    o.address = gevemu::formatIpv4(second);
    o.serial = "NET0002";
    // The second emulator needs a MAC of its own, or the two would be indistinguishable on the
    // wire.
    o.mac[5] = 0x31;
    gevemu::Emulator other(o);
    auto started = other.start();
    ASSERT_TRUE(started.has_value()) << started.error().text;

    ASSERT_TRUE(client->send(GvcpCommand::Discovery, {}, client->nextRequestId(), gev::kFlagAckRequired,
                             INADDR_BROADCAST));
    std::map<uint32_t, std::string> found;
    // Answers are gathered until 500 ms pass with none. Keying them by source address shows that
    // both emulators answered.
    while (auto ack = client->receiveAck(500ms))
        found[ack->fromIp] = fixedText(ack->payload.data() + gev::discovery::kSerialNumber, 16);
    EXPECT_EQ(found, (std::map<uint32_t, std::string>{{net.peerIp, "NET0001"}, {second, "NET0002"}}));

    // Each answers register reads at its own address only.
    GvcpClient toSecond(net.hostIp, second);
    auto serial = toSecond.readMem(reg::kSerialNumber, 16);
    ASSERT_TRUE(serial.has_value());
    EXPECT_EQ(fixedText(serial->data(), 16), "NET0002");
    other.stop();
    runProgram({"ip", "-n", net.peerNs, "addr", "del", cidr, "dev", net.peerIf});
}

TEST_F(EmulatorNetwork, ForceIpChangesTheAdvertisedAddressForItsMacOnly) {
    // The acknowledge comes by broadcast: only a wildcard-bound socket hears it.
    client = std::make_unique<GvcpClient>(INADDR_ANY, net.peerIp, net.hostIf);
    // The payload places the six MAC bytes at the high MAC field, then the new address and mask.
    // It goes by broadcast with both the answer and its broadcast asked for.
    auto forceIp = [&](std::array<uint8_t, 6> mac, uint32_t ip, uint32_t mask) {
        std::vector<uint8_t> p(gev::forceip::kSize);
        std::memcpy(p.data() + gev::forceip::kMacHigh, mac.data(), 6);
        gev::store32(p.data() + gev::forceip::kStaticIp, ip);
        gev::store32(p.data() + gev::forceip::kSubnetMask, mask);
        uint16_t id = client->nextRequestId();
        EXPECT_TRUE(client->send(GvcpCommand::ForceIp, p, id, gev::kFlagAckRequired | gev::kFlagBroadcastAck,
                                 INADDR_BROADCAST));
        return id;
    };
    const std::array<uint8_t, 6> mine{0x02, 0x51, 0x53, 0x10, 0x20, 0x30};
    const uint32_t forced = 0xC0A80A14;  // 192.168.10.20

    // A foreign MAC must get no answer and leave the advertised address as it was.
    forceIp({0x02, 0x51, 0x53, 0x10, 0x20, 0x99}, forced, 0xFFFFFF00);
    EXPECT_FALSE(client->receiveAck(300ms).has_value()) << "another camera's MAC must be ignored";
    EXPECT_EQ(emu->advertisedIp(), net.peerIp);

    uint16_t id = forceIp(mine, forced, 0xFFFFFF00);
    auto ack = client->receiveAck(1000ms);
    ASSERT_TRUE(ack.has_value());
    EXPECT_EQ(ack->header.answer, GvcpCommand::ForceIpAck);
    EXPECT_EQ(ack->header.ackId, id);
    EXPECT_EQ(emu->advertisedIp(), forced);
    EXPECT_EQ(emu->readRegister(reg::kCurrentSubnetMask).value_or(0), 0xFFFFFF00u);

    // Address and mask 0 restore the configured address. The counter of 2 counts only the requests
    // for this MAC.
    forceIp(mine, 0, 0);
    ASSERT_TRUE(client->receiveAck(1000ms).has_value());
    EXPECT_EQ(emu->advertisedIp(), net.peerIp) << "address 0 returns to the configured address";
    EXPECT_EQ(emu->counters().forceIpApplied, 2u);
}

// ---- registers and memory ---------------------------------------------------------------------

TEST_F(EmulatorNetwork, RegisterCommandsCarrySeveralAddressesAndReportFailures) {
    // words() packs 32-bit words, here two address/value pairs. The acknowledge carries at offset
    // 2 the count of registers written.
    auto a = client->transact(GvcpCommand::WriteReg, words({regs::kWidth, 320, regs::kHeight, 200}));
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->header.status, 0);
    EXPECT_EQ(gev::load16(a->payload.data() + 2), 2) << "index = registers written";

    a = client->transact(GvcpCommand::ReadReg, words({regs::kWidth, regs::kHeight, regs::kPayloadSize}));
    ASSERT_TRUE(a.has_value());
    ASSERT_EQ(a->payload.size(), 12u);
    EXPECT_EQ(gev::load32(a->payload.data()), 320u);
    EXPECT_EQ(gev::load32(a->payload.data() + 4), 200u);
    // 64000 is 320 x 200, so the payload register follows the width and height just written.
    EXPECT_EQ(gev::load32(a->payload.data() + 8), 64000u);

    struct Case {
        const char *name;
        GvcpCommand command;
        std::vector<uint8_t> payload;
        GvcpStatus status;
    };
    // The cases cover an address the emulator does not map, an address not on a 4-byte boundary,
    // and a read-only register. They also cover a bad second pair, a 600-byte memory read (512
    // reads fine in the description test), and an unknown command.
    const Case cases[] = {
        {"unmapped read", GvcpCommand::ReadReg, words({0x00050000}), GvcpStatus::InvalidAddress},
        {"unaligned read", GvcpCommand::ReadReg, words({0x0A03}), GvcpStatus::BadAlignment},
        {"read-only write", GvcpCommand::WriteReg, words({reg::kVersion, 1}), GvcpStatus::WriteProtect},
        {"second pair fails", GvcpCommand::WriteReg, words({regs::kWidth, 100, regs::kPixelFormat, 7}),
         GvcpStatus::InvalidParameter},
        {"oversized READMEM", GvcpCommand::ReadMem, words({reg::kFirstUrl, 600}),
         GvcpStatus::InvalidParameter},
        {"unknown command", GvcpCommand(0x0ABC), {}, GvcpStatus::NotImplemented},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = client->transact(c.command, c.payload);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(GvcpStatus(r->header.status), c.status);
    }
    // The failing pair left the one before it written.
    EXPECT_EQ(client->readReg(regs::kWidth), 100u);
}

TEST_F(EmulatorNetwork, DescriptionFileReadsBackThroughReadMem) {
    auto url = client->readMem(reg::kFirstUrl, 512);
    ASSERT_TRUE(url.has_value());
    std::string text = fixedText(url->data(), 512);
    // The URL text has the form prefix;address;length, with the address and the length in hex
    // after the first and second semicolons.
    size_t a = text.find(';'), b = text.find(';', a + 1);
    ASSERT_NE(b, std::string::npos) << text;
    uint32_t address = uint32_t(std::stoul(text.substr(a + 1, b - a - 1), nullptr, 16));
    size_t length = std::stoul(text.substr(b + 1), nullptr, 16);
    std::string xml;
    for (size_t offset = 0; offset < length; offset += 512) {
        // Each read is at most 512 bytes, and the last one is rounded up to a multiple of 4. For a
        // 1001-byte file the reads are 512 and then 492 bytes.
        uint16_t n = uint16_t(std::min<size_t>(512, (length - offset + 3) & ~size_t(3)));
        auto chunk = client->readMem(uint32_t(address + offset), n);
        ASSERT_TRUE(chunk.has_value()) << offset;
        xml.append(reinterpret_cast<const char *>(chunk->data()), chunk->size());
    }
    // Trimming to the stated length drops the padding the last aligned read brought.
    xml.resize(length);
    EXPECT_EQ(xml, emu->descriptionXml());
}

TEST_F(EmulatorNetwork, PendingAckPrecedesTheDelayedAnswer) {
    // Every command is now held for 300 ms behind an early PENDING_ACK.
    emu->setPendingAck(300ms);
    uint16_t id = client->nextRequestId();
    ASSERT_TRUE(client->send(GvcpCommand::ReadReg, words({regs::kWidth}), id));
    auto first = client->receiveAck(200ms);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->header.answer, GvcpCommand::PendingAck);
    EXPECT_EQ(first->header.ackId, id);
    // The pending acknowledge carries at offset 2 the time the answer may take, which must cover
    // the 300 ms set.
    EXPECT_GE(gev::load16(first->payload.data() + 2), 300);
    EXPECT_FALSE(client->receiveAck(100ms).has_value()) << "the answer waits for the pending time";
    auto second = client->receiveAck(1000ms);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->header.answer, GvcpCommand::ReadRegAck);
    EXPECT_EQ(second->header.ackId, id);
}

TEST_F(EmulatorNetwork, AcknowledgeFaultsAndUnplugging) {
    // Only the next acknowledge is lost: the first read gets no answer and the second does.
    emu->dropNextAcks(1);
    EXPECT_FALSE(client->readReg(regs::kWidth).has_value());
    EXPECT_TRUE(client->readReg(regs::kWidth).has_value());

    // One answer comes back under a request id other than the one sent.
    emu->setWrongAckIds(1);
    uint16_t id = client->nextRequestId();
    client->send(GvcpCommand::ReadReg, words({regs::kWidth}), id);
    auto wrong = client->receiveAck(500ms);
    ASSERT_TRUE(wrong.has_value());
    EXPECT_NE(wrong->header.ackId, id);

    // Answers are held 300 ms: nothing comes within 150 ms, and the answer comes later.
    emu->setAckDelay(300ms);
    id = client->nextRequestId();
    client->send(GvcpCommand::ReadReg, words({regs::kWidth}), id);
    EXPECT_FALSE(client->receiveAck(150ms).has_value());
    EXPECT_TRUE(client->receiveAck(1000ms).has_value());
    emu->setAckDelay(0ms);

    // While unplugged the emulator answers neither unicast nor broadcast. After replug the reads
    // work again.
    emu->unplug();
    EXPECT_FALSE(client->readReg(regs::kWidth).has_value());
    client->send(GvcpCommand::Discovery, {}, client->nextRequestId(), gev::kFlagAckRequired,
                 INADDR_BROADCAST);
    EXPECT_FALSE(client->receiveAck(300ms).has_value());
    emu->replug();
    EXPECT_TRUE(client->readReg(regs::kWidth).has_value());
    // The count of dropped acknowledges includes only the one injected drop, not the silence while
    // unplugged.
    EXPECT_EQ(emu->counters().acksDropped, 1u);
}

TEST_F(EmulatorNetwork, MalformedDatagramsNeitherCrashNorConfuseIt) {
    auto raw = [](std::initializer_list<uint8_t> bytes) { return std::vector<uint8_t>(bytes); };
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        std::optional<GvcpStatus> status;  // nullopt: no answer
    };
    // Each header ends in request id 9, so any answer must carry ackId 9. The cases that get no
    // answer at all are a datagram too short to be a header, a wrong key, and the short
    // PACKETRESEND and FORCEIP.
    const Case cases[] = {
        {"three bytes", raw({0x42, 0x01, 0x00}), std::nullopt},
        {"wrong key", raw({0x43, 0x01, 0x00, 0x80, 0x00, 0x04, 0x00, 0x09, 0, 0, 0, 0}), std::nullopt},
        {"length beyond the datagram", raw({0x42, 0x01, 0x00, 0x80, 0x00, 0x40, 0x00, 0x09, 0, 0, 0, 0}),
         GvcpStatus::InvalidHeader},
        {"READREG of no address", raw({0x42, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x09}),
         GvcpStatus::InvalidParameter},
        {"WRITEREG of half a pair",
         raw({0x42, 0x01, 0x00, 0x82, 0x00, 0x04, 0x00, 0x09, 0x00, 0x01, 0x00, 0x00}),
         GvcpStatus::InvalidParameter},
        {"READMEM without a count",
         raw({0x42, 0x01, 0x00, 0x84, 0x00, 0x04, 0x00, 0x09, 0x00, 0x00, 0x02, 0x00}),
         GvcpStatus::InvalidParameter},
        {"WRITEMEM of two bytes",
         raw({0x42, 0x01, 0x00, 0x86, 0x00, 0x06, 0x00, 0x09, 0x00, 0x01, 0x10, 0x00, 1, 2}),
         GvcpStatus::InvalidParameter},
        {"short PACKETRESEND", raw({0x42, 0x00, 0x00, 0x40, 0x00, 0x04, 0x00, 0x09, 0, 0, 0, 1}),
         std::nullopt},
        {"short FORCEIP", raw({0x42, 0x11, 0x00, 0x04, 0x00, 0x04, 0x00, 0x09, 0, 0, 0, 1}), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(client->socket().sendTo(net.peerIp, gev::kGvcpPort, c.bytes));
        auto a = client->receiveAck(c.status ? 1000ms : 200ms);
        ASSERT_EQ(a.has_value(), c.status.has_value());
        if (a) {
            EXPECT_EQ(GvcpStatus(a->header.status), *c.status);
            EXPECT_EQ(a->header.ackId, 9);
        }
    }
    // 640 is the default width, so none of the malformed writes changed the register.
    EXPECT_EQ(client->readReg(regs::kWidth), 640u) << "still answering, nothing written";
}

class EmulatorReset : public EmulatorNetwork {
protected:
    gevemu::Options configure(gevemu::Options o) override {
        // After a device reset the emulator stays silent for one second.
        o.resetDowntime = 1000ms;
        return o;
    }
};

TEST_F(EmulatorReset, DeviceResetAnswersThenGoesAwayAndComesBackFresh) {
    // Control privilege is taken first, so the test can check below that a reset clears it.
    ASSERT_EQ(client->writeReg(reg::kCcp, gev::kCcpControl), GvcpStatus::Success);
    ASSERT_EQ(client->writeReg(regs::kWidth, 320), GvcpStatus::Success);
    EXPECT_EQ(client->writeReg(regs::kDeviceReset, 1), GvcpStatus::Success)
        << "the reset itself is acknowledged";
    EXPECT_FALSE(client->readReg(regs::kWidth).has_value()) << "silent while it restarts";
    // The default limit of 3 s covers the 1 s downtime.
    ASSERT_TRUE(eventually([&] { return client->readReg(regs::kWidth).has_value(); }));
    // The width is back at its default, so the reset cleared the value written before it.
    EXPECT_EQ(client->readReg(regs::kWidth), 640u);
    EXPECT_EQ(client->readReg(reg::kCcp), 0u) << "the privilege does not survive a reset";
}

TEST_F(EmulatorNetwork, StopsAndStartsAgainOnTheSameAddress) {
    ASSERT_EQ(client->writeReg(regs::kWidth, 512), GvcpStatus::Success);
    emu->stop();
    EXPECT_FALSE(emu->running());
    EXPECT_FALSE(client->readReg(regs::kWidth).has_value());
    // A stopped emulator cannot send an event either.
    EXPECT_FALSE(emu->sendEvent(gevemu::kEventExposureEnd).has_value());
    auto again = emu->start();
    ASSERT_TRUE(again.has_value()) << again.error().text;
    EXPECT_EQ(client->readReg(regs::kWidth), 512u) << "the registers outlive a restart of the threads";
    EXPECT_FALSE(emu->start().has_value()) << "a running emulator refuses a second start";
}

class EmulatorPlain : public EmulatorNetwork {
protected:
    gevemu::Options configure(gevemu::Options o) override {
        // The emulator advertises none of these four capabilities and must refuse the commands
        // that need them.
        o.removedCapabilities = gev::gvcpcap::kPendingAck | gev::gvcpcap::kWriteMem |
                                gev::gvcpcap::kPacketResend | gev::gvcpcap::kManifestTable;
        return o;
    }
};

TEST_F(EmulatorPlain, ACameraWithoutCapabilitiesBehavesWithoutThem) {
    auto caps = client->readReg(reg::kGvcpCapability);
    ASSERT_TRUE(caps.has_value());
    EXPECT_EQ(*caps & (gev::gvcpcap::kPendingAck | gev::gvcpcap::kWriteMem | gev::gvcpcap::kPacketResend |
                       gev::gvcpcap::kManifestTable),
              0u);
    EXPECT_NE(*caps & gev::gvcpcap::kEvent, 0u);
    // With memory writes removed, WRITEMEM is answered NotImplemented. Without a manifest table,
    // its address reads as unmapped.
    EXPECT_EQ(client->writeMem(regs::kFileAccessBuffer, {1, 2, 3, 4}), GvcpStatus::NotImplemented);
    auto manifest = client->transact(GvcpCommand::ReadMem, words({reg::kManifestTable, 8}));
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(GvcpStatus(manifest->header.status), GvcpStatus::InvalidAddress);

    emu->setPendingAck(300ms);
    uint16_t id = client->nextRequestId();
    client->send(GvcpCommand::ReadReg, words({regs::kWidth}), id);
    auto first = client->receiveAck(200ms);
    ASSERT_TRUE(first.has_value());
    // Even with a pending time set, a camera without the capability answers the command directly.
    EXPECT_EQ(first->header.answer, GvcpCommand::ReadRegAck) << "no PENDING_ACK from a camera without it";

    // A zero-filled resend request is refused, and the resend counter stays at 0.
    std::vector<uint8_t> p(gev::resend::kSize);
    auto resend = client->transact(GvcpCommand::PacketResend, p);
    ASSERT_TRUE(resend.has_value());
    EXPECT_EQ(GvcpStatus(resend->header.status), GvcpStatus::NotImplemented);
    EXPECT_EQ(emu->counters().resendRequests, 0u);
}

// ---- privilege and heartbeat ------------------------------------------------------------------

TEST_F(EmulatorNetwork, ControlPrivilegeShutsOutOtherApplications) {
    GvcpClient other(net.hostIp, net.peerIp);
    ASSERT_EQ(client->writeReg(reg::kCcp, gev::kCcpControl), GvcpStatus::Success);
    // The controller is identified by the client socket's address and port, so a second socket
    // from the same host is a different application.
    EXPECT_EQ(emu->controller(),
              gevemu::formatIpv4(net.hostIp) + ":" + std::to_string(client->socket().port()));

    EXPECT_EQ(other.writeReg(regs::kWidth, 100), GvcpStatus::AccessDenied);
    EXPECT_EQ(other.writeReg(reg::kCcp, gev::kCcpControl), GvcpStatus::AccessDenied);
    // Under control access others may still read, as the CCP read shows.
    EXPECT_EQ(other.readReg(reg::kCcp), gev::kCcpControl) << "control access lets others read";
    EXPECT_EQ(client->writeReg(regs::kWidth, 100), GvcpStatus::Success);

    ASSERT_EQ(client->writeReg(reg::kCcp, gev::kCcpExclusive), GvcpStatus::Success);
    auto denied = other.transact(GvcpCommand::ReadReg, words({regs::kWidth}));
    ASSERT_TRUE(denied.has_value());
    EXPECT_EQ(GvcpStatus(denied->header.status), GvcpStatus::AccessDenied)
        << "exclusive access shuts out reads";

    // Writing 0 to CCP releases control, and another application can then write.
    ASSERT_EQ(client->writeReg(reg::kCcp, 0), GvcpStatus::Success);
    EXPECT_EQ(emu->controller(), "");
    EXPECT_EQ(other.writeReg(regs::kWidth, 200), GvcpStatus::Success);
}

TEST_F(EmulatorNetwork, HeartbeatKeepsPrivilegeAndItsExpiryDropsIt) {
    ASSERT_EQ(client->writeReg(reg::kCcp, gev::kCcpControl), GvcpStatus::Success);
    // The heartbeat time-out is 1000 ms. A stream channel destination is also set, so its clearing
    // on expiry can be seen.
    ASSERT_EQ(client->writeReg(reg::kHeartbeatTimeout, 1000), GvcpStatus::Success);
    ASSERT_EQ(client->writeReg(reg::kScda0, net.hostIp), GvcpStatus::Success);
    ASSERT_EQ(client->writeReg(reg::kScp0, 40000), GvcpStatus::Success);

    // Reads at a tenth of the time-out keep the privilege alive well past it.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(client->readReg(reg::kCcp), gev::kCcpControl) << "keep-alive " << i;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(emu->counters().heartbeatExpiries, 0u);

    // Silence past the time-out: the privilege and the channels are gone.
    ASSERT_TRUE(eventually([&] { return emu->counters().heartbeatExpiries == 1; }));
    EXPECT_EQ(emu->controller(), "");
    EXPECT_EQ(client->readReg(reg::kCcp), 0u);
    EXPECT_EQ(client->readReg(reg::kScp0), 0u);
    GvcpClient other(net.hostIp, net.peerIp);
    // Once the privilege has expired, another application can take control.
    EXPECT_EQ(other.writeReg(reg::kCcp, gev::kCcpControl), GvcpStatus::Success);

    // With the heartbeat disabled, silence keeps the privilege.
    ASSERT_EQ(other.writeReg(reg::kGvcpConfiguration, gev::kGvcpConfigHeartbeatDisable), GvcpStatus::Success);
    // 1.5 s of silence is past the 1 s time-out, yet with the heartbeat disabled the expiry count
    // stays at 1 and the controller remains.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(emu->counters().heartbeatExpiries, 1u);
    EXPECT_NE(emu->controller(), "");
}

// ---- stream -----------------------------------------------------------------------------------

// Collects GVSP frames on a host socket and asks for resends of missing packets.
class FrameCollector {
public:
    // data is keyed by packet id, and the map's ordering lets expectPattern join the payloads in
    // packet order.
    struct Frame {
        uint16_t blockId = 0;
        bool leader = false, trailer = false;
        uint32_t pixelFormat = 0, width = 0, height = 0;
        uint32_t lastPacket = 0;  // packet id of the trailer
        std::map<uint32_t, std::vector<uint8_t>> data;
        uint64_t resentAsked = 0;
    };

    FrameCollector(uint32_t hostIp) : socket(hostIp) {}

    // Receives until `count` frames are complete (asking for resends after
    // each trailer) or `limit` passes without a packet.
    std::vector<Frame> collect(size_t count, GvcpClient *resendVia,
                               std::chrono::milliseconds limit = 2000ms) {
        std::vector<Frame> done;
        // Collection ends with count frames complete, or after a gap of limit with no datagram.
        while (done.size() < count) {
            auto d = socket.receive(limit);
            if (!d) break;
            gev::GvspHeader h;
            if (!gev::GvspHeader::decode(d->data(), d->size(), h)) continue;
            // Frames are keyed by 16-bit block id, and operator[] creates the entry on its first
            // packet of any kind.
            Frame &f = frames[uint16_t(h.blockId)];
            f.blockId = uint16_t(h.blockId);
            const uint8_t *p = d->data() + h.headerSize;
            if (h.format == gev::GvspFormat::Leader) {
                f.leader = true;
                f.pixelFormat = gev::load32(p + gev::leader::kPixelFormat);
                f.width = gev::load32(p + gev::leader::kSizeX);
                f.height = gev::load32(p + gev::leader::kSizeY);
            } else if (h.format == gev::GvspFormat::Trailer) {
                f.trailer = true;
                f.lastPacket = h.packetId;
            } else if (h.format == gev::GvspFormat::Payload) {
                f.data[h.packetId].assign(p, static_cast<const uint8_t *>(d->data() + d->size()));
            }
            // Resends can be asked for only once the trailer gives the last packet id. askResends
            // asks once per frame.
            if (f.trailer && resendVia) askResends(f, *resendVia);
            if (complete(f)) {
                done.push_back(std::move(f));
                frames.erase(uint16_t(h.blockId));
            }
        }
        return done;
    }

    // The leader is packet 0, the payload 1..lastPacket - 1 and the trailer lastPacket. A trailer
    // at 18 therefore needs 17 payload packets, and 17 + 2 == 18 + 1.
    static bool complete(const Frame &f) {
        return f.leader && f.trailer && f.data.size() + 2 == f.lastPacket + 1;
    }

    // One PACKETRESEND goes out for each run of missing ids. With packets 4, 5 and 9 missing, it
    // asks for 4..5 and for 9..9, plus 0..0 if the leader is missing. Requests go with flags 0, so
    // no acknowledge is expected.
    void askResends(Frame &f, GvcpClient &via) {
        if (f.resentAsked > 0) return;
        uint32_t first = 0;
        auto ask = [&](uint32_t a, uint32_t b) {
            std::vector<uint8_t> p(gev::resend::kSize);
            gev::store16(p.data() + gev::resend::kBlockId, f.blockId);
            gev::store32(p.data() + gev::resend::kFirstPacket, a);
            gev::store32(p.data() + gev::resend::kLastPacket, b);
            via.send(GvcpCommand::PacketResend, p, via.nextRequestId(), 0);
            ++f.resentAsked;
        };
        if (!f.leader) ask(0, 0);
        for (uint32_t id = 1; id < f.lastPacket; ++id) {
            if (f.data.count(id)) {
                if (first) ask(first, id - 1);
                first = 0;
            } else if (!first) {
                first = id;
            }
        }
        // A missing run that reaches the trailer closes at lastPacket - 1.
        if (first) ask(first, f.lastPacket - 1);
    }

    HostSocket socket;
    std::map<uint16_t, Frame> frames;
};

class EmulatorStream : public EmulatorNetwork {
protected:
    gevemu::Options configure(gevemu::Options o) override {
        o.width = 256;
        o.height = 64;
        o.frameRate = 50;
        return o;
    }
    // If the base SetUp skipped or failed, nothing more runs. Otherwise the test takes control and
    // sets 1000-byte packets and the collector's address and port as the stream destination.
    void SetUp() override {
        EmulatorNetwork::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        collector = std::make_unique<FrameCollector>(net.hostIp);
        ASSERT_EQ(client->writeReg(reg::kCcp, gev::kCcpControl), GvcpStatus::Success);
        ASSERT_EQ(client->writeReg(reg::kScps0, 1000), GvcpStatus::Success);
        ASSERT_EQ(client->writeReg(reg::kScda0, net.hostIp), GvcpStatus::Success);
        ASSERT_EQ(client->writeReg(reg::kScp0, collector->socket.port()), GvcpStatus::Success);
    }
    void startAcquisition() { ASSERT_EQ(client->writeReg(regs::kAcquisitionStart, 1), GvcpStatus::Success); }
    void stopAcquisition() { ASSERT_EQ(client->writeReg(regs::kAcquisitionStop, 1), GvcpStatus::Success); }

    // Mono8 pattern: every pixel differs from the first by x + y (mod 256).
    static void expectPattern(const FrameCollector::Frame &f) {
        // Each pixel minus the first must equal (x + y) mod 256, so the test does not depend on
        // the frame's starting value.
        std::vector<uint8_t> image;
        for (const auto &[id, bytes] : f.data)
            image.insert(image.end(), bytes.begin(), bytes.end());
        ASSERT_EQ(image.size(), size_t(f.width) * f.height);
        for (uint32_t y = 0; y < f.height; ++y)
            for (uint32_t x = 0; x < f.width; ++x)
                ASSERT_EQ(uint8_t(image[size_t(y) * f.width + x] - image[0]), uint8_t(x + y))
                    << x << "," << y;
    }

    std::unique_ptr<FrameCollector> collector;
};

TEST_F(EmulatorStream, FramesArriveAsLeaderPayloadAndTrailer) {
    startAcquisition();
    auto frames = collector->collect(3, nullptr);
    stopAcquisition();
    ASSERT_EQ(frames.size(), 3u);
    for (const auto &f : frames) {
        EXPECT_EQ(f.width, 256u);
        EXPECT_EQ(f.height, 64u);
        EXPECT_EQ(f.pixelFormat, gev::pfnc::kMono8);
        // 1000-byte packets carry 964 bytes of payload: 16384 bytes in 17 packets.
        EXPECT_EQ(f.lastPacket, 18u);
        EXPECT_EQ(f.data.begin()->second.size(), 964u);
        expectPattern(f);
    }
    // Consecutive frames carry consecutive block ids.
    EXPECT_EQ(uint16_t(frames[1].blockId), uint16_t(frames[0].blockId + 1));
}

TEST_F(EmulatorStream, MulticastDestinationsReachJoinedReceivers) {
    const uint32_t group = 0xEF010203;  // 239.1.2.3
    // The receiver is bound to the wildcard address on the host interface and joins the group, so
    // multicast datagrams reach it.
    HostSocket receiver(INADDR_ANY, 0, net.hostIf);
    ip_mreq join{};
    join.imr_multiaddr.s_addr = htonl(group);
    join.imr_interface.s_addr = htonl(net.hostIp);
    ASSERT_EQ(::setsockopt(receiver.fd(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join), 0);
    ASSERT_EQ(client->writeReg(reg::kScda0, group), GvcpStatus::Success);
    ASSERT_EQ(client->writeReg(reg::kScp0, receiver.port()), GvcpStatus::Success);
    // Acquisition mode 1 sends a single frame, whose first datagram must be the leader.
    ASSERT_EQ(client->writeReg(regs::kAcquisitionMode, 1), GvcpStatus::Success);
    startAcquisition();
    auto d = receiver.receive(2000ms);
    ASSERT_TRUE(d.has_value());
    gev::GvspHeader h;
    ASSERT_TRUE(gev::GvspHeader::decode(d->data(), d->size(), h));
    EXPECT_EQ(h.format, gev::GvspFormat::Leader);
}

TEST_F(EmulatorStream, BlockIdsWrapFrom65535ToOne) {
    emu->setNextBlockId(65534);
    startAcquisition();
    auto frames = collector->collect(4, nullptr);
    stopAcquisition();
    ASSERT_EQ(frames.size(), 4u);
    std::vector<uint16_t> ids;
    for (const auto &f : frames)
        ids.push_back(f.blockId);
    // Block id 0 is skipped: after 65535 the ids continue at 1.
    EXPECT_EQ(ids, (std::vector<uint16_t>{65534, 65535, 1, 2}));
}

TEST_F(EmulatorStream, LostPacketsAreRecoveredByResend) {
    // A fifth of the stream packets are dropped. The collector asks for resends through the
    // control client until all ten frames are whole.
    emu->setStreamDropRate(0.2);
    startAcquisition();
    auto frames = collector->collect(10, client.get());
    stopAcquisition();
    ASSERT_EQ(frames.size(), 10u);
    for (const auto &f : frames)
        expectPattern(f);
    gevemu::Counters c = emu->counters();
    EXPECT_GT(c.packetsDropped, 0u);
    EXPECT_GT(c.resendRequests, 0u);
    EXPECT_GT(c.packetsResent, 0u);
}

TEST_F(EmulatorStream, ResendOfAForgottenFrameIsCounted) {
    // Block 777 has never been sent, so the resend request can only be counted as unavailable.
    // Nothing may appear on the stream.
    std::vector<uint8_t> p(gev::resend::kSize);
    gev::store16(p.data() + gev::resend::kBlockId, 777);
    gev::store32(p.data() + gev::resend::kFirstPacket, 1);
    gev::store32(p.data() + gev::resend::kLastPacket, 3);
    client->send(GvcpCommand::PacketResend, p, client->nextRequestId(), 0);
    EXPECT_TRUE(eventually([&] { return emu->counters().resendUnavailable == 1; }));
    EXPECT_FALSE(collector->socket.receive(200ms).has_value());
}

TEST_F(EmulatorStream, TriggeredAndSingleFrameAcquisitionSendOnlyWhatWasAskedFor) {
    // In trigger mode, acquisition waits for each software trigger.
    ASSERT_EQ(client->writeReg(regs::kTriggerMode, 1), GvcpStatus::Success);
    startAcquisition();
    EXPECT_FALSE(collector->socket.receive(300ms).has_value()) << "no frame without a trigger";
    ASSERT_EQ(client->writeReg(regs::kTriggerSoftware, 1), GvcpStatus::Success);
    EXPECT_EQ(collector->collect(1, nullptr).size(), 1u);
    EXPECT_FALSE(collector->socket.receive(300ms).has_value()) << "one trigger, one frame";
    stopAcquisition();

    ASSERT_EQ(client->writeReg(regs::kTriggerMode, 0), GvcpStatus::Success);
    ASSERT_EQ(client->writeReg(regs::kAcquisitionMode, 1), GvcpStatus::Success);
    startAcquisition();
    EXPECT_EQ(collector->collect(1, nullptr).size(), 1u);
    EXPECT_FALSE(collector->socket.receive(300ms).has_value()) << "single frame mode sends one";
}

TEST_F(EmulatorStream, TestPacketsPassOnlyUpToTheirLimit) {
    struct Case {
        uint32_t size, limit;
        bool arrives;
    };
    const Case cases[] = {{1500, 65535, true},
                          {1500, 1400, false},
                          {1400, 1400, true},
                          {9000, 65535, true},
                          {9100, 65535, false}};  // larger than the link's MTU with do-not-fragment
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        emu->setTestPacketMaxSize(c.limit);
        // The fire bit ORed with a size makes the emulator send one test packet of that size.
        // Packets over the emulator's limit are not sent.
        ASSERT_EQ(client->writeReg(reg::kScps0, gev::kScpsFireTestPacket | c.size), GvcpStatus::Success);
        auto d = collector->socket.receive(500ms);
        EXPECT_EQ(d.has_value(), c.arrives);
        if (d) {
            // The datagram received is the size less 28 bytes of IP and UDP headers.
            EXPECT_EQ(d->size(), c.size - 28);
        }
        // The fire bit must read back as cleared after the packet is sent.
        EXPECT_EQ(client->readReg(reg::kScps0).value_or(0) & gev::kScpsFireTestPacket, 0u);
    }
}

TEST_F(EmulatorStream, ExposureEndEventsFollowFramesWhenSwitchedOn) {
    HostSocket messages(net.hostIp);
    ASSERT_EQ(client->writeReg(reg::kMcda, net.hostIp), GvcpStatus::Success);
    ASSERT_EQ(client->writeReg(reg::kMcp, messages.port()), GvcpStatus::Success);
    ASSERT_EQ(client->writeReg(reg::kMctt, 0), GvcpStatus::Success);  // no acknowledges asked for
    ASSERT_EQ(client->writeReg(regs::kEventSelector, gevemu::kEventExposureEnd), GvcpStatus::Success);
    ASSERT_EQ(client->writeReg(regs::kEventNotification, 1), GvcpStatus::Success);
    startAcquisition();
    auto frames = collector->collect(2, nullptr);
    ASSERT_EQ(frames.size(), 2u);
    std::set<uint16_t> eventBlocks;
    // Events are read until the second frame's block is seen, or until 300 ms pass with none. The
    // event id is at offset 8 + 2 and the block id at 8 + 6.
    while (auto d = messages.receive(300ms)) {
        ASSERT_GE(d->size(), gev::kGvcpHeaderSize + gev::kEventEntrySize);
        EXPECT_EQ(d->at(1) & gev::kFlagAckRequired, 0);
        EXPECT_EQ(gev::load16(d->data() + 8 + 2), gevemu::kEventExposureEnd);
        eventBlocks.insert(gev::load16(d->data() + 8 + 6));
        if (eventBlocks.count(frames[1].blockId)) break;
    }
    stopAcquisition();
    EXPECT_TRUE(eventBlocks.count(frames[0].blockId));
    EXPECT_TRUE(eventBlocks.count(frames[1].blockId));
}

TEST_F(EmulatorStream, ForcedTestPacketsPassOnceAboveTheLimit) {
    emu->setTestPacketMaxSize(8000);
    emu->passNextTestPackets(1);
    // With one pass allowed, the first 9000-byte packet gets through and the second does not. 8000
    // is at the limit and passes.
    for (auto [size, arrives] : {std::pair{9000u, true}, {9000u, false}, {8000u, true}}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(client->writeReg(reg::kScps0, gev::kScpsFireTestPacket | size), GvcpStatus::Success);
        EXPECT_EQ(collector->socket.receive(500ms).has_value(), arrives);
    }
}

TEST_F(EmulatorStream, PacketDelaySpreadsAFrame) {
    // 5 ms between packets: the trailer (packet 18) comes at least 17 delays after the leader.
    ASSERT_EQ(client->writeReg(reg::kScpd0, 5000000), GvcpStatus::Success);
    ASSERT_EQ(client->writeReg(regs::kAcquisitionMode, 1), GvcpStatus::Success);
    startAcquisition();
    std::optional<std::chrono::steady_clock::time_point> leader;
    std::chrono::steady_clock::duration spread{};
    while (auto d = collector->socket.receive(2000ms)) {
        gev::GvspHeader h;
        ASSERT_TRUE(gev::GvspHeader::decode(d->data(), d->size(), h));
        if (h.format == gev::GvspFormat::Leader) leader = std::chrono::steady_clock::now();
        if (h.format == gev::GvspFormat::Trailer) {
            ASSERT_TRUE(leader.has_value());
            spread = std::chrono::steady_clock::now() - *leader;
            break;
        }
    }
    EXPECT_GE(spread, 17 * 5ms);
}

// Kernel receive times of one frame's leader and trailer, and the frame's packet count.
struct FrameSpan {
    uint32_t packets = 0;
    std::chrono::nanoseconds span{0};
};

// The span runs from a leader to the trailer of the same block, using the kernel's receive
// timestamps. A new leader restarts the count. Polls of 100 ms continue until the deadline passes.
std::optional<FrameSpan> receiveFrameSpan(int fd, std::chrono::milliseconds limit) {
    const int on = 1, big = 16 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    // Root may exceed the system's limit: a late reader must not lose the frame it measures.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    std::vector<uint8_t> buffer(65536);
    alignas(cmsghdr) char control[256];
    bool haveLeader = false;
    uint64_t leaderBlock = 0;
    int64_t leaderNs = 0;
    uint32_t packets = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        iovec iov{buffer.data(), buffer.size()};
        msghdr m{};
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd, &m, 0);
        if (n <= 0) continue;
        int64_t ns = 0;
        for (cmsghdr *cm = CMSG_FIRSTHDR(&m); cm; cm = CMSG_NXTHDR(&m, cm))
            if (cm->cmsg_level == SOL_SOCKET && cm->cmsg_type == SCM_TIMESTAMPNS) {
                timespec ts;
                std::memcpy(&ts, CMSG_DATA(cm), sizeof ts);
                ns = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
            }
        gev::GvspHeader h;
        // Datagrams without a timestamp cannot be measured and are skipped.
        if (ns == 0 || !gev::GvspHeader::decode(buffer.data(), size_t(n), h)) continue;
        if (h.format == gev::GvspFormat::Leader) {
            haveLeader = true;
            leaderBlock = h.blockId;
            leaderNs = ns;
            packets = 1;
            continue;
        }
        // Packets before any leader, or from another block, do not count.
        if (!haveLeader || h.blockId != leaderBlock) continue;
        ++packets;
        if (h.format == gev::GvspFormat::Trailer) {
            // A frame that lost packets on the way is no measure of its spacing.
            if (packets == h.packetId + 1) return FrameSpan{packets, std::chrono::nanoseconds(ns - leaderNs)};
            // A frame that lost packets drops its leader, and the wait goes on for the next frame.
            haveLeader = false;
        }
    }
    return std::nullopt;
}

// Packets leave at the link speed the camera advertises (1 Gbit/s), each
// followed by the SCPD delay: a frame never comes faster than that. Only the
// lower bound is checked, which a loaded machine can only make longer.
TEST_F(EmulatorStream, PacketsArePacedAtTheLinkSpeedAndTheDelay) {
    const struct {
        uint32_t width, height, packetSize, delayNs;
    } kCases[] = {
        {640, 480, 1500, 0},     {640, 480, 9000, 0},      {1280, 1024, 8000, 0},
        {256, 64, 1000, 20000},  {640, 480, 9000, 200000},
    };
    constexpr uint32_t kFraming = 38;                      // Ethernet header, FCS, preamble, gap
    constexpr std::chrono::microseconds kSlack{100};       // the sender's pacing window and then some
    for (const auto &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ", packets of " << c.packetSize
                                        << ", delay " << c.delayNs << " ns");
        // Acquisition is stopped first, so the geometry and pacing change while the camera is
        // idle.
        stopAcquisition();
        ASSERT_EQ(client->writeReg(regs::kWidth, c.width), GvcpStatus::Success);
        ASSERT_EQ(client->writeReg(regs::kHeight, c.height), GvcpStatus::Success);
        ASSERT_EQ(client->writeReg(reg::kScps0, c.packetSize), GvcpStatus::Success);
        ASSERT_EQ(client->writeReg(reg::kScpd0, c.delayNs), GvcpStatus::Success);
        startAcquisition();
        auto f = receiveFrameSpan(collector->socket.fd(), 5000ms);
        stopAcquisition();
        ASSERT_TRUE(f.has_value()) << "no whole frame arrived";
        const uint64_t payload = uint64_t(c.width) * c.height;
        // Each packet carries 36 bytes of headers, which leaves 964 bytes in a 1000-byte packet,
        // as the first stream test found.
        const uint32_t chunk = c.packetSize - 36;
        // 640 x 480 in 1500-byte packets is 307200 / 1464 rounded up, which is 210 data packets,
        // 212 with the leader and trailer.
        const uint64_t dataPackets = (payload + chunk - 1) / chunk;
        ASSERT_EQ(f->packets, dataPackets + 2);
        // Leader and every payload packet come before the trailer, each taking its
        // time on a 1 Gbit/s wire (8 ns a byte) and then the delay.
        const uint64_t leaderIp = 28 + gev::kGvspHeaderSize + gev::kGvspLeaderImageSize;
        // The wire bytes are the leader's IP datagram with framing, the payload, and 36 header
        // bytes plus framing per data packet. The trailer's own time is not counted, since the
        // span ends when it arrives.
        const uint64_t wireBytes = (leaderIp + kFraming) + payload + dataPackets * (36 + kFraming);
        // A byte takes 8 ns at 1 Gbit/s, and a delay follows the leader and each data packet. At
        // 256 x 64 with a 20000 ns delay, that is 18 delays, 360 us, on top of the wire time, less
        // the slack.
        const auto least = std::chrono::nanoseconds(int64_t(wireBytes * 8 + (dataPackets + 1) * c.delayNs)) - kSlack;
        EXPECT_GE(f->span, least) << "a frame of " << f->packets << " packets in "
                                  << std::chrono::duration<double, std::micro>(f->span).count() << " us";
        // Drain what is left of the stream before the next geometry.
        while (collector->socket.receive(50ms)) {
        }
    }
}

// ---- message channel --------------------------------------------------------------------------

TEST_F(EmulatorNetwork, EventsAreRetriedUntilAcknowledged) {
    HostSocket messages(net.hostIp);
    // Until MCDA is set, an event has no destination and is refused.
    EXPECT_FALSE(emu->sendEvent(gevemu::kEventExposureEnd).has_value()) << "no destination yet";
    ASSERT_EQ(client->writeReg(reg::kMcda, net.hostIp), GvcpStatus::Success);
    ASSERT_EQ(client->writeReg(reg::kMcp, messages.port()), GvcpStatus::Success);
    // The time-out is 300 ms, with two retries for each unacknowledged event.
    ASSERT_EQ(client->writeReg(reg::kMctt, 300), GvcpStatus::Success);
    ASSERT_EQ(client->writeReg(reg::kMcrc, 2), GvcpStatus::Success);

    // Unanswered: the first transmission and MCRC retries, all with one request id.
    ASSERT_TRUE(emu->sendEvent(gevemu::kEventExposureEnd, 0, 42).has_value());
    std::set<uint16_t> ids;
    // Unanswered, the event arrives three times: once plus the two retries, each with the same
    // request id. Silence and one unacknowledged count follow.
    for (int i = 0; i < 3; ++i) {
        auto d = messages.receive(1000ms);
        ASSERT_TRUE(d.has_value()) << "transmission " << i;
        gev::CommandHeader h;
        ASSERT_TRUE(gev::CommandHeader::decode(d->data(), d->size(), h));
        EXPECT_EQ(h.command, GvcpCommand::Event);
        EXPECT_EQ(h.flags & gev::kFlagAckRequired, gev::kFlagAckRequired);
        EXPECT_EQ(h.length, gev::kEventEntrySize);
        EXPECT_EQ(gev::load16(d->data() + 8 + 2), gevemu::kEventExposureEnd);
        EXPECT_EQ(gev::load16(d->data() + 8 + 6), 42);
        ids.insert(h.requestId);
    }
    EXPECT_EQ(ids.size(), 1u);
    EXPECT_FALSE(messages.receive(300ms).has_value());
    EXPECT_TRUE(eventually([&] { return emu->counters().eventsUnacked == 1; }));

    // Answered: one transmission, counted as acknowledged.
    const std::vector<uint8_t> data{1, 2, 3, 4, 5};
    ASSERT_TRUE(emu->sendEvent(gevemu::kEventFrameTrigger, 0, 7, data).has_value());
    uint32_t fromIp = 0;
    uint16_t fromPort = 0;
    auto d = messages.receive(1000ms, &fromIp, &fromPort);
    ASSERT_TRUE(d.has_value());
    gev::CommandHeader h;
    ASSERT_TRUE(gev::CommandHeader::decode(d->data(), d->size(), h));
    EXPECT_EQ(h.command, GvcpCommand::EventData);
    EXPECT_EQ(h.length, gev::kEventEntrySize + data.size());
    EXPECT_EQ(std::vector<uint8_t>(d->end() - 5, d->end()), data);
    std::vector<uint8_t> ack(8);
    // The acknowledge carries the event's request id and goes back to the address and port it came
    // from.
    gev::AckHeader{0, GvcpCommand::EventDataAck, 0, h.requestId}.encode(ack.data());
    messages.sendTo(fromIp, fromPort, ack);
    EXPECT_TRUE(eventually([&] { return emu->counters().eventsAcked == 1; }));
    EXPECT_FALSE(messages.receive(300ms).has_value());
    // The retry count stays at 2, so the acknowledged event was never retried.
    EXPECT_EQ(emu->counters().eventRetries, 2u);
}

}  // namespace
