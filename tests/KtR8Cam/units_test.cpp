// Four units in the test network: discovery with each driver's hand types, the holder's unit codes and
// cache, what Open programs (and the standard unit's start-up by MCU version), hand types and failed opens.
#include <algorithm>
#include <list>
#include <map>
#include <memory>
#include <set>

#include "gev/gvcp.h"
#include "ktr8cam/kt_gige_system_holder.h"
#include "ktr8cam/kt_r8cam_hd_fixed.h"
#include "ktr8cam/kt_r8cam_hd_kt.h"
#include "unit_fixture.h"

namespace {

using namespace unittest;
using gevemu::UnitFeatureWrite;

// Four emulated units, each given as address, name, user ID, a feature value and a version string
// with MCU (M:) and firmware (F:) parts. The tests below pair their expectations with these rows
// by position. For example, row 0 with MCU 0.9.1 is the case that gets an extra search start on
// Open.
const UnitSpec kUnits[] = {
    {"169.254.10.2", "UNIT01", "R8_L", "1", "M:0.9.1 F:1.0.0"},
    {"169.254.10.3", "UNIT02", "R8_R", "0", "M: 2.0.0 F: 1.0.0"},
    {"169.254.10.4", "UNIT03", "Other", "maybe", "M: 1.5.0 F: 1.0.0"},
    {"169.254.10.5", "UNIT04", "", std::nullopt, "M: 2.0.0 F: 1.0.0"},
};

// Emulated units started by the Units environment in kUnits order, so gUnits[i] is the unit in row
// i; TearDown clears them.
std::vector<std::unique_ptr<gevemu::UnitPersonality>> gUnits;

class Units : public ::testing::Environment {
public:
    void SetUp() override {
        // Outside the test network nothing is started, and UnitsTest::SetUp then skips every test
        // before its size check could fail.
        if (inTestNet()) startUnits(kUnits, 0x40, gUnits);
    }
    void TearDown() override { gUnits.clear(); }
};

// Google Test sets environments up in registration order and tears them down in reverse, so the
// scratch folders exist before the units start and outlive them.
const auto *const gScratch = ::testing::AddGlobalTestEnvironment(new ScratchFolders);
const auto *const gUnitsUp = ::testing::AddGlobalTestEnvironment(new Units);

class UnitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!inTestNet()) GTEST_SKIP() << "not inside the test network";
        // Tests index gUnits by kUnits positions, so a partial start-up must stop the test here
        // rather than let it index past the end.
        ASSERT_EQ(gUnits.size(), std::size(kUnits));
    }
    /// Discovery through a driver, by address.
    static std::map<std::string, KTR8CAM_INFO> discover(CKtR8Cam &unit) {
        std::list<KTR8CAM_INFO> list;
        // Discovery returns 1 on success. Results are keyed by address, so a unit listed twice
        // keeps only its last entry.
        EXPECT_EQ(unit.Discovery(list), 1);
        std::map<std::string, KTR8CAM_INFO> byAddress;
        for (const KTR8CAM_INFO &i : list)
            byAddress[i.strIPAddress] = i;
        return byAddress;
    }
    static std::string deviceNameOf(CKtR8Cam &unit, const char *address) {
        auto units = discover(unit);
        // An address that was not discovered gives an empty name, which callers assert against
        // before opening.
        return units.count(address) ? units[address].strDeviceName : std::string();
    }

    // One default-constructed parameter block, shared by every driver a test creates.
    TR8CAM_INIT_PARAM param_;
};

TEST_F(UnitsTest, DiscoveryListsEveryUnitWithItsDriversHandType) {
    // Log lines are tapped so they can be replayed as failures, but only when an expectation has
    // failed.
    TappedLog log;
    CKtR8CamHDKt standard(&param_, log.get());
    CKtR8CamHDFixed fixed(&param_, log.get());
    const std::map<std::string, int> standardHands{{"169.254.10.2", HAND_TYPE_LEFT},
                                                   {"169.254.10.3", HAND_TYPE_RIGHT},
                                                   {"169.254.10.4", HAND_TYPE_UNKNOWN},
                                                   {"169.254.10.5", HAND_TYPE_DEFAULT}};
    auto seenByStandard = discover(standard);
    auto seenByFixed = discover(fixed);
    // Every unit must carry its own index, so the four nIndex values must fill the set to the size
    // of kUnits.
    std::set<uint32_t> indices;
    for (const UnitSpec &u : kUnits) {
        SCOPED_TRACE(u.address);
        ASSERT_EQ(seenByStandard.count(u.address), 1u);
        const KTR8CAM_INFO &info = seenByStandard[u.address];
        EXPECT_EQ(info.eHandType, standardHands.at(u.address));
        EXPECT_EQ(info.strUserID, u.userName);
        EXPECT_FALSE(info.strDeviceName.empty());
        indices.insert(info.nIndex);
        // The fixed driver keeps the hand in itself: right until told otherwise.
        EXPECT_EQ(seenByFixed[u.address].eHandType, HAND_TYPE_RIGHT);
    }
    EXPECT_EQ(indices.size(), std::size(kUnits));
    if (HasFailure())
        for (const std::string &line : log.lines())
            ADD_FAILURE() << line;
}

TEST_F(UnitsTest, HolderListsUnitCodesOnceAndKeepsTheList) {
    // The holder is a process-wide singleton, so its cached list persists from one test to the
    // next in this binary.
    CKtGigESystemHolder &holder = CKtGigESystemHolder::Instance();
    std::list<HolderUnitRecord> first;
    EXPECT_EQ(holder.DiscoverHandTypes(first), 0);
    std::map<std::string, int> codes;
    for (const HolderUnitRecord &r : first)
        codes[r.strIPAddress] = r.nUnitCodeIndex;
    // Unit codes follow the user ID: "R8_L" gives 2, "R8_R" gives 1, and "Other" or an empty ID
    // gives kNoUnitCode.
    EXPECT_EQ(codes["169.254.10.2"], 2);
    EXPECT_EQ(codes["169.254.10.3"], 1);
    EXPECT_EQ(codes["169.254.10.4"], CKtGigESystemHolder::kNoUnitCode);
    EXPECT_EQ(codes["169.254.10.5"], CKtGigESystemHolder::kNoUnitCode);

    // A unit added later is not in the kept list, though a driver's own discovery sees it.
    ASSERT_TRUE(addPeerAddress("169.254.10.6"));
    // A fifth unit with user ID "YA_R" on a newly added peer address, alive only for this test's
    // scope.
    gevemu::UnitPersonality late(unitAddress("169.254.10.6", "UNIT05", 0x50, "YA_R"), {});
    ASSERT_TRUE(late.emulator().start().has_value());
    TR8CAM_INIT_PARAM param;
    CKtR8CamHDKt unit(&param, nullptr);
    // Waiting until the driver's own discovery sees the unit rules out timing, so its absence from
    // the holder's list afterwards can only come from the cache.
    ASSERT_TRUE(eventually([&] { return discover(unit).count("169.254.10.6") == 1; }));
    // One placeholder record is put in first, so the size check shows that the holder replaced the
    // list instead of appending to it.
    std::list<HolderUnitRecord> again{HolderUnitRecord{}};
    EXPECT_EQ(holder.DiscoverHandTypes(again), 0);
    EXPECT_EQ(again.size(), first.size()) << "the cached list replaces the caller's";
    for (const HolderUnitRecord &r : again)
        EXPECT_NE(r.strIPAddress, "169.254.10.6");
}

// Expected feature writes of a search start, in order. For Slave and then Master, select the
// source and set a 1280 x 1024 window at offset 0; then set the frame rate and SEARCH. The middle
// field carries the selected source and is empty for features that take no source.
std::vector<UnitFeatureWrite> searchWrites() {
    std::vector<UnitFeatureWrite> w;
    for (std::string s : {"Slave", "Master"}) {
        w.push_back({"SourceSelector", "", s});
        w.push_back({"OffsetY", s, "0"});
        w.push_back({"OffsetX", s, "0"});
        w.push_back({"Width", s, "1280"});
        w.push_back({"Height", s, "1024"});
    }
    w.push_back({"AcquisitionFrameRate", "", "25"});
    w.push_back({"SequenceState", "", "SEARCH"});
    return w;
}

TEST_F(UnitsTest, OpenProgramsTheUnitAndTheStandardStartUpFollowsTheMcuVersion) {
    // Each case gives an index into kUnits, whether the standard or the fixed driver opens it, the
    // exact writes Open must make, and the expected swing-motion result.
    const struct {
        size_t unit;
        bool standard;
        std::vector<UnitFeatureWrite> writes;
        int swingMotion;
    } cases[] = {
        // MCU 0.9.1 right after "M:": one search start, then IDLE (from SEARCH, so through INIT).
        {0, true, openWrites() + idleWrites("400") + searchWrites() + idleWrites("400", false), 0},
        {1, true, openWrites() + idleWrites("416"), 1},
        {2, true, openWrites() + idleWrites("400"), 0},
        {3, false, openWrites(), 1},
    };
    // MCU 2.0.0 (unit 1) gives idle value "416" and swing motion, while 1.5.0 (unit 2) gives "400"
    // without it. The fixed driver (unit 3) makes only the open writes, even though its MCU is
    // 2.0.0.
    for (const auto &c : cases) {
        SCOPED_TRACE(kUnits[c.unit].address);
        gevemu::UnitPersonality &device = *gUnits[c.unit];
        // The heartbeat switched off beforehand shows Open's "0".
        ASSERT_TRUE(device.emulator()
                        .writeRegister(gev::reg::kGvcpConfiguration, gev::kGvcpConfigHeartbeatDisable)
                        .has_value());
        TappedLog log;
        std::unique_ptr<CKtR8Cam> unit;
        if (c.standard)
            unit = std::make_unique<CKtR8CamHDKt>(&param_, log.get());
        else
            unit = std::make_unique<CKtR8CamHDFixed>(&param_, log.get());
        const std::string name = deviceNameOf(*unit, kUnits[c.unit].address);
        ASSERT_FALSE(name.empty());
        // Discovery may write to the unit too, so clearing here leaves only Open's writes to
        // compare.
        device.clearWrites();
        ASSERT_EQ(unit->Open(name.c_str()), 1);
        EXPECT_EQ(device.writes(), c.writes);
        // Only the heartbeat-disable bit is masked, so any other configuration bits that Open sets
        // do not affect the check.
        EXPECT_EQ(device.emulator().readRegister(gev::reg::kGvcpConfiguration).value() &
                      gev::kGvcpConfigHeartbeatDisable,
                  0u);
        EXPECT_EQ(unit->IsSwingMotionFWAvailable(), c.swingMotion);
        EXPECT_EQ(unit->IsConnected(), 1);
        EXPECT_EQ(device.sequenceState(), "IDLE");
        EXPECT_TRUE(log.contains("OpenCamera Info : DeviceModelName[R8-Unit]"));

        // A unit that reports IDLE is not sent INIT by Grab's IDLE step.
        device.clearWrites();
        ASSERT_EQ(unit->Grab(), 1);
        // Grab's idle value follows the swing-motion result: "416" with it and "400" without. Unit
        // 3 therefore gets "416" here, though Open wrote no idle step for it.
        EXPECT_EQ(device.writes(), idleWrites(c.swingMotion ? "416" : "400") + searchWrites());
        EXPECT_EQ(unit->Close(), 1);
        EXPECT_EQ(unit->IsConnected(), 0);
    }
}

TEST_F(UnitsTest, HandTypes) {
    TappedLog log;
    CKtR8CamHDKt standard(&param_, log.get());
    ASSERT_EQ(standard.Open(deviceNameOf(standard, "169.254.10.3").c_str()), 1);
    gevemu::UnitPersonality &device = *gUnits[1];
    const struct {
        ECAM_HAND_TYPE set;
        const char *written;
        ECAM_HAND_TYPE read;
    } cases[] = {{HAND_TYPE_LEFT, "1", HAND_TYPE_LEFT},
                 {HAND_TYPE_RIGHT, "0", HAND_TYPE_RIGHT},
                 {HAND_TYPE_DEFAULT, "0", HAND_TYPE_RIGHT}};
    // HAND_TYPE_DEFAULT writes "0", as RIGHT does, and reads back as RIGHT. Each SetHandType must
    // make exactly one LeftHanded write.
    for (const auto &c : cases) {
        device.clearWrites();
        standard.SetHandType(c.set);
        const std::vector<UnitFeatureWrite> expected{{"LeftHanded", "", c.written}};
        EXPECT_EQ(device.writes(), expected) << c.set;
        ECAM_HAND_TYPE got = HAND_TYPE_UNKNOWN;
        standard.GetHandType(got);
        EXPECT_EQ(got, c.read);
    }
    EXPECT_EQ(standard.Close(), 1);

    // The fixed driver keeps the hand itself and stores it in the unit code on demand.
    CKtR8CamHDFixed fixed(&param_, nullptr);
    ASSERT_EQ(fixed.Open(deviceNameOf(fixed, "169.254.10.3").c_str()), 1);
    ECAM_HAND_TYPE got = HAND_TYPE_UNKNOWN;
    fixed.SetHandType(HAND_TYPE_LEFT);
    // For the fixed driver, DEFAULT leaves the stored hand as it was, so LEFT is read back.
    fixed.SetHandType(HAND_TYPE_DEFAULT);
    fixed.GetHandType(got);
    EXPECT_EQ(got, HAND_TYPE_LEFT);
    fixed.SaveHandTypeToDeviceUserID();
    auto name = device.emulator().readMemory(gev::reg::kUserDefinedName, 16);
    ASSERT_TRUE(name.has_value());
    // The name is built as a C string from the 16 bytes read, which relies on a terminating zero
    // among them.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(name->data())), "R8F_L");
    fixed.SetHandType(HAND_TYPE_RIGHT);
    fixed.GetHandType(got);
    EXPECT_EQ(got, HAND_TYPE_RIGHT);
    EXPECT_EQ(fixed.Close(), 1);
    // Puts back the zero-padded user ID "R8_R" that kUnits gives this unit, so later tests find
    // the unit as it was started.
    ASSERT_TRUE(
        device.emulator()
            .writeMemory(gev::reg::kUserDefinedName, std::vector<uint8_t>{'R', '8', '_', 'R', 0, 0, 0, 0})
            .has_value());
}

TEST_F(UnitsTest, AUnitThatNeverOpenedAnswersWithNothing) {
    CKtGigESystemHolder &holder = CKtGigESystemHolder::Instance();
    // Constructing a driver registers it with the holder and destroying it unregisters it,
    // measured against this count.
    const int before = holder.RegisteredUsers();
    TappedLog log;
    {
        CKtR8CamHDKt unit(&param_, log.get());
        EXPECT_EQ(holder.RegisteredUsers(), before + 1);
        // The constructor has already registered this unit, so Initialize refuses a second
        // registration.
        EXPECT_EQ(unit.Initialize(&param_), 0) << "a second registration of the same unit";
        EXPECT_EQ(unit.Open("no-such-device"), 0);
        EXPECT_EQ(unit.IsConnected(), 0);
        unsigned width = 77;
        // After a failed open, getters return 0 and leave their output untouched, so width stays
        // 77.
        EXPECT_EQ(unit.GetWidth(width), 0);
        EXPECT_EQ(width, 77u);
        uint64_t count = 5;
        EXPECT_EQ(unit.GetShotCount(count), 0);
        TCONNECTION_INFO info;
        EXPECT_EQ(unit.GetConnectionInfo(info), 0);
        EXPECT_EQ(unit.GetLastestPreviewFrame(CAM_POS_PRIMARY), nullptr);
        wchar_t text[64] = L"untouched";
        unit.GetSerialNumber(text);
        // The serial-number getter differs: it clears the buffer to an empty string.
        EXPECT_EQ(std::wstring(text), L"");
        // Close still returns 1 on a unit that never opened.
        EXPECT_EQ(unit.Close(), 1);
        EXPECT_TRUE(log.contains("Camera close - End, Ret (7)"));
    }
    EXPECT_EQ(holder.RegisteredUsers(), before);
    // The holder stays opened after the last user from this test is gone.
    EXPECT_TRUE(holder.IsOpened());
}

}  // namespace
