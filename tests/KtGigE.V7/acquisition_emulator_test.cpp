// Acquisition through the SDK against our device emulator: an unplugged camera reports one disconnect and
// may be closed from inside that callback; a camera closed while frames flow goes down cleanly.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "gev_emulator/emulator.h"
#include "ktgige/kt_camera.h"
#include "ktgige/kt_gige.h"

namespace {

using namespace KTSDK;

std::atomic<int> images{0};
std::atomic<int> disconnects{0};
std::atomic<RESULT> closedInCallback{RESULT(-1)};
KtGigE *sdkSystem = nullptr;

void onImage(OBJECT_INFO *, IMAGE_INFO *) { ++images; }

void closeOnDisconnect(OBJECT_INFO *object, DISCONNECT_INFO info) {
    ++disconnects;
    EXPECT_NE(info.heartBeatTimeout, 0u);
    closedInCallback = sdkSystem->CloseCamera(object->pCamera);
}

class EmulatedAcquisition : public ::testing::Test {
protected:
    void SetUp() override {
        const char *peerIf = std::getenv("QUILLON_TESTNET_PEER_IF");
        const char *peerNs = std::getenv("QUILLON_TESTNET_PEER_NS");
        if (!peerIf || !peerNs) GTEST_SKIP() << "not inside the test network";
        scratch_ = std::filesystem::temp_directory_path() / ("qs-acq-" + std::to_string(getpid()));
        setenv("QUILLON_KEYSTORE_DIR", (scratch_ / "keys").c_str(), 1);
        setenv("QUILLON_STATE_DIR", (scratch_ / "state").c_str(), 1);
        gevemu::Options options;
        options.interfaceName = peerIf;
        options.networkNamespace = peerNs;
        options.serial = "SDKACQ01";
        options.frameRate = 100.0;
        options.heartbeatTimeoutMs = 1000;
        emulator_ = std::make_unique<gevemu::Emulator>(options);
        ASSERT_TRUE(emulator_->start());

        sdkSystem = &sdk_;
        images = 0;
        disconnects = 0;
        closedInCallback = RESULT(-1);
        ASSERT_EQ(sdk_.SetDiscoveryTimeout(1000), RESULT_SUCCESS);
        ASSERT_EQ(sdk_.Open(), RESULT_SUCCESS);
        unsigned n = 0;
        for (int attempt = 0; attempt < 20 && n == 0; ++attempt) {
            if (sdk_.Discovery() != RESULT_SUCCESS || sdk_.GetNumCameras(&n) != RESULT_SUCCESS) n = 0;
            if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ASSERT_GE(n, 1u) << "the emulator was not found";
    }
    void TearDown() override {
        sdkSystem = nullptr;
        emulator_.reset();
        if (!scratch_.empty()) std::filesystem::remove_all(scratch_);
    }

    KtCamera *open(DisconnectCallbackFn onDisconnect) {
        KtCamera *camera = nullptr;
        RESULT r = sdk_.OpenCamera(0u, &camera, 4, 0, 0, 0, &user_, onImage, onDisconnect);
        EXPECT_EQ(r, RESULT_SUCCESS) << GetResultText(r);
        user_.pCamera = camera;
        return camera;
    }
    bool waitUntil(const std::function<bool()> &done, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return done();
    }

    std::filesystem::path scratch_;
    std::unique_ptr<gevemu::Emulator> emulator_;
    KtGigE sdk_;
    OBJECT_INFO user_;
};

TEST_F(EmulatedAcquisition, UnpluggedCameraReportsOnceAndClosesFromItsCallback) {
    KtCamera *camera = open(closeOnDisconnect);
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(camera->Grab(), RESULT_SUCCESS);
    ASSERT_TRUE(waitUntil([] { return images > 10; }, std::chrono::seconds(20)));
    emulator_->unplug();
    ASSERT_TRUE(waitUntil([] { return disconnects > 0 && closedInCallback != RESULT(-1); },
                          std::chrono::seconds(40)));
    // The device cannot answer the close, which is reported; the camera is released all the same.
    EXPECT_NE(closedInCallback.load(), RESULT_ERROR_EXCEPTION);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(disconnects.load(), 1);
    EXPECT_EQ(sdk_.CloseCamera(camera), RESULT_ERROR_INVALID_PARAMETER);  // already gone
}

TEST_F(EmulatedAcquisition, ClosingWhileFramesFlowIsClean) {
    for (int independent = 0; independent < 2; ++independent) {
        images = 0;
        KtCamera *camera = open(nullptr);
        ASSERT_NE(camera, nullptr);
        ASSERT_EQ(camera->UseIndependentCallback(independent), RESULT_SUCCESS);
        ASSERT_EQ(camera->Grab(), RESULT_SUCCESS);
        ASSERT_TRUE(waitUntil([] { return images > 20; }, std::chrono::seconds(20))) << images.load();
        EXPECT_EQ(sdk_.CloseCamera(camera), RESULT_SUCCESS);
        const int after = images;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(images.load(), after) << "a frame delivered after the close";
    }
}

TEST_F(EmulatedAcquisition, StreamStatisticsCountTheDeliveredFrames) {
    KtCamera *camera = open(nullptr);
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(camera->Snap(12), RESULT_SUCCESS);
    EXPECT_EQ(camera->WaitGrabThread(20000), 0u);
    EXPECT_EQ(images.load(), 12);
    uint64_t delivered = 0, lost = 0, announced = 0;
    EXPECT_EQ(camera->GetNumDeliveredFrame(delivered), RESULT_SUCCESS);
    EXPECT_EQ(camera->GetNumLostImage(lost), RESULT_SUCCESS);
    EXPECT_EQ(camera->GetNumAnnouncedBuffer(announced), RESULT_SUCCESS);
    EXPECT_EQ(delivered, 12u);
    EXPECT_EQ(delivered, emulator_->counters().framesSent);
    EXPECT_EQ(lost, 0u);
    EXPECT_EQ(announced, 4u);
    // Counts outside the device's frame-count range are limited to it.
    char count[32] = {};
    uint64_t countSize = sizeof count;
    ASSERT_EQ(camera->Snap(0), RESULT_SUCCESS);
    EXPECT_EQ(camera->WaitGrabThread(20000), 0u);
    ASSERT_EQ(camera->GetCustomCommand("AcquisitionFrameCount", count, &countSize), RESULT_SUCCESS);
    EXPECT_STREQ(count, "1");
    EXPECT_EQ(images.load(), 13);
    ASSERT_EQ(camera->Snap(100000), RESULT_SUCCESS);
    ASSERT_EQ(camera->Abort(), RESULT_SUCCESS);
    countSize = sizeof count;
    ASSERT_EQ(camera->GetCustomCommand("AcquisitionFrameCount", count, &countSize), RESULT_SUCCESS);
    EXPECT_STREQ(count, "65535");
    unsigned value = 0;
    EXPECT_EQ(camera->GetStreamInfo(STREAM_INFO(5), value), RESULT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(camera->SetAcquisitionTimeOut(999), RESULT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(camera->SetAcquisitionTimeOut(1000), RESULT_SUCCESS);
    unsigned timeout = 0;
    EXPECT_EQ(camera->GetAcquisitionTimeOut(&timeout), RESULT_SUCCESS);
    EXPECT_EQ(timeout, 1000u);
    char text[260] = {};
    uint64_t size = 0;
    EXPECT_EQ(camera->GetDeviceModelName(0, text, &size), RESULT_SUCCESS);
    EXPECT_STREQ(text, "QS-Emulator");
    EXPECT_EQ(sdk_.CloseCamera(camera), RESULT_SUCCESS);
}

}  // namespace
