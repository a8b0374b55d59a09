// Camera geometry: triangulation against OpenCV's own projection, image-frame correction, line crossing and
// rotation about a ball axis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <opencv2/calib3d.hpp>

#include "picto/picto_core.h"

namespace {

// Turns the atan2 angle in radians into the degrees passed to CoordinateCorrection.
constexpr double kPi = 3.14159265358979323846;

// One sensor of a stereo rig: K, world->camera rotation and translation as OpenCV projects with them, and the
// camera->world rotation and centre that the triangulation takes.
struct Sensor {
    // Intrinsics from lookAt: focal f on both axes, principal point (640, 512), no skew.
    cv::Matx33d K;
    cv::Matx33d Rwc;   // world -> camera
    cv::Vec3d t;       // world -> camera translation
    cv::Vec3d C;       // centre in world millimetres

    // Projects with OpenCV and no distortion; the rotation matrix becomes a Rodrigues vector
    // because projectPoints takes that form.
    cv::Point2d project(const cv::Vec3d &X) const {
        cv::Mat rvec;
        cv::Rodrigues(cv::Mat(Rwc), rvec);
        std::vector<cv::Point3d> in{{X[0], X[1], X[2]}};
        std::vector<cv::Point2d> out;
        cv::projectPoints(in, rvec, cv::Mat(t), cv::Mat(K), cv::noArray(), out);
        return out[0];
    }
};

// A camera at centre looking at target, image rows growing along the world's +y (down).
Sensor lookAt(cv::Vec3d centre, cv::Vec3d target, double f) {
    // Camera axes: z points at the target, x = down × z and y = z × x, so image rows grow toward
    // world +y; these axes become the rows of Rwc.
    const cv::Vec3d zc = cv::normalize(target - centre);
    const cv::Vec3d down(0, 1, 0);
    const cv::Vec3d xc = cv::normalize(down.cross(zc));
    const cv::Vec3d yc = zc.cross(xc);
    Sensor s;
    s.K = cv::Matx33d(f, 0, 640, 0, f, 512, 0, 0, 1);
    s.Rwc = cv::Matx33d(xc[0], xc[1], xc[2], yc[0], yc[1], yc[2], zc[0], zc[1], zc[2]);
    s.C = centre;
    // t = -R C, so R X + t = R (X - C) and the centre maps to the camera origin.
    s.t = -(s.Rwc * centre);
    return s;
}

// Two 1280 x 1024 sensors with f = 2400 px about 2 m from the ball, one above the other, as on a unit.
struct Rig {
    // The centres are about 658 mm apart, mostly in y, both aimed at (200, -100, 0), with focal
    // lengths 10 px apart.
    Sensor primary = lookAt({150, -450, -2000}, {200, -100, 0}, 2400);
    Sensor secondary = lookAt({250, 200, -2000}, {200, -100, 0}, 2410);
};

// One view's arguments to Coordinate2DTO3D: K, the camera->world rotation, the centre, and the
// pixel as a homogeneous 3-vector.
struct Inputs {
    cv::Mat K, R, C, p;
};

Inputs inputs(const Sensor &s, cv::Point2d uv, int depth) {
    Inputs in;
    // Each matrix is converted to the requested depth, so the same geometry is tested as float and
    // as double input.
    cv::Mat(s.K).convertTo(in.K, depth);
    // The transpose of the world->camera rotation is its inverse, the camera->world rotation.
    cv::Mat(s.Rwc.t()).convertTo(in.R, depth);
    cv::Mat(s.C).convertTo(in.C, depth);
    cv::Mat(cv::Vec3d(uv.x, uv.y, 1.0)).convertTo(in.p, depth);
    return in;
}

// Random points in a 400 x 300 x 200 mm box centred on the aim point (200, -100, 0).
std::vector<cv::Vec3d> ballVolume(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> x(0, 400), y(-250, 50), z(-100, 100);
    std::vector<cv::Vec3d> points;
    for (int i = 0; i < n; ++i) points.emplace_back(x(rng), y(rng), z(rng));
    return points;
}

// Converts to double first, so float and double results read alike.
cv::Vec3d read3(const cv::Mat &X) {
    cv::Mat d;
    X.convertTo(d, CV_64F);
    return {d.at<double>(0), d.at<double>(1), d.at<double>(2)};
}

struct DepthCase {
    int depth;
    bool inPlace;
};

// Exact projections of 1000 points must triangulate back within 0.01 mm with a reported error
// under 0.01, for both input depths and with X either empty or an existing 3x1 double buffer.
TEST(Coordinate2DTO3D, RecoversProjectedPoints) {
    const Rig rig;
    const auto points = ballVolume(1000, 7);
    for (const DepthCase c : {DepthCase{CV_64F, false}, DepthCase{CV_32F, false}, DepthCase{CV_64F, true},
                              DepthCase{CV_32F, true}}) {
        SCOPED_TRACE(::testing::Message() << "depth " << c.depth << " in place " << c.inPlace);
        double worst = 0, worstError = 0;
        for (const cv::Vec3d &P : points) {
            const Inputs a = inputs(rig.primary, rig.primary.project(P), c.depth);
            const Inputs b = inputs(rig.secondary, rig.secondary.project(P), c.depth);
            double own[3] = {-1, -1, -1};
            // own starts at -1, so a value left unwritten would show as a large miss.
            cv::Mat X = c.inPlace ? cv::Mat(3, 1, CV_64F, own) : cv::Mat();
            float error = 0;
            ASSERT_EQ(PictoCore::Coordinate2DTO3D(a.K, a.R, a.C, a.p, b.K, b.R, b.C, b.p, X, error), 1);
            ASSERT_EQ(X.rows, 3);
            ASSERT_EQ(X.cols, 1);
            if (c.inPlace) {
                ASSERT_EQ(X.ptr<double>(), own) << "a 3x1 double X is filled where it lies";
            } else {
                // An empty X is allocated as double whatever the input depth.
                ASSERT_EQ(X.type(), CV_64F);
            }
            worst = std::max(worst, cv::norm(read3(X) - P));
            worstError = std::max(worstError, double(error));
        }
        EXPECT_LT(worst, 0.01);
        EXPECT_LT(worstError, 0.01);
    }
}

// A preallocated 3x1 float X must keep its type and buffer and receive the point there.
TEST(Coordinate2DTO3D, FillsFloatXInPlace) {
    const Rig rig;
    const cv::Vec3d P(120, -21.34, 30);
    const Inputs a = inputs(rig.primary, rig.primary.project(P), CV_64F);
    const Inputs b = inputs(rig.secondary, rig.secondary.project(P), CV_64F);
    float own[3] = {0, 0, 0};
    cv::Mat X(3, 1, CV_32F, own);
    float error = 0;
    ASSERT_EQ(PictoCore::Coordinate2DTO3D(a.K, a.R, a.C, a.p, b.K, b.R, b.C, b.p, X, error), 1);
    EXPECT_EQ(X.ptr<float>(), own);
    EXPECT_NEAR(own[0], 120, 0.01);
    EXPECT_NEAR(own[1], -21.34, 0.01);
    EXPECT_NEAR(own[2], 30, 0.01);
}

// Up to half a pixel of noise on one coordinate per view makes the rays skew; the point must not
// depend on which view comes first, to 1e-9 mm, and the error must agree to 1e-5.
TEST(Coordinate2DTO3D, SwappedViewsGiveTheSamePointAndError) {
    const Rig rig;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    for (const cv::Vec3d &P : ballVolume(200, 11)) {
        cv::Point2d u = rig.primary.project(P), v = rig.secondary.project(P);
        u.x += noise(rng);
        v.y += noise(rng);
        const Inputs a = inputs(rig.primary, u, CV_64F), b = inputs(rig.secondary, v, CV_64F);
        cv::Mat X1, X2;
        float e1 = 0, e2 = 0;
        ASSERT_EQ(PictoCore::Coordinate2DTO3D(a.K, a.R, a.C, a.p, b.K, b.R, b.C, b.p, X1, e1), 1);
        ASSERT_EQ(PictoCore::Coordinate2DTO3D(b.K, b.R, b.C, b.p, a.K, a.R, a.C, a.p, X2, e2), 1);
        EXPECT_LT(cv::norm(read3(X1) - read3(X2)), 1e-9);
        EXPECT_NEAR(e1, e2, 1e-5);
    }
}

TEST(Coordinate2DTO3D, ErrorGrowsWithImageNoise) {
    const Rig rig;
    const auto points = ballVolume(1000, 5);
    double previousMedian = -1;
    for (const double amplitude : {0.0, 0.1, 0.25, 0.5}) {
        SCOPED_TRACE(amplitude);
        // Reseeded for each amplitude, so each level starts from the same generator state;
        // amplitude 0 gives exact projections.
        std::mt19937 rng(17);
        std::uniform_real_distribution<double> noise(-amplitude, amplitude);
        std::vector<double> errors;
        for (const cv::Vec3d &P : points) {
            cv::Point2d u = rig.primary.project(P), v = rig.secondary.project(P);
            u += cv::Point2d(noise(rng), noise(rng));
            v += cv::Point2d(noise(rng), noise(rng));
            const Inputs a = inputs(rig.primary, u, CV_64F), b = inputs(rig.secondary, v, CV_64F);
            cv::Mat X;
            float error = 0;
            ASSERT_EQ(PictoCore::Coordinate2DTO3D(a.K, a.R, a.C, a.p, b.K, b.R, b.C, b.p, X, error), 1);
            errors.push_back(error);
        }
        std::sort(errors.begin(), errors.end());
        // Under 2 for every point, at every amplitude.
        EXPECT_LT(errors.back(), 2.0);
        const double median = errors[errors.size() / 2];
        // The median must rise strictly from level to level; previousMedian starts at -1, so the
        // first level always passes.
        EXPECT_GT(median, previousMedian);
        previousMedian = median;
    }
}

TEST(Coordinate2DTO3D, ParallelRaysAndBadInputFailWithXUntouched) {
    const Rig rig;
    // Two cameras side by side looking the same way see a point at infinity along parallel rays.
    Sensor left = lookAt({0, 0, -2000}, {0, 0, 0}, 2400), right = lookAt({100, 0, -2000}, {100, 0, 0}, 2400);
    // Both cameras look along +z from centres 100 mm apart, and the principal point gives each a
    // ray straight along its axis, so the rays never meet; the call must return 0 and leave X and
    // error as they were.
    const Inputs a = inputs(left, {640, 512}, CV_64F), b = inputs(right, {640, 512}, CV_64F);
    double own[3] = {7, 8, 9};
    cv::Mat X(3, 1, CV_64F, own);
    float error = -3;
    EXPECT_EQ(PictoCore::Coordinate2DTO3D(a.K, a.R, a.C, a.p, b.K, b.R, b.C, b.p, X, error), 0);
    EXPECT_EQ(own[0], 7);
    EXPECT_EQ(own[2], 9);
    EXPECT_EQ(error, -3);

    const Inputs good = inputs(rig.primary, {600, 500}, CV_64F);
    const cv::Mat empty, wrong = cv::Mat::eye(2, 2, CV_64F), ints = cv::Mat::eye(3, 3, CV_32S);
    const cv::Mat singular = cv::Mat::zeros(3, 3, CV_64F);
    // An empty, a 2x2, an integer and an all-zero K each replace the first K in turn, and every
    // call must return 0.
    for (const cv::Mat *k : {&empty, &wrong, &ints, &singular}) {
        EXPECT_EQ(PictoCore::Coordinate2DTO3D(*k, good.R, good.C, good.p, good.K, good.R, good.C, good.p, X, error),
                  0);
    }
    // A 2x2 matrix as the first centre must be refused too; X's middle value must still be 8 after
    // all the refused calls.
    EXPECT_EQ(PictoCore::Coordinate2DTO3D(good.K, good.R, wrong, good.p, good.K, good.R, good.C, good.p, X, error), 0);
    EXPECT_EQ(own[1], 8);
}

// Sweeps angles, offsets and a grid across 1280 x 1024. A float K with focal 2400 and a double K
// with focal 1 must agree, SetBack must invert the correction to 1e-6 px, and with no angle or
// offset the pixel must stay where it is.
TEST(CoordinateCorrection, InverseUndoesItAndOnlyThePrincipalPointCounts) {
    for (const double angle : {-5.0, -1.25, 0.0, 2.5, 5.0}) {
        for (const double ox : {-20.0, 0.0, 13.5}) {
            for (const double oy : {-7.0, 0.0, 20.0}) {
                for (int gx = 0; gx <= 1280; gx += 160) {
                    for (int gy = 0; gy <= 1024; gy += 128) {
                        const cv::Mat K1 = (cv::Mat_<float>(3, 3) << 2400, 0, 640.5f, 0, 2400, 511.25f, 0, 0, 1);
                        const cv::Mat K2 = (cv::Mat_<double>(3, 3) << 1, 0, 640.5, 0, 1, 511.25, 0, 0, 1);
                        double x1 = 0, y1 = 0, x2 = 0, y2 = 0, bx = 0, by = 0;
                        ASSERT_EQ(PictoCore::CoordinateCorrection(angle, ox, oy, K1, gx, gy, x1, y1), 1);
                        ASSERT_EQ(PictoCore::CoordinateCorrection(angle, ox, oy, K2, gx, gy, x2, y2), 1);
                        EXPECT_NEAR(x1, x2, 1e-9);
                        EXPECT_NEAR(y1, y2, 1e-9);
                        ASSERT_EQ(PictoCore::SetBackCoordinateCorrection(angle, ox, oy, K2, x1, y1, bx, by), 1);
                        EXPECT_NEAR(bx, gx, 1e-6);
                        EXPECT_NEAR(by, gy, 1e-6);
                        if (angle == 0 && ox == 0 && oy == 0) {
                            EXPECT_DOUBLE_EQ(x1, gx);
                            EXPECT_DOUBLE_EQ(y1, gy);
                        }
                    }
                }
            }
        }
    }
}

TEST(CoordinateCorrection, BoardAngleLevelsTheMiddleRowAndOffsetsCentreIt) {
    struct Row {
        double x4, y4, x6, y6, cx, cy;   // ends of the middle row and the board centre
    };
    const Row rows[] = {{200, 500, 1100, 530, 650, 515}, {180, 560, 1080, 470, 630, 515}, {300, 400, 900, 400, 600, 400}};
    const cv::Mat K = (cv::Mat_<float>(3, 3) << 1, 0, 640, 0, 1, 512, 0, 0, 1);
    for (const Row &r : rows) {
        // The negated angle of the line from (x4, y4) to (x6, y6), in degrees; the third row is
        // level, so its angle is 0.
        const double angle = -std::atan2(r.y6 - r.y4, r.x6 - r.x4) * 180.0 / kPi;
        double ax = 0, ay = 0, bx = 0, by = 0;
        ASSERT_EQ(PictoCore::CoordinateCorrection(angle, 0, 0, K, r.x4, r.y4, ax, ay), 1);
        ASSERT_EQ(PictoCore::CoordinateCorrection(angle, 0, 0, K, r.x6, r.y6, bx, by), 1);
        EXPECT_NEAR(ay, by, 1e-9) << "both ends on one row";
        EXPECT_LT(ax, bx);
        double rx = 0, ry = 0, fx = 0, fy = 0;
        ASSERT_EQ(PictoCore::CoordinateCorrection(angle, 0, 0, K, r.cx, r.cy, rx, ry), 1);
        // Offsets of 640 - rx and 512 - ry must move the corrected board centre exactly onto the
        // principal point (640, 512).
        ASSERT_EQ(PictoCore::CoordinateCorrection(angle, 640 - rx, 512 - ry, K, r.cx, r.cy, fx, fy), 1);
        EXPECT_NEAR(fx, 640, 1e-9);
        EXPECT_NEAR(fy, 512, 1e-9);
    }
    double x = 0, y = 0;
    // An empty K must be refused by CoordinateCorrection, and a 2x3 K by
    // SetBackCoordinateCorrection.
    EXPECT_EQ(PictoCore::CoordinateCorrection(1, 0, 0, cv::Mat(), 1, 1, x, y), 0);
    EXPECT_EQ(PictoCore::SetBackCoordinateCorrection(1, 0, 0, cv::Mat::eye(2, 3, CV_64F), 1, 1, x, y), 0);
}

TEST(RotatePointOnTheBall, TurnsAboutTheAxis) {
    const auto len = [](CPoint3F p) { return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z); };
    CPoint3F out;
    PictoCore::RotatePointOnTheBall({1, 0, 0}, {0, 0, 1}, 90, out);   // right-handed about +z
    EXPECT_NEAR(out.x, 0, 1e-12);
    EXPECT_NEAR(out.y, 1, 1e-12);
    EXPECT_NEAR(out.z, 0, 1e-12);

    const CPoint3F points[] = {{21.34, 0, 0}, {3, -4, 12}, {-10, 15.5, 8}};
    const CPoint3F axes[] = {{0, 0, 1}, {1, 2, 3}, {-0.3, 0.9, 0.1}};
    for (const CPoint3F &p : points) {
        for (const CPoint3F &a : axes) {
            CPoint3F q = p;
            // Four quarter turns must bring the point back, and each turn must keep its distance
            // from the origin; q serves as both input and output.
            for (int i = 0; i < 4; ++i) {
                PictoCore::RotatePointOnTheBall(q, a, 90, q);
                EXPECT_NEAR(len(q), len(p), 1e-9);
            }
            EXPECT_NEAR(q.x, p.x, 1e-9);
            EXPECT_NEAR(q.y, p.y, 1e-9);
            EXPECT_NEAR(q.z, p.z, 1e-9);
            CPoint3F unitTurn, scaledTurn;
            PictoCore::RotatePointOnTheBall(p, a, 37, unitTurn);
            // The axis scaled by 250 must give the same turn, so only the axis direction counts.
            PictoCore::RotatePointOnTheBall(p, {a.x * 250, a.y * 250, a.z * 250}, 37, scaledTurn);
            EXPECT_NEAR(unitTurn.x, scaledTurn.x, 1e-9);
            EXPECT_NEAR(unitTurn.y, scaledTurn.y, 1e-9);
            EXPECT_NEAR(unitTurn.z, scaledTurn.z, 1e-9);
            CPoint3F still;
            // A zero axis must leave the point exactly as it was.
            PictoCore::RotatePointOnTheBall(p, {0, 0, 0}, 90, still);
            EXPECT_EQ(still.x, p.x);
            EXPECT_EQ(still.y, p.y);
            EXPECT_EQ(still.z, p.z);
        }
    }
}

// The lines run through the two points without end, so a crossing can lie outside both segments;
// when no crossing is reported, out must keep its -99.
TEST(CalcCrossPoint2D, Cases) {
    struct Case {
        CPointF p1, p2, p3, p4;
        bool crosses;
        CPointF expect;
    };
    const Case cases[] = {
        {{0, 0}, {10, 10}, {0, 10}, {10, 0}, true, {5, 5}},
        {{0, 0}, {1, 0}, {5, -3}, {5, 7}, true, {5, 0}},          // crossing outside both segments
        {{2, 3}, {2, 9}, {-1, 4}, {6, 4}, true, {2, 4}},          // vertical and horizontal
        {{0, 0}, {10, 5}, {0, 1}, {10, 6}, false, {}},           // parallel
        {{0, 0}, {10, 5}, {20, 10}, {30, 15}, false, {}},        // one line
        {{3, 3}, {3, 3}, {0, 1}, {10, 6}, false, {}},            // first line is a point
        {{0, 0}, {10, 5}, {4, 4}, {4, 4}, false, {}},            // second line is a point
    };
    for (const Case &c : cases) {
        CPointF out{-99, -99};
        const int r = PictoCore::CalcCrossPoint2D(c.p1, c.p2, c.p3, c.p4, out);
        EXPECT_EQ(r != 0, c.crosses);
        if (c.crosses) {
            EXPECT_NEAR(out.x, c.expect.x, 1e-12);
            EXPECT_NEAR(out.y, c.expect.y, 1e-12);
        } else {
            EXPECT_EQ(out.x, -99);
        }
    }
    // A 3-4-5 triangle: the points differ by 3 in x and 4 in y.
    EXPECT_DOUBLE_EQ(PictoCore::Distance({1, 2}, {4, 6}), 5.0);
}

}  // namespace
