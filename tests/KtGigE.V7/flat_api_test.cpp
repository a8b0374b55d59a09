// The flat functions: handle checks (null, stale, wrong class), the system slot, and a discovery through them.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ktgige/kt_flat_api.h"

namespace {

using namespace KTSDK;

// Skipped outside the test network, because OpenKtGigE discovers on every adapter. Keystore and
// state folders are pointed into a per-process scratch folder, which TearDown removes.
class FlatApi : public ::testing::Test {
protected:
    void SetUp() override {
        // OpenKtGigE discovers on every adapter: only inside the test network.
        if (!std::getenv("QUILLON_TESTNET_PEER_IP")) GTEST_SKIP() << "not inside the test network";
        // The process id in the name keeps concurrent runs apart.
        scratch_ = std::filesystem::temp_directory_path() / ("qs-flat-" + std::to_string(getpid()));
        setenv("QUILLON_KEYSTORE_DIR", (scratch_ / "keys").c_str(), 1);
        setenv("QUILLON_STATE_DIR", (scratch_ / "state").c_str(), 1);
    }
    void TearDown() override {
        // CloseKtGigE nulls the pointer, so a test that already closed the system skips this.
        if (system_) {
            EXPECT_EQ(CloseKtGigE(&system_), RESULT_SUCCESS);
        }
        if (!scratch_.empty()) std::filesystem::remove_all(scratch_);
    }
    std::filesystem::path scratch_;
    KtGigE *system_ = nullptr;
};

// Before any system object exists, even a null camera handle gets KTGIGE_INITIALIZATION. Only one
// system may be open, and a refused second open leaves its pointer null.
TEST_F(FlatApi, HandlesThatAreNotLiveObjectsAreRefused) {
    EXPECT_EQ(CameraClose(nullptr), RESULT_ERROR_KTGIGE_INITIALIZATION);  // no system object yet
    ASSERT_EQ(OpenKtGigE(&system_), RESULT_SUCCESS);
    KtGigE *second = nullptr;
    EXPECT_EQ(OpenKtGigE(&second), RESULT_ERROR_OPENED_ALREADY);
    EXPECT_EQ(second, nullptr);

    int stackWord = 0;
    auto *bogusSystem = reinterpret_cast<KtGigE *>(&stackWord);
    auto *bogusInterface = reinterpret_cast<KtInterface *>(&stackWord);
    auto *bogusCamera = reinterpret_cast<KtCamera *>(&stackWord);
    auto *systemAsInterface = reinterpret_cast<KtInterface *>(system_);
    unsigned count = 0;
    for (KtGigE *h : {static_cast<KtGigE *>(nullptr), bogusSystem}) {
        EXPECT_EQ(KtDiscovery(h), RESULT_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(KtGetNumCameras(h, &count), RESULT_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(KtSetGVCPTimeout(h, 100), RESULT_ERROR_INVALID_PARAMETER);
    }
    // A live system cast to an interface is refused like a stack address. The receiving-timeout
    // setter answers INVALID_HANDLE instead of INVALID_PARAMETER.
    for (KtInterface *h : {static_cast<KtInterface *>(nullptr), bogusInterface, systemAsInterface}) {
        EXPECT_EQ(InterfaceUseLAGMode(h, 1), RESULT_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(InterfaceSetImageReceivingTimeout(h, 10), RESULT_ERROR_INVALID_HANDLE);
        EXPECT_EQ(InterfaceGetNumCameras(h, &count), RESULT_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(InterfaceGetKtGigEHandle(h), int(RESULT_ERROR_INVALID_PARAMETER));
    }
    unsigned width = 0;
    for (KtCamera *h : {static_cast<KtCamera *>(nullptr), bogusCamera}) {
        EXPECT_EQ(CameraGetWidth(h, &width), RESULT_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(CameraClose(h), RESULT_ERROR_INVALID_PARAMETER);
    }

    // A closed system handle is stale: refused, not used.
    KtGigE *closed = system_;
    ASSERT_EQ(CloseKtGigE(&system_), RESULT_SUCCESS);
    EXPECT_EQ(system_, nullptr);
    EXPECT_EQ(KtGetNumCameras(closed, &count), RESULT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CloseKtGigE(&closed), RESULT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CameraClose(bogusCamera), RESULT_ERROR_KTGIGE_INITIALIZATION);
}

// Exactly one camera is expected on the test network; index 1 and an interface index equal to the
// count are refused.
TEST_F(FlatApi, DiscoveryThroughTheFunctions) {
    ASSERT_EQ(OpenKtGigE(&system_), RESULT_SUCCESS);
    unsigned cameras = 0;
    ASSERT_EQ(KtGetNumCameras(system_, &cameras), RESULT_SUCCESS);
    ASSERT_EQ(cameras, 1u);
    KTCAMERA_INFO camera;
    ASSERT_EQ(KtDiscoveryCameraInfo(system_, 0, &camera), RESULT_SUCCESS);
    EXPECT_STREQ(camera.currentIp, std::getenv("QUILLON_TESTNET_PEER_IP"));
    EXPECT_EQ(KtDiscoveryCameraInfo(system_, 1, &camera), RESULT_ERROR_KTINTERFACE_CANNOT_FIND_DEVICE);
    unsigned interfaces = 0;
    ASSERT_EQ(KtGetNumInterfaces(system_, &interfaces), RESULT_SUCCESS);
    KT_INTERFACE_RECORD record{};
    ASSERT_EQ(KtDiscoveryInterfaceInfo(system_, 0, &record), RESULT_SUCCESS);
    EXPECT_EQ(KtDiscoveryInterfaceInfo(system_, interfaces, &record), RESULT_ERROR_CANNOT_FIND_INTERFACE);

    char text[16];
    size_t size = sizeof text;
    EXPECT_EQ(IPDecimalToIPAddress(system_, 0xA9FE0A02ul, text, &size), RESULT_SUCCESS);
    EXPECT_STREQ(text, "169.254.10.2");

    KtInterface *iface = nullptr;
    ASSERT_EQ(KtOpenInterfaceByIndex(system_, record.index, &iface), RESULT_SUCCESS);
    // A live interface returns 0, as against the negative parameter error for bad handles.
    EXPECT_EQ(InterfaceGetKtGigEHandle(iface), 0);
    EXPECT_EQ(InterfaceCloseInterface(iface), RESULT_SUCCESS);
}

// The frame callback writes these while the test thread polls them, so they are atomics.
std::atomic<int> gFrames{0};
std::atomic<unsigned> gWidth{0};
void countFrame(OBJECT_INFO *, IMAGE_INFO *image) {
    gWidth = image->width;
    ++gFrames;
}

TEST_F(FlatApi, OpenGrabTenFramesAndCloseThroughTheFunctionsOnly) {
    ASSERT_EQ(OpenKtGigE(&system_), RESULT_SUCCESS);
    OBJECT_INFO user;
    KtCamera *camera = nullptr;
    RESULT r = KtOpenCameraByIndex(system_, 0, &camera, 4, 0, 0, 0, &user, &countFrame, nullptr);
    ASSERT_EQ(r, RESULT_SUCCESS) << GetResultText(r);
    // The camera handle is stored in the user object only after a successful open.
    user.pCamera = camera;
    unsigned width = 0;
    ASSERT_EQ(CameraGetWidth(camera, &width), RESULT_SUCCESS);
    gFrames = 0;
    ASSERT_EQ(CameraGrab(camera), RESULT_SUCCESS);
    // Waits at most 200 × 50 ms = 10 s for ten frames.
    for (int i = 0; i < 200 && gFrames < 10; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(CameraAbort(camera), RESULT_SUCCESS);
    EXPECT_GE(gFrames.load(), 10);
    EXPECT_EQ(gWidth.load(), width);
    EXPECT_EQ(CameraClose(camera), RESULT_SUCCESS);
    // The camera is gone: its handle is refused from now on.
    EXPECT_EQ(CameraGrab(camera), RESULT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CameraClose(camera), RESULT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CameraGetDeviceHandle(camera), nullptr);
}

}  // namespace
