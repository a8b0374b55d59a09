// Device objects against the fake camera of aravis-tools: control, description file, heartbeat, loss,
// release.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "device_gige.h"
#include "gev/gvcp.h"
#include "gige_test_support.h"
#include "gvcp_channel.h"
#include "interface_gige.h"
#include "korto_gige.h"
#include "scripted_peer.h"

namespace {

using namespace std::chrono_literals;

// This serial differs from the other camera's, so fakeCameraPid finds this camera's process and no
// other.
constexpr const char *kSerial = "QSGIGE02";

/// The fake camera's process, found by its serial among this machine's processes.
pid_t fakeCameraPid() {
    // Only /proc entries with all-digit names are processes. cmdline holds the arguments separated
    // by NULs, so the text before the first NUL is the program itself.
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream f(entry.path() / "cmdline");
        std::string cmdline((std::istreambuf_iterator<char>(f)), {});
        // The camera itself, not a wrapper that carries its arguments.
        const std::string program = cmdline.substr(0, cmdline.find('\0'));
        if (program.find("arv-fake-gv-camera") != std::string::npos &&
            cmdline.find(kSerial) != std::string::npos)
            return pid_t(std::stol(name));
    }
    // -1 when no process matches. The loss test asserts a positive pid before sending any signal.
    return -1;
}

class DeviceCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testpeer::TestNet::get(net_)) GTEST_SKIP() << "not inside the test network";
        dir_ = testpeer::useFreshKeyStore("kortogige-devcam-");
        tl_ = std::make_unique<CKortoGigE>();
        ASSERT_EQ(tl_->InitObject(), 1);
        const uint32_t timeoutMs = 500;
        size_t size = 4;
        // Address 2 of the system object's port takes a timeout in milliseconds, here 500. Up to
        // five device list updates then wait for the camera to be listed.
        ASSERT_EQ(tl_->WritePort(2, &timeoutMs, &size), 0);
        ASSERT_NO_FATAL_FAILURE(testpeer::openHostInterface(*tl_, net_, iface_));
        for (int i = 0; i < 5 && deviceId_.empty(); ++i) {
            (void)iface_->UpdateDeviceList(nullptr, 500);
            (void)iface_->GetDeviceId(0, &deviceId_);
        }
        ASSERT_FALSE(deviceId_.empty());
    }
    void TearDown() override {
        // A camera left stopped by a failed test is resumed, so later tests find it running. The
        // system object is released before the key store is dropped.
        if (stopped_ > 0) ::kill(stopped_, SIGCONT);
        tl_.reset();
        testpeer::dropKeyStore(dir_);
    }
    CDeviceGigE *open(uint16_t privilege) {
        void *handle = nullptr;
        const GC_ERROR r = iface_->OpenDevice(deviceId_, &handle, privilege);
        EXPECT_EQ(r, 0);
        return r == 0 ? korto::fromHandle<CDeviceGigE>(handle) : nullptr;
    }
    /// Another controller: takes control from its own port, as a second application would.
    shared::Status takeControl(gige::GvcpChannel &other) {
        // The second controller uses its own default settings and an ephemeral port on the host
        // address. It asks for control by writing the control bit to CCP.
        other.setSettings(&settings_);
        if (auto s = other.connect({testpeer::ipv4(net_.hostIp), 0}); !s) return s;
        other.setDevice({testpeer::ipv4(net_.peerIp), gev::kGvcpPort});
        return other.writeRegister(gev::reg::kCcp, gev::kCcpControl);
    }

    testpeer::TestNet net_;
    std::filesystem::path dir_;
    std::unique_ptr<CKortoGigE> tl_;
    CInterfaceGigE *iface_ = nullptr;
    std::string deviceId_;
    gige::Settings settings_;
    pid_t stopped_ = -1;
};

TEST_F(DeviceCameraTest, ControlOpenReadsTheDescriptionFileThroughThePort) {
    CDeviceGigE *device = open(KORTO_PRIVILEGE_CONTROL);
    ASSERT_NE(device, nullptr);
    uint32_t raw = 0;
    size_t size = 4;
    ASSERT_EQ(device->ReadPort(gev::reg::kHeartbeatTimeout, &raw, &size), 0);
    // Port reads give register bytes in network order, so ntohl is needed before comparing values.
    EXPECT_GT(ntohl(raw), 0u);

    uint32_t urls = 0;
    ASSERT_EQ(device->GetNumPortURLs(&urls), 0);
    EXPECT_EQ(urls, 1u) << "no manifest on this camera";
    char url[600];
    size = sizeof url;
    ASSERT_EQ(device->GetPortURL(url, &size), 0);
    char name[256];
    unsigned long long address = 0, length = 0;
    int end = 0;
    // The URL must be exactly "Local:" name;address;length, with address and length in hex. %n
    // records how far parsing got, so trailing text fails the check at url[end].
    ASSERT_EQ(std::sscanf(url, "Local:%255[^;];%llx;%llx%n", name, &address, &length, &end), 3) << url;
    ASSERT_EQ(url[end], '\0') << url;
    ASSERT_GT(length, 1000u);
    std::string xml(length, '\0');
    size = length;
    ASSERT_EQ(device->ReadPort(address, xml.data(), &size), 0);
    EXPECT_EQ(size, length);
    // The file area may be padded with NULs past the XML. strnlen cuts the string at the first
    // NUL.
    xml.resize(strnlen(xml.c_str(), xml.size()));
    EXPECT_EQ(xml.rfind("<?xml", 0), 0u);
    EXPECT_NE(xml.find("<RegisterDescription"), std::string::npos);
    EXPECT_NE(xml.find("</RegisterDescription>"), std::string::npos);
    EXPECT_EQ(device->Close(), 0);
}

TEST_F(DeviceCameraTest, HeartbeatHoldsControlAndCloseFreesTheCamera) {
    CDeviceGigE *device = open(KORTO_PRIVILEGE_CONTROL);
    ASSERT_NE(device, nullptr);
    // Waits long enough that control would lapse if the device stopped sending heartbeats.
    std::this_thread::sleep_for(10s);
    gige::GvcpChannel intruder;
    auto refused = takeControl(intruder);
    // This camera leaves a write from another controller unanswered.
    ASSERT_FALSE(refused) << "the camera let go of its controller";
    uint32_t ccp = 0;
    ASSERT_EQ(device->ReadCCP(&ccp), 0);
    EXPECT_EQ(ccp, gev::kCcpControl);

    ASSERT_EQ(device->Close(), 0);
    gige::GvcpChannel next;
    EXPECT_TRUE(takeControl(next)) << "a second controller takes the camera after close";
    (void)next.writeRegister(gev::reg::kCcp, 0);
}

TEST_F(DeviceCameraTest, AStoppedCameraIsReportedLostExactlyOnce) {
    CDeviceGigE *device = open(KORTO_PRIVILEGE_CONTROL);
    ASSERT_NE(device, nullptr);
    // A check count of zero is refused. Two checks are accepted and read back.
    EXPECT_EQ(device->SetHeartBeatTimeoutCheckCount(0), GC_ERR_INVALID_PARAMETER);
    ASSERT_EQ(device->SetHeartBeatTimeoutCheckCount(2), 0);
    uint32_t checks = 0;
    ASSERT_EQ(device->GetHeartBeatTimeoutCheckCount(&checks), 0);
    EXPECT_EQ(checks, 2u);
    void *handle = nullptr;
    ASSERT_EQ(device->RegisterEvent(EVENT_ERROR, &handle), 0);
    auto *event = korto::fromHandle<IEvent>(handle);
    ASSERT_NE(event, nullptr);

    stopped_ = fakeCameraPid();
    ASSERT_GT(stopped_, 0);
    // SIGSTOP freezes the camera so its heartbeats go unanswered. Within 20 s one error event with
    // code 0 must arrive. A second wait of 5 s must then find nothing.
    ASSERT_EQ(::kill(stopped_, SIGSTOP), 0);
    uint32_t code = 99;
    size_t size = sizeof code;
    ASSERT_EQ(event->GetData(&code, &size, 20000), 0);
    EXPECT_EQ(code, 0u);
    size = sizeof code;
    EXPECT_EQ(event->GetData(&code, &size, 5000), GC_ERR_ERROR);
    ::kill(stopped_, SIGCONT);
    // stopped_ is cleared after SIGCONT so TearDown does not signal the camera again. A resumed
    // camera still produces no further report.
    stopped_ = -1;
    EXPECT_EQ(event->GetData(&code, &size, 0), GC_ERR_ERROR) << "the camera's return reports nothing more";
    EXPECT_EQ(device->Close(), 0);
}

}  // namespace
