// The shaft and head stage on hand-made swings: the swing-plane normal from two or more inliers, the axis
// check, the heads on the circle through the ball, the rebuilt and annotated result entries, and the
// rate's speed.
#include <gtest/gtest.h>

#include <cmath>

#include "swing_fixture.h"

namespace {

using clubtest::Probe;
using clubtest::SwingFixture;

/// The axis record of the fixture's pivot with the given frames as inliers.
ClubSpinAxis3D axisOf(const SwingFixture &f, const std::vector<int> &frames) {
    ClubSpinAxis3D a;
    for (int c = 0; c < 3; ++c)
        a.position[c] = f.pivot[c];
    for (int m : frames)
        a.inliers.push_back({m, f.cam[0][size_t(m)]->lines[0], f.cam[1][size_t(m)]->lines[0]});
    return a;
}

struct Stage {
    Probe tracker;
    ClubTrackerResult result;
    int status = 0;
    explicit Stage(const SwingFixture &f) : tracker(clubtest::settingFor(f.rig)) {
        tracker.listen();
        for (int c = 0; c < 3; ++c)
            tracker.referencePoint[c] = f.ball[c];
        result.axisDirection[0] = 9.0f;  // what an earlier stage left
        result.clubHeadSpeed = -1.0;
    }
    ~Stage() {
        for (int i = 0; i < result.imageCount; ++i)
            delete[] result.images[i].annotated;
        delete[] result.images;
    }
    void find(const SwingFixture &f, const ClubSpinAxis3D &axis) {
        status = tracker.FindShaftAndHead(f.cam[0], f.cam[1], axis, result);
    }
    cv::Vec3d normal() const {
        return {result.axisDirection[0], result.axisDirection[1], result.axisDirection[2]};
    }
    cv::Mat picture(int e) const {
        const ClubImageResult &r = result.images[e];
        return cv::Mat(r.height, r.width, CV_8UC3, r.annotated);
    }
};

cv::Vec3d direction(const SwingFixture &f, size_t frame) {
    return cv::normalize(f.heads[frame] - f.pivot);
}

TEST(ShaftAndHead, FailuresLeaveTheResultAsTheTableSays) {
    struct Case {
        const char *name;
        std::vector<int> inliers;
        bool zeroBall;
        int axisIndex;
        bool rebuilt;
        std::vector<std::string> log;
    };
    const std::vector<std::string> start{"FindShaftAndHead start"};
    const Case cases[] = {
        {"no ball", {0, 1, 2}, true, 2, false, start},
        {"no inliers", {}, false, 2, true, start},
        {"one inlier", {1}, false, 2, true, start},
        // The fixture's swing axis has almost no x component.
        {"normal off the axis index",
         {0, 1, 2},
         false,
         0,
         true,
         {"FindShaftAndHead start", "Invalid axis norm"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SwingFixture f;
        f.addSwing(clubtest::defaultAxis(f), 3, -0.3, 0.08);
        Stage run(f);
        run.tracker.setting.axisDirectionIndex = c.axisIndex;
        if (c.zeroBall)
            run.tracker.referencePoint[0] = run.tracker.referencePoint[1] = run.tracker.referencePoint[2] = 0;
        ClubImageResult *earlier = new ClubImageResult[1];
        run.result.images = earlier;
        run.result.imageCount = 1;
        run.find(f, axisOf(f, c.inliers));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.tracker.lines, c.log);
        EXPECT_EQ(run.result.axisDirection[0], 9.0f);
        EXPECT_EQ(run.result.clubHeadSpeed, -1.0);
        if (!c.rebuilt) {
            EXPECT_EQ(run.result.images, earlier);
            EXPECT_EQ(run.result.imageCount, 1);
            continue;
        }
        ASSERT_EQ(run.result.imageCount, 6);
        for (int e = 0; e < 6; ++e) {
            EXPECT_EQ(run.result.images[e].used, 0);
            // A plain colour copy of the mask: nothing drawn.
            EXPECT_EQ(cv::countNonZero(run.picture(e).reshape(1)), 0);
        }
    }
}

TEST(ShaftAndHead, NormalFromTwoInliersIsTheirCrossAndFromMoreTheLeastSquaresPlane) {
    // Frame 2's head is lifted out of the swing plane, so three directions share no plane.
    SwingFixture f;
    const cv::Vec3d axis = clubtest::defaultAxis(f);
    f.addFrame(f.headAt(axis, -0.3), 1000);
    f.addFrame(f.headAt(axis, -0.2), 3000);
    f.addFrame(f.headAt(axis, -0.1) + 120.0 * axis, 5000);
    {
        Stage run(f);
        run.find(f, axisOf(f, {0, 1}));
        ASSERT_EQ(run.status, 1);
        const cv::Vec3d cross = cv::normalize(direction(f, 0).cross(direction(f, 1)));
        EXPECT_NEAR(std::abs(run.normal().dot(cross)), 1.0, 1e-6);
        EXPECT_NEAR(std::abs(run.normal().dot(axis)), 1.0, 1e-6);
    }
    {
        Stage run(f);
        run.find(f, axisOf(f, {0, 1, 2}));
        ASSERT_EQ(run.status, 1);
        // The smallest eigenvector of the directions' scatter minimises the sum of squared projections.
        cv::Matx33d scatter = cv::Matx33d::zeros();
        for (size_t i = 0; i < 3; ++i)
            scatter += direction(f, i) * direction(f, i).t();
        cv::Mat values, vectors;
        cv::eigen(cv::Mat(scatter), values, vectors);
        const cv::Vec3d best(vectors.at<double>(2, 0), vectors.at<double>(2, 1), vectors.at<double>(2, 2));
        EXPECT_NEAR(std::abs(run.normal().dot(best)), 1.0, 1e-6);
        const cv::Vec3d cross = cv::normalize(direction(f, 0).cross(direction(f, 1)));
        EXPECT_LT(std::abs(run.normal().dot(cross)), 0.9999);
        EXPECT_NEAR(cv::norm(run.normal()), 1.0, 1e-6);
        char expected[256];
        std::snprintf(expected, sizeof expected, "Axis pos: %f, %f, %f, norm: %f, %f, %f\n", f.pivot[0],
                      f.pivot[1], f.pivot[2], run.normal()[0], run.normal()[1], run.normal()[2]);
        EXPECT_EQ(run.tracker.lines,
                  (std::vector<std::string>{"FindShaftAndHead start", expected, "FindShaftAndHead end"}));
        EXPECT_EQ(run.result.axisPosition[1], float(f.pivot[1]));
    }
}

TEST(ShaftAndHead, AxisComponentOfOneHalfPasses) {
    // A swing axis perpendicular to the pivot's line to the ball (so the heads stay in one plane) whose z
    // component is a hair above or below 0.5; the normal found from the lines' floats matches it to far
    // below that hair.
    struct Case {
        double z;
        int status;
    };
    for (const Case &c : {Case{0.5 + 1e-4, 1}, Case{0.5 - 1e-4, 0}}) {
        SCOPED_TRACE(testing::Message() << "z " << c.z);
        SwingFixture f;
        const cv::Vec3d r = cv::normalize(f.ball - f.pivot);
        const cv::Vec3d e1 = cv::normalize(r.cross(cv::Vec3d(1, 0, 0))), e2 = r.cross(e1);
        const double amplitude = std::hypot(e1[2], e2[2]);
        const double beta = std::atan2(e2[2], e1[2]) - std::acos(c.z / amplitude);
        const cv::Vec3d axis = std::cos(beta) * e1 + std::sin(beta) * e2;
        ASSERT_NEAR(axis[2], c.z, 1e-15);
        f.addSwing(axis, 3, -0.3, 0.1);
        Stage run(f);
        run.find(f, axisOf(f, {0, 1, 2}));
        EXPECT_EQ(run.status, c.status);
    }
}

TEST(ShaftAndHead, HeadsLieOnTheCircleThroughTheBallOnItsSide) {
    SwingFixture f;
    f.addSwing(clubtest::defaultAxis(f), 4, -0.3, 0.08);
    const double R = cv::norm(f.pivot - f.ball);
    Stage run(f);
    run.find(f, axisOf(f, {0, 1, 2, 3}));
    ASSERT_EQ(run.status, 1);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        const float *h = run.result.images[i].headPosition;
        // The fixture's heads are the ball turned about the pivot: at distance R on the shaft.
        EXPECT_LT(cv::norm(cv::Vec3d(h[0], h[1], h[2]) - f.heads[size_t(i)]), 1e-3 * R);
        EXPECT_EQ(run.result.images[i].used, 1);
    }
}

TEST(ShaftAndHead, EntriesAreNumberedAndAnnotatedWithEveryInlier) {
    // Three frames, inliers 0 and 2, the heads close enough to the ball to be in every window; each area
    // of a sensor at its own origin, its mask holding a white block.
    SwingFixture f;
    f.addSwing(clubtest::defaultAxis(f), 3, 0.1, -0.05);
    for (int s = 0; s < 2; ++s)
        for (size_t i = 0; i < 3; ++i) {
            CandidateAreaImage &a = *f.cam[s][i];
            a.originX += 16 * int(i) - 8;
            a.originY -= 6 * int(i);
            a.image(cv::Rect(10, 10, 30, 20)).setTo(255);
            a.timeStamp = 100 + int64_t(i);
            a.ballRadius = 11.0f + float(i);
        }
    Stage run(f);
    run.find(f, axisOf(f, {0, 2}));
    ASSERT_EQ(run.status, 1);
    ASSERT_EQ(run.result.imageCount, 6);
    for (int e = 0; e < 6; ++e) {
        SCOPED_TRACE(testing::Message() << "entry " << e);
        const ClubImageResult &r = run.result.images[e];
        const int s = e < 3 ? 0 : 1;
        const CandidateAreaImage &a = *f.cam[s][size_t(e % 3)];
        EXPECT_EQ(r.camera, s);
        EXPECT_EQ(r.index, e);
        EXPECT_EQ(r.width, 640);
        EXPECT_EQ(r.height, 400);
        EXPECT_EQ(r.channels, 3);
        EXPECT_EQ(r.bytesPerChannel, 1);
        EXPECT_EQ(r.originX, a.originX);
        EXPECT_EQ(r.originY, a.originY);
        EXPECT_EQ(r.timeStamp, a.timeStamp);
        EXPECT_EQ(r.ballRadius, a.ballRadius);
        EXPECT_EQ(r.ballX, a.ballX);
        EXPECT_EQ(r.used, e % 3 == 1 ? 0 : 1);
        const cv::Mat picture = run.picture(e);
        EXPECT_EQ(picture.at<cv::Vec3b>(15, 15), cv::Vec3b(255, 255, 255));
        auto near = [&](cv::Point2d p, cv::Vec3b colour) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const cv::Point q(int(std::lround(p.x)) + dx - r.originX,
                                      int(std::lround(p.y)) + dy - r.originY);
                    if (q.x >= 0 && q.y >= 0 && q.x < r.width && q.y < r.height &&
                        picture.at<cv::Vec3b>(q) == colour)
                        return true;
                }
            return false;
        };
        int drawn = 0;
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) {
                const cv::Vec3b p = picture.at<cv::Vec3b>(y, x);
                drawn += p == cv::Vec3b(0, 0, 255) || p == cv::Vec3b(0, 255, 0);
            }
        if (!r.used) {
            EXPECT_EQ(drawn, 0);
            continue;
        }
        const lmscene::Sensor &sensor = f.rig.sensors[s];
        for (int k : {0, 2}) {
            SCOPED_TRACE(testing::Message() << "inlier frame " << k);
            // The shaft's line where it crosses the entry's window, in full-frame pixels.
            const cv::Vec2f l = f.cam[s][size_t(k)]->lines[0];
            const double c = std::cos(l[1]), sn = std::sin(l[1]);
            int onLine = 0, checked = 0;
            for (double t = -1000; t <= 1000; t += 25) {
                const cv::Point2d p(l[0] * c - t * sn, l[0] * sn + t * c);
                if (p.x < r.originX + 2 || p.y < r.originY + 2 || p.x > r.originX + r.width - 3 ||
                    p.y > r.originY + r.height - 3)
                    continue;
                ++checked;
                onLine += near(p, cv::Vec3b(0, 0, 255));
            }
            EXPECT_GT(checked, 0);
            EXPECT_GE(onLine, checked - 1);  // a head's circle may cover one point
            double u, v;
            sensor.project(clubtest::kitVec(f.heads[size_t(k)]), u, v);
            EXPECT_TRUE(near(cv::Point2d(u + 2, v), cv::Vec3b(0, 255, 0)) ||
                        near(cv::Point2d(u - 2, v), cv::Vec3b(0, 255, 0)));
            if (k == 2 && s == 1) {
                EXPECT_NEAR(r.headPosition[0], u, 1e-2);
                EXPECT_NEAR(r.headPosition[1], v, 1e-2);
                EXPECT_EQ(r.headPosition[2], 1.0f);
            }
        }
        if (s == 0) {
            const cv::Vec3d own = f.heads[size_t(e)];
            EXPECT_LT(cv::norm(cv::Vec3d(r.headPosition[0], r.headPosition[1], r.headPosition[2]) - own),
                      1.0);
        }
    }
}

TEST(ShaftAndHead, TwoEntriesPerSensorAreNumberedZeroToThree) {
    SwingFixture f;
    f.addSwing(clubtest::defaultAxis(f), 2, -0.2, 0.1);
    Stage run(f);
    run.find(f, axisOf(f, {0, 1}));
    ASSERT_EQ(run.status, 1);
    ASSERT_EQ(run.result.imageCount, 4);
    const int cameras[4] = {0, 0, 1, 1};
    for (int e = 0; e < 4; ++e) {
        EXPECT_EQ(run.result.images[e].camera, cameras[e]) << e;
        EXPECT_EQ(run.result.images[e].index, e);
        EXPECT_EQ(run.result.images[e].used, 1) << e;
    }
    // Sensor 2's entries hold image points, sensor 1's world points.
    EXPECT_EQ(run.result.images[3].headPosition[2], 1.0f);
    EXPECT_NE(run.result.images[1].headPosition[2], 1.0f);
}

TEST(ShaftAndHead, SpeedIsTheRateTimesTheRadius) {
    // 0.08 rad every 2000 µs; the last frame is after impact, so the pair before it is taken.
    SwingFixture f;
    f.addSwing(clubtest::defaultAxis(f), 5, -0.3, 0.08);
    f.cam[1][4]->afterImpact = 1;
    Stage run(f);
    run.find(f, axisOf(f, {0, 1, 2, 3, 4}));
    ASSERT_EQ(run.status, 1);
    const double R = cv::norm(f.pivot - f.ball);
    EXPECT_NEAR(run.result.angularVelocity, 4e-5, 1e-9);
    EXPECT_NEAR(run.result.radius, R, 1e-3);
    EXPECT_NEAR(run.result.clubHeadSpeed, 4e-5 * R, 1e-6);
    EXPECT_EQ(run.result.previousImageIndex, 2);
    EXPECT_EQ(run.result.lastImageIndex, 3);
}

}  // namespace
