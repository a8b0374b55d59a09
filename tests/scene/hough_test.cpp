// A detector no one here wrote, OpenCV's Hough transform with one setting for the whole table, finds the
// rendered ball where the truth puts it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "lmscene/scene.h"

namespace {

// An accumulator at the image's own resolution.
constexpr double kDp = 1.0;
constexpr double kParam1 = 150.0;  // Canny's upper threshold: the ball's rim, not the club's softer edges
// The accumulator votes a centre needs; lower values admit more false circles, higher ones can
// miss a small or blurred disc.
constexpr double kParam2 = 25.0;

struct HoughCase {
    lmscene::BallType ball;
    double speedMps;
    double launchDeg;
};
const HoughCase kCases[] = {
    {lmscene::BallType::Sorv, 60.0, 12.0},
    {lmscene::BallType::Pelk, 60.0, 12.0},
    {lmscene::BallType::Sorv, 25.0, 30.0},
    {lmscene::BallType::Pelk, 40.0, 5.0},
};

TEST(SceneHough, FindsTheBallInSearchFramesAndShotWindows) {
    for (const HoughCase &c : kCases) {
        SCOPED_TRACE(testing::Message() << lmscene::ballTypeName(c.ball) << " at " << c.speedMps << " m/s");
        lmscene::SceneSpec spec;
        spec.ballType = c.ball;
        spec.ball.speedMps = c.speedMps;
        spec.ball.launchDeg = c.launchDeg;
        // The club is set slower than the ball by 1.48, e.g. 60 m/s gives about 40.5 m/s.
        spec.club.speedMps = c.speedMps / 1.48;
        const lmscene::Scene scene(spec);
        std::vector<lmscene::Frame> frames;
        for (int s = 0; s < 2; ++s) {
            // Each sensor contributes its ready frame followed by all its shot frames.
            frames.push_back(scene.readyFrame(s));
            for (int k = 0; k < scene.shotImagesPerSensor(); ++k) frames.push_back(scene.shotFrame(s, k));
        }
        int found = 0;
        for (const lmscene::Frame &f : frames) {
            const lmscene::FrameTruth &t = f.truth;
            // Frames whose window misses the ball are skipped and do not count towards found.
            if (!t.ball.inWindow) continue;
            SCOPED_TRACE(testing::Message() << lmscene::frameKindName(t.kind) << " sensor " << t.sensor << " image "
                                            << t.index);
            std::vector<cv::Vec3f> circles;
            // Centres at least 40 pixels apart and radii from 15 to 40 pixels.
            cv::HoughCircles(f.image, circles, cv::HOUGH_GRADIENT, kDp, 40, kParam1, kParam2, 15, 40);
            ASSERT_FALSE(circles.empty());
            // The first circle is the strongest; adding the window origin puts it in full-sensor
            // pixels, where it must fall within 1.5 pixels of the truth's disc centre.
            EXPECT_LT(std::hypot(circles[0][0] + t.window.x - t.ball.discU, circles[0][1] + t.window.y - t.ball.discV),
                      1.5);
            ++found;
        }
        // At least 12 frames must have held the ball, so the test cannot pass by skipping most of
        // them.
        EXPECT_GE(found, 12);
    }
}

}  // namespace
