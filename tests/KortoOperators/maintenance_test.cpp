// LoadMaintenance: opening and closing, the control privilege, the old and the outside maintenance libraries.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "operator_fixture.h"

namespace {

using namespace opstest;

// The recording stand-in's lines: "handle nodeMap fullTabs timeout".
struct Call {
    // One line of the record file: the handle printed with %p and read back as a pointer, 1 or 0
    // for a node map, fullTabs, and the timeout.
    void *handle;
    int nodeMap;
    int fullTabs;
    unsigned timeout;
    bool operator==(const Call &) const = default;
};

// The arguments given to services.runDeviceMaintenance in old mode.
struct OldCall {
    DEV_HANDLE device;
    unsigned width, height;
    int fullTabs;
    bool operator==(const OldCall &) const = default;
};
std::vector<OldCall> g_oldCalls;
// Installed as runDeviceMaintenance. It only records the call and returns 0.
int recordOld(DEV_HANDLE device, unsigned w, unsigned h, int fullTabs) {
    g_oldCalls.push_back({device, w, h, fullTabs});
    return 0;
}

class MaintenanceTest : public OperatorTest {
protected:
    // Each test gets a record file named after itself, deleted first so calls() sees only this
    // test's calls. Privilege starts at 0, so LoadMaintenance must take control.
    void SetUp() override {
        OperatorTest::SetUp();
        g_oldCalls.clear();
        record_ = ::testing::TempDir() + "/ops-maintenance-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
        std::remove(record_.c_str());
        // Overwrite flag 1 points the recording library at this test's file even when the variable
        // is already set.
        setenv("QUILLON_MAINTENANCE_RECORD", record_.c_str(), 1);
        fake().privilege = 0;
        item.kind = kTreeItemDevice;
        item.parentHandle = kInterface;
        ini_ = ::testing::TempDir() + "/ops-options.ini";
    }
    // The options file is removed so that every test writes its own.
    void TearDown() override {
        item.ownHandle = nullptr;  // the fake's handle: nothing for the item to close
        std::remove(ini_.c_str());
    }
    // Writes [USE_OLD_MAINTENANCE] Enable as yes or 0. options_ keeps the CIni alive for as long
    // as the operator holds s.options.
    OperatorServices maintenanceServices(bool oldMode, const std::string &folder = STANDIN_FOLDER) {
        OperatorServices s = services();
        std::ofstream(ini_) << "[USE_OLD_MAINTENANCE]\nEnable=" << (oldMode ? "yes" : "0") << "\n";
        options_ = std::make_unique<CIni>(ini_.c_str());
        s.options = options_.get();
        s.runDeviceMaintenance = recordOld;
        s.maintenanceFolder = folder;
        return s;
    }
    // A missing record file gives an empty list, so calls().empty() means the library never ran.
    std::vector<Call> calls() const {
        std::vector<Call> out;
        std::ifstream in(record_);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream is(line);
            Call c{};
            is >> c.handle >> c.nodeMap >> c.fullTabs >> c.timeout;
            out.push_back(c);
        }
        return out;
    }
    // Stores cameraBody at 0x10000 and sets a Local URL with its hex length.
    void describedCamera() {
        const std::string xml = cameraBody();
        fake().putBytes(0x10000, xml);
        char len[16];
        std::snprintf(len, sizeof len, "%zX", xml.size());
        fake().url = std::string("local:camera.xml;10000;") + len;
    }

    TREE_ITEM_DATA item;

private:
    std::string record_;
    std::string ini_;
    std::unique_ptr<CIni> options_;
};

// With no handle, the device is opened exclusively once and closed once. The library gets kDevice,
// a node map, full tabs and a 300000 ms timeout, and the handle ends up null.
TEST_F(MaintenanceTest, AClosedDeviceIsOpenedForTheCallAndClosedAfter) {
    describedCamera();
    CKortoGigEOperator op(maintenanceServices(false));
    int flag = 0;
    EXPECT_EQ(op.LoadMaintenance(&item, &flag), 1);
    EXPECT_EQ(fake().opens, 1);
    EXPECT_EQ(fake().openFlags, DEVICE_ACCESS_EXCLUSIVE);
    EXPECT_EQ(fake().closes, 1);
    EXPECT_EQ(item.ownHandle, nullptr);
    EXPECT_EQ(calls(), (std::vector<Call>{{kDevice, 1, 1, 300000}}));
    // Control for the call, then the privilege found before it.
    EXPECT_EQ(fake().privilegeWrites, (std::vector<uint32_t>{2, 0}));
    EXPECT_TRUE(lines.empty());
}

TEST_F(MaintenanceTest, AnOpenDeviceKeepsItsNodeMapPortAndHandle) {
    describedCamera();
    CKortoGigEOperator op(maintenanceServices(false));
    int flag = 0;
    item.ownHandle = kDevice;
    ASSERT_EQ(op.OpenNodeMap(&item, &flag), 1);
    const nodemap::NodeMap *map = item.nodeMap.get();
    const CMyPortImpl *port = item.port.get();
    // Privilege 2 is preset, so the operator finds control already held and writes nothing.
    fake().privilege = 2;
    EXPECT_EQ(op.LoadMaintenance(&item, &flag), 1);
    EXPECT_EQ(item.nodeMap.get(), map);
    EXPECT_EQ(item.port.get(), port);
    EXPECT_EQ(item.ownHandle, kDevice);
    EXPECT_EQ(fake().opens, 0);
    EXPECT_EQ(fake().closes, 0);
    EXPECT_TRUE(fake().privilegeWrites.empty());  // it had control already
    EXPECT_EQ(calls(), (std::vector<Call>{{kDevice, 1, 1, 300000}}));
    // The panes' pair still works.
    EXPECT_TRUE(item.nodeMap->node("Width")->asInteger()->value());
}

// fullTabs is 1 only when the flag was 0 and the description loads. Afterwards the flag is 0 if it
// loaded and 1 if not; an ftp URL makes the library run without a node map.
TEST_F(MaintenanceTest, FullTabsFollowTheDescription) {
    struct Case {
        const char *name;
        int flagBefore;
        bool describable;
        Call expected;
        int flagAfter;
    };
    const Case cases[] = {
        {"usable", 0, true, {kDevice, 1, 1, 300000}, 0},
        {"unusable before", 1, true, {kDevice, 1, 0, 300000}, 0},
        {"unusable now: maintenance without a node map", 0, false, {kDevice, 0, 0, 300000}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        resetFake();
        // Every case shares this test's record file, and SetUp clears it only once, so each case
        // deletes it again.
        std::remove((::testing::TempDir() + "/ops-maintenance-FullTabsFollowTheDescription.txt").c_str());
        if (c.describable) describedCamera();
        else fake().url = "ftp://host/camera.xml";
        CKortoGigEOperator op(maintenanceServices(false));
        int flag = c.flagBefore;
        EXPECT_EQ(op.LoadMaintenance(&item, &flag), 1);
        EXPECT_EQ(calls(), (std::vector<Call>{c.expected}));
        EXPECT_EQ(flag, c.flagAfter);
    }
}

// Old mode reads the sensor size from the big-endian registers at 0x10006220 and 0x10006320. It
// passes that size to runDeviceMaintenance with fullTabs 0, not the library.
TEST_F(MaintenanceTest, OldModeReadsTheSensorSize) {
    fake().putBE32(0x10006220, 2448);
    fake().putBE32(0x10006320, 2048);
    CKortoGigEOperator op(maintenanceServices(true));
    int flag = 1;
    EXPECT_EQ(op.LoadMaintenance(&item, &flag), 1);
    EXPECT_EQ(g_oldCalls, (std::vector<OldCall>{{kDevice, 2448, 2048, 0}}));
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(fake().privilegeWrites, (std::vector<uint32_t>{2, 0}));
    EXPECT_EQ(fake().closes, 1);
}

TEST_F(MaintenanceTest, AFailedSensorReadStillGivesBackPrivilegeAndDevice) {
    // A failure on either sensor register returns 0 and makes no old call. The privilege is still
    // restored, the device closed and the handle cleared.
    for (uint64_t failing : {0x10006220ull, 0x10006320ull}) {
        SCOPED_TRACE(failing);
        resetFake();
        fake().failingReads = {failing};
        CKortoGigEOperator op(maintenanceServices(true));
        int flag = 0;
        EXPECT_EQ(op.LoadMaintenance(&item, &flag), 0);
        EXPECT_TRUE(g_oldCalls.empty());
        EXPECT_EQ(fake().privilegeWrites, (std::vector<uint32_t>{2, 0}));
        EXPECT_EQ(fake().closes, 1);
        EXPECT_EQ(item.ownHandle, nullptr);
    }
}

TEST_F(MaintenanceTest, AModelWithoutMaintenanceStillGivesBackPrivilege) {
    // For this model no maintenance call is made in either mode, yet privilege is taken and given
    // back. The fake is not reset inside the loop, so closes reaches 2.
    fake().model = "VozU_Zuzedur";
    describedCamera();
    for (bool oldMode : {false, true}) {
        SCOPED_TRACE(oldMode);
        fake().privilegeWrites.clear();
        CKortoGigEOperator op(maintenanceServices(oldMode));
        int flag = 0;
        EXPECT_EQ(op.LoadMaintenance(&item, &flag), 1);
        EXPECT_TRUE(calls().empty());
        EXPECT_TRUE(g_oldCalls.empty());
        EXPECT_EQ(fake().privilegeWrites, (std::vector<uint32_t>{2, 0}));
    }
    EXPECT_EQ(fake().closes, 2);
}

// A null item, a stream item and a failed open each return 0 before privilege is touched, with no
// Output line and no library call.
TEST_F(MaintenanceTest, Refusals) {
    CKortoGigEOperator op(maintenanceServices(false));
    int flag = 0;
    EXPECT_EQ(op.LoadMaintenance(nullptr, &flag), 0);
    TREE_ITEM_DATA stream;
    stream.kind = kTreeItemStream;
    EXPECT_EQ(op.LoadMaintenance(&stream, &flag), 0);
    fake().openError = GC_ERR_ACCESS_DENIED;
    EXPECT_EQ(op.LoadMaintenance(&item, &flag), 0);
    EXPECT_TRUE(fake().privilegeWrites.empty());
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(calls().empty());
}

// A missing library file or a missing RunKtDeviceMaintenance export gives one Error line naming
// what is missing. LoadMaintenance still returns 1, restores the privilege and closes the device.
TEST_F(MaintenanceTest, AMissingLibraryOrExportIsOneErrorLine) {
    struct Case {
        const char *name;
        std::string folder;
        const char *named;  // what the line names
    };
    const Case cases[] = {
        {"no file", ::testing::TempDir() + "/no-such-folder", "KtDeviceMaintenance.so"},
        {"no export", NOEXPORT_FOLDER, "RunKtDeviceMaintenance"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        resetFake();
        lines.clear();
        describedCamera();
        CKortoGigEOperator op(maintenanceServices(false, c.folder));
        int flag = 0;
        EXPECT_EQ(op.LoadMaintenance(&item, &flag), 1);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].first, "Error");
        EXPECT_NE(lines[0].second.find(c.named), std::string::npos) << lines[0].second;
        EXPECT_TRUE(calls().empty());
        EXPECT_EQ(fake().privilegeWrites, (std::vector<uint32_t>{2, 0}));
        EXPECT_EQ(fake().closes, 1);
    }
}

}  // namespace
