// The serial command channel over the emulator's UART registers: answers, split answers, no prompt, overlong values.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "gev_emulator/emulator.h"
#include "korto/korto.h"
#include "ktgige/kt_serial.h"

namespace {

using KTSDK::KtSerial;

// A control-privilege device handle on the emulator, through the front's exports.
class SerialChannel : public ::testing::Test {
protected:
    // Needs the test network's peer interface and namespace from the environment; outside it the
    // test is skipped before anything is created.
    void SetUp() override {
        const char *peerIf = std::getenv("QUILLON_TESTNET_PEER_IF");
        const char *peerNs = std::getenv("QUILLON_TESTNET_PEER_NS");
        if (!peerIf || !peerNs) GTEST_SKIP() << "not inside the test network";
        // A per-process scratch folder takes the key store and state directories, so parallel runs
        // share no files; TearDown removes it.
        scratch_ = std::filesystem::temp_directory_path() / ("qs-serial-" + std::to_string(getpid()));
        setenv("QUILLON_KEYSTORE_DIR", (scratch_ / "keys").c_str(), 1);
        setenv("QUILLON_STATE_DIR", (scratch_ / "state").c_str(), 1);

        gevemu::Options options;
        options.interfaceName = peerIf;
        options.networkNamespace = peerNs;
        options.serial = "SERIAL01";
        camera_ = std::make_unique<gevemu::Emulator>(options);
        ASSERT_TRUE(camera_->start());
        // The handler runs on the emulator's thread: it records each command under commandMutex_
        // and answers the known ones, returning nullopt for anything else so that command gets no
        // value.
        camera_->setSerialHandler([this](std::string_view command) -> std::optional<std::string> {
            std::lock_guard lock(commandMutex_);
            lastCommand_ = std::string(command);
            if (command == "gfn") return std::string("25");
            if (command == "gha") return std::string("16 1024");
            if (command == "gag 0") return std::string("3 4");
            if (command == "gag 1") return std::string("5");
            if (command == "gag 2") return std::string("6");
            if (command == "gct") return std::string("41.5C");
            // A 40-character value, longer than the 8-byte buffer used in
            // OverlongValueIsAnErrorNotAnOverrun.
            if (command == "glong") return std::string(40, '7');
            return std::nullopt;
        });

        // The GenTL producer is brought up in order: library, transport layer, then the interface
        // list refreshed with a 1000 ms timeout before each interface is searched.
        ASSERT_EQ(GCInitLib(), GC_ERR_SUCCESS);
        ASSERT_EQ(TLOpen(&tl_), GC_ERR_SUCCESS);
        bool8_t changed = 0;
        ASSERT_EQ(TLUpdateInterfaceList(tl_, &changed, 1000), GC_ERR_SUCCESS);
        uint32_t count = 0;
        ASSERT_EQ(TLGetNumInterfaces(tl_, &count), GC_ERR_SUCCESS);
        // Stops at the first interface that has a device; interfaces that cannot be named, opened
        // or listed are skipped rather than failing the setup.
        for (uint32_t i = 0; i < count && !device_; ++i) {
            char id[260];
            size_t size = sizeof id;
            if (TLGetInterfaceID(tl_, i, id, &size) != GC_ERR_SUCCESS) continue;
            IF_HANDLE iface = nullptr;
            if (TLOpenInterface(tl_, id, &iface) != GC_ERR_SUCCESS) continue;
            uint32_t devices = 0;
            if (IFUpdateDeviceList(iface, &changed, 1000) != GC_ERR_SUCCESS ||
                IFGetNumDevices(iface, &devices) != GC_ERR_SUCCESS || devices == 0)
                continue;
            char deviceId[260];
            size = sizeof deviceId;
            ASSERT_EQ(IFGetDeviceID(iface, 0, deviceId, &size), GC_ERR_SUCCESS);
            // Control access is opened so the serial channel can write the camera's registers.
            ASSERT_EQ(IFOpenDevice(iface, deviceId, DEVICE_ACCESS_CONTROL, &device_), GC_ERR_SUCCESS);
        }
        ASSERT_NE(device_, nullptr) << "the emulator was not found";
        serial_.SetCamHandle(device_);
    }
    // Teardown runs in reverse: device and transport layer are closed before the library, and the
    // emulator is stopped before the scratch folder is removed.
    void TearDown() override {
        if (device_) (void)DevClose(device_);
        if (tl_) (void)TLClose(tl_);
        (void)GCCloseLib();
        camera_.reset();
        if (!scratch_.empty()) std::filesystem::remove_all(scratch_);
    }

    std::filesystem::path scratch_;
    std::unique_ptr<gevemu::Emulator> camera_;
    TL_HANDLE tl_ = nullptr;
    DEV_HANDLE device_ = nullptr;
    KtSerial serial_;
    std::string lastCommand() {
        std::lock_guard lock(commandMutex_);
        return lastCommand_;
    }
    std::mutex commandMutex_;  // guards lastCommand_ (written on the emulator's thread)
    std::string lastCommand_;  // as the camera's UART received it, without its CR
};

// Get methods return 1 on success and write only the values the answer holds: "5" for gain 1 fills
// first and leaves second at -1, while the single value for gain 2 lands in second.
TEST_F(SerialChannel, CommandsGetTheirAnswers) {
    int frames = 0;
    EXPECT_EQ(serial_.GetFrameNumber(&frames), 1);
    EXPECT_EQ(frames, 25);
    int first = 0, second = 0;
    EXPECT_EQ(serial_.GetHorizontalArea(&first, &second), 1);
    EXPECT_EQ(first, 16);
    EXPECT_EQ(second, 1024);
    first = second = -1;
    EXPECT_EQ(serial_.GetAnalogGain(0, &first, &second), 1);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 4);
    first = second = -1;
    EXPECT_EQ(serial_.GetAnalogGain(1, &first, &second), 1);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(second, -1);
    EXPECT_EQ(serial_.GetAnalogGain(2, &first, &second), 1);
    EXPECT_EQ(second, 6);
    const char *temperature = serial_.GetCameraTemperature();
    ASSERT_NE(temperature, nullptr);
    EXPECT_STREQ(temperature, "41.5C");
    EXPECT_EQ(serial_.GetLastResult(), 0);
}

TEST_F(SerialChannel, CommandLinesArriveWhole) {
    // WriteData uses the opposite convention, 0 for success.
    EXPECT_EQ(serial_.WriteData("abc"), 0);
    char out[32];
    (void)serial_.ReadData(out, sizeof out);  // "abc" is no command: the camera still answers
    EXPECT_EQ(lastCommand(), "abc");
    EXPECT_EQ(serial_.SetHorizontalArea(16, 1024), 1);
    // Set methods send the command with its arguments separated by single spaces, as in "sha 16
    // 1024".
    EXPECT_EQ(lastCommand(), "sha 16 1024");
    EXPECT_EQ(serial_.SetVerticalArea(8, 512), 1);
    EXPECT_EQ(lastCommand(), "sva 8 512");
}

TEST_F(SerialChannel, AnswerInTwoPiecesIsJoined) {
    // The emulator delivers the next answer in two parts; the reader must join them before parsing
    // 25.
    camera_->splitNextSerialAnswer();
    int frames = 0;
    EXPECT_EQ(serial_.GetFrameNumber(&frames), 1);
    EXPECT_EQ(frames, 25);
}

TEST_F(SerialChannel, NoPromptIsATimeout) {
    // Without the camera's prompt the read times out: GetFrameNumber returns 0, records
    // GC_ERR_ERROR as the last result and leaves frames untouched.
    camera_->setSerialPromptSuppressed(true);
    int frames = 0;
    EXPECT_EQ(serial_.GetFrameNumber(&frames), 0);
    EXPECT_EQ(serial_.GetLastResult(), GC_ERR_ERROR);
    EXPECT_EQ(frames, 0);
    char out[32] = "untouched";
    EXPECT_EQ(serial_.WriteData("gfn"), 0);
    EXPECT_EQ(serial_.ReadData(out, sizeof out), GC_ERR_ERROR);
    camera_->setSerialPromptSuppressed(false);
}

TEST_F(SerialChannel, OverlongValueIsAnErrorNotAnOverrun) {
    ASSERT_EQ(serial_.WriteData("glong"), 0);
    char small[8];
    std::memset(small, 'x', sizeof small);
    // A value that does not fit reports GC_ERR_BUFFER_TOO_SMALL and leaves an empty string rather
    // than writing past the 8 bytes.
    EXPECT_EQ(serial_.ReadData(small, sizeof small), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(small[0], '\0');
    ASSERT_EQ(serial_.WriteData("glong"), 0);
    char big[64];
    // Sent once more, the same 40-character value fits the 64-byte buffer whole.
    EXPECT_EQ(serial_.ReadData(big, sizeof big), 0);
    EXPECT_EQ(std::string(big), std::string(40, '7'));
}

TEST_F(SerialChannel, TriggerTimingRegister) {
    struct Case {
        int value;
        uint32_t word;
    } cases[] = {{1000, 2577}, {150, 273}, {99, 18}, {0, 18}, {-500, 18}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(serial_.Send_GTrigger(c.value), 1);
        auto word = camera_->readRegister(0x20019EB0);
        ASSERT_TRUE(word.has_value());
        EXPECT_EQ(*word, c.word);
    }
}

// Without a camera handle every call fails in its own convention: WriteData returns 1, ReadData
// GC_ERR_ERROR, and the methods that return 1 on success return 0.
TEST(SerialChannelOffline, WithoutHandle) {
    KtSerial serial;
    char out[8];
    EXPECT_EQ(serial.WriteData("gfn"), 1);
    EXPECT_EQ(serial.ReadData(out, sizeof out), GC_ERR_ERROR);
    int v = 0;
    EXPECT_EQ(serial.GetFrameNumber(&v), 0);
    EXPECT_EQ(serial.Send_GTrigger(1000), 0);
}

}  // namespace
