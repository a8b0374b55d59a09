// The SDK discovers the fake camera through the transport front and the GigE module, inside the test network.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "ktgige/kt_gige.h"
#include "ktgige/kt_interface.h"

namespace {

using namespace KTSDK;

// Checks that the SDK finds exactly one camera in the test network and reports its address, IDs
// and interface records consistently. SetUp skips outside the test network, then points the
// key-store and state directories at a per-process folder under the temp directory, which TearDown
// removes. The test opens the SDK and reads the camera by index and by ID. It copies interface
// records, opens the interface holding the camera and reads from it, then closes the SDK and
// expects zero cameras.
class SdkDiscovery : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("QUILLON_TESTNET_PEER_IP")) GTEST_SKIP() << "not inside the test network";
        // Settings and event-log files of this run stay in a folder of its own.
        scratch_ = std::filesystem::temp_directory_path() / ("qs-sdk-" + std::to_string(getpid()));
        std::filesystem::create_directories(scratch_);
        // Overwrite flag 1 replaces any value from the outer environment. The pid in the folder
        // name keeps concurrent runs apart.
        setenv("QUILLON_KEYSTORE_DIR", (scratch_ / "keys").c_str(), 1);
        setenv("QUILLON_STATE_DIR", (scratch_ / "state").c_str(), 1);
    }
    void TearDown() override {
        // scratch_ stays empty when SetUp skipped, so nothing is removed then.
        if (!scratch_.empty()) std::filesystem::remove_all(scratch_);
    }
    std::filesystem::path scratch_;
};

TEST_F(SdkDiscovery, FindsTheFakeCameraOnTheTestAdapter) {
    KtGigE sdk;
    ASSERT_EQ(sdk.SetDiscoveryTimeout(1000), RESULT_SUCCESS);
    ASSERT_EQ(sdk.Open(), RESULT_SUCCESS);
    unsigned interfaces = 0;
    ASSERT_EQ(sdk.GetNumInterfaces(&interfaces), RESULT_SUCCESS);
    ASSERT_GE(interfaces, 1u);

    unsigned cameras = 0;
    ASSERT_EQ(sdk.GetNumCameras(&cameras), RESULT_SUCCESS);
    ASSERT_EQ(cameras, 1u);
    KTCAMERA_INFO camera;
    ASSERT_EQ(sdk.GetCameraInfo(0u, &camera), RESULT_SUCCESS);
    EXPECT_STREQ(camera.currentIp, std::getenv("QUILLON_TESTNET_PEER_IP"));
    EXPECT_NE(std::strlen(camera.deviceId), 0u);
    EXPECT_NE(std::string(camera.modelName).find("Fake"), std::string::npos) << camera.modelName;
    // Index 1 lies past the only camera, and here that reports cannot-find-device.
    EXPECT_EQ(sdk.GetCameraInfo(1u, &camera), RESULT_ERROR_KTINTERFACE_CANNOT_FIND_DEVICE);

    KTCAMERA_INFO byId;
    ASSERT_EQ(sdk.GetCameraInfo(camera.deviceId, &byId), RESULT_SUCCESS);
    EXPECT_STREQ(byId.macAddress, camera.macAddress);

    // The interface record that holds the camera, copied out with its own camera records.
    DISCOVERY_INFO list;
    ASSERT_EQ(sdk.GetDiscoveryInfo(list), RESULT_SUCCESS);
    unsigned withCamera = 0;
    for (unsigned i = 0; i < list.size(); ++i) {
        if (list[i]->cameras.empty()) continue;
        // Keeps the last index with a camera, which is the one opened below.
        withCamera = i;
        KTINTERFACE_INFO copy;
        ASSERT_EQ(sdk.GetInterfaceInfo(i, &copy), RESULT_SUCCESS);
        ASSERT_EQ(copy.cameras.size(), 1u);
        // The copy holds its own camera records, so its pointer differs from the one in the
        // discovery list.
        EXPECT_NE(copy.cameras[0], list[i]->cameras[0]);
        EXPECT_NE(std::string(copy.name).find(std::getenv("QUILLON_TESTNET_HOST_IF")), std::string::npos)
            << copy.name;
    }

    KtInterface *iface = nullptr;
    ASSERT_EQ(sdk.OpenInterface(withCamera, &iface), RESULT_SUCCESS);
    ASSERT_NE(iface, nullptr);
    KtInterface *again = nullptr;
    // A second open of the same interface index is refused.
    EXPECT_EQ(sdk.OpenInterface(withCamera, &again), RESULT_ERROR_OPENED_ALREADY);
    char ip[64];
    size_t size = sizeof ip;
    ASSERT_EQ(iface->GetIPAddress(ip, &size), RESULT_SUCCESS);
    EXPECT_STREQ(ip, std::getenv("QUILLON_TESTNET_HOST_IP"));
    char id[260];
    size = sizeof id;
    ASSERT_EQ(iface->GetCameraID(0, id, &size), RESULT_SUCCESS);
    EXPECT_STREQ(id, camera.deviceId);
    // Size zero with a null buffer asks for the needed length, which is more than one byte.
    size = 0;
    EXPECT_EQ(iface->GetCameraName(0, nullptr, &size), RESULT_SUCCESS);
    EXPECT_GT(size, 1u);
    char tooShort[1];
    size_t shortSize = sizeof tooShort;
    // A one-byte buffer is too short for the name and is refused as an invalid parameter.
    EXPECT_EQ(iface->GetCameraName(0, tooShort, &shortSize), RESULT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(iface->GetCameraName(5, nullptr, &size), RESULT_ERROR_KTCAMERA_CAMERAINDEX_OVER);
    // After Close the camera count reads as zero with success, not as an error.
    EXPECT_EQ(sdk.Close(), RESULT_SUCCESS);
    unsigned count = 0;
    EXPECT_EQ(sdk.GetNumCameras(&count), RESULT_SUCCESS);
    EXPECT_EQ(count, 0u);
}

}  // namespace
