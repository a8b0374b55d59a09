// The GigE Vision operator against the device emulator in the test network, through the transport front:
// description encodings, and maintenance with the recording stand-in and the old mode's sensor registers.
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "gev_emulator/emulator.h"
#include "kortoops/korto_gige_operator.h"
#include "network_fixture.h"
#include "platform/process.h"

namespace {

using namespace opstest;

// These are the hooked sensor registers. The hook spans from the width register to the end of the
// 4-byte height register, 0x104 bytes.
constexpr uint32_t kSensorWidthReg = 0x10006220;
constexpr uint32_t kSensorHeightReg = 0x10006320;

// One call of the old maintenance entry, compared whole by the tests.
struct OldCall {
    unsigned width, height;
    int fullTabs;
    bool operator==(const OldCall &) const = default;
};
// Filled by recordOld and emptied in each SetUp.
std::vector<OldCall> g_oldCalls;
// Stands in for runDeviceMaintenance in old mode: it records its arguments and reports 0.
int recordOld(DEV_HANDLE, unsigned w, unsigned h, int fullTabs) {
    g_oldCalls.push_back({w, h, fullTabs});
    return 0;
}

// The sensor size in registers of the camera's own range, big-endian like the rest.
gevemu::RegisterHook sensorRegisters(bool heightFails) {
    gevemu::RegisterHook hook;
    hook.category = "SensorInfo";
    hook.address = kSensorWidthReg;
    hook.size = kSensorHeightReg + 4 - kSensorWidthReg;
    gevemu::HookFeature w, h;
    w.name = "SensorWidthRaw";
    w.address = kSensorWidthReg;
    w.access = "RO";
    h.name = "SensorHeightRaw";
    h.address = kSensorHeightReg;
    h.access = "RO";
    hook.features = {w, h};
    // Width reads 2448 and height 2048, written most significant byte first. A failing height read
    // returns InvalidParameter and leaves the output zeroed.
    hook.read = [heightFails](uint32_t address, std::span<uint8_t> out) {
        std::fill(out.begin(), out.end(), 0);
        uint32_t v = address == kSensorWidthReg ? 2448 : address == kSensorHeightReg ? 2048 : 0;
        if (address == kSensorHeightReg && heightFails) return gev::GvcpStatus::InvalidParameter;
        for (size_t i = 0; i < out.size() && i < 4; ++i) out[i] = uint8_t(v >> (24 - 8 * i));
        return gev::GvcpStatus::Success;
    };
    // Every write is refused with AccessDenied, matching the RO access of both features.
    hook.write = [](uint32_t, std::span<const uint8_t>) { return gev::GvcpStatus::AccessDenied; };
    return hook;
}

class Emulated : public ::testing::Test {
protected:
    void SetUp() override {
        // Outside the test network namespace, every test of this fixture is skipped.
        if (testnetEnv("QUILLON_TESTNET_PEER_NS").empty()) GTEST_SKIP() << "not inside the test network";
        g_oldCalls.clear();
        // Each test gets its own record file, removed first so calls() sees only this test's
        // entries. Its path is passed on through QUILLON_MAINTENANCE_RECORD.
        record_ = ::testing::TempDir() + "/ops-net-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
        std::remove(record_.c_str());
        setenv("QUILLON_MAINTENANCE_RECORD", record_.c_str(), 1);
        ini_ = ::testing::TempDir() + "/ops-net-options.ini";
    }
    // Starts the emulator on the peer interface and namespace, finds it through the front by
    // serial, and fills item as a device under the front's interface. It leaves item.ownHandle as
    // it was.
    void start(gevemu::Options o) {
        o.interfaceName = testnetEnv("QUILLON_TESTNET_PEER_IF");
        o.networkNamespace = testnetEnv("QUILLON_TESTNET_PEER_NS");
        o.serial = kSerial;
        camera_ = std::make_unique<gevemu::Emulator>(o);
        ASSERT_TRUE(camera_->start());
        ASSERT_TRUE(front_.open());
        int index = front_.find(kSerial);
        ASSERT_GE(index, 0);
        item.kind = kTreeItemDevice;
        item.parentHandle = front_.iface();
        item.index = uint32_t(index);
    }
    // Collects output messages in lines and writes the option file that selects old or new
    // maintenance. The CIni is kept in options_ because the services hold only its raw pointer.
    OperatorServices services(bool oldMode, const std::string &folder = STANDIN_FOLDER) {
        OperatorServices s;
        s.addOutputMessage = [this](const std::string &type, const std::string &text) {
            lines.push_back(type + ": " + text);
        };
        std::ofstream(ini_) << "[USE_OLD_MAINTENANCE]\nEnable=" << (oldMode ? "1" : "0") << "\n";
        options_ = std::make_unique<CIni>(ini_.c_str());
        s.options = options_.get();
        s.runDeviceMaintenance = recordOld;
        s.maintenanceFolder = folder;
        return s;
    }
    // Each record line starts with a handle, which is dropped; the rest of the line, leading space
    // included, is kept.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        std::ifstream in(record_);
        std::string handle, rest;
        while (in >> handle && std::getline(in, rest)) out.push_back(rest);
        return out;
    }
    uint32_t privilege() const {
        // 0xFFFF stays if the read fails, so a failed read also fails the comparison.
        uint32_t v = 0xFFFF;
        EXPECT_EQ(ReadCCP(item.ownHandle, &v), GC_ERR_SUCCESS);
        return v;
    }
    /// Another process of this program opens the camera exclusively through the front.
    static bool anotherProcessOpensIt() {
        setenv("QUILLON_OPS_HELPER", "1", 1);
        // Runs this same binary filtered to the Helper test. Success needs exit code 0 and the
        // pass line, which appears only when the helper could open the camera exclusively, that
        // is, when this process released it.
        auto out = platform::runProcess({"/proc/self/exe", "--gtest_filter=Helper.OpensExclusively"},
                                        std::chrono::seconds(60));
        unsetenv("QUILLON_OPS_HELPER");
        return out && out->exitCode == 0 && out->output.find("[  PASSED  ] 1 test") != std::string::npos;
    }

    void loadsTheDescription(const gevemu::Options &o) {
        start(o);
        item.ownHandle = front_.openExclusive(item.index);
        ASSERT_NE(item.ownHandle, nullptr);
        CKortoGigEOperator op(services(false));
        // The flag starts at 5 so the test can see that OpenNodeMap writes 0.
        int flag = 5;
        ASSERT_EQ(op.OpenNodeMap(&item, &flag), 1) << (lines.empty() ? "" : lines[0]);
        EXPECT_EQ(flag, 0);
        // A width of 640 shows that the encoded description was decoded and its register read.
        auto width = item.nodeMap->node("Width")->asInteger()->value();
        ASSERT_TRUE(width) << width.error().text;
        EXPECT_EQ(*width, 640);
    }

    static constexpr const char *kSerial = "OPSEMU01";
    std::unique_ptr<gevemu::Emulator> camera_;
    FrontInterface front_;
    TREE_ITEM_DATA item;
    std::vector<std::string> lines;

private:
    std::string record_;
    std::string ini_;
    std::unique_ptr<CIni> options_;
};

TEST_F(Emulated, AZippedDescriptionLoads) {
    gevemu::Options o;
    o.zippedDescription = true;
    loadsTheDescription(o);
}

TEST_F(Emulated, AUtf16DescriptionLoads) {
    gevemu::Options o;
    o.utf16Description = true;
    loadsTheDescription(o);
}

TEST_F(Emulated, MaintenanceOfAClosedDeviceOpensAndClosesIt) {
    start({});
    CKortoGigEOperator op(services(false));
    int flag = 0;
    EXPECT_EQ(op.LoadMaintenance(&item, &flag), 1);
    EXPECT_EQ(calls(), (std::vector<std::string>{" 1 1 300000"}));
    EXPECT_EQ(item.ownHandle, nullptr);
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(anotherProcessOpensIt());
}

TEST_F(Emulated, MaintenanceOfAnOpenDeviceKeepsItsPairAndPrivilege) {
    gevemu::Options o;
    start(o);
    item.ownHandle = front_.openExclusive(item.index);
    ASSERT_NE(item.ownHandle, nullptr);
    CKortoGigEOperator op(services(false));
    int flag = 0;
    // The node map, the port and the privilege are captured before maintenance to show that it
    // reuses and restores them.
    ASSERT_EQ(op.OpenNodeMap(&item, &flag), 1);
    const auto *map = item.nodeMap.get();
    const auto *port = item.port.get();
    const uint32_t before = privilege();
    EXPECT_EQ(op.LoadMaintenance(&item, &flag), 1);
    EXPECT_EQ(item.nodeMap.get(), map);
    EXPECT_EQ(item.port.get(), port);
    EXPECT_NE(item.ownHandle, nullptr);
    EXPECT_EQ(privilege(), before);
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_TRUE(item.nodeMap->node("Width")->asInteger()->value());
}

TEST_F(Emulated, OldModeReadsTheSensorSize) {
    gevemu::Options o;
    o.registerHooks.push_back(sensorRegisters(false));
    start(o);
    CKortoGigEOperator op(services(true));
    int flag = 0;
    EXPECT_EQ(op.LoadMaintenance(&item, &flag), 1);
    EXPECT_EQ(g_oldCalls, (std::vector<OldCall>{{2448, 2048, 1}}));
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(item.ownHandle, nullptr);
}

TEST_F(Emulated, AFailingSensorReadRestoresAndCloses) {
    gevemu::Options o;
    o.registerHooks.push_back(sensorRegisters(true));
    start(o);
    CKortoGigEOperator op(services(true));
    int flag = 0;
    // A failed height read makes LoadMaintenance return 0 without calling the old entry, and the
    // device is still closed and released.
    EXPECT_EQ(op.LoadMaintenance(&item, &flag), 0);
    EXPECT_TRUE(g_oldCalls.empty());
    EXPECT_EQ(item.ownHandle, nullptr);
    EXPECT_TRUE(anotherProcessOpensIt());
}

TEST_F(Emulated, AModelWithoutMaintenanceStillGetsItsPrivilegeBack) {
    gevemu::Options o;
    // For a model with no maintenance nothing is recorded, yet the privilege afterwards matches
    // the one before.
    o.model = "VozU_Zuzedur";
    start(o);
    item.ownHandle = front_.openExclusive(item.index);
    ASSERT_NE(item.ownHandle, nullptr);
    const uint32_t before = privilege();
    CKortoGigEOperator op(services(false));
    int flag = 0;
    EXPECT_EQ(op.LoadMaintenance(&item, &flag), 1);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(privilege(), before);
}

TEST_F(Emulated, AMissingMaintenanceLibraryIsOneErrorLine) {
    start({});
    // A maintenance folder that does not exist gives one output line starting "Error: ", while
    // LoadMaintenance still returns 1.
    CKortoGigEOperator op(services(false, ::testing::TempDir() + "/no-such-folder"));
    int flag = 0;
    EXPECT_EQ(op.LoadMaintenance(&item, &flag), 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Error: ", 0), 0u) << lines[0];
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(item.ownHandle, nullptr);
}

// Run by anotherProcessOpensIt() in a process of its own; skipped in the ordinary run.
TEST(Helper, OpensExclusively) {
    if (!std::getenv("QUILLON_OPS_HELPER")) GTEST_SKIP();
    FrontInterface front;
    ASSERT_TRUE(front.open());
    // This serial must match Emulated::kSerial so the helper finds the emulator that the parent
    // test started.
    int index = front.find("OPSEMU01");
    ASSERT_GE(index, 0);
    DEV_HANDLE device = front.openExclusive(uint32_t(index));
    ASSERT_NE(device, nullptr);
    DevClose(device);
}

}  // namespace
