// The head's angular rate: pair rates by the law of cosines, outliers beyond two deviations, the latest
// pair before impact, and no time stamp or rounding that lets a NaN or infinite speed through.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "clubsight/head_rate.h"

namespace {

/// Heads on a circle of 1000 mm about the pivot at the origin, each `turns[j]` radians after the one
/// before, with camera-1 time stamps; camera 2 mirrors camera 1's impact flags.
struct Swing {
    std::vector<cv::Vec3d> heads;
    std::vector<SpinAxisInlier> inliers;
    std::vector<std::unique_ptr<CandidateAreaImage>> owned;
    std::vector<CandidateAreaImage *> cam1, cam2;

    Swing(const std::vector<double> &turns, const std::vector<int64_t> &stamps,
          const std::vector<int> &after) {
        double angle = 0.3;
        for (size_t j = 0; j < stamps.size(); ++j) {
            if (j > 0) angle += turns[j - 1];
            // Off the coordinate planes, so that no term of the arithmetic is exact by accident.
            heads.push_back(1000.0 *
                            cv::Vec3d(std::cos(angle) * 0.6, std::sin(angle), std::cos(angle) * 0.8));
            // Inliers name every other image (each head stands for two), so that image indices differ from
            // inlier numbers.
            inliers.push_back({int(2 * j), {}, {}});
            for (int s = 0; s < 2; ++s)
                for (int k = 0; k < 2; ++k) {
                    owned.push_back(std::make_unique<CandidateAreaImage>());
                    owned.back()->timeStamp = s == 0 ? stamps[j] : 0;  // camera 2's stamps are not read
                    owned.back()->afterImpact = after[j];
                    (s == 0 ? cam1 : cam2).push_back(owned.back().get());
                }
        }
    }
};

ClubTrackerResult sentinel() {
    ClubTrackerResult r;
    r.clubHeadSpeed = -1.0;
    r.angularVelocity = -1.0f;
    r.radius = -1.0f;
    r.previousImageIndex = -1;
    r.lastImageIndex = -1;
    return r;
}

TEST(HeadRate, PairRatesOutliersAndTheLatestPairBeforeImpact) {
    struct Case {
        const char *name;
        std::vector<double> turns;  // radians between consecutive heads
        std::vector<int64_t> stamps;
        std::vector<int> after;
        double rate;         // radians per microsecond; < 0: nothing written
        int previous, last;  // inlier numbers of the chosen pair
    };
    const std::vector<int64_t> even{1000, 2000, 3000, 4000};
    const Case cases[] = {
        // Rates 1, 1 and 10 (x 1e-5): mean 4, deviation 4.24, |10 − 4| within 8.49, nothing zeroed.
        {"1, 1, 10", {0.01, 0.01, 0.1}, even, {0, 0, 0, 0}, 1e-4, 2, 3},
        // 1 five times, then 10: mean 2.5, deviation 3.35, 10 is zeroed and replaced by the others' mean.
        {"1 x 5, 10",
         {0.01, 0.01, 0.01, 0.01, 0.01, 0.1},
         {1000, 2000, 3000, 4000, 5000, 6000, 7000},
         {0, 0, 0, 0, 0, 0, 0},
         1e-5,
         5,
         6},
        {"latest image after impact", {0.01, 0.02, 0.03}, even, {0, 0, 0, 1}, 2e-5, 1, 2},
        // Only the first pair is measured; the walk reaches it from the after-impact images.
        {"first pair only", {0.01, 0.02, 0.03}, even, {0, 0, 1, 1}, 1e-5, 0, 1},
        {"every later image after impact", {0.01, 0.02}, {1000, 2000, 3000}, {0, 1, 1}, -1, 0, 0},
        {"a single head", {}, {1000}, {0}, -1, 0, 0},
        // The earlier image after impact does not matter, the later one does.
        {"earlier image after impact", {0.01, 0.02}, {1000, 2000, 3000}, {1, 0, 0}, 2e-5, 1, 2},
        // A pair of equal stamps is skipped without moving the later pair's rate onto other images.
        {"equal stamps in the middle",
         {0.01, 0.02, 0.03},
         {1000, 2000, 2000, 3000},
         {0, 0, 0, 0},
         3e-5,
         2,
         3},
        {"equal stamps last", {0.01, 0.02}, {1000, 2000, 2000}, {0, 0, 0}, 1e-5, 0, 1},
        {"backward stamps last", {0.01, 0.02}, {1000, 2000, 1500}, {0, 0, 0}, 1e-5, 0, 1},
        {"all stamps equal", {0.01, 0.02}, {1000, 1000, 1000}, {0, 0, 0}, -1, 0, 0},
        // A carry out of the low 32 bits is a later time: 1000 µs.
        {"carry out of 32 bits",
         {0.01},
         {(int64_t(1) << 32) - 500, (int64_t(1) << 32) + 500},
         {0, 0},
         1e-5,
         0,
         1},
        // A time stamp that went back by a little is not a turn over 2^32 µs.
        {"backward only", {0.01}, {5000, 4000}, {0, 0}, -1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Swing s(c.turns, c.stamps, c.after);
        ClubTrackerResult r = sentinel();
        clubsight::HeadAngularRate(s.heads, s.inliers, cv::Vec3d(0, 0, 0), 1000.0, s.cam1, s.cam2, r);
        if (c.rate < 0) {
            EXPECT_EQ(r.clubHeadSpeed, -1.0);
            EXPECT_EQ(r.angularVelocity, -1.0f);
            EXPECT_EQ(r.radius, -1.0f);
            EXPECT_EQ(r.previousImageIndex, -1);
            EXPECT_EQ(r.lastImageIndex, -1);
            continue;
        }
        EXPECT_NEAR(r.angularVelocity, c.rate, 1e-9);
        EXPECT_NEAR(r.clubHeadSpeed, c.rate * 1000.0, 1e-6);
        EXPECT_EQ(r.radius, 1000.0f);
        EXPECT_EQ(r.previousImageIndex, 2 * c.previous);
        EXPECT_EQ(r.lastImageIndex, 2 * c.last);
    }
}

TEST(HeadRate, RoundingAndDegenerateHeadsGiveNoNaNOrInfinity) {
    struct Case {
        const char *name;
        std::vector<cv::Vec3d> heads;
        cv::Vec3d pivot;
        double speed;  // < 0: none written
    };
    // Heads equal, or a rounding apart so that the law of cosines gives 1 + 2^-52.
    const cv::Vec3d h(-949.1082780130783, 82.82494558699318, 878.2983255570211);
    const cv::Vec3d g(-949.1082780130786, 82.82494558699318, 878.2983255570214);
    const Case cases[] = {
        {"equal heads", {h, h, h}, {0, 0, 0}, 0.0},
        {"heads a rounding apart", {h, g, h}, {0, 0, 0}, 0.0},
        {"heads opposite", {h, -h, h}, {0, 0, 0}, CV_PI / 1000.0 * cv::norm(h)},
        // No angle at all: the pair is not measured.
        {"heads on the pivot", {h, h, h}, h, -1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SpinAxisInlier> inliers{{0, {}, {}}, {1, {}, {}}, {2, {}, {}}};
        std::vector<std::unique_ptr<CandidateAreaImage>> owned;
        std::vector<CandidateAreaImage *> cam;
        for (int i = 0; i < 3; ++i) {
            owned.push_back(std::make_unique<CandidateAreaImage>());
            owned.back()->timeStamp = 1000 * i;
            cam.push_back(owned.back().get());
        }
        ClubTrackerResult r = sentinel();
        clubsight::HeadAngularRate(c.heads, inliers, c.pivot, cv::norm(h - c.pivot), cam, cam, r);
        EXPECT_TRUE(std::isfinite(r.angularVelocity)) << r.angularVelocity;
        if (c.speed < 0) {
            EXPECT_EQ(r.clubHeadSpeed, -1.0);
        } else {
            EXPECT_NEAR(r.clubHeadSpeed, c.speed, 1e-9);
            EXPECT_EQ(r.lastImageIndex, 2);
        }
    }
}

}  // namespace
