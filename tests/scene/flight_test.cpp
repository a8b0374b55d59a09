// The struck ball: its truth steps along the launch at the shot frame rate, and every visible marker dot
// of the truth sits on a dark dot of the rendered shot window, spinning or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "lmscene/scene.h"
#include "scene_test_support.h"

namespace {

using lmscene::BallType;
using lmscene::Vec3;

struct StepCase {
    const char *name;
    lmscene::ClubType club;
    double speedMps, launchDeg, directionDeg;
    double stepMm;  // speed / shot frame rate
};
const StepCase kSteps[] = {
    {"driver at 1900 fps", lmscene::ClubType::Driver, 60.0, 12.0, -3.0, 31.5789},
    {"iron, hooked", lmscene::ClubType::Iron, 45.0, 22.0, 6.0, 23.6842},
    {"putter at 330 fps", lmscene::ClubType::Putter, 3.0, 1.5, 0.5, 9.0909},
};

TEST(SceneFlight, ShotCentresStepAlongTheLaunchAtTheShotFrameRate) {
    for (const StepCase &c : kSteps) {
        SCOPED_TRACE(c.name);
        lmscene::SceneSpec spec;
        spec.club.type = c.club;
        spec.ball.speedMps = c.speedMps;
        spec.ball.launchDeg = c.launchDeg;
        spec.ball.directionDeg = c.directionDeg;
        spec.ball.gravityMps2 = 0.0;  // a straight flight, so every step points along the launch
        const lmscene::Scene scene(spec);
        for (int s = 0; s < 2; ++s)
            for (int k = 0; k + 1 < scene.shotImagesPerSensor(); ++k) {
                const lmscene::FrameTruth a = scene.truth(lmscene::FrameKind::Shot, s, k, scene.shotTimeUs(s, k), {});
                const lmscene::FrameTruth b =
                    scene.truth(lmscene::FrameKind::Shot, s, k + 1, scene.shotTimeUs(s, k + 1), {});
                const Vec3 d = b.ball.centre - a.ball.centre;
                const double len = lmscene::norm(d);
                EXPECT_NEAR(len, c.stepMm, 0.05) << "sensor " << s << " index " << k;
                EXPECT_NEAR(lmscene::radToDeg(-std::atan2(d.z, d.x)), c.directionDeg, 0.01);
                EXPECT_NEAR(lmscene::radToDeg(-std::asin(d.y / len)), c.launchDeg, 0.01);
            }
    }
}

TEST(SceneFlight, SecondarySensorLagsByTheTimeOffset) {
    lmscene::SceneSpec spec;
    spec.capture.sensorOffsetUs = 120.0;
    const lmscene::Scene scene(spec);
    const lmscene::Frame p = scene.shotFrame(0, 4), q = scene.shotFrame(1, 4);
    EXPECT_EQ(q.truth.timeStampUs - p.truth.timeStampUs, 120u);
    EXPECT_NEAR(lmscene::norm(q.truth.ball.centre - p.truth.ball.centre), 60.0 * 1e-3 * 120.0, 1e-3);
}

// The orientation of consecutive shot images turns by the spin rate about the truth's axis, and back spin
// turns the top of the ball backwards.
TEST(SceneFlight, BallTurnsAboutTheSpinAxisAtTheSpinRate) {
    for (const double axisDeg : {0.0, 30.0, -45.0}) {
        SCOPED_TRACE(axisDeg);
        lmscene::SceneSpec spec;
        spec.ball.launchDeg = 0.0;
        spec.ball.directionDeg = 0.0;
        spec.ball.spinAxisDeg = axisDeg;
        const lmscene::Scene scene(spec);
        const lmscene::ShotTruth shot = scene.shotTruth();
        EXPECT_NEAR(shot.backSpinRpm, 3000.0 * std::cos(lmscene::degToRad(axisDeg)), 1e-6);
        EXPECT_NEAR(shot.sideSpinRpm, 3000.0 * std::sin(lmscene::degToRad(axisDeg)), 1e-6);
        const lmscene::FrameTruth a = scene.truth(lmscene::FrameKind::Shot, 0, 2, scene.shotTimeUs(0, 2), {});
        const lmscene::FrameTruth b = scene.truth(lmscene::FrameKind::Shot, 0, 3, scene.shotTimeUs(0, 3), {});
        const lmscene::Mat3 q = b.ball.orientation * a.ball.orientation.transposed();
        const double angle = std::acos(std::clamp((q(0, 0) + q(1, 1) + q(2, 2) - 1.0) / 2.0, -1.0, 1.0));
        const Vec3 axis = lmscene::normalized({q(2, 1) - q(1, 2), q(0, 2) - q(2, 0), q(1, 0) - q(0, 1)});
        EXPECT_NEAR(lmscene::radToDeg(angle), 3000.0 / 60.0 * 360.0 / 1900.0, 1e-6);
        EXPECT_NEAR(lmscene::dot(axis, shot.spinAxis), 1.0, 1e-9);
        // The axis is perpendicular to the flight and tilts towards +y (downwards) for a positive side spin.
        EXPECT_NEAR(shot.spinAxis.x, 0.0, 1e-12);
        EXPECT_NEAR(shot.spinAxis.y, std::sin(lmscene::degToRad(axisDeg)), 1e-12);
        if (axisDeg == 0.0) {
            EXPECT_LT((q * Vec3{0, -1, 0}).x, 0.0) << "back spin turns the top backwards";
        }
    }
}

struct MarkerCase {
    BallType ball;
    double spinRpm, axisDeg;
};
const MarkerCase kMarkerCases[] = {
    {BallType::Sorv, 0, 0}, {BallType::Sorv, 3000, 35}, {BallType::Pelk, 0, 0}, {BallType::Pelk, 3000, 35}};

// A dot is dark against the cover at the same place: the window rendered with a bare cover (same noise)
// gives the cover's level there.
TEST(SceneMarkers, EveryVisibleDotOfTheTruthIsDarkInTheWindow) {
    for (const MarkerCase &c : kMarkerCases) {
        SCOPED_TRACE(testing::Message() << lmscene::ballTypeName(c.ball) << " spinning " << c.spinRpm);
        lmscene::SceneSpec spec;
        spec.ballType = c.ball;
        spec.ball.spinRpm = c.spinRpm;
        spec.ball.spinAxisDeg = c.axisDeg;
        spec.hasClub = false;  // nothing in front of the ball
        lmscene::SceneSpec bare = spec;
        bare.render.markers = false;
        const lmscene::Scene scene(spec), cover(bare);
        int checked = 0;
        for (int s = 0; s < 2; ++s)
            for (int k = 0; k < scene.shotImagesPerSensor(); ++k) {
                const lmscene::Frame f = scene.shotFrame(s, k), g = cover.shotFrame(s, k);
                const lmscene::Window &w = f.truth.window;
                for (const lmscene::MarkerTruth &m : f.truth.ball.markers)
                    for (const lmscene::ImagePoint &d : m.dots) {
                        if (!d.visible) continue;
                        // Dots seen edge-on at the rim are thinner than a pixel; the check is for the others.
                        const Vec3 n = lmscene::normalized(d.world - f.truth.ball.centre);
                        const Vec3 view = lmscene::normalized(spec.rig.sensors[s].C - d.world);
                        if (lmscene::dot(n, view) < 0.3) continue;
                        const int x = int(std::lround(d.u)) - w.x, y = int(std::lround(d.v)) - w.y;
                        if (x < 1 || y < 1 || x + 1 >= w.width || y + 1 >= w.height) continue;
                        double darkest = 255.0;
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx)
                                darkest = std::min(darkest, double(f.image.at<uint8_t>(y + dy, x + dx)));
                        EXPECT_LT(darkest, 0.5 * g.image.at<uint8_t>(y, x))
                            << "sensor " << s << " image " << k << " marker " << m.index << " at " << d.u << ", " << d.v;
                        ++checked;
                    }
            }
        EXPECT_GT(checked, 50);
    }
}

}  // namespace
