// Force IP through an interface object, against a scripted device in the test network's peer namespace.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "gige_test_support.h"
#include "interface_gige.h"
#include "korto_gige.h"
#include "scripted_peer.h"

namespace {

using namespace std::chrono_literals;
using gev::GvcpCommand;
using testpeer::ack;
using testpeer::Received;
using testpeer::ScriptedPeer;

// The first octet 0x02 makes this a locally administered unicast address, unlike the multicast one
// refused below. Every ForceIp command must carry it at bytes 10 to 15.
const uint8_t kMac[6] = {0x02, 0x00, 0x00, 0x01, 0x02, 0x03};

/// The interface of the test network's host side, from a system object on an empty key store.
class ForceIpTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testpeer::TestNet::get(net_)) GTEST_SKIP() << "not inside the test network";
        dir_ = testpeer::useFreshKeyStore("kortogige-fip-");
        tl_ = std::make_unique<CKortoGigE>();
        ASSERT_EQ(tl_->InitObject(), 1);
        // UpdateInterfaceList and GetInterfacesNum report success as 1, while GetInterfaceID and
        // GetInterfaceInfo report it as 0, hence the mixed expectations.
        ASSERT_EQ(tl_->UpdateInterfaceList(nullptr, 0), 1);
        uint32_t n = 0;
        ASSERT_EQ(tl_->GetInterfacesNum(&n), 1);
        // The loop stops at the first interface whose IP address text equals the host side's
        // address. Only that one is opened.
        for (uint32_t i = 0; i < n && !iface_; ++i) {
            std::string id;
            ASSERT_EQ(tl_->GetInterfaceID(i, &id), 0);
            char ip[32];
            size_t size = sizeof ip;
            INFO_DATATYPE type;
            ASSERT_EQ(tl_->GetInterfaceInfo(id, INTERFACE_INFO_IP_ADDRESS, &type, ip, &size), 0);
            // This compares a std::string with the returned C string, so the info call must
            // NUL-terminate it within 32 bytes.
            if (net_.hostIp == ip) {
                void *handle = nullptr;
                ASSERT_EQ(tl_->OpenInterface(id, &handle), 0);
                iface_ = korto::fromHandle<CInterfaceGigE>(handle);
            }
        }
        ASSERT_NE(iface_, nullptr) << "no interface with " << net_.hostIp;
    }
    void TearDown() override {
        // The system object is destroyed before its key store directory is removed.
        tl_.reset();
        testpeer::dropKeyStore(dir_);
    }
    /// A device listening for broadcasts on port 3956, as cameras do.
    std::unique_ptr<ScriptedPeer> device(ScriptedPeer::Handler h) {
        auto p = std::make_unique<ScriptedPeer>(net_.peerNs, 0, gev::kGvcpPort, testpeer::ipv4(net_.peerIp),
                                                std::move(h), true);
        EXPECT_TRUE(p->ok());
        return p;
    }
    GC_ERROR forceIp(uint32_t timeoutMs = 300) {
        // The 300 ms default is the full wait each time-out case below sits through.
        return iface_->SetForceIP(kMac, 0xA9FE0A63, 0xFFFF0000, 0, timeoutMs);  // 169.254.10.99/16
    }
    testpeer::TestNet net_;
    std::filesystem::path dir_;
    std::unique_ptr<CKortoGigE> tl_;
    CInterfaceGigE *iface_ = nullptr;
};

bool isForceIp(const Received &r) { return r.command() == uint16_t(GvcpCommand::ForceIp); }

// Each case gets a fresh scripted device. Success needs an acknowledge with the ForceIp
// acknowledge code, the command's own request id and a zero status. A non-zero status maps to
// access denied, and anything else waits out the time-out.
TEST_F(ForceIpTest, AcceptedOnlyWithItsAcknowledge) {
    struct Case {
        const char *name;
        std::function<void(ScriptedPeer &, const Received &)> answer;
        GC_ERROR expected;
    };
    const Case kCases[] = {
        {"acknowledge to the sender", [](auto &p, auto &r) { p.reply(r, ack(0, GvcpCommand::ForceIpAck, r.requestId())); }, 0},
        {"acknowledge by broadcast from the new address",
         [](auto &p, auto &r) { p.broadcastReply(r, ack(0, GvcpCommand::ForceIpAck, r.requestId())); }, 0},
        {"acknowledge with another id", [](auto &p, auto &r) {
             // An id off by one must not be matched, so the call runs its whole 300 ms and times
             // out.
             p.reply(r, ack(0, GvcpCommand::ForceIpAck, uint16_t(r.requestId() + 1)));
         }, GC_ERR_TIMEOUT},
        {"echo of the command is no acknowledge", [](auto &p, auto &r) { p.reply(r, r.bytes); }, GC_ERR_TIMEOUT},
        {"device refuses", [](auto &p, auto &r) { p.reply(r, ack(0x8006, GvcpCommand::ForceIpAck, r.requestId())); },
         GC_ERR_ACCESS_DENIED},
        {"silence", [](auto &, auto &) {}, GC_ERR_TIMEOUT},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        auto p = device([&](ScriptedPeer &peer, const Received &r) {
            // Traffic that is not a ForceIp command reaches the handler too and gets no answer.
            if (isForceIp(r)) c.answer(peer, r);
        });
        EXPECT_EQ(forceIp(), c.expected);
        // The peer also hears broadcasts to its own port; only commands count.
        std::vector<Received> commands;
        for (const auto &r : p->received())
            if (isForceIp(r)) commands.push_back(r);
        // Exactly one command is expected even in the time-out cases, so SetForceIP does not
        // resend within its wait.
        ASSERT_EQ(commands.size(), 1u);
        const auto cmd = commands[0].bytes;
        // The command is 64 bytes long. The test expects the MAC at bytes 10 to 15, the new IP at
        // byte 28 and the mask at byte 44.
        ASSERT_EQ(cmd.size(), 64u);
        EXPECT_EQ(std::vector<uint8_t>(cmd.begin() + 10, cmd.begin() + 16), std::vector<uint8_t>(kMac, kMac + 6));
        EXPECT_EQ(gev::load32(cmd.data() + 28), 0xA9FE0A63u);
        EXPECT_EQ(gev::load32(cmd.data() + 44), 0xFFFF0000u);
    }
}

// Each call has exactly one bad argument: a multicast MAC, a null MAC, a refused IP, or a mask
// whose ones are not contiguous. All four must fail before anything reaches the wire.
TEST_F(ForceIpTest, BadAddressesAreRefusedBeforeSending) {
    auto p = device([](ScriptedPeer &peer, const Received &r) {
        peer.reply(r, ack(0, GvcpCommand::ForceIpAck, r.requestId()));
    });
    const uint8_t multicast[6] = {0x01, 0, 0x5E, 0, 0, 1};
    EXPECT_EQ(iface_->SetForceIP(multicast, 0xA9FE0A63, 0xFFFF0000, 0, 200), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(iface_->SetForceIP(nullptr, 0xA9FE0A63, 0xFFFF0000, 0, 200), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(iface_->SetForceIP(kMac, 0xE0000001, 0xFFFF0000, 0, 200), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(iface_->SetForceIP(kMac, 0xA9FE0A63, 0xFF00FF00, 0, 200), GC_ERR_INVALID_PARAMETER);
    // The pause lets any stray packet arrive before the count is checked.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(p->count(), 0u);
}

// ForceIp, discovery and ForceIp again must use consecutive request ids from one counter. The
// uint16_t casts make the check hold across a wrap from 65535 to 0.
TEST_F(ForceIpTest, DiscoveryAndForceIpShareTheRequestIds) {
    auto p = device([](ScriptedPeer &peer, const Received &r) {
        if (isForceIp(r)) peer.reply(r, ack(0, GvcpCommand::ForceIpAck, r.requestId()));
    });
    EXPECT_EQ(forceIp(), 0);
    // The peer never answers discovery, so the call waits its 100 ms and reports a time-out.
    EXPECT_EQ(iface_->UpdateDeviceList(nullptr, 100), GC_ERR_TIMEOUT);
    EXPECT_EQ(forceIp(), 0);
    const auto got = p->received();
    // Three packets in all means neither command was repeated.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].command(), uint16_t(GvcpCommand::Discovery));
    EXPECT_EQ(got[1].requestId(), uint16_t(got[0].requestId() + 1));
    EXPECT_EQ(got[2].requestId(), uint16_t(got[0].requestId() + 2));
    // The first discovery of a fresh interface and the flags of a plain discovery.
    EXPECT_EQ(got[1].bytes, (std::vector<uint8_t>{0x42, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, got[1].bytes[7]}));
}

// Each discovery gets seven replies, and only the last one is well-formed. If any earlier one were
// accepted, the list would show more than one device or different fields.
TEST_F(ForceIpTest, DiscoveryDropsAnswersThatAreNotAcknowledges) {
    // A hostile device: answers of wrong size, wrong id, wrong code, an error status, then one good one.
    auto p = device([](ScriptedPeer &peer, const Received &r) {
        if (r.command() != uint16_t(GvcpCommand::Discovery)) return;
        std::vector<uint8_t> record(248, 0);
        std::memcpy(record.data() + 72, "Good", 4);
        std::memcpy(record.data() + 104, "Cam", 3);
        record[11] = 0x01;  // MAC 00:01:...
        // This reply is too short to hold even an acknowledge header.
        peer.reply(r, {0x00, 0x00, 0x00, 0x03});
        auto truncated = ack(0, GvcpCommand::DiscoveryAck, r.requestId(), record);
        // This acknowledge is cut off in the middle of its 248-byte record.
        truncated.resize(100);
        peer.reply(r, truncated);
        peer.reply(r, ack(0, GvcpCommand::DiscoveryAck, uint16_t(r.requestId() + 5), record));
        peer.reply(r, ack(0, GvcpCommand::ReadRegAck, r.requestId(), record));
        peer.reply(r, ack(0x8001, GvcpCommand::DiscoveryAck, r.requestId(), record));
        auto longer = ack(0, GvcpCommand::DiscoveryAck, r.requestId(), record);
        // This acknowledge is padded past the size of header plus record, and must be dropped like
        // the short one.
        longer.resize(300);
        peer.reply(r, longer);
        peer.reply(r, ack(0, GvcpCommand::DiscoveryAck, r.requestId(), record));
    });
    bool changed = false;
    // The list goes from empty to one device, so changed must come back true.
    EXPECT_EQ(iface_->UpdateDeviceList(&changed, 300), GC_ERR_TIMEOUT);
    EXPECT_TRUE(changed);
    uint32_t n = 0;
    ASSERT_EQ(iface_->GetDeviceNum(&n), 0);
    ASSERT_EQ(n, 1u);
    std::string id;
    ASSERT_EQ(iface_->GetDeviceId(0, &id), 0);
    // The id is built from the text at record offsets 72 and 104 and a MAC read from offset 10.
    // That puts record[11] = 0x01 in the second octet.
    EXPECT_EQ(id, "Good::Cam::MAC00:01:00:00:00:00");
    char ip[32];
    size_t size = sizeof ip;
    INFO_DATATYPE type;
    ASSERT_EQ(iface_->GetDeviceInfo(id.c_str(), DEVICE_INFO_IP_ADDRESS, &type, ip, &size), 0);
    // The record's current IP is all zero, so the module takes the address the acknowledge came
    // from.
    EXPECT_EQ(net_.peerIp, ip);  // the record's 0.0.0.0 replaced by the sender's address
}

TEST_F(ForceIpTest, DeviceThatStopsAnsweringLeavesTheList) {
    // The flag is atomic because the test writes it while the scripted device's handler reads it.
    std::atomic<bool> answer{true};
    auto p = device([&](ScriptedPeer &peer, const Received &r) {
        if (r.command() != uint16_t(GvcpCommand::Discovery) || !answer) return;
        std::vector<uint8_t> record(248, 0);
        std::memcpy(record.data() + 72, "Once", 4);
        peer.reply(r, ack(0, GvcpCommand::DiscoveryAck, r.requestId(), record));
    });
    bool changed = false;
    EXPECT_EQ(iface_->UpdateDeviceList(&changed, 200), GC_ERR_TIMEOUT);
    uint32_t n = 0;
    ASSERT_EQ(iface_->GetDeviceNum(&n), 0);
    EXPECT_EQ(n, 1u);
    answer = false;
    // A discovery that gets no answer removes the device that was listed before. changed is true
    // again, and index 0 becomes invalid.
    EXPECT_EQ(iface_->UpdateDeviceList(&changed, 200), GC_ERR_TIMEOUT);
    EXPECT_TRUE(changed);
    ASSERT_EQ(iface_->GetDeviceNum(&n), 0);
    EXPECT_EQ(n, 0u);
    std::string id;
    EXPECT_EQ(iface_->GetDeviceId(0, &id), GC_ERR_ERROR);
}

// The device answers only by broadcast. With subnet checks ignored, the interface must still list
// it.
TEST_F(ForceIpTest, IgnoreSubnetAsksForBroadcastAnswersAndHearsThem) {
    auto p = device([](ScriptedPeer &peer, const Received &r) {
        if (r.command() != uint16_t(GvcpCommand::Discovery)) return;
        std::vector<uint8_t> record(248, 0);
        std::memcpy(record.data() + 72, "Far", 3);
        peer.broadcastReply(r, ack(0, GvcpCommand::DiscoveryAck, r.requestId(), record));
    });
    ASSERT_EQ(iface_->SetIgnoreSubnetDiscover(true), 0);
    EXPECT_EQ(iface_->UpdateDeviceList(nullptr, 300), GC_ERR_TIMEOUT);
    ASSERT_EQ(p->count(), 1u);
    // Byte 1 holds the discovery flags, which here differ from the plain discovery's 0x01 checked
    // in the test above.
    EXPECT_EQ(p->received()[0].bytes[1], 0x11);
    uint32_t n = 0;
    ASSERT_EQ(iface_->GetDeviceNum(&n), 0);
    EXPECT_EQ(n, 1u);
}

}  // namespace
