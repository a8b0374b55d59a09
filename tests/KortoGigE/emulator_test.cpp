// The module against our own device emulator in the test network: force IP with its acknowledge, faults of a device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <atomic>
#include <filesystem>
#include <thread>

#include "gev_emulator/emulator.h"
#include "adapters.h"
#include "discovery.h"
#include "gige_test_support.h"
#include "gvcp_channel.h"
#include "interface_gige.h"
#include "korto_gige.h"
#include "scripted_peer.h"

namespace {

using namespace std::chrono_literals;

const std::array<uint8_t, 6> kMac{0x02, 0x51, 0x53, 0x00, 0x00, 0x07};

/// The emulator in the peer namespace and the host side's interface object.
class EmulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testpeer::TestNet::get(net_)) GTEST_SKIP() << "not inside the test network";
        dir_ = testpeer::useFreshKeyStore("kortogige-emu-");

        gevemu::Options o;
        o.interfaceName = net_.peerIf;
        o.networkNamespace = net_.peerNs;
        o.mac = kMac;
        o.serial = "QSEMU-FIP";
        o.frameRate = 1;
        emulator_ = std::make_unique<gevemu::Emulator>(o);
        auto started = emulator_->start();
        ASSERT_TRUE(started) << started.error().text;

        tl_ = std::make_unique<CKortoGigE>();
        ASSERT_EQ(tl_->InitObject(), 1);
        ASSERT_NO_FATAL_FAILURE(testpeer::openHostInterface(*tl_, net_, iface_));
    }
    void TearDown() override {
        if (emulator_) emulator_->stop();
        tl_.reset();
        testpeer::dropKeyStore(dir_);
    }
    testpeer::TestNet net_;
    std::filesystem::path dir_;
    std::unique_ptr<gevemu::Emulator> emulator_;
    std::unique_ptr<CKortoGigE> tl_;
    CInterfaceGigE *iface_ = nullptr;
};

TEST_F(EmulatorTest, ForceIpChangesTheDeviceOnlyForItsMac) {
    const uint32_t before = emulator_->advertisedIp();
    const uint8_t other[6] = {0x02, 0x51, 0x53, 0x00, 0x00, 0x08};
    EXPECT_EQ(iface_->SetForceIP(other, 0xA9FE0A4D, 0xFFFF0000, 0, 300), GC_ERR_TIMEOUT);
    EXPECT_EQ(emulator_->advertisedIp(), before);

    ASSERT_EQ(iface_->SetForceIP(kMac.data(), 0xA9FE0A4D, 0xFFFF0000, 0, 1000), 0);  // 169.254.10.77
    EXPECT_EQ(emulator_->advertisedIp(), 0xA9FE0A4Du);
    EXPECT_EQ(emulator_->counters().forceIpApplied, 1u);
}

TEST_F(EmulatorTest, DiscoveryListsTheEmulatorByItsOwnFields) {
    EXPECT_EQ(iface_->UpdateDeviceList(nullptr, 500), GC_ERR_TIMEOUT);
    uint32_t n = 0;
    ASSERT_EQ(iface_->GetDeviceNum(&n), 0);
    ASSERT_EQ(n, 1u);
    std::string id;
    ASSERT_EQ(iface_->GetDeviceId(0, &id), 0);
    EXPECT_EQ(id, "Quillon::QS-Emulator::MAC02:51:53:00:00:07");
    gige::DiscoveryRecord record;
    ASSERT_EQ(iface_->GetDeviceInfo(id, &record), 0);
    EXPECT_EQ(gige::recordText(record, gev::discovery::kSerialNumber, 16), "QSEMU-FIP");
}

// Two programs discovering at once: each binds its own port (the usual one, or
// any free one when the other holds it), so each hears every acknowledge.
TEST_F(EmulatorTest, TwoDiscoveriesAtOnceEachFindTheCamera) {
    auto rows = gige::listAdapters();
    ASSERT_TRUE(rows);
    gige::AdapterLink link;
    for (const auto &r : *rows)
        if (r.name == net_.hostIf) link = {r.address, r.index};
    ASSERT_NE(link.address, 0u);
    for (uint16_t round = 1; round <= 10; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> ready{0};
        size_t found[2] = {0, 0};
        auto discover = [&](int who) {
            ready.fetch_add(1);
            while (ready.load() < 2) std::this_thread::yield();
            auto d = gige::discoverDevices(link, uint16_t(round * 2 + who), false, 300ms);
            found[who] = d ? d->size() : 0;
        };
        std::thread first(discover, 0), second(discover, 1);
        first.join();
        second.join();
        EXPECT_EQ(found[0], 1u);
        EXPECT_EQ(found[1], 1u);
    }
}

TEST_F(EmulatorTest, ControlChannelRidesOutDeviceFaults) {
    gige::Settings settings;
    settings.gvcpTimeoutMs = 150;
    gige::GvcpChannel channel;
    channel.setSettings(&settings);
    ASSERT_TRUE(channel.connect({testpeer::ipv4(net_.hostIp), 0}));
    channel.setDevice({testpeer::ipv4(net_.peerIp), gev::kGvcpPort});

    auto commands = [&] { return emulator_->counters().commands; };
    ASSERT_TRUE(channel.readRegister(gev::reg::kVersion));

    // A wrong acknowledge id is passed over; the retry gets the real answer.
    emulator_->setWrongAckIds(1);
    auto c0 = commands();
    auto mac = channel.readRegister(gev::reg::kMacLow);
    ASSERT_TRUE(mac) << mac.error().text;
    EXPECT_EQ(*mac, 0x53000007u);
    EXPECT_EQ(commands() - c0, 2u);

    // PENDING_ACK: the answer comes later than the channel's time-out, without a resend.
    emulator_->setPendingAck(400ms);
    c0 = commands();
    auto ip = channel.readRegister(gev::reg::kCurrentIp);
    ASSERT_TRUE(ip) << ip.error().text;
    EXPECT_EQ(commands() - c0, 1u);
    emulator_->setPendingAck(0ms);

    // Lost acknowledges: three retries are allowed, the fourth loss is a time-out.
    emulator_->dropNextAcks(3);
    EXPECT_TRUE(channel.writeRegister(gev::reg::kHeartbeatTimeout, 5000));
    emulator_->dropNextAcks(4);
    auto lost = channel.readRegister(gev::reg::kHeartbeatTimeout);
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().code, GC_ERR_TIMEOUT);

    // An unplugged device: a bounded wait, then a time-out.
    emulator_->unplug();
    auto gone = channel.readRegister(gev::reg::kVersion);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().code, GC_ERR_TIMEOUT);
}

}  // namespace
