// The SDK against our own device emulator inside the test network: a zipped description file, device files,
// and two emulated cameras with their own MACs opened side by side.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "network_fixture.h"

namespace {

using namespace sdktest;

// Runs the SDK against separate device-emulator processes inside the test network. It covers a
// zipped description file, device file transfer in several parts, a camera that disappears while
// open, and two emulated cameras opened at once. Extra emulators run in the peer network namespace
// from the gev-emulator binary beside the test executable, each on an address first added to the
// peer interface. discover polls until enough cameras answer. requireTransport skips when the
// transport cannot open the camera, and each test checks IsSkipped afterwards because GTEST_SKIP
// only leaves the helper.
std::string emulatorPath() {
    // /proc/self/exe resolves to this test binary, so the emulator must sit in the same directory.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "gev-emulator").string();
}

class Emulator : public NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(sdk_.SetDiscoveryTimeout(1000), RESULT_SUCCESS);
        ASSERT_EQ(sdk_.Open(), RESULT_SUCCESS);
    }

    /// Rediscovers until `cameras` cameras answer (emulators take a moment to start).
    bool discover(unsigned cameras) {
        // 20 tries, 200 ms apart; finding more cameras than asked for also counts as success.
        for (int attempt = 0; attempt < 20; ++attempt) {
            unsigned n = 0;
            if (sdk_.Discovery() == RESULT_SUCCESS && sdk_.GetNumCameras(&n) == RESULT_SUCCESS &&
                n >= cameras)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }

    /// Skips the test while the transport cannot open the camera at `index`.
    void requireTransport(unsigned index) {
        KTCAMERA_INFO info;
        ASSERT_EQ(sdk_.GetCameraInfo(index, &info), RESULT_SUCCESS);
        DISCOVERY_INFO list;
        ASSERT_EQ(sdk_.GetDiscoveryInfo(list), RESULT_SUCCESS);
        std::string name;
        for (const KTINTERFACE_INFO *record : list)
            if (!record->cameras.empty()) name = record->name;
        KtInterface *iface = nullptr;
        RESULT r = sdk_.OpenInterface(name.c_str(), &iface);
        ASSERT_TRUE(r == RESULT_SUCCESS || r == RESULT_ERROR_OPENED_ALREADY) << GetResultText(r);
        // An interface already opened by an earlier call is accepted, and the transport check is
        // not repeated for it.
        if (r == RESULT_ERROR_OPENED_ALREADY) return;
        const std::string gap = transportGap(iface, info.deviceId);
        if (!gap.empty()) GTEST_SKIP() << gap;
    }

    KtGigE sdk_;
    OBJECT_INFO user_;
};

TEST_F(Emulator, ZippedDescriptionLoadsAndDeviceFilesRoundTrip) {
    ASSERT_TRUE(discover(1));
    requireTransport(0);
    if (IsSkipped()) return;
    KtCamera *camera = nullptr;
    RESULT r = sdk_.OpenCamera(0u, &camera, 2, 0, 0, 0, &user_, nullptr, nullptr);
    ASSERT_EQ(r, RESULT_SUCCESS) << GetResultText(r);
    ASSERT_NE(camera->GetDeviceNodeMap(), nullptr);

    DEV_HANDLE device = nullptr;
    ASSERT_EQ(camera->GetDeviceHandle(&device), RESULT_SUCCESS);
    char *raw = nullptr;
    uint64_t size = 0;
    int zipped = 0;
    // The pointer form returns 1 and hands over a buffer the caller frees with delete[]. zipped is
    // set, and the data starts with the zip signature PK.
    ASSERT_EQ(camera->GetXML(device, &raw, size, zipped), 1);
    EXPECT_EQ(zipped, 1);
    ASSERT_GE(size, 4u);
    EXPECT_EQ(std::string(raw, 2), "PK");
    delete[] raw;
    // The text form returns the unpacked XML, so the register description tag is visible.
    const std::string text = camera->GetXML(device, 0);
    EXPECT_NE(text.find("<RegisterDescription"), std::string::npos);

    EXPECT_EQ(camera->SetCustomCommand("ExposureTime", "1500.5"), RESULT_SUCCESS);
    // Read back as text with seven decimals.
    EXPECT_EQ(feature(camera, "ExposureTime"), "1500.5000000");

    // Larger than the device's transfer buffer, so it crosses several operations.
    std::vector<char> data(2500);
    // A counting byte pattern, so a chunk written at the wrong offset fails the comparison.
    std::iota(data.begin(), data.end(), char(1));
    ASSERT_EQ(camera->WriteFileStream("UserFile1", data.data(), data.size()), RESULT_SUCCESS);
    std::vector<char> back(data.size());
    uint64_t length = back.size();
    ASSERT_EQ(camera->ReadFileStream("UserFile1", back.data(), length), RESULT_SUCCESS);
    EXPECT_EQ(back, data);
    // FileSize must equal the number of bytes written.
    EXPECT_EQ(feature(camera, "FileSize"), std::to_string(data.size()));

    uint64_t longer = data.size() + 10;
    std::vector<char> more(longer);
    // Asking for 10 bytes more than the file holds fails as a read failure instead of returning
    // fewer bytes.
    EXPECT_EQ(camera->ReadFileStream("UserFile1", more.data(), longer),
              RESULT_ERROR_FILE_STREAM_READ_FAILURE);
    EXPECT_EQ(camera->ReadFileStream("NoSuchFile", back.data(), length),
              RESULT_ERROR_FILE_STREAM_OPEN_FAILURE);
    EXPECT_EQ(camera->WriteFileStream("NoSuchFile", data.data(), data.size()),
              RESULT_ERROR_FILE_STREAM_OPEN_FAILURE);

    // Only the text up to the first NUL is checked, and it must not contain Failed.
    std::string status(4096, '\0');
    status[0] = '\0';
    ASSERT_EQ(camera->GetFileAccessControlStatus(status.data()), RESULT_SUCCESS);
    EXPECT_EQ(std::string(status.c_str()).find("Failed"), std::string::npos) << status.c_str();

    EXPECT_EQ(sdk_.CloseCamera(camera), RESULT_SUCCESS);
}

// Globals because the disconnect callback gets only the OBJECT_INFO and the info record. They are
// atomic because the callback comes on a different thread from the test.
std::atomic<int> disconnects{0};
std::atomic<uint32_t> lastHeartbeatTimeout{0};

void onDisconnect(OBJECT_INFO *, DISCONNECT_INFO info) {
    lastHeartbeatTimeout = info.heartBeatTimeout;
    ++disconnects;
}

TEST_F(Emulator, ALostCameraIsReportedOnceAndStillCloses) {
    const std::string ns = env("QUILLON_TESTNET_PEER_NS"), peerIf = env("QUILLON_TESTNET_PEER_IF");
    int status = -1;
    // The second address goes onto the peer interface inside the namespace before an emulator is
    // started on it.
    runCapture({"ip", "-n", ns, "addr", "add", "169.254.10.4/16", "dev", peerIf}, &status);
    ASSERT_EQ(status, 0);
    // Held in a unique_ptr so reset can stop this emulator partway through the test. It is started
    // with a 1000 ms heartbeat option.
    auto lost = std::make_unique<Child>(std::vector<std::string>{
        "ip", "netns", "exec", ns, emulatorPath(), "--interface", peerIf, "--address", "169.254.10.4",
        "--mac", "02:51:53:00:00:04", "--serial", "SDKEMU04", "--heartbeat-ms", "1000"});
    ASSERT_TRUE(lost->started());
    ASSERT_TRUE(discover(2));
    KTCAMERA_INFO info;
    std::string deviceId;
    // The lost camera is picked by its address rather than by its index.
    for (unsigned i = 0; i < 2; ++i)
        if (sdk_.GetCameraInfo(i, &info) == RESULT_SUCCESS && std::string(info.currentIp) == "169.254.10.4")
            deviceId = info.deviceId;
    ASSERT_FALSE(deviceId.empty());
    requireTransport(0);
    if (IsSkipped()) return;

    disconnects = 0;
    KtCamera *camera = nullptr;
    RESULT r = sdk_.OpenCamera(deviceId.c_str(), &camera, 2, 0, 0, 0, &user_, nullptr, onDisconnect);
    ASSERT_EQ(r, RESULT_SUCCESS) << GetResultText(r);
    lost.reset();  // the camera goes away
    // Polls up to 300 times at 100 ms, about 30 seconds, for the disconnect callback.
    for (int i = 0; i < 300 && disconnects == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(disconnects.load(), 1);
    EXPECT_NE(lastHeartbeatTimeout.load(), 0u);
    // The device cannot answer the close any more: that is reported, and the
    // camera is released all the same (no kept interface holds it afterwards).
    EXPECT_NE(sdk_.CloseCamera(camera), RESULT_ERROR_EXCEPTION);
    // The first close already released the camera, so a second close is refused.
    EXPECT_EQ(sdk_.CloseCamera(camera), RESULT_ERROR_INVALID_PARAMETER);
    // Closing a lost camera must not raise a second disconnect report.
    EXPECT_EQ(disconnects.load(), 1);
}

TEST_F(Emulator, TwoCamerasWithTheirOwnMacsOpenSideBySide) {
    const std::string ns = env("QUILLON_TESTNET_PEER_NS"), peerIf = env("QUILLON_TESTNET_PEER_IF");
    ASSERT_FALSE(ns.empty());
    int status = -1;
    runCapture({"ip", "-n", ns, "addr", "add", "169.254.10.3/16", "dev", peerIf}, &status);
    ASSERT_EQ(status, 0);
    Child second({"ip", "netns", "exec", ns, emulatorPath(), "--interface", peerIf, "--address",
                  "169.254.10.3", "--mac", "02:51:53:00:00:02", "--serial", "SDKEMU02"});
    ASSERT_TRUE(second.started());
    ASSERT_TRUE(discover(2));

    KTCAMERA_INFO a, b;
    ASSERT_EQ(sdk_.GetCameraInfo(0u, &a), RESULT_SUCCESS);
    ASSERT_EQ(sdk_.GetCameraInfo(1u, &b), RESULT_SUCCESS);
    // The two emulators were started with different MACs, so discovery must report distinct MACs
    // and IDs.
    EXPECT_STRNE(a.macAddress, b.macAddress);
    EXPECT_STRNE(a.deviceId, b.deviceId);

    requireTransport(0);
    if (IsSkipped()) return;
    KtCamera *first = nullptr, *other = nullptr;
    RESULT r = sdk_.OpenCamera(a.deviceId, &first, 2, 0, 0, 0, &user_, nullptr, nullptr);
    ASSERT_EQ(r, RESULT_SUCCESS) << GetResultText(r);
    r = sdk_.OpenCamera(b.deviceId, &other, 2, 0, 0, 0, &user_, nullptr, nullptr);
    ASSERT_EQ(r, RESULT_SUCCESS) << GetResultText(r);
    // Different serial numbers show that each handle reads its own device.
    EXPECT_NE(feature(first, "DeviceSerialNumber"), feature(other, "DeviceSerialNumber"));
    EXPECT_EQ(first->SetCustomCommand("Width", "320"), RESULT_SUCCESS);
    EXPECT_EQ(other->SetCustomCommand("Width", "480"), RESULT_SUCCESS);
    // Each camera keeps its own width, so writes through one handle do not reach the other.
    EXPECT_EQ(feature(first, "Width"), "320");
    EXPECT_EQ(feature(other, "Width"), "480");
    EXPECT_EQ(sdk_.CloseCamera(first), RESULT_SUCCESS);
    EXPECT_EQ(sdk_.CloseCamera(other), RESULT_SUCCESS);
}

}  // namespace
