// Thresholds, the ready-search move history, the shot-track correction and the club-reflection test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include <opencv2/imgproc.hpp>

#include "engine_fixture.h"
#include "r8process/kt_r8_process_hd.h"

namespace {

// Only centre and radius are set, and 26 px is the radius these track tests default to.
TBALL_BASIC_INFO ball(float x, float y, float r = 26.0f) {
    TBALL_BASIC_INFO b;
    b.fCenterX = x, b.fCenterY = y, b.fRadius = r;
    return b;
}

TEST(Threshold, OptimalThresholdStillFindsTheReadyBall) {
    CKtR8ProcessHD engine;
    for (double r : {16.0, 25.0, 30.0}) {
        SCOPED_TRACE(testing::Message() << "r " << r);
        const lmscene::Scene scene(r8test::specWithBallAt(600, 500, r));
        lmscene::Frame f = scene.readyFrame(0);
        const lmscene::BallTruth &t = f.truth.ball;
        TBALL_BASIC_INFO ready = ball(float(t.discU), float(t.discV), float(t.discRadius));
        int threshold = -1;
        // The threshold is searched from 20 to 60 around the known ready ball, using its disc
        // diameter. On success the result must lie within that range and still let a search find
        // the ball.
        ASSERT_EQ(engine.GetOptimalThreshold(f.image.data, 1280, 1024, 1, &ready, 20, 60,
                                             int(2 * t.discRadius), threshold),
                  1);
        EXPECT_GE(threshold, 20);
        EXPECT_LE(threshold, 60);
        TBallList balls;
        // The diameter band runs from 1.6 to 2.4 radii around the true 2r; for r 25 that is 40 to
        // 60.
        const unsigned lo = unsigned(1.6 * t.discRadius), hi = unsigned(2.4 * t.discRadius);
        ASSERT_EQ(engine.KtFindBall(f.image.data, 1280, 1024, 1, balls, nullptr, unsigned(threshold), lo, lo,
                                    hi, hi),
                  FOUND);
        EXPECT_NEAR(balls[0].fCenterX, t.discU, 0.5);
    }
    // Nothing to find, or nothing to look for.
    lmscene::SceneSpec empty;
    empty.timeline.placeUs = 1e12;
    lmscene::Frame f = lmscene::Scene(empty).readyFrame(0);
    TBALL_BASIC_INFO where = ball(640, 512);
    int threshold = 33;
    // An empty mat, a null ball and a null image each give 0. The check after all three shows
    // threshold still holds 33.
    EXPECT_EQ(engine.GetOptimalThreshold(f.image.data, 1280, 1024, 1, &where, 20, 60, 52, threshold), 0);
    EXPECT_EQ(engine.GetOptimalThreshold(f.image.data, 1280, 1024, 1, nullptr, 20, 60, 52, threshold), 0);
    EXPECT_EQ(engine.GetOptimalThreshold(nullptr, 1280, 1024, 1, &where, 20, 60, 52, threshold), 0);
    EXPECT_EQ(threshold, 33);
}

TEST(Threshold, AverageFollowsTheShotThreshold) {
    struct Case {
        int threshold, search, expectedSearch;
    };
    // The expected values match clamping the threshold to 0..255 and then averaging it with the
    // previous search value, halves rounded up, while a search of 0 takes the threshold directly.
    // So 41 and 20 give 30.5 and then 31, and -5 becomes 0, which with 10 gives 5.
    const Case cases[] = {{40, 0, 40}, {40, 20, 30}, {41, 20, 31}, {300, 255, 255}, {-5, 10, 5}};
    for (const Case &c : cases) {
        // Each case gets a fresh engine, so no moving average carries over between cases.
        CKtR8ProcessHD engine;
        int search = c.search;
        float moving = -1;
        engine.CalculateThresholdAverage(c.threshold, search, moving);
        EXPECT_EQ(search, c.expectedSearch) << c.threshold << " into " << c.search;
        EXPECT_GE(moving, 0.0f);
        EXPECT_LE(moving, 255.0f);
    }
    CKtR8ProcessHD engine;
    int search = 0;
    float moving = 0;
    // Two shots, 40 then 20, must leave the moving value strictly between them.
    engine.CalculateThresholdAverage(40, search, moving);
    engine.CalculateThresholdAverage(20, search, moving);
    EXPECT_GT(moving, 20.0f);
    EXPECT_LT(moving, 40.0f);
}

// On success GetLastMoveBallPos returns 1 and appends the chosen ball to history. When no usable
// ball is found it returns 0 and leaves history and out as they were.
TEST(MoveHistory, TheBallNearestTheLastOneIsChosenAndKept) {
    struct Case {
        const char *name;
        TBallList history;
        TBallList found;
        int expected;
        float expectedX;
    };
    const Case cases[] = {
        {"first search takes the first ball", {}, {ball(100, 100), ball(300, 300)}, 1, 100},
        {"the ball near the last one", {ball(298, 301)}, {ball(100, 100), ball(300, 300)}, 1, 300},
        {"zeroed balls are skipped", {}, {ball(0, 0, 0), ball(200, 210)}, 1, 200},
        {"nothing found", {ball(10, 10)}, {}, 0, -1},
    };
    CKtR8ProcessHD engine;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TBallList history = c.history, found = c.found;
        TBALL_BASIC_INFO out = ball(-1, -1);
        EXPECT_EQ(engine.GetLastMoveBallPos(history, found, out), c.expected);
        EXPECT_EQ(out.fCenterX, c.expectedX);
        EXPECT_EQ(history.size(), c.history.size() + size_t(c.expected));
        if (c.expected) EXPECT_EQ(history.back().fCenterX, c.expectedX);
    }
    // A hundred successful calls with the same ball must leave at most 32 entries.
    TBallList history, found{ball(50, 50)};
    TBALL_BASIC_INFO out;
    for (int i = 0; i < 100; ++i)
        engine.GetLastMoveBallPos(history, found, out);
    EXPECT_LE(history.size(), 32u) << "the history keeps its newest entries only";
}

// List 0 holds the ready ball and lists 1 to 8 one shot image each. The result gets one entry per
// list: the track's ball where the image stayed on track, and a zeroed ball where its ball was
// replaced, missing or zeroed.
TEST(ShotCorrection, TheTrackKeepsItsBallsAndZeroesTheRest) {
    constexpr int kImages = 8;
    // The track moves 30 px right and 1.5 px up per image, so image 3 lies at 130, 145.5.
    auto onTrack = [](int i) { return ball(40.0f + 30.0f * i, 150.0f - 1.5f * i); };
    struct Case {
        const char *name;
        int image;   // image changed, 0 none
        int change;  // 0 outlier beside the ball, 1 outlier instead of it, 2 no ball, 3 zeroed ball
    };
    const Case cases[] = {{"clean track", 0, 0},
                          {"outlier beside the ball", 3, 0},
                          {"outlier alone", 4, 1},
                          {"missing image", 5, 2},
                          {"reflection zeroed", 2, 3}};
    CKtR8ProcessHD engine;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TBallList lists[kImages + 1];
        lists[0].push_back(ball(640, 512));
        for (int i = 1; i <= kImages; ++i)
            lists[i].push_back(onTrack(i));
        bool zeroed = false;
        if (c.image) {
            TBallList &l = lists[c.image];
            switch (c.change) {
            case 0:
                // The outlier is inserted ahead of the track ball, so taking each list's first
                // ball would pick 380, 40.
                l.insert(l.begin(), ball(380, 40));
                break;
            case 1:
                l = {ball(300, 40)}, zeroed = true;
                break;
            case 2:
                l.clear(), zeroed = true;
                break;
            case 3:
                l = {TBALL_BASIC_INFO{}}, zeroed = true;
                break;
            }
        }
        // Pre-filled with a stale entry; the size check after the call shows the result is rebuilt
        // rather than appended to.
        TBallList result{ball(1, 1)};
        ASSERT_EQ(engine.ShotDataCorrection(lists, result, kImages + 1), 1);
        ASSERT_EQ(result.size(), size_t(kImages + 1));
        EXPECT_EQ(result[0].fCenterX, 640.0f) << "the ready ball first";
        for (int i = 1; i <= kImages; ++i) {
            if (zeroed && i == c.image) {
                EXPECT_EQ(result[i].fCenterX, 0.0f) << "image " << i;
                EXPECT_EQ(result[i].fRadius, 0.0f);
            } else {
                EXPECT_EQ(result[i].fCenterX, onTrack(i).fCenterX) << "image " << i;
            }
        }
    }
    TBallList result;
    // Null lists give 0. All-empty lists also give 0, yet still size the result at one entry per
    // list.
    EXPECT_EQ(engine.ShotDataCorrection(nullptr, result, 3), 0);
    TBallList empty[3];
    EXPECT_EQ(engine.ShotDataCorrection(empty, result, 3), 0);
    EXPECT_EQ(result.size(), 3u);

    // The plot comes back as an owned KtImage of depth 3, and null lists give no plot.
    std::unique_ptr<KtImage> plot(
        engine.PrintDebugCorrectionShotData(empty, 3, result, nullptr, CAM_POS_PRIMARY));
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->GetDepth(), 3u);
    EXPECT_EQ(engine.PrintDebugCorrectionShotData(nullptr, 3, result, nullptr, CAM_POS_PRIMARY), nullptr);
}

// Balls about 3.2 px apart in one list count as a repeat and the first is kept, while balls 100 px
// apart both stay. Identical secondary balls collapse to one.
TEST(ShotCorrection, CompensationDropsRepeatedBalls) {
    CKtR8ProcessHD engine;
    TBallList primary[2] = {{ball(100, 100), ball(103, 101), ball(200, 100)}, {}};
    TBallList secondary[2] = {{ball(50, 50)}, {ball(60, 60), ball(60, 60)}};
    engine.CompensateFindBallResults(nullptr, nullptr, primary, secondary, 2);
    EXPECT_EQ(primary[0].size(), 2u);
    EXPECT_EQ(primary[0][0].fCenterX, 100.0f);
    EXPECT_EQ(secondary[1].size(), 1u);
}

TEST(ClubReflection, AGlintIsToldFromABall) {
    lmscene::SceneSpec spec;
    spec.ballType = lmscene::BallType::Pelk;
    spec.timeline.address = true;
    spec.club.glint = true;
    const lmscene::Scene scene(spec);
    lmscene::Frame f = scene.readyFrame(0);
    KtImage image;
    // IsClubReflection takes a KtImage, so the 1280 x 1024 single-channel frame is copied into
    // one.
    ASSERT_TRUE(image.CreateImage(1280, 1024, 1));
    std::memcpy(image.GetImage(), f.image.data, 1280 * 1024);
    // The glint: the saturated spot off the ball, as a find-ball would report it.
    cv::Mat spot = f.image >= 250;
    // Erasing the ball's disc plus 2 px leaves only the saturated pixels off the ball.
    cv::circle(spot, {int(f.truth.ball.discU), int(f.truth.ball.discV)}, int(f.truth.ball.discRadius) + 2, 0,
               cv::FILLED);
    // From the binary moments, m00 is the spot's pixel count and m10/m00, m01/m00 its centroid.
    // The radius is that of a disc with the same area.
    const cv::Moments m = cv::moments(spot, true);
    ASSERT_GT(m.m00, 3.0);
    const TBALL_BASIC_INFO glint =
        ball(float(m.m10 / m.m00), float(m.m01 / m.m00), float(std::sqrt(m.m00 / 3.14159)));
    const TBALL_BASIC_INFO real =
        ball(float(f.truth.ball.discU), float(f.truth.ball.discV), float(f.truth.ball.discRadius));
    CKtR8ProcessHD engine;
    // The glint must count as a club reflection and the true ball must not; a null image gives 0.
    EXPECT_EQ(engine.IsClubReflection(&image, glint, 0.3), 1);
    EXPECT_EQ(engine.IsClubReflection(&image, real, 0.3), 0);
    EXPECT_EQ(engine.IsClubReflection(nullptr, real, 0.3), 0);
}

}  // namespace
