// Six kiosk units in the test network: hand types on the device and in discovery, the unit code that
// Open and SetHandType keep in DeviceUserID, mirrored windows of a left-handed unit, and the stream under
// the camera SDK's queue manager with its lost and damaged frames.
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "gev/gvcp.h"
#include "ktr8cam/kt_r8cam_hd_kiosk.h"
#include "unit_fixture.h"

namespace {

using namespace unittest;
using gevemu::UnitFeatureWrite;

// The first sits on the peer's own address; the last lies beyond the last-octet range 0 to 20 that
// the address check is given below.
const UnitSpec kUnits[] = {
    {"169.254.10.2", "KIOSK1", "", "1"},          {"169.254.10.3", "KIOSK2", "R8_R", "0"},
    {"169.254.10.4", "KIOSK3", "YA_R", "2"},      {"169.254.10.5", "KIOSK4", "R8_L", "10"},
    {"169.254.10.6", "KIOSK5", "", std::nullopt}, {"169.254.10.30", "KIOSK6", "", "1"},
};
constexpr size_t kLeft = 0, kRight = 1, kOutside = 5;

std::vector<std::unique_ptr<gevemu::UnitPersonality>> gUnits;

class Units : public ::testing::Environment {
public:
    void SetUp() override {
        if (inTestNet()) startUnits(kUnits, 0x70, gUnits);
    }
    void TearDown() override { gUnits.clear(); }
};

const auto *const gScratch = ::testing::AddGlobalTestEnvironment(new ScratchFolders);
const auto *const gUnitsUp = ::testing::AddGlobalTestEnvironment(new Units);

std::string userName(gevemu::UnitPersonality &device) {
    auto bytes = device.emulator().readMemory(gev::reg::kUserDefinedName, 16);
    if (!bytes) return "<unreadable>";
    return std::string(reinterpret_cast<const char *>(bytes->data()),
                       strnlen(reinterpret_cast<const char *>(bytes->data()), 16));
}

void setUserName(gevemu::UnitPersonality &device, const std::string &name) {
    std::vector<uint8_t> bytes(16, 0);
    std::memcpy(bytes.data(), name.data(), std::min<size_t>(name.size(), 15));
    ASSERT_TRUE(device.emulator().writeMemory(gev::reg::kUserDefinedName, bytes).has_value());
}

/// The user set the device starts with: 1 once a unit has saved its settings there.
uint32_t defaultUserSet(gevemu::UnitPersonality &device) {
    return device.emulator().readRegister(gevemu::regs::kUserSetDefault).value_or(99);
}

/// The last value written to each feature, by (name, selector).
std::map<std::pair<std::string, std::string>, std::string> lastWrites(gevemu::UnitPersonality &device) {
    std::map<std::pair<std::string, std::string>, std::string> out;
    for (const UnitFeatureWrite &w : device.writes())
        out[{w.name, w.selector}] = w.value;
    return out;
}

class KioskTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!inTestNet()) GTEST_SKIP() << "not inside the test network";
        ASSERT_EQ(gUnits.size(), std::size(kUnits));
        for (auto &u : gUnits) {
            u->dropBlockIds({});
            u->damageBlockIds({});
        }
    }
    static std::map<std::string, KTR8CAM_INFO> discover(CKtR8Cam &unit) {
        std::map<std::string, KTR8CAM_INFO> byAddress;
        eventually([&] {
            std::list<KTR8CAM_INFO> list;
            byAddress.clear();
            if (unit.Discovery(list) != 1) return false;
            for (const KTR8CAM_INFO &i : list)
                byAddress[i.strIPAddress] = i;
            return byAddress.size() >= std::size(kUnits);
        });
        return byAddress;
    }
    /// A kiosk unit opened on the unit at `index` of kUnits.
    std::unique_ptr<CKtR8CamHDKiosk> openUnit(size_t index) {
        auto unit = std::make_unique<CKtR8CamHDKiosk>(&param_, log_.get());
        const std::string name = discover(*unit)[kUnits[index].address].strDeviceName;
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(unit->Open(name.c_str()), 1) << kUnits[index].address;
        return unit;
    }

    TR8CAM_INIT_PARAM param_;
    TappedLog log_;
};

TEST_F(KioskTest, HandTypesOfProbedCamerasAndDiscovery) {
    CKtR8CamHDKiosk unit(&param_, log_.get());
    const std::map<std::string, KTR8CAM_INFO> found = discover(unit);
    const struct {
        size_t unit;
        ECAM_HAND_TYPE hand;
    } cases[] = {
        {0, HAND_TYPE_LEFT},     // "1"
        {1, HAND_TYPE_RIGHT},    // "0"
        {2, HAND_TYPE_UNKNOWN},  // "2"
        {3, HAND_TYPE_UNKNOWN},  // "10"
        {4, HAND_TYPE_DEFAULT},  // no LeftHanded: unreadable, yet the probe opened the camera
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(kUnits[c.unit].address);
        ASSERT_EQ(found.count(kUnits[c.unit].address), 1u);
        const KTR8CAM_INFO &info = found.at(kUnits[c.unit].address);
        ECAM_HAND_TYPE hand = HAND_TYPE_UNKNOWN;
        EXPECT_EQ(unit.GetHandType(info.nIndex, hand), 1);
        EXPECT_EQ(hand, c.hand);
        EXPECT_EQ(info.eHandType, c.hand);
        EXPECT_EQ(info.strUserID, "") << "the kiosk driver lists no user name";
        EXPECT_EQ(gUnits[c.unit]->emulator().controller(), "") << "the probe closed the camera";
    }

    // A camera that another unit holds cannot be probed: 3 in discovery, result 0.
    auto holder = openUnit(kRight);
    const std::map<std::string, KTR8CAM_INFO> again = discover(unit);
    ASSERT_EQ(again.count(kUnits[kRight].address), 1u);
    EXPECT_EQ(again.at(kUnits[kRight].address).eHandType, HAND_TYPE_UNKNOWN);
    ECAM_HAND_TYPE hand = HAND_TYPE_LEFT;
    EXPECT_EQ(unit.GetHandType(again.at(kUnits[kRight].address).nIndex, hand), 0);
    EXPECT_EQ(holder->Close(), 1);
}

TEST_F(KioskTest, OpenWritesTheUnitCodeOnlyToAUnitThatPassedTheAddressCheck) {
    TDEVICE_IP_RANGE upTo20;
    upTo20.octets[3] = {0, 20};
    const struct {
        size_t unit;
        const char *before;
        int opened;
        const char *after;
        bool saved;
    } cases[] = {
        {kOutside, "", 0, "", false},        // beyond the range: left as it is
        {kLeft, "", 1, "R8_L", true},        // LeftHanded 1
        {kRight, "YA_R", 1, "R8_R", true},   // another model's code
        {kRight, "R8_R", 1, "R8_R", false},  // a code of its own stays
        {kLeft, "R8_R", 1, "R8_R", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(kUnits[c.unit].address) + " named '" + c.before + "'");
        gevemu::UnitPersonality &device = *gUnits[c.unit];
        setUserName(device, c.before);
        ASSERT_TRUE(device.emulator().writeRegister(gevemu::regs::kUserSetDefault, 0).has_value());
        TappedLog log;
        CKtR8CamHDKiosk unit(&param_, upTo20, log.get());
        const std::string name = discover(unit)[kUnits[c.unit].address].strDeviceName;
        ASSERT_FALSE(name.empty());
        EXPECT_EQ(unit.Open(name.c_str()), c.opened);
        EXPECT_EQ(userName(device), c.after);
        EXPECT_EQ(defaultUserSet(device), c.saved ? 1u : 0u);
        EXPECT_EQ(log.contains("SetHandTypeToDeviceUserID"), c.saved);
        EXPECT_EQ(log.contains(std::string("UserID[") + c.before + "]"), true)
            << "the log shows the name as read";
        EXPECT_EQ(unit.Close(), 1);
    }
    setUserName(*gUnits[kRight], "R8_R");
    setUserName(*gUnits[kLeft], "");
}

/// What a kiosk unit's Open programs: the fixed unit's features, ReverseX from the device's hand in place
/// of TraceHeadMode, and the IDLE programming at once.
std::vector<UnitFeatureWrite> kioskOpenWrites(const char *reverseX) {
    return openWrites(false) + std::vector<UnitFeatureWrite>{{"ReverseX", "", reverseX}} + idleWrites("416");
}

TEST_F(KioskTest, OpenProgramsIdleAndMirrorsALeftHandedUnitsWindows) {
    const struct {
        size_t unit;
        const char *reverseX;
        const char *offsetX, *multiBallOffsetX, *ballCenterX, *headRoiOffsetX;
    } cases[] = {
        {kRight, "0", "456", "136", "500", "112"},  // the fixed unit's windows
        {kLeft, "1", "408", "744", "1144", "744"},  // mirrored about the sensor's width
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(kUnits[c.unit].address);
        gevemu::UnitPersonality &device = *gUnits[c.unit];
        CKtR8CamHDKiosk unit(&param_, log_.get());
        const std::string name = discover(unit)[kUnits[c.unit].address].strDeviceName;
        ASSERT_FALSE(name.empty());
        device.clearWrites();
        ASSERT_EQ(unit.Open(name.c_str()), 1);
        EXPECT_EQ(device.writes(), kioskOpenWrites(c.reverseX));
        EXPECT_EQ(device.sequenceState(), "IDLE");

        CPoint balls[2] = {{500, 400}, {500, 400}};
        unsigned radius[2] = {10, 10};
        device.clearWrites();
        ASSERT_EQ(unit.SetReady(balls, radius, 1900), 1);
        const auto written = lastWrites(device);
        auto at = [&](const char *name, const char *selector) {
            auto it = written.find({name, selector});
            return it == written.end() ? std::string("<none>") : it->second;
        };
        for (const char *s : {"Master", "Slave"}) {
            EXPECT_EQ(at("OffsetX", s), c.offsetX) << s;
            EXPECT_EQ(at("MultiBallOffsetX", s), c.multiBallOffsetX) << s;
            EXPECT_EQ(at("OffsetY", s), "250") << s;
        }
        EXPECT_EQ(at("BallCenterX", ""), c.ballCenterX);
        EXPECT_EQ(at("HeadRoiOffsetX", "Master"), c.headRoiOffsetX);
        EXPECT_EQ(at("HeadRoiOffsetX", "Slave"), "<none>");

        // The unit reports the windows as its images see them, unmirrored.
        for (ECAM_POS sensor : {CAM_POS_PRIMARY, CAM_POS_SECONDARY}) {
            unsigned x = 0, y = 0;
            unit.GetReadyBallInfo(x, y, sensor);
            EXPECT_EQ(x, 456u) << sensor;
            EXPECT_EQ(y, 250u) << sensor;
        }
        unsigned x = 0, y = 0;
        EXPECT_EQ(unit.GetMultiBallInfo(x, y), 1);
        EXPECT_EQ(x, 136u);
        EXPECT_EQ(unit.GetClubHeadInfo(x, y), 1);
        EXPECT_EQ(x, 112u);
        EXPECT_EQ(unit.Close(), 1);
    }
}

TEST_F(KioskTest, SetHandTypeKeepsLeftHandedReverseXAndTheUnitCode) {
    gevemu::UnitPersonality &device = *gUnits[kRight];
    auto unit = openUnit(kRight);
    const struct {
        ECAM_HAND_TYPE set;
        const char *written;
        const char *code;
        ECAM_HAND_TYPE read;
    } cases[] = {
        {HAND_TYPE_LEFT, "1", "R8_L", HAND_TYPE_LEFT},
        {HAND_TYPE_DEFAULT, "0", "R8_R", HAND_TYPE_RIGHT},
        {HAND_TYPE_LEFT, "1", "R8_L", HAND_TYPE_LEFT},
        {HAND_TYPE_RIGHT, "0", "R8_R", HAND_TYPE_RIGHT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.set);
        device.clearWrites();
        ASSERT_TRUE(device.emulator().writeRegister(gevemu::regs::kUserSetDefault, 0).has_value());
        unit->SetHandType(c.set);
        const std::vector<UnitFeatureWrite> expected{{"LeftHanded", "", c.written},
                                                     {"ReverseX", "", c.written}};
        EXPECT_EQ(device.writes(), expected);
        EXPECT_EQ(userName(device), c.code);
        EXPECT_EQ(defaultUserSet(device), 1u);
        ECAM_HAND_TYPE got = HAND_TYPE_UNKNOWN;
        unit->GetHandType(got);
        EXPECT_EQ(got, c.read);
    }
    // Without a camera nothing is asked and nothing changes.
    EXPECT_EQ(unit->Close(), 1);
    ECAM_HAND_TYPE untouched = HAND_TYPE_UNKNOWN;
    unit->GetHandType(untouched);
    EXPECT_EQ(untouched, HAND_TYPE_UNKNOWN);
    unit->SetHandType(HAND_TYPE_LEFT);
    unit->SetHandTypeToDeviceUserID();
    EXPECT_EQ(userName(device), "R8_R");
}

/// The block ids of the search images that reach each sensor's ring, as a host polling the previews
/// sees them.
class PreviewWatch {
public:
    explicit PreviewWatch(CKtR8Cam &unit) {
        for (int s = 0; s < 2; ++s)
            threads_[s] = std::jthread([this, &unit, s](std::stop_token stop) {
                while (!stop.stop_requested())
                    if (KtImage *image =
                            unit.GetLastestPreviewFrame(s == 0 ? CAM_POS_PRIMARY : CAM_POS_SECONDARY)) {
                        std::lock_guard lock(mutex_);
                        seen_.insert(image->GetBID());
                    }
            });
    }
    std::set<uint32_t> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    uint32_t newest() const {
        std::lock_guard lock(mutex_);
        return seen_.empty() ? 0 : *seen_.rbegin();
    }

private:
    mutable std::mutex mutex_;  // guards seen_
    std::set<uint32_t> seen_;
    std::jthread threads_[2];  // last: stopped first
};

TEST_F(KioskTest, SearchStreamUnderTheQueueManagerWithLostAndDamagedFrames) {
    gevemu::UnitPersonality &device = *gUnits[kLeft];
    auto unit = openUnit(kLeft);
    ASSERT_EQ(unit->Grab(), 1);
    // Faster than the search rate, so the 60 stream buffers go round a few times in a short test.
    ASSERT_TRUE(device.setValue("AcquisitionFrameRate", "", 50.0));
    PreviewWatch watch(*unit);
    ASSERT_TRUE(eventually([&] { return watch.newest() > 0; }));
    const uint32_t b = watch.newest() + 20;
    const unsigned lostBefore = unit->GetLostImageCount();
    device.dropBlockIds({uint16_t(b), uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 30)});
    device.damageBlockIds({uint16_t(b + 50)});
    // Past two turns of the stream buffers: the queue manager gives them back to the stream.
    ASSERT_TRUE(eventually([&] { return watch.newest() > b + 150; }, std::chrono::seconds(20)))
        << "newest " << watch.newest();

    auto lostLine = [](unsigned from, unsigned to, uint32_t previousId, uint32_t id) {
        return "[KtR8CamHDK]LostImg detected(" + std::to_string(from) + " -> " + std::to_string(to) +
               "), BID(" + std::to_string(previousId) + " -> " + std::to_string(id) + ")";
    };
    EXPECT_EQ(log_.count(lostLine(lostBefore, lostBefore + 3, b - 1, b + 3)), 1u);
    EXPECT_EQ(log_.count(lostLine(lostBefore + 3, lostBefore + 4, b + 29, b + 31)), 1u);
    EXPECT_EQ(log_.count("LostImg detected("), 2u) << "nothing while the count stays";
    EXPECT_EQ(unit->GetLostImageCount(), lostBefore + 4);

    // The damaged search frame is logged and dropped; its neighbours arrive.
    EXPECT_EQ(log_.count("ImageStatus(2-0) BufferIndex(" + std::to_string(b + 50) + ")"), 1u);
    const std::set<uint32_t> seen = watch.seen();
    EXPECT_EQ(seen.count(b + 50), 0u);
    EXPECT_EQ(seen.count(b + 49) + seen.count(b + 51), 2u);
    EXPECT_EQ(seen.count(b + 140), 1u);
    if (HasFailure())
        for (const std::string &line : log_.lines())
            if (line.find("Lost") != std::string::npos || line.find("Status") != std::string::npos)
                ADD_FAILURE() << line;
    EXPECT_EQ(unit->Close(), 1);
}

/// The shot-event callbacks of shot images (multi-ball 0).
struct ShotImages {
    std::mutex mutex;
    std::condition_variable arrived;
    std::set<std::pair<unsigned, unsigned>> seen;  // (sensor, index)
    static void callback(unsigned sensor, unsigned index, int multiBall, void *user) {
        if (multiBall != 0) return;
        auto *self = static_cast<ShotImages *>(user);
        std::lock_guard lock(self->mutex);
        self->seen.insert({sensor, index});
        self->arrived.notify_all();
    }
    bool waitFor(size_t count) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(15), [&] { return seen.size() >= count; });
    }
};

TEST_F(KioskTest, ADamagedShotFrameIsKept) {
    gevemu::UnitPersonality &device = *gUnits[kLeft];
    auto unit = openUnit(kLeft);
    ShotImages shots;
    unit->SetShotEventCallback(&ShotImages::callback, &shots);
    ASSERT_EQ(unit->Grab(), 1);
    CPoint balls[2] = {{500, 400}, {500, 400}};
    unsigned radius[2] = {10, 10};
    ASSERT_EQ(unit->SetReady(balls, radius, 1900), 1);
    ASSERT_EQ(device.sequenceState(), "READY");
    // Block id 3: the secondary's second shot image.
    device.damageBlockIds({3});
    ASSERT_TRUE(device.trigger());
    // The 20 images of the shot, 10 of each sensor, are all reported.
    ASSERT_TRUE(shots.waitFor(20));
    {
        std::lock_guard lock(shots.mutex);
        EXPECT_EQ(shots.seen.count({1, 1}), 1u);
    }
    EXPECT_EQ(log_.count("ImageStatus(2-2) BufferIndex(3)"), 1u);
    EXPECT_FALSE(log_.contains("Fill Missing Shot Image")) << "the damaged image is no gap";
    const KtImage *image = unit->GetShotFrame(CAM_POS_SECONDARY, 1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetBID(), 3u);
    // The pixels beyond the lost first packet are the unit's.
    const uint8_t level = gevemu::FlatUnitRenderer::level(gevemu::UnitFrameKind::Shot, 1, 1);
    EXPECT_EQ(image->GetImage()[image->GetSize() - 1], level);
    EXPECT_EQ(unit->Close(), 1);
}

}  // namespace
