// The engine's data and image operations on engines that were never initialised: brightness data made by
// one engine and loaded by another, backgrounds, equalisation and blending, image files and folders,
// triangulation on a record as the calibration tool writes it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine_fixture.h"
#include "lmscene/calibration_records.h"
#include "r8process/kt_r8_process_hd.h"

namespace fs = std::filesystem;

namespace {

/// A private KESTRANA_KIV_PATH for each test.
class EngineFolder : public testing::Test {
protected:
    // The root folder is unique per process and per test, and it is cleared first in case an
    // earlier run left it behind.
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("r8process_" + std::to_string(::getpid()) + "_" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        ::setenv("KESTRANA_KIV_PATH", (root_.string() + "/").c_str(), 1);
    }
    // The variable is removed before the folder so no later engine is pointed at a deleted folder.
    void TearDown() override {
        ::unsetenv("KESTRANA_KIV_PATH");
        fs::remove_all(root_);
    }
    fs::path root_;
};

/// A bright, ball-less mat with the lens's natural vignetting.
cv::Mat vignettedField() {
    lmscene::SceneSpec spec;
    spec.hasClub = false;
    // Placement of the ball is pushed far into the future, so frame 0 shows only the mat.
    spec.timeline.placeUs = 1e12;
    spec.render.matLevel = 160;
    // The clone gives the returned image its own pixel buffer.
    return lmscene::Scene(spec).readyFrame(0).image.clone();
}

/// Eleven board-marker measurements as the calibration tool takes them: mean grey in a circle.
std::vector<TBRIGHTNESS_INFO> markerRecords(const cv::Mat &field) {
    std::vector<TBRIGHTNESS_INFO> records;
    // The 4 × 3 grid has 12 places; the size check stops at 11, so the last place (1160, 910) is
    // never measured.
    const int xs[4] = {120, 470, 810, 1160}, ys[3] = {110, 512, 910};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4 && records.size() < 11; ++i) {
            cv::Mat mask = cv::Mat::zeros(field.size(), CV_8UC1);
            cv::circle(mask, {xs[i], ys[j]}, 25, 255, cv::FILLED);
            // Each record holds its index, the mean grey inside a circle of radius 25 and the
            // circle's centre.
            records.push_back({int(records.size()), cv::mean(field, mask)[0], xs[i], ys[j]});
        }
    return records;
}

/// Largest relative spread of 16 × 16-pixel block means over the frame.
double spread(const cv::Mat &image) {
    double lo = 1e9, hi = 0;
    // Blocks are 64 × 64 pixels, stepping by 64; partial blocks at the right and bottom edges are
    // skipped. A 1280 × 1024 frame gives 20 × 16 = 320 blocks.
    for (int y = 0; y + 64 <= image.rows; y += 64)
        for (int x = 0; x + 64 <= image.cols; x += 64) {
            const double m = cv::mean(image(cv::Rect(x, y, 64, 64)))[0];
            lo = std::min(lo, m), hi = std::max(hi, m);
        }
    // For example, block means ranging from 120 to 160 give (160 − 120) / 160 = 0.25.
    return (hi - lo) / hi;
}

TEST_F(EngineFolder, BrightnessDataMadeByOneEngineFlattensTheFieldInAnother) {
    const cv::Mat field = vignettedField();
    ASSERT_GT(spread(field), 0.15) << "the fixture must be vignetted";
    const auto records = markerRecords(field);
    {
        CKtR8ProcessHD tool;
        // The gain is derived from the marker records; AdjustGain then scales the whole frame by
        // about that much, checked to within 5 %.
        const double gain = tool.GetGainForBrightnessAdjust(records.data(), 1280, 1024);
        EXPECT_GT(gain, 0.0);
        cv::Mat copy = field.clone();
        tool.AdjustGain(copy.data, 1280, 1024, 1, records.data(), gain);
        EXPECT_NEAR(cv::mean(copy)[0] / cv::mean(field)[0], gain, 0.05 * gain);
        // No file exists before CreateBrightnessData, which writes one for this camera and hand
        // under KESTRANA_KIV_PATH and returns 1.
        EXPECT_EQ(tool.IsBrightnessDataFileExist(CAM_POS_PRIMARY, HAND_TYPE_RIGHT), 0);
        ASSERT_EQ(
            tool.CreateBrightnessData(1280, 1024, records.data(), gain, CAM_POS_PRIMARY, HAND_TYPE_RIGHT), 1);
    }
    // A second engine sees the file the first one wrote; another camera or the other hand has
    // none.
    CKtR8ProcessHD sdk;
    EXPECT_EQ(sdk.IsBrightnessDataFileExist(CAM_POS_PRIMARY, HAND_TYPE_RIGHT), 1);
    EXPECT_EQ(sdk.IsBrightnessDataFileExist(CAM_POS_SECONDARY, HAND_TYPE_RIGHT), 0);
    EXPECT_EQ(sdk.IsBrightnessDataFileExist(CAM_POS_PRIMARY, HAND_TYPE_LEFT), 0);
    double *map = nullptr;
    // Given a null pointer, LoadBrightnessData allocates the map; it is freed with delete[] at the
    // end.
    ASSERT_EQ(sdk.LoadBrightnessData(&map, 1280 * 1024, CAM_POS_PRIMARY, HAND_TYPE_RIGHT), 1);
    ASSERT_NE(map, nullptr);
    double *const allocated = map;
    EXPECT_EQ(sdk.LoadBrightnessData(&map, 1280 * 1024, CAM_POS_PRIMARY, HAND_TYPE_RIGHT), 1);
    EXPECT_EQ(map, allocated) << "a given buffer is refilled";
    // A size that does not match the stored map is refused with 0.
    EXPECT_EQ(sdk.LoadBrightnessData(&map, 640 * 480, CAM_POS_PRIMARY, HAND_TYPE_RIGHT), 0);

    cv::Mat flat = field.clone();
    // The full frame is corrected from offset (0, 0); afterwards the block spread must be below 3
    // %.
    sdk.AdjustBrightness(flat.data, 1280, 1024, 1, 0, 0, map);
    EXPECT_LT(spread(flat), 0.03);

    // A shot window is corrected with the gains of its place on the sensor.
    const cv::Rect window(592, 364, 416, 300);
    cv::Mat part = field(window).clone();
    sdk.AdjustBrightness(part.data, window.width, window.height, 1, window.x, window.y, map);
    // Correcting the window at its sensor offset must give exactly the same pixels as the same
    // region of the full-frame correction.
    EXPECT_EQ(cv::norm(part, flat(window), cv::NORM_INF), 0.0);

    cv::Mat untouched = field.clone();
    // A null map leaves the image unchanged.
    sdk.AdjustBrightness(untouched.data, 1280, 1024, 1, 0, 0, nullptr);
    EXPECT_EQ(cv::norm(untouched, field, cv::NORM_INF), 0.0);
    delete[] map;
}

TEST_F(EngineFolder, BrightnessDataNeedEnoughMarkers) {
    CKtR8ProcessHD tool;
    // Zero-initialised records count as no marker measured, so nothing is written, and the load
    // that follows fails and leaves map null.
    std::vector<TBRIGHTNESS_INFO> records(11);  // no marker measured
    EXPECT_EQ(tool.CreateBrightnessData(1280, 1024, records.data(), 1.0, CAM_POS_PRIMARY, HAND_TYPE_RIGHT),
              0);
    EXPECT_EQ(tool.CreateBrightnessData(1280, 1024, nullptr, 1.0, CAM_POS_PRIMARY, HAND_TYPE_RIGHT), 0);
    EXPECT_EQ(tool.IsBrightnessDataFileExist(CAM_POS_PRIMARY, HAND_TYPE_RIGHT), 0);
    double *map = nullptr;
    EXPECT_EQ(tool.LoadBrightnessData(&map, 1280 * 1024, CAM_POS_PRIMARY, HAND_TYPE_RIGHT), 0);
    EXPECT_EQ(map, nullptr);
}

TEST_F(EngineFolder, BackgroundPicturesLoadAndSubtractAtTheirWindow) {
    const auto spec = r8test::specWithBallAt(640, 512, 25);
    lmscene::SceneSpec empty = spec;
    // The copy pushes ball placement away, so mat is the background without the ball.
    empty.timeline.placeUs = 1e12;
    const cv::Mat mat = lmscene::Scene(empty).readyFrame(0).image.clone();
    CKtR8ProcessHD engine;
    // The buffer is pre-filled with 7 so that any write by a failed load would show.
    std::vector<uint8_t> buffer(1280 * 1024, 7);
    EXPECT_EQ(engine.LoadBackgroundImage(buffer.data(), 1280 * 1024, CAM_POS_PRIMARY, HAND_TYPE_RIGHT), 0);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t v) { return v == 7; }))
        << "nothing changed";

    // The primary camera reads the picture named _LEFT; the secondary looks for _RIGHT, which is
    // absent here.
    fs::create_directories(root_ / "Tools/CalImg");
    ASSERT_TRUE(cv::imwrite((root_ / "Tools/CalImg/CleanedMatImage_LEFT.bmp").string(), mat));
    EXPECT_EQ(engine.LoadBackgroundImage(buffer.data(), 1280 * 1024, CAM_POS_SECONDARY, HAND_TYPE_RIGHT), 0)
        << "the secondary's picture is the RIGHT one";
    // A size other than 1280 × 1024 is refused even though the file exists.
    EXPECT_EQ(engine.LoadBackgroundImage(buffer.data(), 640 * 480, CAM_POS_PRIMARY, HAND_TYPE_RIGHT), 0);
    // The load copies the picture's bytes into the buffer unchanged.
    ASSERT_EQ(engine.LoadBackgroundImage(buffer.data(), 1280 * 1024, CAM_POS_PRIMARY, HAND_TYPE_RIGHT), 1);
    EXPECT_EQ(std::memcmp(buffer.data(), mat.data, buffer.size()), 0);

    const lmscene::Scene scene(spec);
    lmscene::Frame f = scene.shotFrame(0, 4);
    const lmscene::FrameTruth &t = f.truth;
    ASSERT_TRUE(t.ball.inWindow);
    const cv::Mat original = f.image.clone();
    cv::Mat out(f.image.size(), CV_8UC1);
    // The background is a full frame, so the shot window's offset (window.x, window.y) locates the
    // matching background pixels.
    engine.BackgroundSubtraction(f.image.data, buffer.data(), out.data, t.window.x, t.window.y, f.image.cols,
                                 f.image.rows);
    EXPECT_EQ(cv::norm(f.image, original, cv::NORM_INF), 0.0)
        << "the input stays when the output is elsewhere";
    cv::Mat disc = cv::Mat::zeros(out.size(), CV_8UC1);
    // The disc is two pixels wider than the ball to cover its edge; ~disc selects everything else.
    cv::circle(disc, {int(t.ball.discU - t.window.x), int(t.ball.discV - t.window.y)},
               int(t.ball.discRadius) + 2, 255, cv::FILLED);
    double offBall = 0;
    cv::minMaxLoc(out, nullptr, &offBall, nullptr, nullptr, ~disc);
    EXPECT_LT(offBall, 10.0) << "only the ball is left";
    EXPECT_GT(cv::mean(out, disc)[0], 60.0);

    cv::Mat again = original.clone();
    // A null background with the output in place must leave the image as it was.
    engine.BackgroundSubtraction(again.data, nullptr, again.data, t.window.x, t.window.y, again.cols,
                                 again.rows);
    EXPECT_EQ(cv::norm(again, original, cv::NORM_INF), 0.0) << "no background changes nothing";
}

TEST(EngineImages, EqualisationAndBlendingKeepSizeAndType) {
    // A fixed seed makes the random pictures the same on every run.
    std::mt19937 rng(5);
    for (unsigned depth : {1u, 3u}) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        CKtR8ProcessHD engine;
        KtImage image, source;
        ASSERT_TRUE(image.CreateImage(400, 300, depth));
        ASSERT_TRUE(source.CreateImage(400, 300, depth));
        // These Mats wrap the KtImage buffers without copying, so the engine's changes show in
        // view; this assumes rows are packed without padding.
        cv::Mat view(300, 400, depth == 1 ? CV_8UC1 : CV_8UC3, image.GetImage());
        cv::Mat src(300, 400, view.type(), source.GetImage());
        // randu excludes the upper bound, so pixels start in 40 to 89, a range of at most 49.
        cv::randu(view, 40, 90);  // a dull picture: equalisation must stretch it
        cv::randu(src, 150, 250);
        const cv::Mat before = view.clone();
        for (double gamma : {1.0, 1.4}) {
            // Equalisation runs twice on the same image, first with gamma 1.0, then 1.4; each pass
            // must keep its size and channel count.
            engine.AdaptiveHistogramEqualization(image, 1.8, gamma);
            EXPECT_EQ(image.GetWidth(), 400u);
            EXPECT_EQ(image.GetHeight(), 300u);
            EXPECT_EQ(image.GetDepth(), depth);
        }
        double lo = 0, hi = 0;
        cv::minMaxLoc(view.reshape(1), &lo, &hi);
        EXPECT_GT(hi - lo, 60.0) << "contrast was stretched";
        const cv::Mat equalised = view.clone();
        // The source, drawn from 150 to 249, is blended into image, so view must change.
        engine.AutoAdjustPoisson(source, image);
        EXPECT_EQ(image.GetDepth(), depth);
        EXPECT_GT(cv::norm(view, equalised, cv::NORM_L1), 0.0) << "the source was blended in";
        KtImage small;
        ASSERT_TRUE(small.CreateImage(40, 30, depth));
        const cv::Mat kept = view.clone();
        // A 40 × 30 source does not match the 400 × 300 target, so image must stay exactly as it
        // was.
        engine.AutoAdjustPoisson(small, image);  // sizes differ: nothing happens
        EXPECT_EQ(cv::norm(view, kept, cv::NORM_INF), 0.0);
    }
}

TEST_F(EngineFolder, SaveImageWritesATiffThatReadsBackEqual) {
    CKtR8ProcessHD engine;
    cv::Mat colour(123, 77, CV_8UC3);
    cv::randu(colour, 0, 256);
    const std::string path = (root_ / "picture.tif").string();
    // The picture is 77 wide, 123 high, with 3 channels; a nonzero result means it was written.
    ASSERT_NE(engine.SaveImage(path.c_str(), colour.data, 77, 123, 3), 0);
    const cv::Mat back = cv::imread(path, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(back.type(), CV_8UC3);
    EXPECT_EQ(cv::norm(back, colour, cv::NORM_INF), 0.0);
    std::vector<uint8_t> bytes(4);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char *>(bytes.data()), 4);
    // A TIFF file starts with the byte-order mark II or MM.
    EXPECT_TRUE((bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M'))
        << "a TIFF file";

    struct Case {
        const char *name;
        const char *path;
        const uint8_t *data;
        unsigned channels;
    };
    const std::string missingFolder = (root_ / "no/such/folder.tif").string();
    const Case bad[] = {{"no path", nullptr, colour.data, 3},
                        {"empty path", "", colour.data, 3},
                        {"no data", path.c_str(), nullptr, 3},
                        {"two channels", path.c_str(), colour.data, 2}};
    // Each bad input must make SaveImage return 0.
    for (const Case &c : bad)
        EXPECT_EQ(engine.SaveImage(c.path, c.data, 77, 123, c.channels), 0) << c.name;
    // Removes anything a failed save may have made under "no".
    fs::remove_all(root_ / "no");
    ::chmod(root_.c_str(), 0500);
    if (::geteuid() != 0)
        EXPECT_EQ(engine.SaveImage((root_ / "denied.tif").c_str(), colour.data, 77, 123, 3), 0);
    ::chmod(root_.c_str(), 0700);
}

TEST_F(EngineFolder, PredefinedFoldersWithAndWithoutTheVariable) {
    CKtR8ProcessHD engine;
    char buffer[260];
    // Kind 1 is the Tools folder and kind 0 its Debug subfolder, both under KESTRANA_KIV_PATH; the
    // Debug one is created on request.
    engine.GetPreDefinedPath(buffer, 1);
    EXPECT_EQ(std::string(buffer), root_.string() + "/Tools/");
    engine.GetPreDefinedPath(buffer, 0);
    EXPECT_EQ(std::string(buffer), root_.string() + "/Tools/Debug/");
    EXPECT_TRUE(fs::is_directory(buffer)) << "the debug folder is made";

    ::setenv("KESTRANA_KIV_PATH", root_.c_str(), 1);  // without the closing separator
    engine.GetPreDefinedPath(buffer, 1);
    EXPECT_EQ(std::string(buffer), root_.string() + "/Tools/");

    ::unsetenv("KESTRANA_KIV_PATH");
    // With no variable, the path falls back to a Tools folder beside the engine library: for
    // "/x/Tools/", the first parent_path gives "/x/Tools" and the second "/x".
    engine.GetPreDefinedPath(buffer, 1);
    const std::string tools = buffer;
    ASSERT_GE(tools.size(), 7u);
    EXPECT_EQ(tools.front(), '/');
    EXPECT_EQ(tools.substr(tools.size() - 7), "/Tools/");
    EXPECT_TRUE(fs::exists(fs::path(tools).parent_path().parent_path() / "KtR8Process.so"))
        << "below the engine library's folder: " << tools;
    engine.GetPreDefinedPath(buffer, 0);
    EXPECT_EQ(std::string(buffer), tools + "Debug/");
    // Removes the Debug folder made beside the library.
    fs::remove_all(tools + "Debug");
}

TEST(EngineGeometry, TriangulationOfACalibrationRecordFindsTheBall) {
    const lmscene::Scene scene(lmscene::SceneSpec{});
    const TCAL_RESULT record = lmscene::makeCalRecord(scene.spec().rig, lmscene::calRunDataFor(scene));
    TCAL_PARAM param;
    // The first 64 bytes of the record's master and slave parts fill the two sensor entries of the
    // parameter block.
    std::memcpy(&param.sensor[0], reinterpret_cast<const uint8_t *>(&record) + offsetof(TCAL_RESULT, master),
                64);
    std::memcpy(&param.sensor[1], reinterpret_cast<const uint8_t *>(&record) + offsetof(TCAL_RESULT, slave),
                64);
    CPoint points[2];
    for (int s = 0; s < 2; ++s) {
        const lmscene::BallTruth t = scene.readyFrame(s).truth.ball;
        // The ball's disc centre in each camera's ready frame, rounded to whole pixels; s is the
        // camera index.
        points[s] = {int(std::lround(t.discU)), int(std::lround(t.discV))};
    }
    CKtR8ProcessHD engine;
    double xyz[3] = {}, rate = -1;
    // The result must lie within 1 unit of the ball's rest position on each axis, with rate in [0,
    // 2).
    engine.Trans2DTo3D(points, &param, xyz, rate);
    const lmscene::Vec3 ball = scene.spec().ball.rest;
    EXPECT_NEAR(xyz[0], ball.x, 1.0);
    EXPECT_NEAR(xyz[1], ball.y, 1.0);
    EXPECT_NEAR(xyz[2], ball.z, 1.0);
    EXPECT_GE(rate, 0.0);
    EXPECT_LT(rate, 2.0);
    double untouched[3] = {1, 2, 3};
    // With no parameter block, the output is left untouched.
    engine.Trans2DTo3D(points, nullptr, untouched, rate);
    EXPECT_EQ(untouched[0], 1.0);
}

TEST(EngineStubs, ShotAndClubProcessingReportNothingWithoutThrowing) {
    CKtR8ProcessHD engine;
    TBallList a, b;
    TSHOT_DEBUG_INFO debug;
    // On an engine that was never initialised, shot processing returns SHOT_PROCESS_ERROR and the
    // shot info reports zero velocity.
    EXPECT_EQ(engine.ProcessShotData(nullptr, nullptr, a, b, 2, &debug, nullptr, nullptr),
              SHOT_PROCESS_ERROR);
    EXPECT_EQ(engine.GetShotInfo().Velocity, 0.0f);
    TCLUB_DEBUG_INFO *club = nullptr;
    EXPECT_EQ(engine.ProcessClubData(true, nullptr, nullptr, false, true, CLUB_TYPE_DRIVER, &club), 0);
    EXPECT_EQ(club, nullptr);
    EXPECT_EQ(engine.GetClubInfo().ClubSpeed, 0.0f);
    // Repeated calls return the same structure rather than a new one each time.
    EXPECT_EQ(engine.AllocateClubInfoStructure(), engine.AllocateClubInfoStructure());
    unsigned shot = 0, second = 0;
    engine.GetFPS(shot, second);
    // The shot rate defaults to 1900; ChangeFPS sets it, and Initialize(1900, 0) returns 1 and
    // sets it back.
    EXPECT_EQ(shot, 1900u);
    engine.ChangeFPS(330, 0);
    engine.GetFPS(shot, second);
    EXPECT_EQ(shot, 330u);
    EXPECT_EQ(engine.Initialize(1900, 0), 1);
    engine.GetFPS(shot, second);
    EXPECT_EQ(shot, 1900u);
    // Initialising from a null argument fails, and the engine still has no calibration.
    EXPECT_EQ(engine.Initialize(nullptr), 0);
    EXPECT_FALSE(engine.HasCalibration());
}

}  // namespace
