// Frames from the device emulator, received through the camera SDK in the test network, convert to the
// Mono8 and BGR8 images of the emulator's public test pattern.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gev/gvsp.h"
#include "gev_emulator/emulator.h"
#include "ktgige/kt_camera.h"
#include "ktgige/kt_gige.h"
#include "picto/pixel_format_convert.h"
#include "picto/pixel_format_convert_tbb.h"

namespace {

using namespace KTSDK;

// One complete frame as the SDK delivered it, with its header values and a copy of its bytes.
struct Frame {
    uint32_t blockId, pixelFormat, width, height;
    std::vector<uint8_t> bytes;
};

// onImage appends from the SDK's grab thread while snap() runs, so every access goes through this
// mutex.
std::mutex framesMutex;  // guards frames: the SDK's grab thread adds, the test reads after the snap
std::vector<Frame> frames;
// Set by snap() before the camera opens; onImage copies exactly this many bytes from each frame.
size_t frameBytes = 0;

// Passed to the SDK as the image callback for the opened camera.
void onImage(OBJECT_INFO *, IMAGE_INFO *image) {
    if (image->imageStatus != 0 || !image->pImage) return;  // incomplete frames are not the pattern
    std::lock_guard lock(framesMutex);
    // Copies rather than keeps pImage, so the frame stays valid after the callback returns.
    frames.push_back({image->blockId, image->pixelFormat, image->width, image->height,
                      std::vector<uint8_t>(image->pImage, image->pImage + frameBytes)});
}

// Every test asks the emulator for this size and expects the SDK to report it back.
constexpr uint32_t kWidth = 320, kHeight = 240;

class EmulatedFrames : public ::testing::Test {
protected:
    void SetUp() override {
        // Both variables name the peer interface and namespace the emulator is started in; without
        // them there is nothing to send from.
        if (!std::getenv("QUILLON_TESTNET_PEER_IF") || !std::getenv("QUILLON_TESTNET_PEER_NS"))
            GTEST_SKIP() << "not inside the test network";
        // One directory a process, removed again in TearDown.
        scratch_ = std::filesystem::temp_directory_path() / ("qs-picto-" + std::to_string(getpid()));
        // Points these two directories into the scratch directory, so the run writes nothing
        // outside it.
        setenv("QUILLON_KEYSTORE_DIR", (scratch_ / "keys").c_str(), 1);
        setenv("QUILLON_STATE_DIR", (scratch_ / "state").c_str(), 1);
    }
    void TearDown() override {
        if (!scratch_.empty()) std::filesystem::remove_all(scratch_);
    }

    // Starts an emulator sending `pixelFormat`, snaps a few frames through the SDK and returns the complete
    // ones.
    std::vector<Frame> snap(uint32_t pixelFormat) {
        gevemu::Options options;
        options.interfaceName = std::getenv("QUILLON_TESTNET_PEER_IF");
        options.networkNamespace = std::getenv("QUILLON_TESTNET_PEER_NS");
        // The low byte of the pixel format gives each format its own serial.
        options.serial = "PICTO" + std::to_string(pixelFormat & 0xFF);
        options.width = kWidth;
        options.height = kHeight;
        options.pixelFormat = pixelFormat;
        options.frameRate = 30.0;
        // Lives until snap() returns, after the camera is closed, so frames keep coming while the
        // grab runs.
        gevemu::Emulator emulator(options);
        EXPECT_TRUE(emulator.start());
        // Clears frames left by an earlier snap before the camera opens; no grab thread is running
        // yet.
        frames.clear();
        // Example: Mono16 at 320 x 240 is 320 * 240 * 16 / 8 = 153600 bytes.
        frameBytes = size_t(kWidth) * kHeight * gev::pfnc::bitsPerPixel(pixelFormat) / 8;

        KtGigE sdk;
        EXPECT_EQ(sdk.SetDiscoveryTimeout(1000), RESULT_SUCCESS);
        EXPECT_EQ(sdk.Open(), RESULT_SUCCESS);
        unsigned n = 0;
        // Up to 20 discoveries 200 ms apart, about four seconds, for the emulator to appear.
        for (int attempt = 0; attempt < 20 && n == 0; ++attempt) {
            if (sdk.Discovery() != RESULT_SUCCESS || sdk.GetNumCameras(&n) != RESULT_SUCCESS) n = 0;
            if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        EXPECT_GE(n, 1u) << "the emulator was not found";
        if (n == 0) return {};
        OBJECT_INFO user;
        KtCamera *camera = nullptr;
        // user is the callback's context; its camera pointer is only set once OpenCamera has
        // returned one.
        const RESULT r = sdk.OpenCamera(0u, &camera, 4, 0, 0, 0, &user, onImage, nullptr);
        EXPECT_EQ(r, RESULT_SUCCESS) << GetResultText(r);
        if (!camera) return {};
        user.pCamera = camera;
        EXPECT_EQ(camera->Snap(6), RESULT_SUCCESS);
        EXPECT_EQ(camera->WaitGrabThread(20000), 0u);
        EXPECT_EQ(sdk.CloseCamera(camera), RESULT_SUCCESS);
        // Returns a copy of frames under the lock, after the grab thread has been waited for.
        std::lock_guard lock(framesMutex);
        return frames;
    }

    // The frames in the emulator's pattern: frame number blockId - 1 (the emulator's first frame is block 1).
    static void expectPatternFrames(const std::vector<Frame> &got, uint32_t pixelFormat) {
        // At least three complete frames, so the set of patterns below can reach three.
        ASSERT_GE(got.size(), 3u) << "too few complete frames";
        std::set<uint64_t> patterns;
        for (const Frame &f : got) {
            ASSERT_EQ(f.pixelFormat, pixelFormat);
            ASSERT_EQ(f.width, kWidth);
            ASSERT_EQ(f.height, kHeight);
            // The frame's bytes must equal the emulator's own rendering for its frame number, byte
            // for byte.
            ASSERT_EQ(f.bytes, gevemu::testPattern(pixelFormat, kWidth, kHeight, f.blockId - 1))
                << "block " << f.blockId << " is not the emulator's pattern";
            // Patterns repeat every kTestPatterns frames.
            patterns.insert((f.blockId - 1) % gevemu::kTestPatterns);
        }
        EXPECT_GE(patterns.size(), 3u) << "the frames show different patterns";
    }

    std::filesystem::path scratch_;
};

TEST_F(EmulatedFrames, Mono16BecomesTheMono8AndGreyBgr8OfThePattern) {
    const std::vector<Frame> got = snap(gev::pfnc::kMono16);
    expectPatternFrames(got, gev::pfnc::kMono16);
    for (const Frame &f : got) {
        SCOPED_TRACE(::testing::Message() << "block " << f.blockId);
        const auto *samples = reinterpret_cast<const uint16_t *>(f.bytes.data());
        std::vector<uint8_t> mono(size_t(kWidth) * kHeight), bgr(size_t(kWidth) * kHeight * 3);
        // The count is in bytes: 153600 bytes, 76800 pixels.
        ASSERT_EQ(CPixelFormatConvertTBB::ConvertMono16ToMono8(samples, f.bytes.size(), mono.data()), 1);
        ASSERT_EQ(CPixelFormatConvertTBB::ConvertMono16PackedToBGR8(samples, f.bytes.size(), bgr.data()), 1);
        const uint64_t k = (f.blockId - 1) % gevemu::kTestPatterns;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const size_t i = size_t(y) * kWidth + x;
                // Sample value (x + y) * 64 + k * 4096 wrapped to 16 bits, then its top byte: at x
                // + y = 10 and k = 1, 640 + 4096 = 4736 gives 18.
                const auto want = uint8_t(uint16_t((x + y) * 64 + k * 4096) >> 8);
                ASSERT_EQ(mono[i], want) << x << "," << y;
                ASSERT_EQ(bgr[3 * i], want);
                ASSERT_EQ(bgr[3 * i + 1], want);
                ASSERT_EQ(bgr[3 * i + 2], want);
            }
    }
}

TEST_F(EmulatedFrames, Rgb8BecomesTheBgr8OfThePattern) {
    const std::vector<Frame> got = snap(gev::pfnc::kRGB8);
    expectPatternFrames(got, gev::pfnc::kRGB8);
    for (const Frame &f : got) {
        SCOPED_TRACE(::testing::Message() << "block " << f.blockId);
        std::vector<uint8_t> bgr(size_t(kWidth) * kHeight * 3);
        ASSERT_EQ(CPixelFormatConvert::ConvertRGB8ToBGR8(f.bytes.data(), f.bytes.size(), bgr.data()), 1);
        const uint64_t k = (f.blockId - 1) % gevemu::kTestPatterns;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint8_t *p = &bgr[(size_t(y) * kWidth + x) * 3];
                // Blue depends only on the frame, green on the row, red on the column and the
                // frame, all wrapped to a byte.
                ASSERT_EQ(p[0], uint8_t(k * 64)) << "blue at " << x << "," << y;
                ASSERT_EQ(p[1], uint8_t(y)) << "green at " << x << "," << y;
                ASSERT_EQ(p[2], uint8_t(x + k * 32)) << "red at " << x << "," << y;
            }
    }
}

TEST_F(EmulatedFrames, BayerRg8ShowsTheColourBarsWhereThePatternPutsThem) {
    const std::vector<Frame> got = snap(gev::pfnc::kBayerRG8);
    expectPatternFrames(got, gev::pfnc::kBayerRG8);
    // Eight bars of 40 columns at width 320.
    const uint32_t barWidth = kWidth / 8;
    for (const Frame &f : got) {
        SCOPED_TRACE(::testing::Message() << "block " << f.blockId);
        std::vector<uint8_t> bgr(size_t(kWidth) * kHeight * 3);
        // The viewer's call for BayerRG8.
        ASSERT_EQ(CPixelFormatConvertTBB::ConvertBAYRG8ToBGR8(f.bytes.data(), bgr.data(), kWidth, kHeight),
                  1);
        // Counted once per bar, from its centre pixel on the middle row.
        int red = 0, green = 0, blue = 0;  // bars seen in their pure colour
        for (uint32_t bar = 0; bar < 8; ++bar) {
            // Inside the bar: two columns from its borders (the demosaicing reaches one pixel across).
            for (uint32_t x = bar * barWidth + 2; x + 2 < (bar + 1) * barWidth; ++x)
                for (uint32_t y = 0; y < kHeight; ++y) {
                    // Expected colour in the result's channel order, indexed by ch against p.
                    const auto want = gevemu::colourBar(kWidth, x, f.blockId - 1);
                    const uint8_t *p = &bgr[(size_t(y) * kWidth + x) * 3];
                    for (int ch = 0; ch < 3; ++ch)
                        ASSERT_NEAR(p[ch], want[size_t(ch)], 2) << "bar " << bar << " at " << x << "," << y;
                }
            const uint32_t centre = bar * barWidth + barWidth / 2;
            const uint8_t *p = &bgr[(size_t(kHeight / 2) * kWidth + centre) * 3];
            // A pure colour: one channel above 180, the other two below 10.
            red += p[2] > 180 && p[1] < 10 && p[0] < 10;
            green += p[1] > 180 && p[2] < 10 && p[0] < 10;
            blue += p[0] > 180 && p[1] < 10 && p[2] < 10;
        }
        // Exactly one bar of each pure primary across the eight.
        EXPECT_EQ(red, 1);
        EXPECT_EQ(green, 1);
        EXPECT_EQ(blue, 1);
    }
}

}  // namespace
