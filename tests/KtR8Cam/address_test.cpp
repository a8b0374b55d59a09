// The address check of Open against the adapter's address and mask and the unit's IP range, in the
// link-local test network: run once with the host's /16 and once narrowed to /24
// (KTR8CAM_HOST_PREFIX=24), the units in the adapter's /24 and in another.
#include <memory>
#include <string>

#include "ktr8cam/kt_r8cam_hd_kt.h"
#include "unit_fixture.h"

namespace {

using namespace unittest;

struct UnitAt {
    const char *address;
    const char *serial;
};
const UnitAt kUnits[] = {
    {"169.254.10.20", "ADDR_A"}, {"169.254.11.20", "ADDR_B"}, {"169.254.10.21", "ADDR_C"}};

std::vector<std::unique_ptr<gevemu::UnitPersonality>> gUnits;

bool narrowed() {
    return env("KTR8CAM_HOST_PREFIX") == "24";
}

class Units : public ::testing::Environment {
public:
    void SetUp() override {
        if (!inTestNet()) return;
        if (narrowed()) {
            // The adapter's own /24, and the rest of the link-local range still on the link.
            const std::string hostIf = env("QUILLON_TESTNET_HOST_IF"),
                              hostIp = env("QUILLON_TESTNET_HOST_IP");
            ASSERT_EQ(run({"ip", "addr", "del", hostIp + "/16", "dev", hostIf}), 0);
            ASSERT_EQ(run({"ip", "addr", "add", hostIp + "/24", "brd", "169.254.10.255", "dev", hostIf}), 0);
            ASSERT_EQ(run({"ip", "route", "add", "169.254.0.0/16", "dev", hostIf}), 0);
        }
        for (size_t i = 0; i < std::size(kUnits); ++i) {
            ASSERT_TRUE(addPeerAddress(kUnits[i].address));
            gUnits.push_back(std::make_unique<gevemu::UnitPersonality>(
                unitAddress(kUnits[i].address, kUnits[i].serial, uint8_t(0x30 + i)), gevemu::UnitOptions{}));
            ASSERT_TRUE(gUnits.back()->emulator().start().has_value());
        }
    }
    void TearDown() override { gUnits.clear(); }
};

const auto *const gScratch = ::testing::AddGlobalTestEnvironment(new ScratchFolders);
const auto *const gUnitsUp = ::testing::AddGlobalTestEnvironment(new Units);

TEST(AddressCheck, OpenPassesUnitsOfTheAdaptersSubnetAndRangeOnly) {
    if (!inTestNet()) GTEST_SKIP() << "not inside the test network";
    TDEVICE_IP_RANGE any;
    TDEVICE_IP_RANGE lastTenToTwenty;
    lastTenToTwenty.octets[3] = {10, 20};
    const struct {
        size_t unit;
        const TDEVICE_IP_RANGE *range;
        bool passesWide, passesNarrow;
    } cases[] = {
        {0, &any, true, true},                // in the adapter's /24
        {1, &any, true, false},               // another third octet
        {2, &lastTenToTwenty, false, false},  // .21 beyond the range
        {0, &lastTenToTwenty, true, true},
    };
    TR8CAM_INIT_PARAM param;
    for (const auto &c : cases) {
        const UnitAt &u = kUnits[c.unit];
        const bool passes = narrowed() ? c.passesNarrow : c.passesWide;
        SCOPED_TRACE(std::string(u.address) + (narrowed() ? " /24" : " /16"));
        TappedLog log;
        CKtR8CamHDKt unit(&param, *c.range, log.get());
        std::string name;
        ASSERT_TRUE(eventually([&] {
            std::list<KTR8CAM_INFO> units;
            (void)unit.Discovery(units);
            for (const KTR8CAM_INFO &i : units)
                if (i.strIPAddress == u.address) name = i.strDeviceName;
            return !name.empty();
        }));
        EXPECT_EQ(unit.Open(name.c_str()), passes ? 1 : 0);
        EXPECT_EQ(unit.IsConnected(), passes ? 1 : 0);
        EXPECT_EQ(log.contains("ERROR : Invalid IPAddress."), !passes);
        if (passes) {
            EXPECT_EQ(unit.Close(), 1);
        } else {
            // The rejected unit's camera was closed again: nobody holds the device.
            EXPECT_EQ(gUnits[c.unit]->emulator().controller(), "");
            EXPECT_EQ(unit.Close(), 1);
            EXPECT_TRUE(log.contains("Camera close - End, Ret (7)"));
        }
    }
}

}  // namespace
