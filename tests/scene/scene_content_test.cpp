// What the scene holds over time and on demand: no ball, a ball at rest, a struck ball; a second ball,
// clutter, a glinting club, motion blur and the extended windows.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "lmscene/scene.h"
#include "scene_test_support.h"

namespace {

using lmscene::FrameKind;
using lmscene::Vec3;

// Rounds a full-sensor point and subtracts the window origin to read the frame's pixel; the point
// must fall inside the frame's window.
int levelAt(const lmscene::Frame &f, double u, double v) {
    return f.image.at<uint8_t>(int(std::lround(v)) - f.truth.window.y, int(std::lround(u)) - f.truth.window.x);
}

TEST(SceneTimeline, SearchFramesShowNoBallThenARestingBallThenItsFlight) {
    lmscene::SceneSpec spec;
    spec.hasClub = false;
    const lmscene::Scene scene(spec);
    // 40 ms before the ball is placed there is no ball in the truth.
    const lmscene::Frame before = scene.searchFrame(0, spec.timeline.placeUs - 40'000);
    const lmscene::Frame resting = scene.readyFrame(0);
    // 4 ms after the impact at time 0 the ball has left its resting place.
    const lmscene::Frame struck = scene.searchFrame(0, 4'000);
    EXPECT_FALSE(before.truth.ball.present);
    ASSERT_TRUE(resting.truth.ball.present);
    const double u = resting.truth.ball.discU, v = resting.truth.ball.discV;
    // Below 40 is the mat's level and above 150 the ball's, at the same pixel across all three
    // frames.
    EXPECT_LT(levelAt(before, u, v), 40) << "the mat where the ball will lie";
    EXPECT_GT(levelAt(resting, u, v), 150) << "the ball";
    EXPECT_LT(levelAt(struck, u, v), 40) << "the ball has gone";
    ASSERT_TRUE(struck.truth.ball.present);
    EXPECT_GT(levelAt(struck, struck.truth.ball.discU, struck.truth.ball.discV), 150);
    // 60 m/s is 60 mm per ms, so 4 ms of flight carries the centre 240 mm from rest.
    EXPECT_NEAR(lmscene::norm(struck.truth.ball.centre - spec.ball.rest), 60.0 * 4.0, 0.5);
    // The ready-ball search's picture is the one whose ball the windows are armed for.
    EXPECT_EQ(scene.readyBall(0).x, int(std::lround(u)));
}

TEST(SceneExtras, SecondBallIsRenderedWhereItsTruthSays) {
    lmscene::SceneSpec spec = scenetest::plainSpec();
    // The second ball lies at the resting height of -21.34, off to one side.
    spec.extras.balls.push_back({-180, -21.34, 150});
    const lmscene::Scene scene(spec);
    for (int s = 0; s < 2; ++s) {
        const lmscene::Frame full = scene.readyFrame(s);
        ASSERT_EQ(full.truth.extraBalls.size(), 1u);
        const lmscene::BallTruth &b = full.truth.extraBalls[0];
        const cv::Point2d expect = scenetest::projectWithOpenCv(spec.rig.sensors[s], b.centre);
        const lmscene::Window w = scenetest::windowAround(expect, 96);
        // Rendered in a window around the second ball's projection alone, so the main ball must
        // stay outside it for the centroid to be the second ball's.
        const cv::Moments m = cv::moments(scene.render(FrameKind::Search, s, 0, spec.capture.readyUs, w).image);
        EXPECT_NEAR(w.x + m.m10 / m.m00, expect.x, 0.3);
        EXPECT_NEAR(w.y + m.m01 / m.m00, expect.y, 0.3);
    }
}

TEST(SceneExtras, ClutterLiesOnTheMatAndOffTheBall) {
    lmscene::SceneSpec spec;
    spec.hasClub = false;
    lmscene::SceneSpec cluttered = spec;
    cluttered.extras.clutter = 12;
    const lmscene::Frame plain = lmscene::Scene(spec).readyFrame(0), busy = lmscene::Scene(cluttered).readyFrame(0);
    // Pixels differing by more than 20 levels become 255 in the mask.
    cv::Mat changed = cv::abs(busy.image - plain.image) > 20;
    EXPECT_GT(cv::countNonZero(changed), 500) << "the boxes show";
    cv::Mat disc = cv::Mat::zeros(changed.size(), CV_8UC1);
    // The ball's disc grown by 2 pixels, so clutter touching its rim also counts as lying on the
    // ball.
    cv::circle(disc, {int(plain.truth.ball.discU), int(plain.truth.ball.discV)}, int(plain.truth.ball.discRadius) + 2,
               255, cv::FILLED);
    EXPECT_EQ(cv::countNonZero(changed & disc), 0) << "nothing lies on the ball";
}

TEST(SceneExtras, GlintSaturatesASpotOnTheClub) {
    lmscene::SceneSpec spec;
    spec.ballType = lmscene::BallType::Pelk;
    // The club sits behind the ball in the ready frame, so the glint has something to land on.
    spec.timeline.address = true;  // the club behind the ball in the ready image
    lmscene::SceneSpec glinting = spec;
    glinting.club.glint = true;
    const lmscene::Scene plainScene(spec), glintScene(glinting);
    const lmscene::Frame plain = plainScene.readyFrame(0), glint = glintScene.readyFrame(0);
    cv::Mat ball = cv::Mat::zeros(plain.image.size(), CV_8UC1);
    cv::circle(ball, {int(plain.truth.ball.discU), int(plain.truth.ball.discV)}, int(plain.truth.ball.discRadius) + 2,
               255, cv::FILLED);
    // The ball's disc may itself saturate, so only pixels off the ball are counted.
    const cv::Mat offBall = ~ball;
    // Without the glint nothing off the ball reaches 250.
    EXPECT_EQ(cv::countNonZero((plain.image >= 250) & offBall), 0);
    const int spot = cv::countNonZero((glint.image >= 250) & offBall);
    EXPECT_GT(spot, 3);
    // More than 3 saturated pixels shows the glint; fewer than 2000 keeps it a spot rather than a
    // whole bright club.
    EXPECT_LT(spot, 2000) << "a glint, not a lit club";
}

TEST(SceneExtras, MotionBlurStretchesTheBallAlongItsFlight) {
    lmscene::SceneSpec spec = scenetest::plainSpec();
    spec.ball.launchDeg = 0.0;
    spec.ball.directionDeg = 0.0;
    lmscene::SceneSpec blurred = spec;
    // 400 µs at 60 m/s smears the ball by 24 mm.
    blurred.render.blurUs = 400.0;  // 24 mm at 60 m/s, about the ball's diameter
    const lmscene::Frame sharp = lmscene::Scene(spec).shotFrame(0, 2), smeared = lmscene::Scene(blurred).shotFrame(0, 2);
    const cv::Moments a = cv::moments(sharp.image), b = cv::moments(smeared.image);
    // A disc of radius r has a variance of r²/4 along each axis; a smear of length L adds L²/12.
    EXPECT_GT(b.mu20 / b.m00, 1.3 * (a.mu20 / a.m00)) << "longer along the flight (image x)";
    EXPECT_NEAR(b.mu02 / b.m00, a.mu02 / a.m00, 0.1 * (a.mu02 / a.m00)) << "not across it";
    // The centroid stays within 0.3 pixel because the smear is centred on the frame's time.
    EXPECT_NEAR(b.m10 / b.m00, a.m10 / a.m00, 0.3) << "centred on the exposure's middle";
}

TEST(SceneWindows, ShotImagesTakeTheirWindowsSize) {
    lmscene::SceneSpec spec;
    spec.capture.windows = lmscene::UnitWindowParams::extended();
    spec.capture.clubHeadWidth = lmscene::kClubHeadWidth;
    const lmscene::Scene scene(spec);
    // The extended windows: 448 by 276 for shot and multi-ball images, 416 by 220 for the club
    // head.
    EXPECT_EQ(scene.shotFrame(1, 0).image.size(), cv::Size(448, 276));
    EXPECT_EQ(scene.multiBallFrame(1, 0).image.size(), cv::Size(448, 276));
    EXPECT_EQ(scene.clubHeadFrame(0, 0).image.size(), cv::Size(416, 220));
    // A window is the frame of its time cut to it, noise and all.
    const lmscene::Frame shot = scene.shotFrame(0, 3);
    // The whole 1280 by 1024 sensor rendered at the same sensor, index and time as the shot image.
    const lmscene::Frame full = scene.render(FrameKind::Shot, 0, 3, scene.shotTimeUs(0, 3), {0, 0, 1280, 1024});
    const lmscene::Window &w = shot.truth.window;
    // Any pixel that differs between the window and the matching crop of the full frame fails the
    // test.
    EXPECT_EQ(cv::countNonZero(shot.image != full.image(cv::Rect(w.x, w.y, w.width, w.height))), 0);
}

}  // namespace
