// Camera and plane geometry: camera centres from calibration records, plane normals of image lines, and
// rotations onto the x axis.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/calib3d.hpp>

#include "clubsight/club_geometry.h"

namespace {

/// A calibration record of K = (f 0 cx; 0 f cy; 0 0 1) and [R | t], R from a Rodrigues vector.
struct Record {
    // The 21 values in the order the calibration arrays take: K row by row in 0 to 8, then the 3 x
    // 4 [R | t] row by row in 9 to 20.
    double values[21];
    cv::Matx33d K, R;
    cv::Vec3d t;
};
// K is fixed (focal 2400 and 2380, principal point 640, 512); only R and t vary between records.
Record record(cv::Vec3d rodrigues, cv::Vec3d t) {
    Record r;
    r.K = cv::Matx33d(2400, 0, 640, 0, 2380, 512, 0, 0, 1);
    cv::Mat R;
    cv::Rodrigues(rodrigues, R);
    r.R = cv::Matx33d(R);
    r.t = t;
    for (int i = 0; i < 9; ++i)
        r.values[i] = r.K.val[i];
    for (int row = 0; row < 3; ++row) {
        for (int c = 0; c < 3; ++c)
            r.values[9 + 4 * row + c] = r.R(row, c);
        // t's components land at 12, 16 and 20, the last column of each row of [R | t].
        r.values[12 + 4 * row] = t[row];
    }
    return r;
}

cv::Vec3d vec(const cv::Mat &m) {
    return {m.at<double>(0), m.at<double>(1), m.at<double>(2)};
}

TEST(ClubGeometry, CameraPoseGivesKTransposedRotationAndCentre) {
    struct Case {
        cv::Vec3d rodrigues, t;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, -1000}}, {{0.3, -1.2, 0.4}, {120, -80, 2100}}, {{2.5, 0.1, -0.2}, {-5, 7, 40}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "R " << c.rodrigues << " t " << c.t);
        const Record r = record(c.rodrigues, c.t);
        // K starts as a 5 x 5 float matrix of ones, so the type and size checks show the outputs
        // are rebuilt as doubles.
        cv::Mat K = cv::Mat::ones(5, 5, CV_32F), Rt, O;  // whatever the outputs held is replaced
        CameraPoseFromCalibration(r.values, K, Rt, O);
        ASSERT_EQ(K.type(), CV_64F);
        ASSERT_EQ(Rt.type(), CV_64F);
        ASSERT_EQ(O.type(), CV_64F);
        ASSERT_EQ(O.size(), cv::Size(1, 3));
        EXPECT_EQ(cv::norm(K, cv::Mat(r.K), cv::NORM_INF), 0.0);
        // Exact equality, with no tolerance, against R transposed.
        EXPECT_EQ(cv::norm(Rt, cv::Mat(r.R.t()), cv::NORM_INF), 0.0);
        // The centre is the world point that the extrinsics take to the camera's origin.
        EXPECT_LT(cv::norm(r.R * vec(O) + r.t), 1e-9);
    }
    // With R the identity, R·O + t = 0 gives O = −t = (0, 0, 1000) exactly.
    const Record plain = record({0, 0, 0}, {0, 0, -1000});
    cv::Mat K, Rt, O;
    CameraPoseFromCalibration(plain.values, K, Rt, O);
    EXPECT_EQ(vec(O), cv::Vec3d(0, 0, 1000));
}

TEST(ClubGeometry, LinePlaneNormalIsOrthogonalToBothRaysAndOriented) {
    const Record r = record({0.4, -0.9, 0.2}, {30, -60, 1900});
    // M = Rᵀ·K⁻¹ turns a homogeneous pixel into a ray direction in world axes; it is the matrix
    // passed to LinePlaneNormal.
    const cv::Mat M = cv::Mat(r.R.t() * r.K.inv());
    CandidateAreaImage area;
    // The line's two points are read at rows originY and originY + rows, here 214 and 614.
    area.originY = 214;
    area.image = cv::Mat(400, 640, CV_8UC1);
    // Entry 0 is null and the area sits at index 1, the index passed below.
    std::vector<CandidateAreaImage *> areas{nullptr, &area};
    struct Case {
        float rho, theta;
    };
    // θ = 0 gives the vertical line x = ρ: the points are (20, 214) and (20, 614); the others
    // cover a negative ρ and a θ past π/2.
    for (const Case &c : {Case{300.0f, 0.4f}, Case{-150.0f, 2.7f}, Case{20.0f, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << "rho " << c.rho << " theta " << c.theta);
        const float line[2] = {c.rho, c.theta};
        cv::Mat n;
        ASSERT_EQ(LinePlaneNormal(n, areas, 1, line, M), 1);
        ASSERT_EQ(n.size(), cv::Size(1, 3));
        const cv::Vec3d nv = vec(n);
        EXPECT_NEAR(cv::norm(nv), 1.0, 1e-12);
        // The line's points on the area's top row and one past its bottom row.
        const double k = std::cos(double(c.theta)), tn = std::tan(double(c.theta));
        const cv::Vec3d p1(c.rho / k - tn * 214.0, 214.0, 1.0), p2(c.rho / k - tn * 614.0, 614.0, 1.0);
        const cv::Vec3d r1 = cv::Matx33d(M) * p1, r2 = cv::Matx33d(M) * p2;
        EXPECT_NEAR(nv.dot(cv::normalize(r1)), 0.0, 1e-12);
        EXPECT_NEAR(nv.dot(cv::normalize(r2)), 0.0, 1e-12);
        // Its sign follows the order of the points: top row first; the other order flips it.
        EXPECT_NEAR(nv.dot(cv::normalize(r1.cross(r2))), 1.0, 1e-12);
        EXPECT_NEAR(nv.dot(cv::normalize(r2.cross(r1))), -1.0, 1e-12);
    }
}

TEST(ClubGeometry, LinePlaneNormalRefusesWhatSpansNoPlane) {
    const cv::Mat M = cv::Mat::eye(3, 3, CV_64F);
    CandidateAreaImage area, flat;
    area.image = cv::Mat(100, 100, CV_8UC1);
    std::vector<CandidateAreaImage *> areas{&area, nullptr, &flat};  // flat: no rows, one point
    const float line[2] = {50.0f, 0.3f};
    struct Case {
        const char *name;
        int index;
        const float *line;
        cv::Mat M;
    };
    const Case cases[] = {{"index past the end", 3, line, M},
                          {"negative index", -1, line, M},
                          {"null entry", 1, line, M},
                          {"null line", 0, nullptr, M},
                          {"M not 3x3", 0, line, cv::Mat::eye(3, 4, CV_64F)},
                          {"area without rows", 2, line, M}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // n starts as (7, 8, 9) so each refusal can be seen to leave the output untouched.
        cv::Mat n = (cv::Mat_<double>(3, 1) << 7, 8, 9);
        EXPECT_EQ(LinePlaneNormal(n, areas, c.index, c.line, c.M), 0);
        EXPECT_EQ(vec(n), cv::Vec3d(7, 8, 9));
    }
}

TEST(ClubGeometry, RotationToXAxisTurnsVOntoX) {
    struct Case {
        cv::Vec3d v;
        bool exact;
        cv::Matx33d R;  // when exact
    };
    // Vectors already on the x axis, either way, give the identity, so (−2, 0, 0) stays pointing
    // along −x; (0, 0, 5) gives the quarter turn that takes it to (5, 0, 0).
    const Case cases[] = {
        {{-2, 0, 0}, true, cv::Matx33d::eye()},
        {{3, 0, 0}, true, cv::Matx33d::eye()},
        {{0, 0, 5}, true, cv::Matx33d(0, 0, 1, 0, 1, 0, -1, 0, 0)},
        {{0.3, -1.2, 2.2}, false, {}},
        {{-4, 0.001, 0}, false, {}},
    };
    // (−4, 0.001, 0) lies just off the negative x axis, yet must still be turned onto +x by a
    // proper rotation.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "v " << c.v);
        cv::Mat R;
        ASSERT_EQ(RotationToXAxis(cv::Mat(c.v), R), 1);
        ASSERT_EQ(R.type(), CV_64F);
        const cv::Matx33d r(R);
        if (c.exact) {
            EXPECT_LT(cv::norm(r - c.R, cv::NORM_INF), 1e-15);
            continue;
        }
        // A proper rotation that takes v to (|v|, 0, 0).
        EXPECT_LT(cv::norm(r * r.t() - cv::Matx33d::eye(), cv::NORM_INF), 1e-12);
        EXPECT_NEAR(cv::determinant(r), 1.0, 1e-12);
        EXPECT_LT(cv::norm(r * c.v - cv::Vec3d(cv::norm(c.v), 0, 0)), 1e-12);
    }
    // R starts as a 2 x 2 of ones; a float vector, a 1 x 3 row and a four-element vector are each
    // refused, and R keeps its size.
    cv::Mat R = cv::Mat::ones(2, 2, CV_64F);
    for (const cv::Mat &bad :
         {cv::Mat(cv::Vec3f(1, 2, 3)), cv::Mat(cv::Matx13d(1, 2, 3)), cv::Mat(cv::Vec4d(1, 2, 3, 4))}) {
        EXPECT_EQ(RotationToXAxis(bad, R), 0);
        EXPECT_EQ(R.size(), cv::Size(2, 2));
    }
}

}  // namespace
