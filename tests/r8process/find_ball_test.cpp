// Find-ball on rendered previews and shot windows, measured against the scene kit's truth.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include "engine_fixture.h"
#include "lmscene/calibration_records.h"
#include "r8process/kt_r8_process_hd.h"

#if defined(__SANITIZE_THREAD__)
// Debian's oneTBB and OpenCV are not built with the thread sanitizer, so what happens inside them is
// invisible to it; their own synchronisation would show as races. Nothing of ours is suppressed.
extern "C" const char *__tsan_default_suppressions() {
    // Each newline-ended entry is one called_from_lib rule. It names a shared library whose
    // internal reports the sanitizer drops.
    return "called_from_lib:libtbb.so\n"
           "called_from_lib:libopencv_core.so\n"
           "called_from_lib:libopencv_imgproc.so\n"
           "called_from_lib:libopencv_imgcodecs.so\n";
}
#endif

namespace {

// Half a pixel. It applies alike to centre and radius in expectNear, and to the centre distance
// used when several found balls are matched against their truth.
constexpr double kTolerancePx = 0.5;

// One preview search. It sets where the fixture aims the ball and how big, whether the render
// carries markers, which intensity threshold to search with, and how the search region sits around
// the ball.
struct PreviewCase {
    double u, v, radius;
    bool markers;
    int intensity;  // 0: the record's value
    int edge;       // 0 centred region; 1 ball just inside the region's left edge, 2 its bottom edge
};
// Eleven cases spread over the 1280x1024 frame, with radii from 15 to 30 px. Edges 1 and 2 put one
// region border just outside the disc, and 12 is the lowest explicit threshold used.
const PreviewCase kPreviewCases[] = {
    {640, 512, 25, true, 0, 0},   {300, 260, 15, true, 20, 0},  {980, 760, 30, true, 60, 0},
    {500, 700, 20, false, 40, 0}, {820, 300, 27, true, 30, 1},  {420, 480, 18, false, 50, 2},
    {1150, 900, 22, true, 0, 0},  {90, 90, 16, true, 25, 1},    {700, 600, 29, false, 20, 2},
    {640, 400, 24, true, 12, 0},  {250, 800, 21, false, 12, 1},
};

// For edge 1 or 2, m = radius + 3 puts one border three pixels past the disc's edge. For example,
// u 820 and r 27 give m 30 and a left border at 790, while the disc starts near 793. Other edges
// take one fixed region, which each edge-0 case fits inside; 1150,900 with radius 22 reaches only
// 1172,922.
CRect regionFor(const PreviewCase &c) {
    const int m = int(c.radius) + 3;  // region border this far from the centre: just outside the disc
    switch (c.edge) {
    case 1:
        return {int(c.u) - m, int(c.v) - 200, int(c.u) + 300, int(c.v) + 200};
    case 2:
        return {int(c.u) - 250, int(c.v) - 250, int(c.u) + 250, int(c.v) + m};
    default:
        return {80, 80, 1200, 944};
    }
}

// Centre and radius must lie within the half-pixel tolerance of the truth, while both offsets must
// come back exactly zero.
void expectNear(const TBALL_BASIC_INFO &b, double u, double v, double r) {
    EXPECT_NEAR(b.fCenterX, u, kTolerancePx);
    EXPECT_NEAR(b.fCenterY, v, kTolerancePx);
    EXPECT_NEAR(b.fRadius, r, kTolerancePx);
    EXPECT_EQ(b.fOffsetX, 0.0f);
    EXPECT_EQ(b.fOffsetY, 0.0f);
}

// Each case is searched twice, by the one-region and by the divide-and-conquer entry point. Both
// must report FOUND with exactly one ball matching the rendered truth.
TEST(FindBall, PreviewBallsLieWhereTheTruthPutsThem) {
    CKtR8ProcessHD engine;
    for (const PreviewCase &c : kPreviewCases) {
        SCOPED_TRACE(testing::Message() << "ball at " << c.u << "," << c.v << " r " << c.radius << " markers "
                                        << c.markers << " intensity " << c.intensity << " edge " << c.edge);
        // The fixture aims only sensor 0, so only its ready frame and the record entries at index
        // 0 are used.
        const lmscene::Scene scene(r8test::specWithBallAt(c.u, c.v, c.radius, c.markers));
        lmscene::Frame f = scene.readyFrame(0);
        const auto run = lmscene::calRunDataFor(scene);
        // A case intensity of 0 falls back to the calibration record's threshold for sensor 0.
        const unsigned intensity = c.intensity ? c.intensity : run.intensityThreshold[0];
        // The record's one diameter bound of each kind is passed to both minimum and both maximum
        // arguments.
        const unsigned lo = run.minBallDiameter[0], hi = run.maxBallDiameter[0];
        const lmscene::BallTruth &t = f.truth.ball;
        // Without the ball in the frame, the truth's disc values would be meaningless, so the case
        // stops here.
        ASSERT_TRUE(t.inWindow);
        const CRect region = regionFor(c);
        for (int dnc = 0; dnc < 2; ++dnc) {
            SCOPED_TRACE(dnc ? "divide and conquer" : "one region");
            TBallList balls;
            // The one-region call passes an empty name and the divide-and-conquer call passes
            // nullptr. DebugPictureIsWrittenExactlyWhenNamed shows that neither writes a picture.
            const FBResult r = dnc ? engine.KtDNCFindBall(f.image.data, 1280, 1024, 1, balls, nullptr,
                                                          intensity, lo, lo, hi, hi, region, 0, 3)
                                   : engine.KtFindBall(f.image.data, 1280, 1024, 1, balls, "", intensity, lo,
                                                       lo, hi, hi, region, 0);
            ASSERT_EQ(r, FOUND);
            ASSERT_EQ(balls.size(), 1u);
            expectNear(balls[0], t.discU, t.discV, t.discRadius);
        }
    }
}

/// The mat as the calibration tool keeps it: the same view without a ball.
cv::Mat cleanMat(lmscene::SceneSpec spec) {
    // The spec arrives by value, so the caller's copy keeps its ball. Pushing the placement time
    // out to 1e12 keeps the ball off the mat, as the no-ball case below also relies on. clone
    // gives the mat its own pixels, apart from the temporary scene and frame.
    spec.timeline.placeUs = 1e12;
    return lmscene::Scene(spec).readyFrame(0).image.clone();
}

// One shot-window search: the ball radius, whether markers are drawn, and the threshold used after
// background subtraction.
struct ShotCase {
    double radius;
    bool markers;
    int intensity;
};
const ShotCase kShotCases[] = {{25, true, 12}, {16, false, 20}, {30, true, 12}};

// Each shot window holding the ball is background-subtracted against the ball-free mat and
// searched over its whole area.
TEST(FindBall, BackgroundSubtractedShotWindowsFindTheFlyingBall) {
    CKtR8ProcessHD engine;
    for (const ShotCase &c : kShotCases) {
        SCOPED_TRACE(testing::Message()
                     << "r " << c.radius << " markers " << c.markers << " intensity " << c.intensity);
        const auto spec = r8test::specWithBallAt(640, 512, c.radius, c.markers);
        const lmscene::Scene scene(spec);
        // The background is a full frame of the same view, so the window's position picks its
        // matching part.
        cv::Mat background = cleanMat(spec);
        const auto run = lmscene::calRunDataFor(scene);
        int found = 0;
        for (int k = 0; k < scene.shotImagesPerSensor(); ++k) {
            lmscene::Frame f = scene.shotFrame(0, k);
            const lmscene::FrameTruth &t = f.truth;
            // Windows the ball has not reached, or has already left, are skipped and not counted.
            if (!t.ball.inWindow) continue;
            SCOPED_TRACE(testing::Message() << "image " << k);
            // Shot windows are smaller than the full frame, so width and height come from the
            // window image.
            const unsigned w = f.image.cols, h = f.image.rows;
            // Source and destination are the same buffer, so the window is overwritten by its
            // difference from the background before the search.
            engine.BackgroundSubtraction(f.image.data, background.data, f.image.data, t.window.x, t.window.y,
                                         w, h);
            TBallList balls;
            std::vector<TFB_ROI_INFO> regions;
            // An empty CRect makes the search cover the whole window, as the reported region's
            // right edge equal to w confirms. regions receives the per-region outcome.
            ASSERT_EQ(engine.KtFindBall(f.image.data, w, h, 1, balls, nullptr, c.intensity,
                                        run.minBallDiameter[0], run.minBallDiameter[0],
                                        run.maxBallDiameter[0], run.maxBallDiameter[0], CRect{}, 0, &regions),
                      FOUND);
            ASSERT_EQ(balls.size(), 1u);
            // Truth is in full-frame pixels while the search sees window pixels, so the window
            // origin is subtracted. A disc at 700 in a window starting at 600 is expected at 100.
            expectNear(balls[0], t.ball.discU - t.window.x, t.ball.discV - t.window.y, t.ball.discRadius);
            ASSERT_EQ(regions.size(), 1u);
            EXPECT_EQ(regions[0].nResult, FOUND);
            EXPECT_EQ(regions[0].rcRoi.right, int(w));
            ++found;
        }
        // A window counts only after its search passed every assertion, so this demands at least 8
        // windows holding the ball, each of them found.
        EXPECT_GE(found, 8);
    }
}

// Scene content drives the result. Extra balls give FOUND_MULTI_BALL with every ball listed, no
// ball gives NOT_FOUND, and 80 clutter items give TOO_MANY_BALLS; the last two must leave the list
// empty.
TEST(FindBall, SceneContentsGiveTheirResults) {
    struct Case {
        const char *name;
        int extraBalls;
        int clutter;
        FBResult expected;
    };
    const Case cases[] = {
        {"two balls", 1, 0, FOUND_MULTI_BALL},
        {"three balls", 2, 0, FOUND_MULTI_BALL},
        {"no ball", -1, 0, NOT_FOUND},
        {"cluttered mat", 0, 80, TOO_MANY_BALLS},
    };
    CKtR8ProcessHD engine;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lmscene::SceneSpec spec;
        spec.hasClub = false;
        // A negative extraBalls count stands for no ball at all: the main ball's placement is
        // pushed out of the ready frame.
        if (c.extraBalls < 0) spec.timeline.placeUs = 1e12;
        for (int i = 0; i < c.extraBalls; ++i)
            spec.extras.balls.push_back({120.0 * (i + 1), -21.34, 60.0 * (i + 1)});
        spec.extras.clutter = c.clutter;
        const lmscene::Scene scene(spec);
        lmscene::Frame f = scene.readyFrame(0);
        TBallList balls;
        // Threshold 35 and diameters 40 to 62 are fixed, with the default region and mode, so only
        // the scene content differs between cases.
        ASSERT_EQ(engine.KtFindBall(f.image.data, 1280, 1024, 1, balls, nullptr, 35, 40, 40, 62, 62),
                  c.expected);
        // The found list is not assumed to be in any order. Each truth ball, the extras plus the
        // main one, is matched against any found ball within half a pixel.
        if (c.expected == FOUND_MULTI_BALL) {
            ASSERT_EQ(balls.size(), size_t(c.extraBalls + 1));
            std::vector<lmscene::BallTruth> truth = f.truth.extraBalls;
            truth.push_back(f.truth.ball);
            for (const auto &t : truth) {
                const bool matched = std::any_of(balls.begin(), balls.end(), [&](const auto &b) {
                    return std::hypot(b.fCenterX - t.discU, b.fCenterY - t.discV) < kTolerancePx;
                });
                EXPECT_TRUE(matched) << "ball at " << t.discU << "," << t.discV;
            }
        } else {
            EXPECT_TRUE(balls.empty());
        }
    }
}

// Each malformed call must return ERROR and append nothing. balls is shared across cases, so every
// emptiness check also covers the cases before it.
TEST(FindBall, BadArgumentsAreErrors) {
    CKtR8ProcessHD engine;
    std::vector<uint8_t> image(64 * 48, 0);
    TBallList balls;
    struct Case {
        const char *name;
        uint8_t *data;
        unsigned w, h, depth, intensity, minD, maxD;
        CRect region;
    };
    // "depth 2" halves the width, so 32 x 48 x 2 = 3072 bytes still fit the 64 x 48 buffer and the
    // depth alone is out of range. The last case's region lies wholly past the 64 x 48 image.
    const Case cases[] = {
        {"no pixels", nullptr, 64, 48, 1, 30, 10, 20, {}},
        {"no width", image.data(), 0, 48, 1, 30, 10, 20, {}},
        {"depth 2", image.data(), 32, 48, 2, 30, 10, 20, {}},
        {"minimum above maximum", image.data(), 64, 48, 1, 30, 30, 20, {}},
        {"no maximum", image.data(), 64, 48, 1, 30, 0, 0, {}},
        {"intensity beyond 8 bits", image.data(), 64, 48, 1, 300, 10, 20, {}},
        {"region off the image", image.data(), 64, 48, 1, 30, 10, 20, {100, 100, 200, 200}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine.KtFindBall(c.data, c.w, c.h, c.depth, balls, nullptr, c.intensity, c.minD, c.minD,
                                    c.maxD, c.maxD, c.region, 0),
                  ERROR);
        EXPECT_TRUE(balls.empty());
    }
}

// Three identical searches differ only in the debug name: a path, an empty string and nullptr.
// Afterwards the directory must hold exactly one file.
TEST(FindBall, DebugPictureIsWrittenExactlyWhenNamed) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "r8process_debug_picture";
    // Removing and recreating the directory makes the one-entry count at the end depend only on
    // these calls.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const lmscene::Scene scene(r8test::specWithBallAt(640, 512, 25));
    lmscene::Frame f = scene.readyFrame(0);
    CKtR8ProcessHD engine;
    TBallList balls;
    const std::string named = (dir / "fb.bmp").string();
    EXPECT_EQ(engine.KtFindBall(f.image.data, 1280, 1024, 1, balls, named.c_str(), 35, 40, 40, 62, 62),
              FOUND);
    EXPECT_TRUE(std::filesystem::exists(named));
    EXPECT_EQ(engine.KtFindBall(f.image.data, 1280, 1024, 1, balls, "", 35, 40, 40, 62, 62), FOUND);
    EXPECT_EQ(engine.KtFindBall(f.image.data, 1280, 1024, 1, balls, nullptr, 35, 40, 40, 62, 62), FOUND);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
    EXPECT_EQ(balls.size(), 3u) << "each call appends";
    std::filesystem::remove_all(dir);
}

// The trailing argument set to 1 finds the marked ball but reports NOT_FOUND for the same ball
// rendered without markers. With 0, the preview cases above find both kinds.
TEST(FindBall, MarkerOnlySearchSkipsPlainBalls) {
    CKtR8ProcessHD engine;
    for (bool markers : {true, false}) {
        const lmscene::Scene scene(r8test::specWithBallAt(640, 512, 25, markers));
        lmscene::Frame f = scene.readyFrame(0);
        TBallList balls;
        EXPECT_EQ(
            engine.KtFindBall(f.image.data, 1280, 1024, 1, balls, nullptr, 35, 40, 40, 62, 62, CRect{}, 1),
            markers ? FOUND : NOT_FOUND);
    }
}

// One engine object serves every thread. Each thread writes only its own result slot and ball
// list, so the engine and the read-only images are all the threads share.
TEST(FindBall, ConcurrentCallsGiveTheSerialResults) {
    // Twelve shot windows per sensor, searched by 24 threads at once and one after another.
    const lmscene::Scene scene([] {
        lmscene::SceneSpec s;
        s.ball.speedMps = 40;
        s.club.speedMps = 40 / 1.48;
        return s;
    }());
    std::vector<cv::Mat> images;
    // Images are stored sensor 0 first, then sensor 1. clone gives each image its own pixels for
    // the threads to read.
    for (int s = 0; s < 2; ++s)
        for (int k = 0; k < scene.shotImagesPerSensor(); ++k)
            images.push_back(scene.shotFrame(s, k).image.clone());
    // OpenCV's own worker pool stays out of it: the calls' concurrency is ours alone (std::threads).
    const int openCvThreads = cv::getNumThreads();
    cv::setNumThreads(0);
    CKtR8ProcessHD engine;
    auto findIn = [&](cv::Mat &m, TBallList &out) {
        return engine.KtFindBall(m.data, m.cols, m.rows, 1, out, nullptr, 35, 40, 40, 62, 62, CRect{}, 0);
    };
    // Separate slots per image keep the threads' outputs apart, so the parallel results can be
    // compared field by field with the serial ones.
    std::vector<TBallList> serial(images.size()), parallel(images.size());
    std::vector<FBResult> serialResult(images.size()), parallelResult(images.size());
    for (size_t i = 0; i < images.size(); ++i)
        serialResult[i] = findIn(images[i], serial[i]);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < images.size(); ++i)
        threads.emplace_back([&, i] { parallelResult[i] = findIn(images[i], parallel[i]); });
    for (auto &t : threads)
        t.join();
    // The setting is restored only after every thread has joined, so it holds for all the
    // concurrent calls.
    cv::setNumThreads(openCvThreads);
    int foundPerSensor[2] = {0, 0};
    for (size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(parallelResult[i], serialResult[i]) << "image " << i;
        ASSERT_EQ(parallel[i].size(), serial[i].size());
        for (size_t j = 0; j < serial[i].size(); ++j) {
            EXPECT_EQ(parallel[i][j].fCenterX, serial[i][j].fCenterX);
            EXPECT_EQ(parallel[i][j].fRadius, serial[i][j].fRadius);
        }
        // Integer division maps an index to its sensor, given the storage order. With 12 images
        // per sensor, image 13 counts for sensor 1.
        foundPerSensor[i / scene.shotImagesPerSensor()] += serialResult[i] == FOUND;
    }
    // Every window of both sensors must have given FOUND.
    EXPECT_EQ(foundPerSensor[0], scene.shotImagesPerSensor());
    EXPECT_EQ(foundPerSensor[1], scene.shotImagesPerSensor());
}

}  // namespace
