// Acquisition through the SDK against the fake camera: continuous grabs, counted snaps, abort and restart,
// frames handed to GetGrabData, and the independent callback's copies.
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

#include "network_fixture.h"

namespace {

using namespace sdktest;

// Everything onImage records for the test thread to inspect; inside and mostInside are atomics
// kept outside the lock so overlapping callbacks can be counted.
struct Frames {
    std::mutex lock;  // guards all members
    std::vector<IMAGE_INFO> records;
    std::set<std::thread::id> threads;
    std::set<const uint8_t *> addresses;
    bool copyStable = true;
    int holdMs = 0;
    std::atomic<int> inside{0}, mostInside{0};
};
// Set in SetUp and cleared in TearDown so the free callback reaches the fixture's Frames.
Frames *frames = nullptr;

void onImage(OBJECT_INFO *, IMAGE_INFO *image) {
    // inside counts callbacks running at once and mostInside keeps its peak; the 1 ms sleep widens
    // the window, so two overlapping calls would push the peak to 2.
    const int now = ++frames->inside;
    if (now > frames->mostInside) frames->mostInside = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    --frames->inside;
    std::vector<uint8_t> before;
    // With holdMs set, width × height bytes are copied first (640 × 480 gives 307200) and compared
    // after the hold; a buffer refilled meanwhile clears copyStable.
    if (frames->holdMs) before.assign(image->pImage, image->pImage + size_t(image->width) * image->height);
    if (frames->holdMs) std::this_thread::sleep_for(std::chrono::milliseconds(frames->holdMs));
    std::lock_guard lock(frames->lock);
    // IMAGE_INFO is stored by value; the thread ids and image addresses go into sets, so only
    // distinct values are counted.
    frames->records.push_back(*image);
    frames->threads.insert(std::this_thread::get_id());
    frames->addresses.insert(image->pImage);
    if (frames->holdMs && std::memcmp(before.data(), image->pImage, before.size()) != 0)
        frames->copyStable = false;
}

// SetUp opens the SDK and keeps the first camera's device id; TearDown closes any camera a test
// opened and expects that close to succeed.
class Acquisition : public NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        // NetworkTest::SetUp may skip the test, and then nothing here runs.
        if (IsSkipped()) return;
        frames = &frames_;
        ASSERT_EQ(sdk_.SetDiscoveryTimeout(1000), RESULT_SUCCESS);
        ASSERT_EQ(sdk_.Open(), RESULT_SUCCESS);
        KTCAMERA_INFO info;
        ASSERT_EQ(sdk_.GetCameraInfo(0u, &info), RESULT_SUCCESS);
        deviceId_ = info.deviceId;
    }
    void TearDown() override {
        if (camera_) {
            EXPECT_EQ(sdk_.CloseCamera(camera_), RESULT_SUCCESS);
        }
        frames = nullptr;
        NetworkTest::TearDown();
    }

    // Opens by device id with 8 buffers, then keeps the camera's width, height and pixel format
    // for comparison with every delivered frame.
    void open(ImageCallbackFn callback) {
        RESULT r = sdk_.OpenCamera(deviceId_.c_str(), &camera_, 8, 0, 0, 0, &user_, callback, nullptr);
        ASSERT_EQ(r, RESULT_SUCCESS) << GetResultText(r);
        user_.pCamera = camera_;
        width_ = std::stoul(feature(camera_, "Width"));
        height_ = std::stoul(feature(camera_, "Height"));
        PIXEL_FORMAT format = 0;
        ASSERT_EQ(camera_->GetPixelFormat(&format), RESULT_SUCCESS);
        format_ = format;
    }

    size_t delivered() {
        std::lock_guard lock(frames_.lock);
        return frames_.records.size();
    }
    bool waitFor(size_t count, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (delivered() < count && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return delivered() >= count;
    }

    KtGigE sdk_;
    std::string deviceId_;
    OBJECT_INFO user_;
    KtCamera *camera_ = nullptr;
    Frames frames_;
    unsigned width_ = 0, height_ = 0, format_ = 0;
};

TEST_F(Acquisition, GrabDeliversFramesOfTheCamerasSizeAndFormat) {
    open(onImage);
    ASSERT_EQ(camera_->Grab(), RESULT_SUCCESS);
    // The grab condition reads 1 while grabbing and 0 after Abort.
    EXPECT_EQ(camera_->GetGrabCondition(), 1u);
    EXPECT_TRUE(waitFor(100, std::chrono::seconds(30))) << delivered() << " frames";
    ASSERT_EQ(camera_->Abort(), RESULT_SUCCESS);
    EXPECT_EQ(camera_->GetGrabCondition(), 0u);
    std::lock_guard lock(frames_.lock);
    ASSERT_GE(frames_.records.size(), 100u);
    uint32_t lastBlock = 0;
    for (const IMAGE_INFO &image : frames_.records) {
        EXPECT_EQ(image.status, 0u);
        EXPECT_EQ(image.width, width_);
        EXPECT_EQ(image.height, height_);
        EXPECT_EQ(image.pixelFormat, format_);
        EXPECT_EQ(image.imageStatus, 0u);
        EXPECT_NE(image.pImage, nullptr);
        // Block ids must rise strictly, starting above 0.
        EXPECT_GT(image.blockId, lastBlock);
        lastBlock = image.blockId;
    }
    // Exactly one delivering thread, and never the test's own thread.
    EXPECT_EQ(frames_.threads.size(), 1u);
    EXPECT_EQ(frames_.threads.count(std::this_thread::get_id()), 0u);
}

TEST_F(Acquisition, SnapDeliversExactlyTheCountAndStopsTheCamera) {
    open(onImage);
    ASSERT_EQ(camera_->Snap(5), RESULT_SUCCESS);
    // The grab thread ends by itself after the count.
    EXPECT_EQ(camera_->WaitGrabThread(20000), 0u);
    EXPECT_EQ(delivered(), 5u);
    EXPECT_EQ(camera_->GetGrabCondition(), 0u);
    // The camera sends nothing more once the snap has ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    uint64_t before = 0, after = 0;
    ASSERT_EQ(camera_->GetNumDeliveredFrame(before), RESULT_SUCCESS);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(camera_->GetNumDeliveredFrame(after), RESULT_SUCCESS);
    EXPECT_EQ(after, before);
    EXPECT_EQ(delivered(), 5u);
    // A second snap works the same way.
    ASSERT_EQ(camera_->Snap(2), RESULT_SUCCESS);
    EXPECT_EQ(camera_->WaitGrabThread(20000), 0u);
    // Records are not cleared between snaps, so 5 + 2 = 7.
    EXPECT_EQ(delivered(), 7u);
}

TEST_F(Acquisition, AbortEndsTheThreadAndTheNextGrabRunsOneThread) {
    open(onImage);
    ASSERT_EQ(camera_->Grab(), RESULT_SUCCESS);
    ASSERT_TRUE(waitFor(3, std::chrono::seconds(20)));
    ASSERT_EQ(camera_->Abort(), RESULT_SUCCESS);
    EXPECT_EQ(camera_->WaitGrabThread(0), 0xFFFFFFFFu);  // no grab thread left
    EXPECT_EQ(camera_->Abort(), RESULT_SUCCESS);        // a second abort finds nothing to stop
    {
        std::lock_guard lock(frames_.lock);
        frames_.records.clear();
        frames_.threads.clear();
    }
    // Grab twice: the second replaces the first, never runs beside it.
    ASSERT_EQ(camera_->Grab(), RESULT_SUCCESS);
    // Issued at once after the first Grab, so a second thread would overlap the first and raise
    // mostInside.
    ASSERT_EQ(camera_->Grab(), RESULT_SUCCESS);
    EXPECT_TRUE(waitFor(20, std::chrono::seconds(20)));
    ASSERT_EQ(camera_->Abort(), RESULT_SUCCESS);
    std::lock_guard lock(frames_.lock);
    EXPECT_EQ(frames_.mostInside.load(), 1);  // never two grab threads at once
    uint32_t lastBlock = 0;
    // Equal neighbouring block ids would mean the same frame was delivered twice.
    for (const IMAGE_INFO &image : frames_.records) {
        EXPECT_NE(image.blockId, lastBlock) << "a frame delivered twice";
        lastBlock = image.blockId;
    }
}

// Without a callback, frames are pulled with GetGrabData; once a callback is set the call is
// refused with RESULT_ERROR_CALLBACK_NOT_NULL.
TEST_F(Acquisition, GetGrabDataHandsOverFramesWithoutACallback) {
    open(nullptr);
    IMAGE_INFO image{};
    EXPECT_EQ(camera_->GetGrabData(nullptr), RESULT_ERROR_INVALID_PARAMETER);
    ASSERT_EQ(camera_->Grab(), RESULT_SUCCESS);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(camera_->GetGrabData(&image), RESULT_SUCCESS);
        EXPECT_EQ(image.width, width_);
        EXPECT_EQ(image.height, height_);
        EXPECT_NE(image.pImage, nullptr);
    }
    ASSERT_EQ(camera_->Abort(), RESULT_SUCCESS);
    ASSERT_EQ(camera_->SetImageCallback(onImage), RESULT_SUCCESS);
    EXPECT_EQ(camera_->GetGrabData(&image), RESULT_ERROR_CALLBACK_NOT_NULL);
}

TEST_F(Acquisition, IndependentCallbackGetsCopiesThatOutliveTheBuffer) {
    open(onImage);
    ASSERT_EQ(camera_->UseIndependentCallback(1), RESULT_SUCCESS);
    // The 150 ms hold per frame gives the stream time to reuse its buffers while the callback
    // still looks at one.
    frames_.holdMs = 150;  // the stream refills its buffers meanwhile
    ASSERT_EQ(camera_->Grab(), RESULT_SUCCESS);
    EXPECT_TRUE(waitFor(5, std::chrono::seconds(30)));
    ASSERT_EQ(camera_->Abort(), RESULT_SUCCESS);
    std::lock_guard lock(frames_.lock);
    EXPECT_TRUE(frames_.copyStable);
    for (const IMAGE_INFO &image : frames_.records) {
        EXPECT_EQ(image.width, width_);
        EXPECT_EQ(image.pixelFormat, format_);
    }
    // Frames come from the camera's copy buffers, never from a stream buffer's
    // address the grab thread would queue back.
    EXPECT_LE(frames_.addresses.size(), 2u);
}

// Written by the disconnect callback; lastDisconnect is read only after disconnects has become
// nonzero.
std::atomic<int> disconnects{0};
DISCONNECT_INFO lastDisconnect;

void onDisconnect(OBJECT_INFO *, DISCONNECT_INFO info) {
    lastDisconnect = info;
    ++disconnects;
}

TEST_F(Acquisition, AStoppedCameraIsReportedOnceAndClosesCleanly) {
    // The fake camera is the one process in the peer namespace; this test,
    // the last of the binary, stops it.
    const std::string pids = runCapture({"ip", "netns", "pids", env("QUILLON_TESTNET_PEER_NS")});
    pid_t pid = 0;
    std::istringstream list(pids);
    for (std::string word; list >> word;) {
        std::ifstream comm("/proc/" + word + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.find("arv-fake") != std::string::npos) pid = pid_t(std::stol(word));
    }
    ASSERT_GT(pid, 0) << "the fake camera's process was not found";
    // The destructor sends SIGCONT on every exit from the test, failed assertions included, so the
    // fake camera does not stay stopped.
    struct Resume {
        pid_t pid;
        ~Resume() { kill(pid, SIGCONT); }
    } resume{pid};
    const std::string deviceId = deviceId_;

    disconnects = 0;
    KtCamera *camera = nullptr;
    RESULT r = sdk_.OpenCamera(deviceId.c_str(), &camera, 4, 0, 0, 0, &user_, onImage, onDisconnect);
    ASSERT_EQ(r, RESULT_SUCCESS) << GetResultText(r);
    ASSERT_EQ(camera->Grab(), RESULT_SUCCESS);
    ASSERT_TRUE(waitFor(5, std::chrono::seconds(20)));
    // Read from the device before it is stopped, so the disconnect report can be compared with
    // them.
    uint32_t expectedTimeout = 0, expectedCount = 0;
    DEV_HANDLE device = nullptr;
    ASSERT_EQ(camera->GetDeviceHandle(&device), RESULT_SUCCESS);
    ASSERT_EQ(DevGetHeartBeatTimeout(device, &expectedTimeout), GC_ERR_SUCCESS);
    ASSERT_EQ(DevGetHeartBeatTimeoutCheckCount(device, &expectedCount), GC_ERR_SUCCESS);

    // SIGSTOP freezes the fake camera so its heartbeat goes unanswered; the loop waits up to 600 ×
    // 100 ms = 60 s, then 2 s more for any second report.
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    for (int i = 0; i < 600 && disconnects == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(disconnects.load(), 1);
    EXPECT_EQ(lastDisconnect.heartBeatTimeout, expectedTimeout);
    EXPECT_EQ(lastDisconnect.heartBeatTimeoutCheckCount, expectedCount);
    // The device cannot answer any more: the close reports it and releases the camera all the same.
    EXPECT_NE(sdk_.CloseCamera(camera), RESULT_ERROR_EXCEPTION);
    // Closing the disconnected camera must not raise a second report.
    EXPECT_EQ(disconnects.load(), 1);
}

}  // namespace
