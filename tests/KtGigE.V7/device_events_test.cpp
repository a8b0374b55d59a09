// Device events registered by name and delivered with their record; raw device memory; single UART commands.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gev_emulator/emulator.h"
#include "network_fixture.h"

namespace {

using namespace sdktest;

// Checks device events registered by name or by ID, raw register reads and writes, and single
// serial commands against an emulated device, plus general event bits on a camera with no device.
// The fixture starts an in-process emulator on the peer interface with a serial handler that
// answers one command. It then rediscovers until one camera appears, opens it and points gDelivery
// at a fresh Delivery. onEvent appends the name, a copy of the record and the int behind the user
// pointer under the mutex, then wakes waiters. TearDown closes the camera and the SDK before
// stopping the emulator, and clears gDelivery last.
struct Delivery {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<std::string, KtGenICam::EVENT_DATA>> events;
    std::vector<int> tags;  // which registration's callback ran
};

// A global because the event callback gets no context apart from data->user, which carries the
// tag.
Delivery *gDelivery = nullptr;
int gFirstTag = 1, gSecondTag = 2;

void onEvent(char *name, KtGenICam::EVENT_DATA *data) {
    std::lock_guard lock(gDelivery->mutex);
    gDelivery->events.emplace_back(name, *data);
    // data->user must point at an int; every registration that succeeds here passes one of the two
    // tags.
    gDelivery->tags.push_back(*static_cast<int *>(data->user));
    gDelivery->cv.notify_all();
}

class DeviceAccess : public NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        if (IsSkipped()) return;
        gevemu::Options options;
        options.interfaceName = env("QUILLON_TESTNET_PEER_IF");
        options.networkNamespace = env("QUILLON_TESTNET_PEER_NS");
        options.serial = "SDKEVT01";
        camera_ = std::make_unique<gevemu::Emulator>(options);
        ASSERT_TRUE(camera_->start());
        // Only gten gets a reply, ten characters long; any other command gets no answer.
        camera_->setSerialHandler([](std::string_view command) -> std::optional<std::string> {
            if (command == "gten") return std::string("0123456789");
            return std::nullopt;
        });
        ASSERT_EQ(sdk_.SetDiscoveryTimeout(1000), RESULT_SUCCESS);
        ASSERT_EQ(sdk_.Open(), RESULT_SUCCESS);
        unsigned n = 0;
        // Up to 20 tries, 200 ms apart, while the emulator starts. A failing Discovery or count
        // call counts as zero cameras.
        for (int attempt = 0; attempt < 20 && n == 0; ++attempt) {
            if (sdk_.Discovery() != RESULT_SUCCESS || sdk_.GetNumCameras(&n) != RESULT_SUCCESS) n = 0;
            if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ASSERT_EQ(n, 1u);
        RESULT r = sdk_.OpenCamera(0u, &opened_, 2, 0, 0, 0, &user_, nullptr, nullptr);
        ASSERT_EQ(r, RESULT_SUCCESS) << GetResultText(r);
        // The same OBJECT_INFO given to OpenCamera now also records the opened camera.
        user_.pCamera = opened_;
        delivery_ = std::make_unique<Delivery>();
        gDelivery = delivery_.get();
    }
    void TearDown() override {
        // Closes only if SetUp got as far as opening; the SDK Close result is ignored.
        if (opened_) {
            EXPECT_EQ(sdk_.CloseCamera(opened_), RESULT_SUCCESS);
        }
        (void)sdk_.Close();
        // The emulator is stopped only after the SDK has released the camera, so the close can
        // still reach the device.
        camera_.reset();
        gDelivery = nullptr;
        NetworkTest::TearDown();
    }

    std::unique_ptr<gevemu::Emulator> camera_;
    KtGigE sdk_;
    OBJECT_INFO user_;
    KtCamera *opened_ = nullptr;
    std::unique_ptr<Delivery> delivery_;
};

TEST_F(DeviceAccess, EventByNameArrivesWithItsRecordOnlyAtTheFirstRegistration) {
    // The first registration uses the name with length 11. The second names no event and uses the
    // ID instead. Both use the same callback with different tags.
    ASSERT_EQ(opened_->SetEventControlCallback(0, "ExposureEnd", 11, &onEvent, &gFirstTag), RESULT_SUCCESS);
    ASSERT_EQ(opened_->SetEventControlCallback(gevemu::kEventExposureEnd, nullptr, 0, &onEvent, &gSecondTag),
              RESULT_SUCCESS);
    EXPECT_EQ(opened_->SetEventControlCallback(0, "NoSuchEvent", 11, &onEvent, nullptr),
              RESULT_ERROR_INVALID_PARAMETER);
    // Block ID 77 is sent and must come back in the record as blockId16.
    ASSERT_TRUE(camera_->sendEvent(gevemu::kEventExposureEnd, 0, 77).has_value());
    std::unique_lock lock(delivery_->mutex);
    // Waits up to ten seconds under the lock. The predicate form also covers a delivery that
    // arrived before the wait began.
    ASSERT_TRUE(delivery_->cv.wait_for(lock, std::chrono::seconds(10), [&] { return !delivery_->events.empty(); }));
    const auto &[name, record] = delivery_->events.front();
    EXPECT_EQ(name, "ExposureEnd");
    EXPECT_EQ(record.eventId, gevemu::kEventExposureEnd);
    EXPECT_EQ(record.blockId16, 77);
    EXPECT_EQ(record.camera, opened_);
    EXPECT_EQ(delivery_->tags, std::vector<int>{gFirstTag});
}

TEST_F(DeviceAccess, UartCommandsAndTheirBuffers) {
    char small[4];
    std::memset(small, 'x', sizeof small);
    uint64_t size = sizeof small;
    // A four-byte buffer is shorter than the ten-byte reply, so the call is refused and the buffer
    // is left untouched.
    EXPECT_EQ(opened_->GetUARTCustomCommand("gten", small, &size), RESULT_ERROR_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(std::string(small, 4), "xxxx");
    char exact[10];
    size = sizeof exact;
    ASSERT_EQ(opened_->GetUARTCustomCommand("gten", exact, &size), RESULT_SUCCESS);
    // On success size is set to the reply length.
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(std::string(exact, 10), "0123456789");  // fills the buffer, no terminator
    EXPECT_EQ(opened_->SetUARTCustomCommand(""), RESULT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(opened_->SetUARTCustomCommand(nullptr), RESULT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(opened_->SetUARTCustomCommand("gten"), RESULT_SUCCESS);
    camera_->setSerialPromptSuppressed(true);
    // With the device prompt suppressed the same command fails with the plain error, so success
    // depends on the prompt.
    EXPECT_EQ(opened_->SetUARTCustomCommand("gten"), RESULT_ERROR);
    camera_->setSerialPromptSuppressed(false);
}

TEST_F(DeviceAccess, RawMemory) {
    // The user-defined name registers are plain read-write memory.
    const char name[16] = "raw-memory";
    uint64_t wsize = sizeof name;
    ASSERT_EQ(opened_->WriteData(const_cast<char *>(name), 0x00E8, &wsize), RESULT_SUCCESS);
    char back[16] = {};
    int64_t rsize = sizeof back;
    // ReadData takes a signed size while WriteData takes an unsigned one.
    ASSERT_EQ(opened_->ReadData(back, 0x00E8, &rsize), RESULT_SUCCESS);
    EXPECT_STREQ(back, "raw-memory");
    int64_t size = 4;
    uint32_t word = 0;
    // The device refuses this address, and the SDK maps that to an invalid-address code.
    EXPECT_EQ(opened_->ReadData(&word, 0x7FFF0000, &size), RESULT_ERROR_INVALID_ADDRESS);
    EXPECT_EQ(opened_->ReadData(&word, 0, nullptr), RESULT_ERROR_INVALID_PARAMETER);
}

// Exists only to reach the protected ExecuteEventCallback. It has no device handle.
struct GeneralEvents : KtCamera {
    GeneralEvents() : KtCamera(nullptr, 1) {}
    using KtCamera::ExecuteEventCallback;
};
std::vector<int> gTypes;
void onGeneral(EventType type) { gTypes.push_back(int(type)); }

TEST(GeneralEventBits, EachSetBitCallsOnceInOrder) {
    GeneralEvents camera;
    ASSERT_EQ(camera.SetGeneralEventCallback(&onGeneral), RESULT_SUCCESS);
    gTypes.clear();
    // 0x5 has bits 0 and 2 set. The callback runs once for each, lowest first, and delivers types
    // 2 then 4.
    camera.ExecuteEventCallback(0x5);
    EXPECT_EQ(gTypes, (std::vector<int>{2, 4}));
    // A zero mask calls nothing, so the count stays at two.
    camera.ExecuteEventCallback(0);
    EXPECT_EQ(gTypes.size(), 2u);
    // Without a node map, event control cannot start.
    EXPECT_EQ(camera.SetEventControlCallback(0, "ExposureEnd", 11, &onEvent, nullptr),
              RESULT_ERROR_KTCAMERA_EVENTCONTROL_DOESNOT_INIT);
}

}  // namespace
