// Which attached unit each hand type finds: fixed units by the code in their user ID, standard units by
// their hand feature, the first listed of equals; the name search; the hand setting with two objects.
#include <list>
#include <map>
#include <set>

#include "kiv/kiv.h"
#include "kiv/kiv_api.h"
#include "kiv/kiv_engine_factory.h"
#include "kiv_engine/scripted_engine.h"
#include "ktr8cam/kt_r8cam_hd_kt.h"
#include "units.h"

namespace {

using namespace kivtest;

const auto *const gScratch = ::testing::AddGlobalTestEnvironment(new ScratchWorkingFolder("kiv-select"));
const auto *const gUnits = ::testing::AddGlobalTestEnvironment(new AttachedUnits({
    {"169.254.30.2", "FXL01", "R8F-2400K-Q731", "R8F_L-07", std::string("0")},
    {"169.254.30.3", "FXR01", "R8F-2400K-Q731", "R8F_R-07", std::string("1")},
    {"169.254.30.4", "FXN01", "R8F-2400K-Q731", "Bench", std::string("1")},
    {"169.254.30.5", "STA01", "R8-Unit", "R8_L", std::string("1")},
    {"169.254.30.6", "STB01", "R8-Unit", "R8_L", std::string("1")},
    {"169.254.30.7", "STC01", "R8-Unit", "", std::nullopt},
}));

class Selection : public ::testing::Test {
protected:
    void SetUp() override {
        if (!inTestNet()) GTEST_SKIP() << "not inside the test network";
        ASSERT_EQ(AttachedUnits::count(), 6u);
        KivSetEngineFactory(&ScriptedEngine::create);
        // Discovery's own view: the position and device name of each unit, by serial.
        TR8CAM_INIT_PARAM param;
        CKtR8CamHDKt lister(&param, nullptr);
        ASSERT_TRUE(eventually([&] {
            listed_.clear();
            return lister.Discovery(listed_) == 1 && listed_.size() == 6;
        }));
    }
    void TearDown() override { KivSetEngineFactory(nullptr); }

    /// The serial of the unit at a discovery position, by its address.
    std::string serialAt(int position) const {
        if (position < 0 || position >= int(listed_.size())) return "none";
        const std::string &address = std::next(listed_.begin(), position)->strIPAddress;
        for (size_t i = 0; i < AttachedUnits::count(); ++i)
            if (AttachedUnits::address(i) == address) return kSerials[i];
        return "?";
    }
    /// The first listed unit among `allowed`.
    std::string firstListedOf(const std::set<std::string> &allowed) const {
        for (int p = 0; p < int(listed_.size()); ++p)
            if (allowed.count(serialAt(p))) return serialAt(p);
        return "none";
    }

    const std::vector<std::string> kSerials{"FXL01", "FXR01", "FXN01", "STA01", "STB01", "STC01"};
    std::list<KTR8CAM_INFO> listed_;
};

TEST_F(Selection, EachHandFindsItsUnit) {
    // Which units may serve each hand; of several, the first listed is found.
    struct Case {
        ECAM_HAND_TYPE hand;
        std::set<std::string> serve;
    } const cases[] = {
        {HAND_TYPE_DEFAULT, {"FXR01", "STC01"}},           // R8F_R serves every hand but the left
        {HAND_TYPE_RIGHT, {"FXR01"}},
        {HAND_TYPE_LEFT, {"FXL01", "STA01", "STB01"}},      // the fixed unit's feature is not its hand
    };
    CKiv kiv;
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.hand));
        std::string name;
        const int position = kiv.GetCameraNameAndIndexbyHandType(name, c.hand);
        EXPECT_EQ(serialAt(position), firstListedOf(c.serve));
        EXPECT_EQ(kiv.GetCameraIndexbyHandType(c.hand), position);
        ASSERT_GE(position, 0);
        EXPECT_EQ(name, std::next(listed_.begin(), position)->strDeviceName);
    }
    // The two standard left-handed units: the first listed wins whichever serial it has.
    const std::string firstLeftStandard = firstListedOf({"STA01", "STB01"});
    EXPECT_NE(firstLeftStandard, "none");
}

TEST_F(Selection, TheNameSearchGivesFixedUnitsTheirCodedHand) {
    const std::map<std::string, ECAM_HAND_TYPE> hands{{"FXL01", HAND_TYPE_LEFT},  {"FXR01", HAND_TYPE_RIGHT},
                                                     {"FXN01", HAND_TYPE_LEFT},  // no code: left
                                                     {"STA01", HAND_TYPE_LEFT},  {"STB01", HAND_TYPE_LEFT},
                                                     {"STC01", HAND_TYPE_DEFAULT}};
    CKiv kiv;
    for (int p = 0; p < int(listed_.size()); ++p) {
        const std::string serial = serialAt(p);
        SCOPED_TRACE(serial);
        int position = -1;
        ECAM_HAND_TYPE hand = HAND_TYPE_DEFAULT;
        ASSERT_EQ(kiv.GetCameraIndexAndHandTypebyCameraName(position, hand, std::next(listed_.begin(), p)->strDeviceName), 1);
        EXPECT_EQ(position, p);
        EXPECT_EQ(hand, hands.at(serial));
    }
    int position = 42;
    ECAM_HAND_TYPE hand = HAND_TYPE_LEFT;
    EXPECT_EQ(kiv.GetCameraIndexAndHandTypebyCameraName(position, hand, "Quillon::R8-Unit::MAC000000000000"), 0);
    EXPECT_EQ(position, 42);
    EXPECT_EQ(hand, HAND_TYPE_UNKNOWN);
}

TEST_F(Selection, HandSettingWithTwoObjectsChangesNothing) {
    ASSERT_EQ(KIV_Open(2, nullptr), 1);  // FXL01, the first listed left unit if it comes first
    ASSERT_EQ(KIV_Open(1, nullptr), 1);  // FXR01
    EXPECT_EQ(KIV_SetHandType(HAND_TYPE_LEFT), 0);
    EXPECT_EQ(KIV_SetHandType(HAND_TYPE_RIGHT), 0);
    // Both entries still count as open for their own index.
    EXPECT_EQ(KIV_Open(1, nullptr), 0);
    EXPECT_EQ(KIV_Open(2, nullptr), 0);
    EXPECT_EQ(KIV_Close(1), 1);
    // With one object left the setting reaches it: a fixed unit takes either hand.
    EXPECT_EQ(KIV_SetHandType(HAND_TYPE_RIGHT), firstListedOf({"FXL01", "STA01", "STB01"}) == "FXL01" ? 1 : 0);
    EXPECT_EQ(KIV_Close(2), 1);
    EXPECT_EQ(KIV_SetHandType(HAND_TYPE_RIGHT), 0) << "no object";
}

}  // namespace

namespace {

TEST_F(Selection, EachObjectKeepsItsOwnUnitWindows) {
    // One object in club-data mode (trace-head images, whose secondary windows are shifted) and one
    // without, side by side: the second unit's windows must not follow the first object's record.
    auto deviceNameOf = [&](const char *serial) {
        for (int p = 0; p < int(listed_.size()); ++p)
            if (serialAt(p) == serial) return std::next(listed_.begin(), p)->strDeviceName;
        return std::string();
    };
    CKiv traceHead, plain;
    TKIV_INIT_PARAM a;
    a.strCameraName = deviceNameOf("STA01");
    a.nClubDataMode = 1;
    TKIV_INIT_PARAM b;
    b.strCameraName = deviceNameOf("STB01");
    ASSERT_EQ(traceHead.Initialize(a), 1);
    ASSERT_EQ(plain.Initialize(b), 1);
    CPoint balls[2] = {{640, 520}, {660, 500}};
    unsigned radii[2] = {14, 14};
    for (CKiv *kiv : {&traceHead, &plain})
        ASSERT_EQ(kiv->GetR8CamHandle()->SetReady(balls, radii, 1900), 1);
    unsigned readyX = 0, readyY = 0, shotX = 0, shotY = 0;
    plain.GetR8CamHandle()->GetReadyBallInfo(readyX, readyY, CAM_POS_SECONDARY);
    plain.GetR8CamHandle()->GetShotOffsetInfo(shotX, shotY, CAM_POS_SECONDARY, 0);
    ASSERT_GT(readyX, 96u);
    EXPECT_EQ(shotX, readyX) << "the plain unit took the other object's trace-head shift";
    traceHead.GetR8CamHandle()->GetReadyBallInfo(readyX, readyY, CAM_POS_SECONDARY);
    traceHead.GetR8CamHandle()->GetShotOffsetInfo(shotX, shotY, CAM_POS_SECONDARY, 0);
    EXPECT_EQ(shotX, readyX - 96);
}

}  // namespace
