// One unit's settings and data: per-sensor settings, identity, the unaligned shot counter, the calibration
// record, the forced trigger and its access word, flat-field transfers, and finally the lost connection.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "gev/gvcp.h"
#include "ktgige/kt_camera.h"
#include "ktgige/kt_gige.h"
#include "ktr8cam/device_maintenance.h"
#include "ktr8cam/kt_gige_system_holder.h"
#include "ktr8cam/kt_r8cam_hd_fixed.h"
#include "ktr8cam/kt_r8cam_hd_kt.h"
#include "maintenance_standin.h"
#include "platform/key_store.h"
#include "platform/module.h"
#include "unit_fixture.h"

namespace {

using namespace unittest;
using gevemu::UnitFeatureWrite;

// The unit's access word, also written to the key store;
// ForceTriggerNeedsTheAccessWordAndLeavesItNowhere checks it shows up in no log, stderr or state
// file.
constexpr const char *kAccessWord = "qzmxtrob";

std::unique_ptr<gevemu::UnitPersonality> gUnit;

class OneUnit : public ::testing::Environment {
public:
    // Same environment pattern as the capture tests, with an access word and a device version that
    // the identity checks read back.
    void SetUp() override {
        if (!inTestNet()) return;
        gevemu::UnitOptions unit;
        unit.accessWord = kAccessWord;
        unit.deviceVersion = "M: 2.1.0 F: 1.3.0";
        // The 0x71 given here shows as the last byte of the MAC address read in the settings test.
        gUnit = std::make_unique<gevemu::UnitPersonality>(
            unitAddress(env("QUILLON_TESTNET_PEER_IP"), "DEV01", 0x71, "R8_R"), unit);
        ASSERT_TRUE(gUnit->emulator().start().has_value());
    }
    void TearDown() override { gUnit.reset(); }
};

const auto *const gScratch = ::testing::AddGlobalTestEnvironment(new ScratchFolders);
const auto *const gOneUnit = ::testing::AddGlobalTestEnvironment(new OneUnit);

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!inTestNet()) GTEST_SKIP() << "not inside the test network";
        unit_ = std::make_unique<CKtR8CamHDKt>(&param_, log_.get());
        ASSERT_TRUE(openFirstUnit(*unit_));
        // Clears the emulator's write record so writes() holds only what the test itself causes.
        gUnit->clearWrites();
    }
    void TearDown() override {
        if (unit_) {
            EXPECT_EQ(unit_->Close(), 1);
        }
        unit_.reset();
    }
    // Arms with fixed balls; each call grabs anew, so it can run once per case.
    void arm() {
        CPoint balls[2] = {{500, 400}, {520, 380}};
        unsigned radius[1] = {10};
        ASSERT_EQ(unit_->Grab(), 1);
        ASSERT_EQ(unit_->SetReady(balls, radius, 1900), 1);
        ASSERT_EQ(gUnit->sequenceState(), "READY");
    }

    TR8CAM_INIT_PARAM param_;
    TappedLog log_;
    std::unique_ptr<CKtR8CamHDKt> unit_;
};

TEST_F(DeviceTest, SettingsReachBothSensorsAndSelectorsAreRestored) {
    unit_->SetExposureAndStrobe(100);
    // The unit writes each setting Slave first, then Master, each preceded by its selector; the
    // strobe width written is 200 for an exposure of 100.
    const std::vector<UnitFeatureWrite> both{
        {"SourceSelector", "", "Slave"},  {"ExposureTime", "Slave", "100"},
        {"SourceSelector", "", "Master"}, {"ExposureTime", "Master", "100"},
        {"SourceSelector", "", "Slave"},  {"StrobeOutWidth", "Slave", "200"},
        {"SourceSelector", "", "Master"}, {"StrobeOutWidth", "Master", "200"}};
    EXPECT_EQ(gUnit->writes(), both);
    unsigned exposure = 0, strobe = 0;
    unit_->GetExposureTime(exposure);
    unit_->GetStrobeOutWidth(strobe);
    EXPECT_EQ(exposure, 100u);
    EXPECT_EQ(strobe, 200u);
    ASSERT_EQ(unit_->Grab(), 1);
    // After Grab the slave's shot strobe carries the same 200.
    EXPECT_EQ(gUnit->value("ShotStrobe", "Slave"), 200);

    // Gain and LED lines per sensor, each read back through its own selector, which stays as it was.
    const struct {
        ECAM_POS sensor;
        double gain;
        const char *source;
        const char *line;
    } sensors[] = {{CAM_POS_PRIMARY, 2.5, "Master", "LineOut1"},
                   {CAM_POS_SECONDARY, 4.0, "Slave", "LineOut0"}};
    for (const auto &s : sensors) {
        SCOPED_TRACE(s.source);
        // Primary maps to the Master source and LineOut1, secondary to Slave and LineOut0.
        unit_->SetGain(s.sensor, s.gain);
        EXPECT_EQ(gUnit->value("Gain", s.source), s.gain);
        unit_->SetLedOnOff(s.sensor, 1);
        EXPECT_EQ(gUnit->value("LineSource", s.line), 1);
    }
    // The selectors are moved to other values, so the getters below must select their own sensor
    // and then restore these.
    ASSERT_TRUE(gUnit->setValue("SourceSelector", "", 1));
    ASSERT_TRUE(gUnit->setValue("LineSelector", "", 0));
    for (const auto &s : sensors) {
        double gain = 0;
        unit_->GetGain(s.sensor, gain);
        EXPECT_DOUBLE_EQ(gain, s.gain);
        int on = 0;
        unit_->GetLedOnOff(s.sensor, on);
        EXPECT_EQ(on, 1);
        unit_->SetLedOnOff(s.sensor, 0);
        unit_->GetLedOnOff(s.sensor, on);
        EXPECT_EQ(on, 0);
    }
    EXPECT_EQ(gUnit->value("SourceSelector"), 1) << "SetGain and GetGain put the selector back";
    EXPECT_EQ(gUnit->value("LineSelector"), 0) << "GetLedOnOff puts the selector back";

    // Identity.
    wchar_t text[1024];
    EXPECT_EQ(unit_->GetDevMACAddress(text), 1);
    EXPECT_EQ(std::wstring(text), L"02:51:53:00:00:71");
    unit_->GetDeviceVersion(text);
    EXPECT_EQ(std::wstring(text), L"M: 2.1.0 F: 1.3.0");
    unit_->GetSerialNumber(text);
    EXPECT_EQ(std::wstring(text), L"DEV01");
    TCONNECTION_INFO link;
    EXPECT_EQ(unit_->GetConnectionInfo(link), 1);
    EXPECT_EQ(link.nLinkSpeed, 1000u);
    // Mode 1 sets the heartbeat-disable bit in the GVCP configuration register and 0 clears it;
    // ending on 0 leaves heartbeats on for later tests.
    for (int mode : {1, 0}) {
        unit_->SetDevMode(mode);
        EXPECT_EQ((gUnit->emulator().readRegister(gev::reg::kGvcpConfiguration).value() &
                   gev::kGvcpConfigHeartbeatDisable) != 0,
                  mode == 1);
    }
}

TEST_F(DeviceTest, ShotCounterSitsUnalignedAndLeavesItsNeighboursAlone) {
    // A distinct byte at every position (0xA0 + i), so any stray or shifted write shows.
    std::vector<uint8_t> around(gevemu::unitregs::kCounterMemorySize);
    for (size_t i = 0; i < around.size(); ++i)
        around[i] = uint8_t(0xA0 + i);
    const uint32_t offset = gevemu::unitregs::kShotCounter - gevemu::unitregs::kCounterMemory;
    // Zero, all ones and a value with a different byte in each place exercise every byte of the
    // counter; the surrounding pattern is rewritten before each case.
    for (uint64_t count : {uint64_t(1234), uint64_t(0), uint64_t(0x0102030405060708), ~uint64_t(0)}) {
        SCOPED_TRACE(count);
        ASSERT_TRUE(gUnit->emulator().writeMemory(gevemu::unitregs::kCounterMemory, around).has_value());
        ASSERT_EQ(unit_->SetShotCount(count), 1);
        std::vector<uint8_t> expected = around;
        // The counter is stored little-endian at its unaligned offset; every other byte must keep
        // its pattern.
        for (int i = 0; i < 8; ++i)
            expected[offset + i] = uint8_t(count >> (8 * i));
        EXPECT_EQ(gUnit->emulator().readMemory(gevemu::unitregs::kCounterMemory, around.size()).value(),
                  expected);
        uint64_t read = 0;
        ASSERT_EQ(unit_->GetShotCount(read), 1);
        EXPECT_EQ(read, count);
    }
}

TEST_F(DeviceTest, CalibrationRecordGoesToTheUnitAndBackUnread) {
    // Every byte different from its neighbours, so a shifted or cut transfer shows.
    TCAL_RESULT record;
    auto *bytes = reinterpret_cast<uint8_t *>(&record);
    // Bytes from index 4 on get i*7+3, so no two neighbours are equal; the first four keep the
    // record's default.
    for (size_t i = 4; i < sizeof record; ++i)
        bytes[i] = uint8_t(i * 7 + 3);
    ASSERT_EQ(unit_->SetCalData(&record), 1);
    TCAL_RESULT back;
    // Filled with 0xEE so any byte GetCalData leaves unwritten differs from the record.
    std::memset(static_cast<void *>(&back), 0xEE, sizeof back);
    const uint64_t readsBefore = gUnit->userInfoReads();
    ASSERT_EQ(unit_->GetCalData(&back), 1);
    EXPECT_EQ(std::memcmp(&back, &record, sizeof record), 0);
    // Exactly one read of the user-info memory, so the record comes from the unit and not from a
    // cached copy.
    EXPECT_EQ(gUnit->userInfoReads(), readsBefore + 1);
    // An older version stored in the unit comes back as it is: the drivers move bytes without looking.
    std::vector<uint8_t> older(bytes, bytes + sizeof record);
    // Byte 0 set to 5 marks the older version, written straight into the unit's memory.
    older[0] = 5;
    ASSERT_TRUE(gUnit->emulator().writeMemory(gevemu::unitregs::kUserInfo, older).has_value());
    ASSERT_EQ(unit_->GetCalData(&back), 1);
    EXPECT_EQ(std::memcmp(&back, older.data(), older.size()), 0);
}

/// Every file under a folder, read whole.
std::string allFiles(const std::filesystem::path &folder) {
    std::string all;
    // A missing folder gives an empty string, so the search below finds nothing when no state was
    // stored.
    if (!std::filesystem::exists(folder)) return all;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
}

TEST_F(DeviceTest, ForceTriggerNeedsTheAccessWordAndLeavesItNowhere) {
    const struct {
        std::optional<std::string> word;
        uint64_t serialCommands;
        bool shoots;
    } cases[] = {
        {std::nullopt, 0, false}, {std::string("wrongwrd"), 2, false}, {std::string(kAccessWord), 2, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word.value_or("(none)"));
        if (c.word) {
            ASSERT_TRUE(platform::KeyStore::writeString(kKtR8CamSettingsKey, kSerialAccessWordValue, *c.word)
                            .has_value());
        } else {
            (void)platform::KeyStore::deleteValue(kKtR8CamSettingsKey, kSerialAccessWordValue);
        }
        arm();
        log_.clear();
        const uint64_t commandsBefore = gUnit->emulator().counters().serialCommands;
        // Standard error is captured around the trigger so its output can be searched for the
        // word.
        testing::internal::CaptureStderr();
        unit_->ForceTrigger();
        if (c.shoots) {
            EXPECT_TRUE(eventually([&] { return unit_->IsShotTriggerOn() == 1; }));
            EXPECT_TRUE(eventually([&] { return gUnit->frameCounts().shot == 20; }));
        }
        const std::string captured = testing::internal::GetCapturedStderr();
        EXPECT_EQ(gUnit->emulator().counters().serialCommands - commandsBefore, c.serialCommands);
        if (!c.shoots) {
            EXPECT_EQ(gUnit->sequenceState(), "READY");
        }
        // "Force Trigger!!" is logged whenever a word is stored, right or wrong.
        EXPECT_EQ(log_.contains("Force Trigger!!"), c.word.has_value());
        EXPECT_EQ(captured.find(kAccessWord), std::string::npos);
        for (const std::string &line : log_.lines())
            EXPECT_EQ(line.find(kAccessWord), std::string::npos) << line;
        // Searches every file kept under the state folder, not only the log.
        EXPECT_EQ(allFiles(ScratchFolders::stateFolder()).find(kAccessWord), std::string::npos);
    }
}

/// The stand-in maintenance library, copied beside the camera library for as long as it lives.
class StandInBeside {
public:
    StandInBeside() {
        // The folder of the library holding CKtGigESystemHolder, where the driver looks for the
        // maintenance library.
        folder_ = platform::Module::folderOf(reinterpret_cast<const void *>(&CKtGigESystemHolder::Instance));
        target_ = folder_ / kDeviceMaintenanceFile;
        std::filesystem::copy_file(folder_ / "ktr8cam_maintenance_standin.so", target_,
                                   std::filesystem::copy_options::overwrite_existing);
        // Kept loaded by the test, so its record of calls outlives the driver's own load and unload.
        handle_ = dlopen(target_.c_str(), RTLD_NOW);
    }
    ~StandInBeside() {
        // Closes the test's handle and removes the copy, ignoring errors, so the next run's
        // leftover check finds nothing.
        if (handle_) dlclose(handle_);
        std::error_code ignored;
        std::filesystem::remove(target_, ignored);
    }
    std::vector<StandInCall> calls() const {
        auto fn = reinterpret_cast<StandInCallsFn>(dlsym(handle_, "StandInCalls"));
        if (!fn) return {};
        // Room for 16 calls; the count returned is clamped to that room.
        std::vector<StandInCall> out(16);
        out.resize(std::min<size_t>(fn(out.data(), out.size()), out.size()));
        return out;
    }
    bool loaded() const { return handle_ != nullptr; }

private:
    std::filesystem::path folder_, target_;
    void *handle_ = nullptr;
};

TEST_F(DeviceTest, FlatFieldTransfersCallTheMaintenanceLibraryBesideThisOne) {
    const std::filesystem::path beside =
        platform::Module::folderOf(reinterpret_cast<const void *>(&CKtGigESystemHolder::Instance)) /
        kDeviceMaintenanceFile;
    // A copy left by a failed run would make the first transfer find the library, so the test
    // stops.
    ASSERT_FALSE(std::filesystem::exists(beside)) << "left from an earlier run: " << beside;
    unit_->DownloadFFC(L"/data/ffc_down.bin");
    // Without the file beside the library, the transfer only logs that it is not loaded.
    EXPECT_TRUE(log_.contains("KtDeviceMaintenance.so not loaded"));

    StandInBeside standIn;
    ASSERT_TRUE(standIn.loaded());
    unit_->DownloadFFC(L"/data/ffc_down.bin");
    unit_->UploadFFC(L"/data/ffc_\u00fcp.bin");
    const std::vector<StandInCall> calls = standIn.calls();
    ASSERT_EQ(calls.size(), 2u);
    const struct {
        int kind;
        const char *path;
    } expected[] = {{6, "/data/ffc_down.bin"}, {5, "/data/ffc_\xc3\xbcp.bin"}};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(calls[i].kind, expected[i].kind);
        EXPECT_STREQ(calls[i].path, expected[i].path);
        EXPECT_EQ(calls[i].reserved, 0);
        // Each call gets a reserved 0, a 300000 ms timeout and a device pointer.
        EXPECT_EQ(calls[i].timeoutMs, 300000u);
        EXPECT_NE(calls[i].device, nullptr);
    }
}

/// A captured event packet: IPv4 addresses at 28 and 32, UDP ports at 36 and 38, the event id at 10.
void capturedPacket(SNIFF_TRIGGER::PACKET_HEADER &header, SNIFF_TRIGGER::EVENT_CMD &command, uint16_t dstPort,
                    uint16_t eventId) {
    // Zeroed first so every field not set below is 0.
    std::memset(&header, 0, sizeof header);
    std::memset(&command, 0, sizeof command);
    const uint8_t src[4] = {169, 254, 10, 2}, dst[4] = {169, 254, 10, 1};
    std::memcpy(header.bytes + 28, src, 4);
    std::memcpy(header.bytes + 32, dst, 4);
    header.bytes[36] = 0x0F;  // 3956
    header.bytes[37] = 0x74;
    // Ports and the event id are written high byte first, in network order.
    header.bytes[38] = uint8_t(dstPort >> 8);
    header.bytes[39] = uint8_t(dstPort);
    command.bytes[10] = uint8_t(eventId >> 8);
    command.bytes[11] = uint8_t(eventId);
}

TEST_F(DeviceTest, ACapturedEventTriggersOnlyWhenItWentToAnotherPort) {
    // The unit's message channel port; an event sent to this port is the driver's own.
    const uint16_t ownPort = uint16_t(gUnit->emulator().readRegister(gev::reg::kMcp).value());
    ASSERT_NE(ownPort, 0);
    SNIFF_TRIGGER::PACKET_HEADER header;
    SNIFF_TRIGGER::EVENT_CMD command;
    capturedPacket(header, command, ownPort, gevemu::kEventTraceEnd);
    CKtR8CamHDFixed::RecvMessageChannelCallback(&header, &command, unit_.get());
    // An event to the driver's own port is only logged as captured and triggers nothing.
    EXPECT_EQ(log_.count("[PCap] Event Captured - [EventID : 36880] [Src IP : 169.254.10.2:3956] [Dst IP : "
                         "169.254.10.1:" +
                         std::to_string(ownPort) + "]"),
              1u);
    EXPECT_FALSE(log_.contains("Trigger"));
    EXPECT_EQ(unit_->IsShotTriggerOn(), 0);

    // The same event sent to another port is logged as a trigger and sets the shot trigger flag.
    capturedPacket(header, command, uint16_t(ownPort + 1), gevemu::kEventTraceEnd);
    CKtR8CamHDFixed::RecvMessageChannelCallback(&header, &command, unit_.get());
    EXPECT_TRUE(log_.contains(
        "[PCap] Trigger generate - [EventID : 36880] [Rcv Port : " + std::to_string(ownPort + 1) +
        "] [Current Port : " + std::to_string(ownPort) + "]"));
    EXPECT_TRUE(log_.contains("Trigger!!"));
    EXPECT_EQ(unit_->IsShotTriggerOn(), 1);
    CKtR8CamHDFixed::RecvMessageChannelCallback(nullptr, &command, unit_.get());  // nothing without a header
}

// Below the unit drivers: any port write reaches the device as whole words.
TEST_F(DeviceTest, AThreeBytePortWriteKeepsTheWordsFourthByte) {
    // The driver's unit is closed so the camera can be opened directly through the shared system
    // holder, which stays open.
    ASSERT_EQ(unit_->Close(), 1);
    CKtGigESystemHolder &holder = CKtGigESystemHolder::Instance();
    ASSERT_TRUE(holder.IsOpened());
    KTSDK::KtCamera *camera = nullptr;
    KTSDK::OBJECT_INFO record;
    {
        // The holder's lock is held while its system opens the camera.
        std::lock_guard lock(holder.Lock());
        ASSERT_EQ(holder.System().OpenCamera(0u, &camera, 2, 0, 0, 0, &record, nullptr, nullptr),
                  KTSDK::RESULT_SUCCESS);
    }
    std::vector<uint8_t> around(gevemu::unitregs::kCounterMemorySize);
    for (size_t i = 0; i < around.size(); ++i)
        around[i] = uint8_t(0xB0 + i);
    ASSERT_TRUE(gUnit->emulator().writeMemory(gevemu::unitregs::kCounterMemory, around).has_value());
    uint8_t three[3] = {1, 2, 3};
    uint64_t size = sizeof three;
    // Three bytes at offset 4 must change only those bytes; the word's fourth byte at offset 7
    // keeps 0xB7.
    EXPECT_EQ(camera->WriteData(three, gevemu::unitregs::kCounterMemory + 4, &size), KTSDK::RESULT_SUCCESS);
    EXPECT_EQ(size, 3u);
    std::vector<uint8_t> expected = around;
    std::copy(std::begin(three), std::end(three), expected.begin() + 4);
    EXPECT_EQ(gUnit->emulator().readMemory(gevemu::unitregs::kCounterMemory, around.size()).value(),
              expected);
    uint8_t got[5] = {};
    int64_t readSize = sizeof got;
    // Five bytes from offset 5 cross into the next word at offset 8 and must match the memory as
    // written.
    EXPECT_EQ(camera->ReadData(got, gevemu::unitregs::kCounterMemory + 5, &readSize), KTSDK::RESULT_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 5),
              std::vector<uint8_t>(expected.begin() + 5, expected.begin() + 10));
    EXPECT_EQ(holder.CloseCamera(camera), 0);
}

// Global so the callback's user pointer stays valid for as long as the driver might call it.
std::atomic<int> gDisconnections{0};

// Last: the unit goes away for good.
TEST_F(DeviceTest, ZLostConnectionCallsBackOnceAndTheUnitClosesItself) {
    // The callback only counts calls, so the test can check it ran exactly once.
    unit_->SetDisconnectionCallback([](void *user) { static_cast<std::atomic<int> *>(user)->fetch_add(1); },
                                    &gDisconnections);
    ASSERT_EQ(unit_->Grab(), 1);
    // The unit disappears while grabbing; the driver must notice, call back and close itself.
    gUnit->emulator().stop();
    // The lost device's transport does not close cleanly: the close reports the SDK's failure.
    const bool closed =
        eventually([&] { return log_.contains("Camera close - End"); }, std::chrono::seconds(30));
    // On timeout every log line is reported, to show how far the driver got.
    if (!closed)
        for (const std::string &line : log_.lines())
            ADD_FAILURE() << line;
    ASSERT_TRUE(closed);
    EXPECT_EQ(gDisconnections.load(), 1);
    EXPECT_EQ(unit_->IsConnected(), 0);
    EXPECT_TRUE(log_.contains("Disconnect Callback - End"));
    // A second Close still returns 1 and logs the close again with Ret (7).
    EXPECT_EQ(unit_->Close(), 1);
    EXPECT_TRUE(log_.contains("Camera close - End, Ret (7)"));
}

}  // namespace
