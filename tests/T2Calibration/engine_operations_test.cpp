// The processing engine's operations as the calibration tool calls them, on an engine that was never
// initialised.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "r8process/kt_r8_process_hd.h"

namespace {

namespace fs = std::filesystem;
// Every frame and buffer below is sized from the engine's own frame constants.
constexpr unsigned kW = CKtR8ProcessHD::kFrameWidth, kH = CKtR8ProcessHD::kFrameHeight;

// The eleven markers of the board (4, 3, 4 rows), measured brighter towards
// the frame's centre, as a lens shading makes them.
std::vector<TBRIGHTNESS_INFO> boardRecords() {
    std::vector<TBRIGHTNESS_INFO> records;
    // The middle row has three markers, so its fourth entry, 0, is never read.
    const int rows[3][4] = {{240, 480, 800, 1040}, {360, 640, 920, 0}, {240, 480, 800, 1040}};
    const int ys[3] = {256, 512, 768};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < (r == 1 ? 3 : 4); ++c) {
            TBRIGHTNESS_INFO b;
            b.ePos = int(records.size());
            b.X = rows[r][c];
            b.Y = ys[r];
            // The brightness falls by a tenth of the distance from (640,512). For the marker at
            // (240,256) the distance is about 474.9, so its brightness is about 112.5.
            b.Brightness = 160.0 - std::hypot(b.X - 640.0, b.Y - 512.0) / 10.0;
            records.push_back(b);
        }
    return records;
}

class EngineOperationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("qs-calib-engine-" + std::to_string(getpid()));
        fs::create_directories(root_);
        ::setenv("KESTRANA_KIV_PATH", root_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("KESTRANA_KIV_PATH");
        fs::remove_all(root_);
    }
    fs::path root_;
};

TEST_F(EngineOperationsTest, TheToolsCallsWorkOnAFreshEngine) {
    CKtR8ProcessHD engine;  // as the main frame makes it: never initialised
    char folder[260] = {};
    cv::Mat frame(int(kH), int(kW), CV_8UC1, cv::Scalar(20));
    // A filled ball of value 230 with radius 25 sits at (700,500) on a background of 20.
    cv::circle(frame, cv::Point(700, 500), 25, cv::Scalar(230), cv::FILLED);
    const std::vector<TBRIGHTNESS_INFO> records = boardRecords();
    double gain = 0.0;
    // This stays null until the LoadBrightnessData step points it at brightnessData.
    // AdjustBrightness depends on that step having run.
    double *brightness = nullptr;
    std::vector<double> brightnessData(size_t(kW) * kH, 0.0);
    // The value 0x5A shows whether a load wrote into the buffer.
    std::vector<uint8_t> background(size_t(kW) * kH, 0x5A);
    uint8_t *backgroundData = background.data();

    struct Step {
        const char *name;
        std::function<void()> run;
    };
    // The steps run in order and share state. The folder from the first step names later files,
    // the gain feeds AdjustGain and CreateBrightnessData, and the loaded background feeds the
    // subtraction.
    const Step steps[] = {
        {"GetPreDefinedPath kind 0: the debug folder, ready for a file name",
         [&] {
             engine.GetPreDefinedPath(folder, 0);
             ASSERT_NE(folder[0], '\0');
             // The path ends in '/', so later steps append a file name directly.
             ASSERT_EQ(folder[std::strlen(folder) - 1], '/');
             EXPECT_TRUE(fs::is_directory(folder));
         }},
        {"KtFindBall writes its picture to the debug path",
         [&] {
             const std::string picture = std::string(folder) + "FindBall.bmp";
             TBallList balls;
             CRect window{0, 0, int(kW), int(kH)};
             engine.KtFindBall(frame.data, kW, kH, 1, balls, picture.c_str(), 35, 40, 40, 62, 62, window, 0);
             EXPECT_TRUE(fs::exists(picture));
             EXPECT_GT(fs::file_size(picture), 0u);
         }},
        {"no brightness data before it is made",
         [&] { EXPECT_EQ(engine.IsBrightnessDataFileExist(CAM_POS_PRIMARY, HAND_TYPE_RIGHT), 0); }},
        {"GetGainForBrightnessAdjust gives a usable gain",
         [&] {
             gain = engine.GetGainForBrightnessAdjust(records.data(), kW, kH);
             EXPECT_GT(gain, 0.0);
             EXPECT_TRUE(std::isfinite(gain));
         }},
        {"AdjustGain works in place",
         [&] {
             cv::Mat copy = frame.clone();
             engine.AdjustGain(copy.data, kW, kH, 1, records.data(), gain);
             EXPECT_EQ(copy.size(), frame.size());
         }},
        {"CreateBrightnessData keeps data for the sensor and hand",
         [&] {
             ASSERT_NE(
                 engine.CreateBrightnessData(kW, kH, records.data(), gain, CAM_POS_PRIMARY, HAND_TYPE_RIGHT),
                 0);
             EXPECT_NE(engine.IsBrightnessDataFileExist(CAM_POS_PRIMARY, HAND_TYPE_RIGHT), 0);
             EXPECT_EQ(engine.IsBrightnessDataFileExist(CAM_POS_SECONDARY, HAND_TYPE_LEFT), 0);
         }},
        {"LoadBrightnessData fills one value a pixel",
         [&] {
             brightness = brightnessData.data();
             ASSERT_NE(engine.LoadBrightnessData(&brightness, kW * kH, CAM_POS_PRIMARY, HAND_TYPE_RIGHT), 0);
             EXPECT_GT(brightnessData[size_t(kW) * 512 + 640], 0.0);
             EXPECT_GT(brightnessData.back(), 0.0);
         }},
        {"AdjustBrightness corrects in place",
         [&] {
             cv::Mat flat(int(kH), int(kW), CV_8UC1, cv::Scalar(100));
             engine.AdjustBrightness(flat.data, kW, kH, 1, 0, 0, brightness);
             // The dim corner is raised against the centre.
             EXPECT_GE(int(flat.at<uint8_t>(0, 0)), int(flat.at<uint8_t>(512, 640)));
         }},
        {"LoadBackgroundImage without a picture leaves the buffer",
         [&] {
             EXPECT_EQ(
                 engine.LoadBackgroundImage(&backgroundData, kW * kH, CAM_POS_PRIMARY, HAND_TYPE_RIGHT), 0);
             // Nothing has been written under the root yet, so the load fails and the buffer keeps
             // 0x5A.
             EXPECT_EQ(background.front(), 0x5A);
         }},
        {"LoadBackgroundImage reads the clean mat picture",
         [&] {
             fs::create_directories(root_ / "Tools" / "CalImg");
             const cv::Mat mat(int(kH), int(kW), CV_8UC1, cv::Scalar(20));
             ASSERT_TRUE(
                 cv::imwrite((root_ / "Tools" / "CalImg" / "CleanedMatImage_LEFT.bmp").string(), mat));
             ASSERT_NE(
                 engine.LoadBackgroundImage(&backgroundData, kW * kH, CAM_POS_PRIMARY, HAND_TYPE_RIGHT), 0);
             EXPECT_EQ(background[12345], 20);
         }},
        {"BackgroundSubtraction leaves the ball alone",
         [&] {
             cv::Mat out(int(kH), int(kW), CV_8UC1, cv::Scalar(1));
             engine.BackgroundSubtraction(frame.data, background.data(), out.data, 0, 0, kW, kH);
             EXPECT_EQ(out.at<uint8_t>(10, 10), 0);
             // Outside the ball both images hold 20, so the difference is 0. Inside it, 230 - 20 =
             // 210.
             EXPECT_EQ(out.at<uint8_t>(500, 700), 210);
         }},
        {"SaveImage writes a 3-channel picture",
         [&] {
             cv::Mat bgr;
             cv::cvtColor(frame, bgr, cv::COLOR_GRAY2BGR);
             const std::string path = std::string(folder) + "PseudoColor.tif";
             EXPECT_NE(engine.SaveImage(path.c_str(), bgr.data, kW, kH, 3), 0);
             EXPECT_TRUE(fs::exists(path));
             // With null pixel data, SaveImage is expected to return 0.
             EXPECT_EQ(engine.SaveImage(path.c_str(), nullptr, kW, kH, 3), 0);
         }},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        s.run();
        // An ASSERT inside a lambda only returns from that lambda, so this check stops the later
        // steps that depend on the failed one.
        if (HasFatalFailure()) return;
    }
}

}  // namespace
