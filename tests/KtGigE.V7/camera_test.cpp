// The SDK opens the fake camera inside the test network, reads and writes its features as text, reads its
// description file and closes it again.
#include <algorithm>
#include <cstring>
#include <string>

#include "network_fixture.h"
#include "nodemap/node_map.h"

namespace {

using namespace sdktest;

// Opens the camera served inside the test network through the SDK, then checks argument refusals,
// text reads and writes of features, the description file, and release on close. SetUp opens the
// SDK with a 1000 discovery timeout. It keeps the first camera's device ID and the name of the
// last interface that lists any camera. Tests that open the device first call requireTransport,
// then return if it skipped, because GTEST_SKIP inside the helper only leaves the helper.
class FakeCamera : public NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(sdk_.SetDiscoveryTimeout(1000), RESULT_SUCCESS);
        ASSERT_EQ(sdk_.Open(), RESULT_SUCCESS);
        KTCAMERA_INFO info;
        // Open alone must already have found a camera, because index 0 is read without a separate
        // discovery call.
        ASSERT_EQ(sdk_.GetCameraInfo(0u, &info), RESULT_SUCCESS);
        deviceId_ = info.deviceId;
        DISCOVERY_INFO list;
        ASSERT_EQ(sdk_.GetDiscoveryInfo(list), RESULT_SUCCESS);
        // When several interfaces list cameras the last one wins, and the assert fails if none
        // does.
        for (const KTINTERFACE_INFO *record : list)
            if (!record->cameras.empty()) interfaceName_ = record->name;
        ASSERT_FALSE(interfaceName_.empty());
    }

    /// Skips the test while the transport cannot open the camera.
    void requireTransport() {
        KtInterface *iface = nullptr;
        ASSERT_EQ(sdk_.OpenInterface(interfaceName_.c_str(), &iface), RESULT_SUCCESS);
        const std::string gap = transportGap(iface, deviceId_.c_str());
        // A non-empty reason from transportGap means this interface cannot open the camera, so the
        // test is skipped with that reason.
        if (!gap.empty()) GTEST_SKIP() << gap;
    }

    KtGigE sdk_;
    std::string deviceId_, interfaceName_;
    // Passed as the user object to every OpenCamera call; a null one is refused below.
    OBJECT_INFO user_;
};

TEST_F(FakeCamera, NamesThatFindNoCameraAreRefusedWithoutOpening) {
    KtCamera *camera = nullptr;
    // None of these four opens may set the output pointer, which is checked once after all of
    // them.
    EXPECT_EQ(sdk_.OpenCamera("no-such-camera", &camera, 2, 0, 0, 0, &user_, nullptr, nullptr),
              RESULT_ERROR_CAMERA_NAME_DOES_NOT_EXIST);
    // Only index 0 exists, so index 1 reports index overflow rather than a missing name.
    EXPECT_EQ(sdk_.OpenCamera(1u, &camera, 2, 0, 0, 0, &user_, nullptr, nullptr),
              RESULT_ERROR_KTCAMERA_CAMERAINDEX_OVER);
    EXPECT_EQ(sdk_.OpenCamera(interfaceName_.c_str(), 1u, &camera, 2, 0, 0, 0, &user_, nullptr, nullptr),
              RESULT_ERROR_KTCAMERA_CAMERAINDEX_OVER);
    EXPECT_EQ(sdk_.OpenCamera("not-an-interface", 0u, &camera, 2, 0, 0, 0, &user_, nullptr, nullptr),
              RESULT_ERROR);
    EXPECT_EQ(camera, nullptr);
    EXPECT_EQ(sdk_.CloseCamera(nullptr), RESULT_ERROR_INVALID_PARAMETER);
    // A pointer that OpenCamera never returned is refused even though it is not null.
    EXPECT_EQ(sdk_.CloseCamera(reinterpret_cast<KtCamera *>(&user_)), RESULT_ERROR_INVALID_PARAMETER);
    // Argument checks come before any device is opened.
    EXPECT_EQ(sdk_.OpenCamera(deviceId_.c_str(), &camera, 2, 1366, 0, 0, &user_, nullptr, nullptr),
              RESULT_ERROR_INVALID_WIDTH);
    // The third argument is the buffer count, which GetBufferInfo reports back in the index test;
    // zero is refused.
    EXPECT_EQ(sdk_.OpenCamera(deviceId_.c_str(), &camera, 0, 0, 0, 0, &user_, nullptr, nullptr),
              RESULT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(sdk_.OpenCamera(deviceId_.c_str(), &camera, 2, 0, 0, 0, nullptr, nullptr, nullptr),
              RESULT_ERROR_INVALID_PARAMETER);
}

TEST_F(FakeCamera, OpensByDeviceIdReadsAndWritesFeaturesAsText) {
    requireTransport();
    if (IsSkipped()) return;
    KtCamera *camera = nullptr;
    RESULT r = sdk_.OpenCamera(deviceId_.c_str(), &camera, 2, 0, 0, 0, &user_, nullptr, nullptr);
    ASSERT_EQ(r, RESULT_SUCCESS) << GetResultText(r);
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(camera->GetDeviceNodeMap(), nullptr);

    KtCamera *again = nullptr;
    EXPECT_EQ(sdk_.OpenCamera(deviceId_.c_str(), &again, 2, 0, 0, 0, &user_, nullptr, nullptr),
              RESULT_ERROR_OPENED_ALREADY);
    EXPECT_EQ(again, nullptr);

    EXPECT_EQ(camera->SetCustomCommand("Width", "640"), RESULT_SUCCESS);
    EXPECT_EQ(feature(camera, "Width"), "640");
    // 642 is not a multiple of four, so the divide-by-four code is returned.
    EXPECT_EQ(camera->SetCustomCommand("Width", "642"), RESULT_ERROR_KTCAMERA_IMAGE_NOT4DIVIDE);
    EXPECT_EQ(feature(camera, "Width"), "640");  // nothing was written
    unsigned width = 0, height = 0;
    EXPECT_EQ(camera->GetWidth(&width), RESULT_SUCCESS);
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(camera->GetHeight(&height), RESULT_SUCCESS);
    EXPECT_EQ(feature(camera, "Height"), std::to_string(height));

    EXPECT_EQ(camera->SetCustomCommand("ExposureTimeAbs", "2000"), RESULT_SUCCESS);
    // Float features read back as text with seven decimals, so 2000 reads as 2000.0000000.
    EXPECT_EQ(feature(camera, "ExposureTimeAbs"), "2000.0000000");

    EXPECT_EQ(feature(camera, "PixelFormat"), "Mono8");
    PIXEL_FORMAT format = 0;
    EXPECT_EQ(camera->GetPixelFormat(&format), RESULT_SUCCESS);
    // The numeric form of the same feature that reads as Mono8 in text.
    EXPECT_EQ(format, 0x01080001u);
    char other[64] = {};
    uint64_t size = sizeof other;
    // The text returned with the index flag is accepted by the set as a format name and reads back
    // unchanged. Mono8 is then restored so the unknown-name check starts from a known state.
    ASSERT_EQ(camera->GetCustomCommand("PixelFormat", other, &size, GET_CUSTOM_COMMAND_INDEX),
              RESULT_SUCCESS);
    EXPECT_EQ(camera->SetCustomCommand("PixelFormat", other), RESULT_SUCCESS);
    EXPECT_EQ(feature(camera, "PixelFormat"), other);
    EXPECT_EQ(camera->SetCustomCommand("PixelFormat", "Mono8"), RESULT_SUCCESS);
    EXPECT_EQ(camera->SetCustomCommand("PixelFormat", "NoSuchFormat"), RESULT_ERROR_INVALID_PARAMETER);

    int count = 0;
    ASSERT_EQ(camera->GetPropertyCount(&count), RESULT_SUCCESS);
    EXPECT_GT(count, 10);
    _PROPERTY first;
    ASSERT_EQ(camera->GetPropertyInfo(0, &first), RESULT_SUCCESS);
    // Property 0 is the node named Root.
    EXPECT_STREQ(first.szName, "Root");

    // The description file through the SDK is the one the camera serves to another client.
    DEV_HANDLE device = nullptr;
    ASSERT_EQ(camera->GetDeviceHandle(&device), RESULT_SUCCESS);
    // GetXML with 0 returns the description as text. Both copies drop trailing newlines and NULs
    // before comparing, so only the content counts.
    std::string ours = camera->GetXML(device, 0);
    std::string theirs = runCapture({"arv-tool-0.8", "-a", env("QUILLON_TESTNET_PEER_IP"), "genicam"});
    auto trim = [](std::string &s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == '\0'))
            s.pop_back();
    };
    trim(ours);
    trim(theirs);
    ASSERT_FALSE(ours.empty());
    // Sizes are compared first so that a mismatch reports two lengths instead of printing two long
    // texts; EXPECT_TRUE avoids that printing.
    EXPECT_EQ(ours.size(), theirs.size());
    EXPECT_TRUE(ours == theirs);

    EXPECT_EQ(sdk_.CloseCamera(camera), RESULT_SUCCESS);

    // Released: another client takes control and writes, and a new open sees it.
    int status = -1;
    runCapture({"arv-tool-0.8", "-a", env("QUILLON_TESTNET_PEER_IP"), "control", "Width=320"}, &status);
    EXPECT_EQ(status, 0);
    r = sdk_.OpenCamera(deviceId_.c_str(), &camera, 2, 0, 0, 0, &user_, nullptr, nullptr);
    ASSERT_EQ(r, RESULT_SUCCESS) << GetResultText(r);
    // The reopened camera shows 320 instead of the earlier 640, so the value comes from the device
    // after the other client's write.
    EXPECT_EQ(feature(camera, "Width"), "320");
    EXPECT_EQ(sdk_.CloseCamera(camera), RESULT_SUCCESS);
}

TEST_F(FakeCamera, OpensByIndexAndByInterfaceAndIndex) {
    requireTransport();
    if (IsSkipped()) return;
    KtCamera *camera = nullptr;
    // Opens first by global index, then by interface name plus an index within that interface.
    RESULT r = sdk_.OpenCamera(0u, &camera, 2, 0, 0, 0, &user_, nullptr, nullptr);
    ASSERT_EQ(r, RESULT_SUCCESS) << GetResultText(r);
    EXPECT_FALSE(feature(camera, "DeviceModelName").empty());
    EXPECT_EQ(sdk_.CloseCamera(camera), RESULT_SUCCESS);

    r = sdk_.OpenCamera(interfaceName_.c_str(), 0u, &camera, 2, 1024, 0, 0, &user_, nullptr, nullptr);
    ASSERT_EQ(r, RESULT_SUCCESS) << GetResultText(r);
    unsigned n = 0, w = 0, h = 0;
    PIXEL_FORMAT format = 0;
    ASSERT_EQ(camera->GetBufferInfo(n, w, h, format), RESULT_SUCCESS);
    // Matches the buffer count passed as the third argument.
    EXPECT_EQ(n, 2u);
    EXPECT_NE(w, 0u);  // the device's Width, not the 1024 the buffers were made for
    EXPECT_EQ(sdk_.CloseCamera(camera), RESULT_SUCCESS);
}

}  // namespace
