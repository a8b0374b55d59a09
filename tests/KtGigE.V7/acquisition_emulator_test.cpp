// The SDK against our device emulator: an unplugged camera reports one disconnect and may be closed from
// inside that callback; a camera closed while frames flow goes down cleanly; the general-event thread reads
// ResultAll; the older model is driven through its registers; buffers change format; force IP; and the
// colour, temperature and serial values of the serial channel.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gev_emulator/emulator.h"
#include "ktgige/kt_camera.h"
#include "ktgige/kt_gige.h"

namespace {

using namespace KTSDK;

// Counters and last-frame fields written by the SDK callbacks while the test thread polls them in
// waitUntil, hence atomic; SetUp resets images, disconnects and closedInCallback before each test,
// but never the three last* values.
std::atomic<int> images{0};
std::atomic<int> disconnects{0};
// RESULT(-1) marks that closeOnDisconnect has not yet stored the result of its CloseCamera, and
// the unplug test waits until it changes.
std::atomic<RESULT> closedInCallback{RESULT(-1)};
std::atomic<uint32_t> lastWidth{0}, lastHeight{0}, lastFormat{0};
// Lets the free disconnect callback reach the fixture's KtGigE; SetUp sets it and TearDown clears
// it, so it points at the SDK only while a test runs.
KtGigE *sdkSystem = nullptr;
std::mutex generalMutex;  // guards generalEvents
std::vector<EventType> generalEvents;

// Keeps the geometry and format of the latest frame so ChangeBufferFormatResizesTheStream can
// check what the stream really delivered.
void onImage(OBJECT_INFO *, IMAGE_INFO *image) {
    lastWidth = image->width;
    lastHeight = image->height;
    lastFormat = image->pixelFormat;
    ++images;
}

void onGeneralEvent(EventType type) {
    std::lock_guard lock(generalMutex);
    generalEvents.push_back(type);
}

// Closes the camera from inside its own disconnect callback, finding it through object->pCamera,
// which open() fills in after OpenCamera returns.
void closeOnDisconnect(OBJECT_INFO *object, DISCONNECT_INFO info) {
    ++disconnects;
    EXPECT_NE(info.heartBeatTimeout, 0u);
    closedInCallback = sdkSystem->CloseCamera(object->pCamera);
}

// Each test gets its own emulator on the test network's peer interface and a freshly opened SDK
// that must discover it; subclasses change the emulator through configure before it is built.
class EmulatedAcquisition : public ::testing::Test {
protected:
    void SetUp() override {
        const char *peerIf = std::getenv("QUILLON_TESTNET_PEER_IF");
        const char *peerNs = std::getenv("QUILLON_TESTNET_PEER_NS");
        // A skipped SetUp leaves scratch_ empty, so TearDown then removes nothing.
        if (!peerIf || !peerNs) GTEST_SKIP() << "not inside the test network";
        // The scratch directory is named after the process id, and both environment variables
        // point into it, so TearDown can remove everything with one remove_all.
        scratch_ = std::filesystem::temp_directory_path() / ("qs-acq-" + std::to_string(getpid()));
        setenv("QUILLON_KEYSTORE_DIR", (scratch_ / "keys").c_str(), 1);
        setenv("QUILLON_STATE_DIR", (scratch_ / "state").c_str(), 1);
        gevemu::Options options;
        options.interfaceName = peerIf;
        options.networkNamespace = peerNs;
        options.serial = "SDKACQ01";
        options.frameRate = 100.0;
        options.heartbeatTimeoutMs = 1000;
        // Runs before the emulator is constructed, so OldModelAcquisition and SerialValues can
        // switch the model or pixel format for the whole test.
        configure(options);
        emulator_ = std::make_unique<gevemu::Emulator>(options);
        ASSERT_TRUE(emulator_->start());

        // Set before any camera opens, since a disconnect callback may call through it as soon as
        // a camera exists.
        sdkSystem = &sdk_;
        images = 0;
        {
            std::lock_guard lock(generalMutex);
            generalEvents.clear();
        }
        disconnects = 0;
        // Both the counters and the sentinel are reset here, so a later test never sees a
        // disconnect left over from an earlier one.
        closedInCallback = RESULT(-1);
        ASSERT_EQ(sdk_.SetDiscoveryTimeout(1000), RESULT_SUCCESS);
        ASSERT_EQ(sdk_.Open(), RESULT_SUCCESS);
        unsigned n = 0;
        // Discovery is tried up to 20 times, 200 ms apart, and a failing Discovery or
        // GetNumCameras counts as zero cameras, so the emulator gets time to answer after start().
        for (int attempt = 0; attempt < 20 && n == 0; ++attempt) {
            if (sdk_.Discovery() != RESULT_SUCCESS || sdk_.GetNumCameras(&n) != RESULT_SUCCESS) n = 0;
            if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ASSERT_GE(n, 1u) << "the emulator was not found";
    }
    virtual void configure(gevemu::Options &) {}
    // The emulator goes before the scratch directory is removed; sdk_ itself is destroyed later,
    // with the fixture.
    void TearDown() override {
        sdkSystem = nullptr;
        emulator_.reset();
        if (!scratch_.empty()) std::filesystem::remove_all(scratch_);
    }

    // Opens camera index 0 with 4 buffers; EXPECT rather than ASSERT lets a failed open return
    // nullptr, which every caller checks with ASSERT_NE.
    KtCamera *open(DisconnectCallbackFn onDisconnect) {
        KtCamera *camera = nullptr;
        RESULT r = sdk_.OpenCamera(0u, &camera, 4, 0, 0, 0, &user_, onImage, onDisconnect);
        EXPECT_EQ(r, RESULT_SUCCESS) << GetResultText(r);
        // Must follow OpenCamera, because the disconnect callback reads the camera from
        // user_.pCamera.
        user_.pCamera = camera;
        return camera;
    }
    // Polls every 20 ms and evaluates done once more after the deadline, so a condition met at the
    // last moment still counts.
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
    // More than 10 frames shows the stream runs before the emulator is unplugged.
    ASSERT_TRUE(waitUntil([] { return images > 10; }, std::chrono::seconds(20)));
    emulator_->unplug();
    // Waits both for the report and for the close made inside the callback, which may finish
    // later.
    ASSERT_TRUE(waitUntil([] { return disconnects > 0 && closedInCallback != RESULT(-1); },
                          std::chrono::seconds(40)));
    // The device cannot answer the close, which is reported; the camera is released all the same.
    EXPECT_NE(closedInCallback.load(), RESULT_ERROR_EXCEPTION);
    // The 2 s pause gives a second disconnect report time to arrive, which the count of 1 then
    // rules out.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(disconnects.load(), 1);
    // The camera was released inside the callback, so a second close finds no such camera.
    EXPECT_EQ(sdk_.CloseCamera(camera), RESULT_ERROR_INVALID_PARAMETER);  // already gone
}

TEST_F(EmulatedAcquisition, ClosingWhileFramesFlowIsClean) {
    // Runs once with independent set to 0 and once with 1, so closing during a stream is checked
    // in both callback modes; images is reset on each pass.
    for (int independent = 0; independent < 2; ++independent) {
        images = 0;
        KtCamera *camera = open(nullptr);
        ASSERT_NE(camera, nullptr);
        ASSERT_EQ(camera->UseIndependentCallback(independent), RESULT_SUCCESS);
        ASSERT_EQ(camera->Grab(), RESULT_SUCCESS);
        ASSERT_TRUE(waitUntil([] { return images > 20; }, std::chrono::seconds(20))) << images.load();
        EXPECT_EQ(sdk_.CloseCamera(camera), RESULT_SUCCESS);
        // Any frame counted during the 200 ms after CloseCamera returns would mean a callback ran
        // after the close.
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
    // Equal to the emulator's own count of frames sent, so none was dropped or counted twice.
    EXPECT_EQ(delivered, emulator_->counters().framesSent);
    EXPECT_EQ(lost, 0u);
    // Matches the 4 buffers requested in open().
    EXPECT_EQ(announced, 4u);
    // Counts outside the device's frame-count range are limited to it.
    char count[32] = {};
    uint64_t countSize = sizeof count;
    // Snap(0) is raised to a frame count of 1, so exactly one more frame arrives, 12 + 1 = 13.
    ASSERT_EQ(camera->Snap(0), RESULT_SUCCESS);
    EXPECT_EQ(camera->WaitGrabThread(20000), 0u);
    ASSERT_EQ(camera->GetCustomCommand("AcquisitionFrameCount", count, &countSize), RESULT_SUCCESS);
    EXPECT_STREQ(count, "1");
    EXPECT_EQ(images.load(), 13);
    // Snap(100000) is lowered to 65535; Abort stops it long before that many frames arrive, and
    // the count is read back afterwards.
    ASSERT_EQ(camera->Snap(100000), RESULT_SUCCESS);
    ASSERT_EQ(camera->Abort(), RESULT_SUCCESS);
    // Each read is given the buffer's full size again.
    countSize = sizeof count;
    ASSERT_EQ(camera->GetCustomCommand("AcquisitionFrameCount", count, &countSize), RESULT_SUCCESS);
    EXPECT_STREQ(count, "65535");
    unsigned value = 0;
    // STREAM_INFO(5) is refused as an unknown stream value.
    EXPECT_EQ(camera->GetStreamInfo(STREAM_INFO(5), value), RESULT_ERROR_INVALID_PARAMETER);
    // 999 is refused while 1000 is accepted and read back unchanged.
    EXPECT_EQ(camera->SetAcquisitionTimeOut(999), RESULT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(camera->SetAcquisitionTimeOut(1000), RESULT_SUCCESS);
    unsigned timeout = 0;
    EXPECT_EQ(camera->GetAcquisitionTimeOut(&timeout), RESULT_SUCCESS);
    EXPECT_EQ(timeout, 1000u);
    char text[260] = {};
    // The read succeeds and fills text even though size starts at 0.
    uint64_t size = 0;
    EXPECT_EQ(camera->GetDeviceModelName(0, text, &size), RESULT_SUCCESS);
    EXPECT_STREQ(text, "QS-Emulator");
    EXPECT_EQ(sdk_.CloseCamera(camera), RESULT_SUCCESS);
}

// The general-event thread reads ResultAll (at open and every 4 s) and reports each clear result bit
// while bit 31 says the results are valid.
TEST_F(EmulatedAcquisition, GeneralEventsFollowResultAll) {
    // Returns a copy taken under the lock, so the test can inspect events while the event thread
    // keeps appending.
    auto eventsSoFar = [] {
        std::lock_guard lock(generalMutex);
        return generalEvents;
    };
    // In 0x8000000A, bit 31 is set and the low four bits 1010 are clear at 0 and 2; the events
    // expected are 2 and 4, bit number plus two.
    emulator_->setResultAll(0x8000000A);  // results 0 and 2 failed
    KtCamera *camera = open(nullptr);
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(camera->SetGeneralEventCallback(onGeneralEvent), RESULT_SUCCESS);
    ASSERT_TRUE(waitUntil([&] { return eventsSoFar().size() >= 2; }, std::chrono::seconds(15)));
    std::vector<EventType> first = eventsSoFar();
    EXPECT_EQ(first[0], EventType(2));
    EXPECT_EQ(first[1], EventType(4));
    // 0x80000005 has low bits 0101, clear at 1 and 3, giving events 3 and 5 by the same
    // bit-plus-two rule.
    emulator_->setResultAll(0x80000005);  // results 1 and 3 failed
    const size_t before = first.size();
    ASSERT_TRUE(waitUntil(
        [&] {
            auto e = eventsSoFar();
            // Requiring a last event other than 4 separates a read of the new value from a further
            // read of the old one, which would end in 4 again.
            return e.size() >= before + 2 && e.back() != EventType(4);
        },
        std::chrono::seconds(15)));
    std::vector<EventType> later = eventsSoFar();
    EXPECT_EQ(later[later.size() - 2], EventType(3));
    EXPECT_EQ(later.back(), EventType(5));
    EXPECT_EQ(sdk_.CloseCamera(camera), RESULT_SUCCESS);
}

TEST_F(EmulatedAcquisition, ChangeBufferFormatResizesTheStream) {
    KtCamera *camera = open(nullptr);
    ASSERT_NE(camera, nullptr);
    constexpr PIXEL_FORMAT kMono16 = 0x01100007;
    // Three buffers of 320 × 240 replace the four of the size the camera opened with.
    ASSERT_EQ(camera->ChangeBufferFormat(3, 320, 240, kMono16), RESULT_SUCCESS);
    unsigned buffers = 0, width = 0, height = 0;
    PIXEL_FORMAT format = 0;
    ASSERT_EQ(camera->GetBufferInfo(buffers, width, height, format), RESULT_SUCCESS);
    EXPECT_EQ(buffers, 3u);
    EXPECT_EQ(width, 320u);
    EXPECT_EQ(height, 240u);
    EXPECT_EQ(format, kMono16);
    uint64_t announced = 0;
    EXPECT_EQ(camera->GetNumAnnouncedBuffer(announced), RESULT_SUCCESS);
    // The announced count follows the new buffer count, 3 instead of 4.
    EXPECT_EQ(announced, 3u);
    ASSERT_EQ(camera->Snap(5), RESULT_SUCCESS);
    EXPECT_EQ(camera->WaitGrabThread(20000), 0u);
    EXPECT_EQ(images.load(), 5);
    EXPECT_EQ(lastWidth.load(), 320u);
    EXPECT_EQ(lastHeight.load(), 240u);
    // The delivered frames carry the new geometry and format, not only the buffer settings.
    EXPECT_EQ(lastFormat.load(), kMono16);
    EXPECT_EQ(sdk_.CloseCamera(camera), RESULT_SUCCESS);
}

TEST_F(EmulatedAcquisition, ForceIpReachesTheCamera) {
    const unsigned char mac[6] = {0x02, 0x51, 0x53, 0x00, 0x00, 0x01};  // the emulator's default
    const unsigned long ip = 0xA9FE0A63, mask = 0xFFFF0000;               // 169.254.10.99/16
    ASSERT_EQ(sdk_.SetForceIP(mac, ip, mask, 0), RESULT_SUCCESS);
    // The emulator counts applied force-IP commands; only once one was applied is its advertised
    // address compared.
    ASSERT_TRUE(waitUntil([&] { return emulator_->counters().forceIpApplied > 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(emulator_->advertisedIp(), ip);
}

// The older model is driven through four fixed registers instead of the acquisition features.
class OldModelAcquisition : public EmulatedAcquisition {
protected:
    // This model string makes the SDK take the register path that the test below checks.
    void configure(gevemu::Options &o) override { o.model = "VozU_Zuzedur"; }
    // An unreadable register yields 0xFFFFFFFF, which fails every expected value below.
    uint32_t reg(uint32_t address) { return emulator_->readRegister(address).value_or(0xFFFFFFFF); }
};

TEST_F(OldModelAcquisition, SnapGrabAbortAndCloseUseTheRegisters) {
    KtCamera *camera = open(nullptr);
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(camera->Snap(10), RESULT_SUCCESS);
    EXPECT_EQ(camera->WaitGrabThread(20000), 0u);
    EXPECT_EQ(images.load(), 10);
    // After Snap(10) the mode register holds 2, the count register 10 and the start register 1,
    // and the emulator has stopped by itself.
    EXPECT_EQ(reg(gevemu::regs::kLegacyAcquisitionMode), 2u);
    EXPECT_EQ(reg(gevemu::regs::kLegacyAcquisitionFrameCount), 10u);
    EXPECT_EQ(reg(gevemu::regs::kLegacyAcquisitionStart), 1u);
    EXPECT_FALSE(emulator_->acquiring());

    ASSERT_EQ(camera->Grab(), RESULT_SUCCESS);
    ASSERT_TRUE(waitUntil([] { return images > 15; }, std::chrono::seconds(20)));
    // A continuous Grab sets the mode register to 1 instead, and the emulator stays acquiring
    // until Abort.
    EXPECT_EQ(reg(gevemu::regs::kLegacyAcquisitionMode), 1u);
    EXPECT_TRUE(emulator_->acquiring());
    ASSERT_EQ(camera->Abort(), RESULT_SUCCESS);
    EXPECT_FALSE(emulator_->acquiring());

    // A camera closed while it acquires is stopped through the stop register.
    ASSERT_EQ(camera->Grab(), RESULT_SUCCESS);
    // Waits until the emulator is acquiring, so the close meets a running acquisition.
    ASSERT_TRUE(waitUntil([&] { return emulator_->acquiring(); }, std::chrono::seconds(5)));
    EXPECT_EQ(sdk_.CloseCamera(camera), RESULT_SUCCESS);
    EXPECT_FALSE(emulator_->acquiring());
}

// Colour gains, temperature and serial number travel over the camera's serial channel.
class SerialValues : public EmulatedAcquisition {
protected:
    // A colour format, so the serial-channel colour gains are available.
    void configure(gevemu::Options &o) override { o.pixelFormat = 0x01080009; }  // BayerRG8
};

TEST_F(SerialValues, ColourGainsTemperatureAndSerialNumber) {
    KtCamera *camera = open(nullptr);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GigESetColorRGBGain(0, 1.5), RESULT_SUCCESS);
    EXPECT_EQ(camera->GigESetColorRGBGain(2, 2.25), RESULT_SUCCESS);
    // Taken after the red and blue writes, so the green write alone is measured against it.
    const uint64_t commands = emulator_->counters().serialCommands;
    EXPECT_EQ(camera->GigESetColorRGBGain(1, 9.0), RESULT_SUCCESS);  // green: nothing is sent
    EXPECT_EQ(emulator_->counters().serialCommands, commands);
    // Index 3 is outside 0 to 2 and refused, both when setting and when reading.
    EXPECT_EQ(camera->GigESetColorRGBGain(3, 1.0), RESULT_ERROR_INVALID_PARAMETER);
    double gain = 0;
    ASSERT_EQ(camera->GigEGetColorRGBGain(0, &gain), RESULT_SUCCESS);
    EXPECT_DOUBLE_EQ(gain, 1.5);
    ASSERT_EQ(camera->GigEGetColorRGBGain(2, &gain), RESULT_SUCCESS);
    EXPECT_DOUBLE_EQ(gain, 2.25);
    EXPECT_EQ(camera->GigEGetColorRGBGain(3, &gain), RESULT_ERROR_INVALID_PARAMETER);
    double temperature = 0;
    ASSERT_EQ(camera->GigEGetTemperature(&temperature), RESULT_SUCCESS);
    EXPECT_DOUBLE_EQ(temperature, 41.5);
    // Eight bytes fit a seven-character serial and its terminator, and the reported size is 7.
    char serial[8] = {};
    uint64_t size = 0;
    ASSERT_EQ(camera->GigEGetSerialNumber(serial, size), RESULT_SUCCESS);
    EXPECT_STREQ(serial, "QSP0001");
    EXPECT_EQ(size, 7u);
    // The reply to "gsn piece" becomes 12 characters, more than the 8-byte buffer can hold.
    emulator_->setSerialHandler([](std::string_view command) -> std::optional<std::string> {
        if (command == "gsn piece") return std::string("ABCDEFGHIJKL");
        return std::nullopt;
    });
    // The call reports INVALID_PARAMETER, yet the buffer holds the first seven characters,
    // terminated.
    EXPECT_EQ(camera->GigEGetSerialNumber(serial, size), RESULT_ERROR_INVALID_PARAMETER);
    EXPECT_STREQ(serial, "ABCDEFG");
    // A monochrome format has no colour gains.
    ASSERT_EQ(camera->SetPixelFormat(0x01080001), RESULT_SUCCESS);
    EXPECT_EQ(camera->GigESetColorRGBGain(0, 1.0), RESULT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(camera->GigEGetColorRGBGain(0, &gain), RESULT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(sdk_.CloseCamera(camera), RESULT_SUCCESS);
}

}  // namespace
