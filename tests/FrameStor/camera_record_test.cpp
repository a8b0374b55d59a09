// Frames of the fake camera, handed by the camera SDK's image callback to the recorder, recorded and saved as
// BMP and AVI; the files decode to the frames the callback received.
#include <chrono>
#include <mutex>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "../KtGigE.V7/network_fixture.h"
#include "framestor/frame_stor_dlg.h"
#include "framestor/frame_storing.h"

namespace {

using D = CFrameStorDlg;

// State shared between the fixture and onImage. The test thread reads frames only under lock,
// while onImage appends to it. recorder is set by the test before Grab, because onImage forwards
// every frame to it without checking.
struct Delivered {
    std::mutex lock;  // guards frames
    std::vector<std::vector<uint8_t>> frames;
    CFrameStoring *recorder = nullptr;
};
// onImage is a plain function, so it reaches the fixture through this pointer. SetUp points it at
// delivered_ before OpenCamera registers the callback, and TearDown clears it only after the
// camera is closed.
Delivered *delivered = nullptr;

// Runs for each image the SDK delivers. It keeps a copy of the first frames as the reference the
// saved files are checked against, then hands the same buffer to the recorder.
void onImage(KTSDK::OBJECT_INFO *, KTSDK::IMAGE_INFO *image) {
    // Bits per pixel come from bits 16 to 23 of the pixel format. For 0x01080001 that is
    // (0x01080001 >> 16) & 0xFF = 8, so a 4 by 2 frame gives 4 * 2 * 8 / 8 = 8 bytes.
    const size_t bytes = size_t(image->width) * image->height * ((image->pixelFormat >> 16) & 0xFF) / 8;
    {
        std::lock_guard guard(delivered->lock);
        // Only the first 50 frames are copied, so memory stays bounded if frames keep coming until
        // Abort. The test needs just the first kFrames.
        if (delivered->frames.size() < 50) delivered->frames.emplace_back(image->pImage, image->pImage + bytes);
    }
    // The SDK reuses the buffer once the callback returns.
    delivered->recorder->SetImageData(image->pImage, bytes, image->width, image->height, int(image->pixelFormat));
}

// Opens the SDK and the first discovered camera in SetUp, with onImage as its image callback. The
// test body then builds the recorder and starts the grab.
class CameraRecording : public sdktest::NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        if (IsSkipped()) return;
        // Set before any CFrameStoring exists in this test; the recorder is constructed only in
        // the test body.
        setenv("QUILLON_FRAMESTOR_POOL_MB", "64", 1);
        folder_ = scratch_ / "frames";
        std::filesystem::create_directories(folder_);
        delivered = &delivered_;
        // Discovery waits at most 1000 ms; an Open that finds no camera fails the later
        // GetCameraInfo(0u).
        ASSERT_EQ(sdk_.SetDiscoveryTimeout(1000), KTSDK::RESULT_SUCCESS);
        ASSERT_EQ(sdk_.Open(), KTSDK::RESULT_SUCCESS);
        KTSDK::KTCAMERA_INFO info;
        ASSERT_EQ(sdk_.GetCameraInfo(0u, &info), KTSDK::RESULT_SUCCESS);
        // user_ is passed as the callback's object, and its pCamera is filled only once the camera
        // handle exists.
        KTSDK::RESULT r = sdk_.OpenCamera(info.deviceId, &camera_, 8, 0, 0, 0, &user_, onImage, nullptr);
        ASSERT_EQ(r, KTSDK::RESULT_SUCCESS) << KTSDK::GetResultText(r);
        user_.pCamera = camera_;
    }
    // The camera closes first, so no callback can run after recorder_ is freed and delivered is
    // cleared. Either of those would leave onImage dereferencing a dead recorder or a null
    // pointer.
    void TearDown() override {
        if (camera_) {
            EXPECT_EQ(camera_->CloseCamera(), KTSDK::RESULT_SUCCESS);
        }
        camera_ = nullptr;
        recorder_.reset();
        delivered = nullptr;
        NetworkTest::TearDown();
    }

    // Returns the first file in folder_ whose name ends with ending, or an empty path if none
    // does. An empty path makes VideoCapture fail to open and imread return an empty Mat, so the
    // asserts below catch a missing file.
    std::filesystem::path file(const std::string &ending) {
        for (const auto &e : std::filesystem::directory_iterator(folder_))
            if (e.path().filename().string().ends_with(ending)) return e.path();
        return {};
    }

    KTSDK::KtGigE sdk_;
    KTSDK::OBJECT_INFO user_;
    KTSDK::KtCamera *camera_ = nullptr;
    Delivered delivered_;
    std::unique_ptr<CFrameStoring> recorder_;
    std::filesystem::path folder_;
};

TEST_F(CameraRecording, FramesFromTheImageCallbackAreSavedAsTheyArrived) {
    const unsigned width = std::stoul(feature(camera_, "Width"));
    const unsigned height = std::stoul(feature(camera_, "Height"));
    KTSDK::PIXEL_FORMAT format = 0;
    ASSERT_EQ(camera_->GetPixelFormat(&format), KTSDK::RESULT_SUCCESS);
    ASSERT_EQ(format, 0x01080001u) << "the fake camera sends Mono8";

    // The recorder takes the camera's own width, height and format, so the frames it gets from
    // onImage match its size.
    recorder_ = std::make_unique<CFrameStoring>(width, height, int(format));
    delivered_.recorder = recorder_.get();
    recorder_->CreateRecordSettingDlg(nullptr);
    CFrameStorDlg &dialog = *recorder_->GetRecordSettingDlg();
    constexpr int kFrames = 5;
    // A run of 5 frames.
    dialog.SetControlText(D::IDC_FRAMES_RUN, std::to_string(kFrames));
    // Recording runs before the first frame: the run holds the first frames the callback gets.
    dialog.OnCommand(D::IDC_START_RECORDING);
    ASSERT_TRUE(recorder_->IsRecording());
    ASSERT_EQ(camera_->Grab(), KTSDK::RESULT_SUCCESS);
    // Waits up to 30 s for the run to end on its own. If it never ends, the assert after Abort
    // reports it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (recorder_->IsRecording() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(camera_->Abort(), KTSDK::RESULT_SUCCESS);
    ASSERT_FALSE(recorder_->IsRecording());

    const std::vector<CImgInfo> records = recorder_->GetRecords();
    // For a run of 5, the recorder holds 6 records.
    ASSERT_EQ(records.size(), size_t(kFrames + 1));
    std::vector<std::vector<uint8_t>> frames;
    {
        std::lock_guard guard(delivered_.lock);
        // Copied under the lock, since the callback thread may have been writing to frames until
        // Abort returned.
        frames = delivered_.frames;
    }
    ASSERT_GE(frames.size(), size_t(kFrames));
    // Frames of the fake camera differ from one to the next: a mixed-up order shows.
    EXPECT_NE(frames[0], frames[1]);

    // Each save is waited for before the format changes, so the BMP and AVI saves do not overlap.
    dialog.OnFolderChosen(folder_.string());
    dialog.SelectFormat(1);  // BMP
    dialog.OnCommand(D::IDC_SAVE_FILE);
    recorder_->WaitSaveThread();
    dialog.SelectFormat(0);  // AVI
    dialog.SetControlText(D::IDC_FPS, "25");
    dialog.OnCommand(D::IDC_SAVE_FILE);
    recorder_->WaitSaveThread();

    // The AVI file ends in _1.avi.
    cv::VideoCapture video(file("_1.avi").string());
    ASSERT_TRUE(video.isOpened()) << dialog.GetLogText();
    for (int i = 1; i <= kFrames; ++i) {
        SCOPED_TRACE(i);
        cv::Mat expected;
        // The Mono8 frame is widened to three channels. cv::norm needs equal sizes and types, so
        // the BMP must decode as three-channel 8-bit, and so must each AVI picture.
        cv::cvtColor(cv::Mat(int(height), int(width), CV_8UC1, frames[size_t(i - 1)].data()), expected,
                     cv::COLOR_GRAY2BGR);
        const cv::Mat bmp = cv::imread(file("_" + std::to_string(i) + ".bmp").string(), cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(bmp.empty());
        // An NORM_INF of 0 means no pixel differs at all; a frame saved out of order would differ,
        // since neighbouring frames are unequal.
        EXPECT_EQ(cv::norm(bmp, expected, cv::NORM_INF), 0.0);
        cv::Mat picture;
        ASSERT_TRUE(video.read(picture));
        EXPECT_EQ(cv::norm(picture, expected, cv::NORM_INF), 0.0);
    }
}

}  // namespace
