// A left-handed Yarro unit and a kiosk unit in the test network, behind the generic camera API: the
// factory's choice of unit, a camera's open, frames and close, and a camera without a name.
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "ktgige/kt_gige.h"
#include "ktr8cam/kiv_cam_gige.h"
#include "ktr8cam/kiv_cam_gige_factory.h"
#include "ktr8cam/kt_gige_system_holder.h"
#include "unit_fixture.h"

namespace {

using namespace unittest;

const char *const kYarroAddress = "169.254.10.2";  // the peer's own address
// The kiosk unit needs a further address on the peer's interface, which Units::SetUp adds before
// starting it; the Yarro unit sits on the peer's own address and needs none.
const char *const kKioskAddress = "169.254.10.3";

// Both stay null outside the test network, and KivCamTest::SetUp then skips every test before they
// are used.
std::unique_ptr<gevemu::UnitPersonality> gYarro, gKiosk;

// Starts both emulated units before any test runs: the Yarro unit with user name "YA_L"
// (left-handed) and the kiosk unit with "R8_R" (right-handed).
class Units : public ::testing::Environment {
public:
    void SetUp() override {
        if (!inTestNet()) return;
        gYarro = std::make_unique<gevemu::UnitPersonality>(unitAddress(kYarroAddress, "YARRO1", 0x21, "YA_L"),
                                                           gevemu::UnitOptions{});
        // An ASSERT in an environment's SetUp returns from it early, so if the Yarro unit fails to
        // start, the kiosk unit is never started.
        ASSERT_TRUE(gYarro->emulator().start().has_value());
        ASSERT_TRUE(addPeerAddress(kKioskAddress));
        gKiosk = std::make_unique<gevemu::UnitPersonality>(unitAddress(kKioskAddress, "KIOSK1", 0x22, "R8_R"),
                                                           gevemu::UnitOptions{});
        ASSERT_TRUE(gKiosk->emulator().start().has_value());
    }
    void TearDown() override {
        gYarro.reset();
        gKiosk.reset();
    }
};

// Google Test runs environment SetUps in registration order, so the scratch folders and their
// environment variables exist before the units start; TearDowns run in reverse.
const auto *const gScratch = ::testing::AddGlobalTestEnvironment(new ScratchFolders);
const auto *const gUnitsUp = ::testing::AddGlobalTestEnvironment(new Units);

/// What a camera's image callback received.
struct Frames {
    std::mutex mutex;  // guards the rest
    uint64_t count = 0;
    void *user = nullptr;
    KIV_CAM_IMAGE_INFO last;
    uint8_t firstPixel = 0;
    // Runs on the camera's delivery thread while the test thread polls, so every field is written
    // under the mutex.
    static void callback(void *user, KIV_CAM_IMAGE_INFO *image) {
        auto *self = static_cast<Frames *>(user);
        std::lock_guard lock(self->mutex);
        ++self->count;
        // Stored so a test can check that the user argument given to the callback is the pointer
        // handed to Open.
        self->user = user;
        self->last = *image;
        // A frame without a buffer records 0, which the streaming test treats as a failure.
        self->firstPixel = image->pImage ? image->pImage[0] : 0;
    }
    // Polled by eventually() from the test thread while callbacks are still arriving.
    uint64_t received() {
        std::lock_guard lock(mutex);
        return count;
    }
};

class KivCamTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!inTestNet()) GTEST_SKIP() << "not inside the test network";
        ASSERT_TRUE(gYarro && gKiosk);
    }
    /// The factory sees what the holder's first discovery saw: wait until both units answer it.
    static void waitForBothUnits() {
        CKtGigESystemHolder &holder = CKtGigESystemHolder::Instance();
        ASSERT_TRUE(eventually([&] {
            std::lock_guard lock(holder.Lock());
            unsigned n = 0;
            if (holder.System().Discovery() != KTSDK::RESULT_SUCCESS) return false;
            (void)holder.System().GetNumCameras(&n);
            return n >= 2;
        }));
    }
};

TEST_F(KivCamTest, FactoryFindsTheLeftHandedYarroUnitOnly) {
    int owner = 0;
    CKtGigESystemHolder &holder = CKtGigESystemHolder::Instance();
    CKivCamGigEFactory factory(&owner);
    ASSERT_TRUE(holder.IsOpened());
    waitForBothUnits();
    const struct {
        int type;
        int exists;
        bool creates;
    } cases[] = {
        {KIV_CAM_TYPE_RIGHT, 0, false},  // only a kiosk unit is right-handed ("R8_R")
        {KIV_CAM_TYPE_LEFT, 1, true},
        {2, 0, false},
        {-1, 0, false},
    };
    // Types 2 and -1 lie outside both named types, and the factory neither reports nor creates a
    // unit for them.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(factory.IsYarroCamExist(EKIV_CAM_TYPE(c.type)), c.exists);
        // Create returns an owning pointer or null; the unique_ptr deletes the camera before the
        // next case.
        std::unique_ptr<CKivCam> camera(factory.Create(EKIV_CAM_TYPE(c.type)));
        EXPECT_EQ(camera != nullptr, c.creates);
    }
    EXPECT_EQ(factory.IsDiscovered(), 0);

    // A factory without an owner registers nothing, and answers from the holder the first one opened.
    const int users = holder.RegisteredUsers();
    {
        // The holder is already open from the first factory, so this one still creates a
        // left-handed camera, and the user count stays the same both during and after its
        // lifetime.
        CKivCamGigEFactory ownerless(nullptr);
        EXPECT_EQ(holder.RegisteredUsers(), users);
        std::unique_ptr<CKivCam> camera(ownerless.Create(KIV_CAM_TYPE_LEFT));
        EXPECT_NE(camera, nullptr);
    }
    EXPECT_EQ(holder.RegisteredUsers(), users);
}

TEST_F(KivCamTest, CreatedCameraOpensStreamsAndCloses) {
    int owner = 0;
    CKivCamGigEFactory factory(&owner);
    waitForBothUnits();
    std::unique_ptr<CKivCam> camera(factory.Create(KIV_CAM_TYPE_LEFT));
    ASSERT_NE(camera, nullptr);
    Frames frames;
    // Arguments: the user pointer &frames, the image callback, and no loss callback.
    ASSERT_EQ(camera->Open(8, 0, &frames, &Frames::callback, nullptr), KTSDK::RESULT_SUCCESS);
    EXPECT_EQ(camera->GetUserPointer(), &frames);
    // The emulator names a controller while a camera holds the unit open; after Close it is empty
    // again.
    EXPECT_EQ(gYarro->emulator().controller().empty(), false);

    // A second open keeps the first camera.
    EXPECT_EQ(camera->Open(8, 0, nullptr, nullptr, nullptr), KTSDK::RESULT_ERROR_OPENED_ALREADY);
    EXPECT_EQ(camera->GetUserPointer(), &frames);
    char text[64] = {};
    uint64_t size = sizeof text;
    // size is given the buffer's 64 bytes; the name must equal the model "R8-Unit" that
    // unitAddress gives each emulated unit.
    ASSERT_EQ(camera->GetDeviceModelName(text, &size), KTSDK::RESULT_SUCCESS);
    EXPECT_STREQ(text, "R8-Unit");

    // The unit streams its search frames once it acquires.
    ASSERT_EQ(camera->Grab(), KTSDK::RESULT_SUCCESS);
    // Writable arrays, because SetCustomCommand takes non-const char pointers; switching
    // SequenceState to SEARCH after Grab makes the unit send search frames.
    char state[] = "SEARCH", node[] = "SequenceState";
    ASSERT_EQ(camera->SetCustomCommand(node, state, 0, true, true), KTSDK::RESULT_SUCCESS);
    ASSERT_TRUE(eventually([&] { return frames.received() >= 4; }));
    {
        std::lock_guard lock(frames.mutex);
        EXPECT_EQ(frames.user, &frames);
        // 1280 by 1024 is the frame size the emulated unit sends in search mode.
        EXPECT_EQ(frames.last.width, 1280u);
        EXPECT_EQ(frames.last.height, 1024u);
        EXPECT_EQ(frames.last.imageStatus, 0u);
        EXPECT_EQ(frames.last.frameInfo, uint8_t(gevemu::UnitFrameKind::Search));
        EXPECT_NE(frames.last.blockId, 0u);
        EXPECT_NE(frames.firstPixel, 0) << "the unit's pixels, not an empty buffer";
    }
    uint64_t delivered = 0;
    // The camera's own count must cover at least the 4 frames the callback saw.
    EXPECT_EQ(camera->GetNumDeliveredFrame(delivered), KTSDK::RESULT_SUCCESS);
    EXPECT_GE(delivered, 4u);

    // Without an image callback the frames go on but reach nobody.
    EXPECT_EQ(camera->SetImageCallback(nullptr), KTSDK::RESULT_SUCCESS);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a callback under way ends
    // Sampled only after the pause, so a frame delivered just before the callback was removed is
    // not counted as a leak.
    const uint64_t stopped = frames.received();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(frames.received(), stopped);

    EXPECT_EQ(camera->Abort(), KTSDK::RESULT_SUCCESS);
    EXPECT_EQ(camera->Close(), KTSDK::RESULT_SUCCESS);
    EXPECT_EQ(gYarro->emulator().controller(), "");
    // A second Close on a closed camera is an error, not a no-op.
    EXPECT_EQ(camera->Close(), KTSDK::RESULT_ERROR);
    // Closed, it opens again.
    EXPECT_EQ(camera->Open(8, 0, &frames, &Frames::callback, nullptr), KTSDK::RESULT_SUCCESS);
    camera.reset();  // the destructor closes it
    EXPECT_EQ(gYarro->emulator().controller(), "");
}

// Builds the camera directly instead of through the factory: an empty name is rejected as an
// invalid parameter, and an unknown name may fail with any non-success code.
TEST_F(KivCamTest, CameraWithoutANameOrWithoutAnOpenAnswersWithErrors) {
    const struct {
        const char *name;
        KTSDK::RESULT open;
    } cases[] = {
        {"", KTSDK::RESULT_ERROR_INVALID_PARAMETER},
        {"no-such-device", KTSDK::RESULT_ERROR},  // whatever the SDK says: not a success
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CKivCamGigE camera(0, c.name, 10);
        const KTSDK::RESULT opened = camera.Open(2, 0, nullptr, nullptr, nullptr);
        if (c.open == KTSDK::RESULT_ERROR) {
            EXPECT_NE(opened, KTSDK::RESULT_SUCCESS);
        } else {
            EXPECT_EQ(opened, c.open);
        }
        char text[16] = "untouched";
        uint64_t size = sizeof text, value = 7;
        unsigned ms = 5;
        int count = 3;
        KTSDK::_PROPERTY property{};
        // Brace initialisation evaluates these calls left to right, so operation i in the failure
        // message is the i-th call in the list.
        const KTSDK::RESULT results[] = {
            camera.Close(),
            camera.Snap(1),
            camera.Grab(),
            camera.Abort(),
            camera.SetAcquisitionTimeOut(10),
            camera.GetAcquisitionTimeOut(&ms),
            camera.GetDeviceModelName(text, &size),
            camera.GetDeviceVersion(text, &size),
            camera.GetDeviceID(text, &size),
            camera.GetDeviceIP(text, &size),
            camera.GetDeviceMAC(text, &size),
            camera.GetHeartBeatTimeoutTryCount(count),
            camera.SetHeartBeatTimeoutTryCount(2),
            camera.InitEventControl(),
            camera.GetPropertyCount(&count),
            camera.GetPropertyInfo(&property),
            camera.SetImageCallback(nullptr),
            camera.GetFileAccessControlStatus(text),
            camera.GetNumCorruptedImage(value),
            camera.GetNumDeliveredFrame(value),
            camera.GetNumLostImage(value),
            camera.GetNumResendSuccessfulPackets(value),
            camera.GetNumQueuedBuffer(value),
            camera.GetNumAnnouncedBuffer(value),
            camera.AcquisitionStop(),
            camera.AcquisitionModeOpt(0),
        };
        for (size_t i = 0; i < std::size(results); ++i)
            EXPECT_EQ(results[i], KTSDK::RESULT_ERROR) << "operation " << i;
        // Getters that fail must not write to their outputs: the text, the counter and the timeout
        // keep their preset values.
        EXPECT_STREQ(text, "untouched");
        EXPECT_EQ(value, 7u);
        EXPECT_EQ(ms, 5u);
        // With no grab thread, waiting returns 0 at once, and event type 0 is reported as valid
        // even on an unopened camera.
        EXPECT_EQ(camera.WaitGrabThread(10), 0ul);
        EXPECT_EQ(camera.IsValidEventType(0), 1);
        EXPECT_EQ(camera.GetUserPointer(), nullptr);
    }
}

TEST_F(KivCamTest, ALostCameraIsReportedOnceAndClosedForGood) {
    int owner = 0;
    CKivCamGigEFactory factory(&owner);
    waitForBothUnits();
    std::unique_ptr<CKivCam> camera(factory.Create(KIV_CAM_TYPE_LEFT));
    ASSERT_NE(camera, nullptr);
    std::atomic<int> losses{0};
    // Here the last argument is the loss callback, which counts into the atomic given as the user
    // pointer; no image callback is set.
    ASSERT_EQ(camera->Open(2, 0, &losses, nullptr,
                           [](void *user) { static_cast<std::atomic<int> *>(user)->fetch_add(1); }),
              KTSDK::RESULT_SUCCESS);
    // Stopping the emulator makes the unit vanish from the network; losing it can take up to 20
    // seconds.
    gYarro->emulator().stop();
    ASSERT_TRUE(eventually([&] { return losses.load() > 0; }, std::chrono::seconds(20)));
    // The close of a lost camera may fail, and the camera is gone all the same: nothing reaches it again.
    const KTSDK::RESULT closed = camera->Close();
    EXPECT_EQ(camera->Close(), KTSDK::RESULT_ERROR) << "first close gave " << closed;
    uint64_t value = 0;
    EXPECT_EQ(camera->GetNumDeliveredFrame(value), KTSDK::RESULT_ERROR);
    camera.reset();
    // Checked after the destructor as well, so neither Close nor destruction reports the loss a
    // second time.
    EXPECT_EQ(losses.load(), 1);
    // Restarts the unit so the tests that follow can still find it.
    ASSERT_TRUE(gYarro->emulator().start().has_value());
}

}  // namespace
