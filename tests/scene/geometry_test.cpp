// The rendered ball against OpenCV's projection, and back through the image library's triangulation with
// the geometry of the kit's calibration record.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "lmscene/calibration_records.h"
#include "picto/picto_core.h"
#include "scene_test_support.h"
#include "shared/tcal_result.h"

namespace {

using lmscene::Vec3;

// Points across the volume the ball passes through in its shot windows: resting, rising, off to the
// sides, near and far.
const Vec3 kBallVolume[] = {
    {0, -21.34, 0},   {-40, -21.34, 0},  {60, -40, -50},  {120, -60, 40},   {180, -80, 0},
    {240, -100, -60}, {300, -120, 60},   {350, -140, -30}, {30, -90, 80},   {200, -30, -80},
    {260, -150, 20},  {90, -110, -90},
};

// Intensity centroid of the window, shifted by the window origin into full-sensor pixels; in a
// plain spec the ball's disc is the only lit area, so this is its projected centre.
cv::Point2d discCentre(const cv::Mat &image, const lmscene::Window &w) {
    const cv::Moments m = cv::moments(image);
    return {w.x + m.m10 / m.m00, w.y + m.m01 / m.m00};
}

// Wraps the float array as a rows by cols CV_32F matrix and clones it, so the result owns its data
// and never writes through the const pointer.
cv::Mat mat(const float *v, int rows, int cols) { return cv::Mat(rows, cols, CV_32F, const_cast<float *>(v)).clone(); }

TEST(SceneGeometry, DiscCentresLieOnOpenCvProjectionsAndTriangulateBack) {
    const lmscene::Rig rig = lmscene::Rig::standard();
    // The calibration record the kit derives from the standard rig with default run data; its
    // master and slave blocks hold each sensor's K, R and C for triangulation.
    const TCAL_RESULT record = lmscene::makeCalRecord(rig, lmscene::CalRunData{});
    const CalSensorGeometry geometry[2] = {CalSensorGeometryFromBlock(record.master),
                                           CalSensorGeometryFromBlock(record.slave)};
    for (const Vec3 &p : kBallVolume) {
        SCOPED_TRACE(testing::Message() << "point " << p.x << ", " << p.y << ", " << p.z);
        lmscene::SceneSpec spec = scenetest::plainSpec();
        spec.ball.rest = p;
        const lmscene::Scene scene(spec);
        cv::Mat points[2];
        for (int s = 0; s < 2; ++s) {
            // OpenCV's projection is the reference; the 96-pixel window centred on it must hold
            // the whole disc for the centroid to be its centre.
            const cv::Point2d expect = scenetest::projectWithOpenCv(rig.sensors[s], p);
            const lmscene::Window w = scenetest::windowAround(expect, 96);
            // Time -1000 µs lies before the impact at 0, so the ball sits at rest at p.
            const lmscene::Frame f = scene.render(lmscene::FrameKind::Search, s, 0, -1000.0, w);
            const cv::Point2d got = discCentre(f.image, w);
            // The centroid must agree with OpenCV to within 0.3 pixel on each axis.
            EXPECT_NEAR(got.x, expect.x, 0.3) << "sensor " << s;
            EXPECT_NEAR(got.y, expect.y, 0.3) << "sensor " << s;
            // Homogeneous pixel (u, v, 1) as a 3x1 double matrix, the form the triangulation
            // takes.
            points[s] = (cv::Mat_<double>(3, 1) << got.x, got.y, 1.0);
        }
        cv::Mat X;
        // An output of the triangulation; its value is not checked.
        float gap = -1.0f;
        // Sensor 1's geometry and point are passed first, then sensor 0's; a return of 1 is taken
        // as success and X receives the 3D point.
        ASSERT_EQ(PictoCore::Coordinate2DTO3D(mat(geometry[1].K, 3, 3), mat(geometry[1].R, 3, 3),
                                              mat(geometry[1].C, 3, 1), points[1], mat(geometry[0].K, 3, 3),
                                              mat(geometry[0].R, 3, 3), mat(geometry[0].C, 3, 1), points[0], X, gap),
                  1);
        // The triangulated point must lie within half a millimetre of p.
        EXPECT_LT(std::hypot(X.at<double>(0) - p.x, X.at<double>(1) - p.y, X.at<double>(2) - p.z), 0.5);
    }
}

// A lens that distorts: the renderer's rays must undo the distortion exactly where OpenCV applies it.
TEST(SceneGeometry, DistortedLensStillMatchesOpenCv) {
    lmscene::SceneSpec spec = scenetest::plainSpec();
    // Five coefficients in the order OpenCV's projectPoints reads them (k1, k2, p1, p2, k3), with
    // k3 zero.
    const double distortion[5] = {-0.12, 0.08, 0.002, -0.001, 0.0};
    // Both sensors get the same lens, so each is checked against a distorted projection.
    for (lmscene::Sensor &s : spec.rig.sensors) std::copy(distortion, distortion + 5, s.distortion);
    // The spec is reused: only the rest point changes on each pass, and a fresh Scene is built
    // from it.
    for (const Vec3 &p : {Vec3{0, -21.34, 0}, Vec3{300, -120, 60}, Vec3{-150, -60, -80}}) {
        spec.ball.rest = p;
        const lmscene::Scene scene(spec);
        for (int s = 0; s < 2; ++s) {
            const cv::Point2d expect = scenetest::projectWithOpenCv(spec.rig.sensors[s], p);
            const lmscene::Window w = scenetest::windowAround(expect, 96);
            const cv::Point2d got = discCentre(scene.render(lmscene::FrameKind::Search, s, 0, -1000.0, w).image, w);
            EXPECT_NEAR(got.x, expect.x, 0.3) << "sensor " << s << " point x " << p.x;
            EXPECT_NEAR(got.y, expect.y, 0.3) << "sensor " << s << " point x " << p.x;
        }
    }
}

}  // namespace
