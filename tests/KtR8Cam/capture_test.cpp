// One unit showing a synthetic shot of the scene kit: preview frames of both sensors (also across the
// block-id wrap), arming and its windows, multi-ball images, the shot's images with a lost frame, and a
// frame too large for its ring.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "gev_emulator/unit_scene_renderer.h"
#include "ktr8cam/kt_gige_system_holder.h"
#include "ktr8cam/kt_r8cam_hd_kt.h"
#include "lmscene/scene.h"
#include "unit_fixture.h"

namespace {

using namespace unittest;

// Shared by the environment and every test: the scene also supplies the truths and images the
// tests compare against.
std::shared_ptr<const lmscene::Scene> gScene;
std::unique_ptr<gevemu::UnitPersonality> gUnit;

// Starts one emulated unit rendering the scene at the peer address; outside the test network it
// does nothing and each test skips itself.
class OneUnit : public ::testing::Environment {
public:
    void SetUp() override {
        if (!inTestNet()) return;
        lmscene::SceneSpec spec;
        spec.timeline.address = false;  // the ball alone on the mat in the search frames
        gScene = std::make_shared<const lmscene::Scene>(spec);
        gevemu::UnitOptions unit;
        unit.renderer = std::make_shared<gevemu::SceneUnitRenderer>(gScene);
        gUnit = std::make_unique<gevemu::UnitPersonality>(
            unitAddress(env("QUILLON_TESTNET_PEER_IP"), "SHOT01", 0x61), unit);
        ASSERT_TRUE(gUnit->emulator().start().has_value());
    }
    void TearDown() override {
        // The unit is released before the scene its renderer refers to.
        gUnit.reset();
        gScene.reset();
    }
};

// Google Test sets environments up in registration order and tears them down in reverse, so the
// scratch folders exist before the unit starts and outlive it.
const auto *const gScratch = ::testing::AddGlobalTestEnvironment(new ScratchFolders);
const auto *const gOneUnit = ::testing::AddGlobalTestEnvironment(new OneUnit);

/// The shot-event callbacks as they come.
struct ShotEvents {
    struct Event {
        unsigned sensor, index;
        int multiBall;
    };
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Event> events;

    // Called by the driver with the user pointer given to SetShotEventCallback; each event is
    // appended under the mutex and all waiters are woken.
    static void callback(unsigned sensor, unsigned index, int multiBall, void *user) {
        auto *self = static_cast<ShotEvents *>(user);
        std::lock_guard lock(self->mutex);
        self->events.push_back({sensor, index, multiBall});
        self->arrived.notify_all();
    }
    /// Waits until `count` callbacks of the kind (multiBall 0 or 1) have come.
    bool waitFor(size_t count, int multiBall, std::chrono::seconds bound = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex);
        // The predicate is rechecked on every wake, so spurious wakes are harmless; false means
        // fewer than count events of that kind came within bound.
        return arrived.wait_for(lock, bound, [&] { return ofLocked(multiBall).size() >= count; });
    }
    std::vector<Event> of(int multiBall) {
        std::lock_guard lock(mutex);
        return ofLocked(multiBall);
    }
    void clear() {
        std::lock_guard lock(mutex);
        events.clear();
    }

private:
    // Expects the caller to hold the mutex, which is why of and waitFor take it first.
    std::vector<Event> ofLocked(int multiBall) const {
        std::vector<Event> out;
        for (const Event &e : events)
            if (e.multiBall == multiBall) out.push_back(e);
        return out;
    }
};

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!inTestNet()) GTEST_SKIP() << "not inside the test network";
        // Each test opens the first unit anew; the tapped log lets tests search the driver's
        // messages.
        unit_ = std::make_unique<CKtR8CamHDKt>(&param_, log_.get());
        ASSERT_TRUE(openFirstUnit(*unit_));
        // events_ is the callback's user pointer, so it must outlive unit_; TearDown resets unit_
        // explicitly before the members are destroyed.
        unit_->SetShotEventCallback(&ShotEvents::callback, &events_);
        // The unit is shared across tests, so block-id drops set by an earlier test are cleared
        // here.
        gUnit->dropBlockIds({});
    }
    void TearDown() override {
        if (unit_) {
            EXPECT_EQ(unit_->Close(), 1);
        }
        unit_.reset();
    }

    /// Arms the unit for the kit's resting ball, as the launch-monitor SDK would.
    void arm(unsigned fps = 1900) {
        // Ball position and radius per sensor come from the scene's ready ball, so the windows the
        // unit programs cover the ball the renderer draws.
        CPoint balls[2];
        for (int s = 0; s < 2; ++s) {
            const lmscene::ReadyBall b = gScene->readyBall(s);
            balls[s] = {b.x, b.y};
        }
        unsigned radius[2] = {gScene->readyBall(0).radius, gScene->readyBall(1).radius};
        // Grab must run before SetReady; arming is confirmed through the emulator's sequence
        // state.
        ASSERT_EQ(unit_->Grab(), 1);
        ASSERT_EQ(unit_->SetReady(balls, radius, fps), 1);
        ASSERT_EQ(gUnit->sequenceState(), "READY");
    }

    /// The kit's image of a shot window at the origin the unit reports.
    std::vector<uint8_t> kitShotImage(int sensor, int index) {
        unsigned x = 0, y = 0;
        // The render uses the offset the unit reports for this sensor and index, so the comparison
        // holds whatever window the driver chose.
        unit_->GetShotOffsetInfo(x, y, sensor == 0 ? CAM_POS_PRIMARY : CAM_POS_SECONDARY, index);
        const lmscene::Frame f =
            gScene->render(lmscene::FrameKind::Shot, sensor, index, gScene->shotTimeUs(sensor, index),
                           lmscene::Window{int(x), int(y), int(param_.nShotWidth), int(param_.nShotHeight)});
        std::vector<uint8_t> out;
        // Copied row by row so the result is packed tightly whatever the image's row stride.
        for (int r = 0; r < f.image.rows; ++r)
            out.insert(out.end(), f.image.ptr<uint8_t>(r), f.image.ptr<uint8_t>(r) + f.image.cols);
        return out;
    }

    TR8CAM_INIT_PARAM param_;
    TappedLog log_;
    ShotEvents events_;
    std::unique_ptr<CKtR8CamHDKt> unit_;
};

/// Centre of the bright pixels within `reach` of (u, v).
std::pair<double, double> brightCentre(const KtImage &image, double u, double v, double reach) {
    // Averages the coordinates of pixels brighter than 50 in a square of half-side reach clamped
    // to the image; u = 10 with reach = 20 scans columns 0 to 30. With no bright pixel it returns
    // (-1, -1), which fails any nearness check.
    double sx = 0, sy = 0, n = 0;
    const int x0 = std::max(0, int(u - reach)), x1 = std::min(int(image.GetWidth()) - 1, int(u + reach));
    const int y0 = std::max(0, int(v - reach)), y1 = std::min(int(image.GetHeight()) - 1, int(v + reach));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (image.GetImage()[size_t(y) * image.GetWidth() + x] > 50) {
                sx += x;
                sy += y;
                n += 1;
            }
    return n > 0 ? std::pair{sx / n, sy / n} : std::pair{-1.0, -1.0};
}

TEST_F(CaptureTest, PreviewFramesShowEachSensorsBallAlsoAcrossTheBlockIdWrap) {
    const struct {
        uint16_t firstBlockId;
        bool wraps;
    } cases[] = {{100, false}, {65530, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.firstBlockId);
        // Set before Grab, so it applies to the stream this case starts.
        gUnit->emulator().setNextBlockId(c.firstBlockId);
        ASSERT_EQ(unit_->Grab(), 1);
        std::set<unsigned> parities[2];
        // Enough frames for the stream to pass the wrap (25 frames a second, both sensors in turn).
        for (int round = 0; round < 8; ++round)
            for (int s = 0; s < 2; ++s) {
                const ECAM_POS pos = s == 0 ? CAM_POS_PRIMARY : CAM_POS_SECONDARY;
                KtImage *image = nullptr;
                ASSERT_TRUE(
                    eventually([&] { return (image = unit_->GetLastestPreviewFrame(pos)) != nullptr; }));
                ASSERT_EQ(image->GetWidth(), 1280u);
                ASSERT_EQ(image->GetHeight(), 1024u);
                const lmscene::BallTruth truth = gScene->readyFrame(s).truth.ball;
                ASSERT_TRUE(truth.present);
                // The bright centre is searched within twice the disc radius of the true position
                // and must lie within one pixel of it.
                const auto [u, v] = brightCentre(*image, truth.discU, truth.discV, 2 * truth.discRadius);
                EXPECT_NEAR(u, truth.discU, 1.0) << "sensor " << s << ", block id " << image->GetBID();
                EXPECT_NEAR(v, truth.discV, 1.0) << "sensor " << s << ", block id " << image->GetBID();
                // Records the parity of each block id seen per sensor; without the wrap the
                // primary's ids are never odd and the secondary's never even.
                parities[s].insert(image->GetBID() & 1);
            }
        // Past the wrap the primary's frames carry odd block ids.
        EXPECT_EQ(parities[0].count(1) == 1, c.wraps);
        EXPECT_EQ(parities[1].count(0) == 1, c.wraps);
        // Abort stops the stream so the next case can Grab again.
        EXPECT_EQ(unit_->Abort(), 1);
    }
}

TEST_F(CaptureTest, ArmingProgramsTheWindowsOfTheBallsAndReportsWhatTheUnitTook) {
    CPoint balls[2] = {{500, 400}, {500, 400}};
    unsigned radius[1] = {10};
    ASSERT_EQ(unit_->Grab(), 1);
    // Three invalid calls first: a zero rate, null balls and a null radius each return 0 without
    // arming.
    EXPECT_EQ(unit_->SetReady(balls, radius, 0), 0) << "a shot rate of 0 has no frame period";
    EXPECT_EQ(unit_->SetReady(nullptr, radius, 1900), 0);
    EXPECT_EQ(unit_->SetReady(balls, nullptr, 1900), 0);
    gUnit->clearWrites();
    ASSERT_EQ(unit_->SetReady(balls, radius, 1900), 1);
    // The values the unit must hold after arming; BallDiameter 20 is twice the radius 10, and the
    // frame rate is the 1900 passed in.
    const struct {
        const char *feature;
        const char *source;
        double value;
    } expected[] = {
        {"OffsetX", "Master", 456},
        {"OffsetY", "Master", 250},
        {"OffsetX", "Slave", 456},
        {"OffsetY", "Slave", 250},
        {"MultiBallOffsetX", "Master", 136},
        {"MultiBallOffsetX", "Slave", 136},
        {"HeadRoiOffsetX", "Master", 112},
        {"Cam1Delay", "Master", 526},
        {"Cam1Delay", "Slave", 526},
        {"Width", "Master", 416},
        {"Height", "Slave", 300},
        {"AcquisitionFrameCount", "", 20},
        {"AcquisitionFrameRate", "", 1900},
        {"BallDiameter", "", 20},
    };
    for (const auto &e : expected)
        EXPECT_EQ(gUnit->value(e.feature, e.source), e.value) << e.feature << " " << e.source;
    for (ECAM_POS sensor : {CAM_POS_PRIMARY, CAM_POS_SECONDARY}) {
        unsigned x = 0, y = 0;
        // The ready-ball origin reported for each sensor matches the OffsetX and OffsetY written
        // to the unit.
        unit_->GetReadyBallInfo(x, y, sensor);
        EXPECT_EQ(x, 456u);
        EXPECT_EQ(y, 250u);
    }
    unsigned x = 0, y = 0;
    // The club-head origin matches the HeadRoiOffsetX written.
    EXPECT_EQ(unit_->GetClubHeadInfo(x, y), 1);
    EXPECT_EQ(x, 112u);
    unsigned fps = 0;
    unit_->GetShotFPS(fps);
    EXPECT_EQ(fps, 1900u);
    EXPECT_EQ(gUnit->sequenceState(), "READY");
    ECAM_STATUS status = CAM_STATUS_INIT;
    unit_->GetCamStatus(status);
    EXPECT_EQ(status, CAM_STATUS_READY);
}

TEST_F(CaptureTest, ArmedUnitsMultiBallImagesReachTheCallbackFlagged) {
    // Set before arming; once armed the unit sends multi-ball images without any trigger.
    unit_->SetMultiballFPS(200);
    arm();
    // Waits for eight events flagged multi-ball; each must name a shot frame the driver can
    // return.
    ASSERT_TRUE(events_.waitFor(8, 1));
    std::set<unsigned> sensors;
    for (const ShotEvents::Event &e : events_.of(1)) {
        sensors.insert(e.sensor);
        KtImage *image = unit_->GetShotFrame(e.sensor == 0 ? CAM_POS_PRIMARY : CAM_POS_SECONDARY, e.index);
        ASSERT_NE(image, nullptr);
    }
    EXPECT_EQ(sensors, (std::set<unsigned>{0, 1}));
    // Without a trigger no event with multiBall 0 arrives, and the trigger flag stays off.
    EXPECT_TRUE(events_.of(0).empty()) << "no shot images before a trigger";
    EXPECT_EQ(unit_->IsShotTriggerOn(), 0);
}

TEST_F(CaptureTest, ShotImagesComeOncePerIndexWithALostFrameBlank) {
    arm();
    gUnit->dropBlockIds({5});  // the secondary's index 2
    // Cleared after arming so only the triggered shot's events are counted.
    events_.clear();
    ASSERT_TRUE(gUnit->trigger());
    // Two sensors times ten indexes give the 20 events; the lost frame still yields an event for
    // its index.
    ASSERT_TRUE(events_.waitFor(20, 0));
    EXPECT_TRUE(eventually([&] { return unit_->IsShotTriggerOn() == 1; }));
    std::set<std::pair<unsigned, unsigned>> seen;
    for (const ShotEvents::Event &e : events_.of(0))
        EXPECT_TRUE(seen.insert({e.sensor, e.index}).second) << "twice: " << e.sensor << "/" << e.index;
    for (unsigned s = 0; s < 2; ++s)
        for (unsigned i = 0; i < 10; ++i) {
            SCOPED_TRACE("sensor " + std::to_string(s) + ", index " + std::to_string(i));
            EXPECT_EQ(seen.count({s, i}), 1u);
            const KtImage *image = unit_->GetShotFrame(s == 0 ? CAM_POS_PRIMARY : CAM_POS_SECONDARY, i);
            ASSERT_NE(image, nullptr);
            const std::vector<uint8_t> got(image->GetImage(), image->GetImage() + image->GetSize());
            // The lost frame is delivered as an all-zero image; every other one must match the
            // kit's render byte for byte.
            if (s == 1 && i == 2)
                EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](uint8_t p) { return p == 0; }));
            else
                EXPECT_TRUE(got == kitShotImage(int(s), int(i)));
        }
    EXPECT_TRUE(log_.contains("Fill Missing Shot Image : cam=1, index=2"));
    // After the shot the unit's sequence returns to IDLE.
    EXPECT_EQ(gUnit->sequenceState(), "IDLE");
}

TEST_F(CaptureTest, AFrameLargerThanItsRingImageIsDroppedUncopied) {
    arm();
    // The unit streams the primary's shot frames at full size, past the 416 × 300 ring images.
    for (const auto &[feature, value] :
         {std::pair{"OffsetX", 0}, {"OffsetY", 0}, {"Width", 1280}, {"Height", 1024}})
        ASSERT_TRUE(gUnit->setValue(feature, "Master", value));
    events_.clear();
    ASSERT_TRUE(gUnit->trigger());
    ASSERT_TRUE(events_.waitFor(10, 0));
    // Ten drop messages, one for each of the primary's frames.
    ASSERT_TRUE(eventually([&] { return log_.count("does not fit the ring") == 10; }));
    // Each dropped frame counts as lost: the primary's next frame fills its index with a blank image.
    ASSERT_TRUE(eventually([&] { return events_.of(0).size() == 19; }));
    for (const ShotEvents::Event &e : events_.of(0)) {
        if (e.sensor != 0) continue;
        const KtImage *image = unit_->GetShotFrame(CAM_POS_PRIMARY, e.index);
        ASSERT_NE(image, nullptr);
        // Every primary event carries only a blank fill image.
        EXPECT_TRUE(std::all_of(image->GetImage(), image->GetImage() + image->GetSize(),
                                [](uint8_t p) { return p == 0; }))
            << "index " << e.index;
        EXPECT_LT(e.index, 9u) << "the last frame has no successor to fill its index";
    }
}

}  // namespace
