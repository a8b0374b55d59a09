// The engine on what a unit of the emulator sends: preview frames taken through the unit library find the
// scene kit's resting ball where the kit's truth puts it.
#include <memory>

#include "gev_emulator/unit_scene_renderer.h"
#include "ktr8cam/kt_r8cam_hd_kt.h"
#include "lmscene/calibration_records.h"
#include "lmscene/scene.h"
#include "r8process/kt_r8_process_hd.h"
#include "unit_fixture.h"

namespace {

using namespace unittest;

// The renderer shares this scene, so the test reads its truth from the very scene the emulated
// unit draws.
std::shared_ptr<const lmscene::Scene> gScene;
std::unique_ptr<gevemu::UnitPersonality> gUnit;

class OneUnit : public ::testing::Environment {
public:
    void SetUp() override {
        // Outside the test network nothing is started, and the test below skips itself.
        if (!inTestNet()) return;
        gScene = std::make_shared<const lmscene::Scene>(lmscene::SceneSpec{});
        gevemu::UnitOptions unit;
        unit.renderer = std::make_shared<gevemu::SceneUnitRenderer>(gScene);
        gUnit = std::make_unique<gevemu::UnitPersonality>(
            unitAddress(env("QUILLON_TESTNET_PEER_IP"), "BALL01", 0x62), unit);
        // The emulator must report a value from start(), otherwise setup fails here.
        ASSERT_TRUE(gUnit->emulator().start().has_value());
    }
    // The unit is released first. The renderer holds its own reference, so the scene outlives the
    // unit either way.
    void TearDown() override {
        gUnit.reset();
        gScene.reset();
    }
};

// Google Test sets environments up in registration order and tears them down in reverse, so the
// scratch folders exist before the unit starts.
const auto *const gScratch = ::testing::AddGlobalTestEnvironment(new ScratchFolders);
const auto *const gOneUnit = ::testing::AddGlobalTestEnvironment(new OneUnit);

TEST(EngineOnUnit, PreviewFramesFindTheRestingBall) {
    if (!inTestNet()) GTEST_SKIP() << "not inside the test network";
    TR8CAM_INIT_PARAM param;
    TappedLog log;
    CKtR8CamHDKt unit(&param, log.get());
    ASSERT_TRUE(openFirstUnit(unit));
    ASSERT_EQ(unit.Grab(), 1);
    CKtR8ProcessHD engine;
    const auto run = lmscene::calRunDataFor(*gScene);
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(testing::Message() << "sensor " << s);
        const ECAM_POS pos = s == 0 ? CAM_POS_PRIMARY : CAM_POS_SECONDARY;
        KtImage *image = nullptr;
        // Preview frames arrive after Grab, so the latest frame is polled until one is there.
        ASSERT_TRUE(eventually([&] { return (image = unit.GetLastestPreviewFrame(pos)) != nullptr; }));
        // The unit renders this same scene, so its ready frame for the same sensor carries the
        // truth for what the preview shows.
        const lmscene::BallTruth truth = gScene->readyFrame(s).truth.ball;
        // Four ints per sensor, passed in order as the CRect's corners for the divide-and-conquer
        // search.
        const int *rect = run.readyRect[s];
        TBallList balls;
        ASSERT_EQ(engine.KtDNCFindBall(image->GetImage(), image->GetWidth(), image->GetHeight(),
                                       image->GetDepth(), balls, nullptr, run.intensityThreshold[s],
                                       run.minBallDiameter[s], run.minBallDiameter[s], run.maxBallDiameter[s],
                                       run.maxBallDiameter[s], CRect{rect[0], rect[1], rect[2], rect[3]}, 0,
                                       3),
                  FOUND);
        EXPECT_NEAR(balls[0].fCenterX, truth.discU, 0.5);
        EXPECT_NEAR(balls[0].fCenterY, truth.discV, 0.5);
        EXPECT_NEAR(balls[0].fRadius, truth.discRadius, 0.5);
    }
    EXPECT_EQ(unit.Abort(), 1);
    EXPECT_EQ(unit.Close(), 1);
}

}  // namespace
