// A device whose adapter's link goes down learns it from the network monitor, without waiting for its
// heartbeat.
#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "device_gige.h"
#include "gev_emulator/emulator.h"
#include "interface_gige.h"
#include "korto_gige.h"
#include "scripted_peer.h"

namespace {

bool setLinkUp(const std::string &name, bool up) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq req{};
    std::strncpy(req.ifr_name, name.c_str(), IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &req) == 0;
    if (ok) {
        req.ifr_flags = short(up ? (req.ifr_flags | IFF_UP) : (req.ifr_flags & ~IFF_UP));
        ok = ::ioctl(fd, SIOCSIFFLAGS, &req) == 0;
    }
    ::close(fd);
    return ok;
}

TEST(DeviceMonitorTest, LinkDownRaisesTheErrorEventOnce) {
    testpeer::TestNet net;
    if (!testpeer::TestNet::get(net)) GTEST_SKIP() << "not inside the test network";
    const auto dir =
        std::filesystem::temp_directory_path() / ("kortogige-devmon-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("QUILLON_KEYSTORE_DIR", dir.c_str(), 1);
    gevemu::Options o;
    o.interfaceName = net.peerIf;
    o.networkNamespace = net.peerNs;
    o.serial = "QSEMU-MON";
    o.frameRate = 1;
    gevemu::Emulator emulator(o);
    ASSERT_TRUE(emulator.start());
    {
        CKortoGigE tl;
        ASSERT_EQ(tl.InitObject(), 1);
        ASSERT_EQ(tl.UpdateInterfaceList(nullptr, 0), 1);
        uint32_t n = 0;
        ASSERT_EQ(tl.GetInterfacesNum(&n), 1);
        CInterfaceGigE *iface = nullptr;
        for (uint32_t i = 0; i < n && !iface; ++i) {
            std::string id;
            ASSERT_EQ(tl.GetInterfaceID(i, &id), 0);
            void *handle = nullptr;
            ASSERT_EQ(tl.OpenInterface(id, &handle), 0);
            auto *candidate = korto::fromHandle<CInterfaceGigE>(handle);
            if (candidate && candidate->record().address == testpeer::ipv4(net.hostIp)) iface = candidate;
        }
        ASSERT_NE(iface, nullptr);
        (void)iface->UpdateDeviceList(nullptr, 400);
        std::string deviceId;
        ASSERT_EQ(iface->GetDeviceId(0, &deviceId), 0);
        void *handle = nullptr;
        ASSERT_EQ(iface->OpenDevice(deviceId, &handle, KORTO_PRIVILEGE_CONTROL), 0);
        auto *device = korto::fromHandle<CDeviceGigE>(handle);
        ASSERT_NE(device, nullptr);
        // Keep-alives off: only the monitor can tell.
        device->SetHeartBeatUse(false);
        void *eventHandle = nullptr;
        ASSERT_EQ(device->RegisterEvent(EVENT_ERROR, &eventHandle), 0);
        auto *event = korto::fromHandle<IEvent>(eventHandle);
        ASSERT_NE(event, nullptr);

        ASSERT_TRUE(setLinkUp(net.hostIf, false));
        uint32_t code = 99;
        size_t size = sizeof code;
        const GC_ERROR first = event->GetData(&code, &size, 10000);
        setLinkUp(net.hostIf, true);
        ASSERT_EQ(first, 0);
        EXPECT_EQ(code, 0u);
        EXPECT_TRUE(device->isLost());
        size = sizeof code;
        EXPECT_EQ(event->GetData(&code, &size, 500), GC_ERR_ERROR);
        EXPECT_EQ(device->Close(), 0);
    }
    emulator.stop();
    ::unsetenv("QUILLON_KEYSTORE_DIR");
    std::filesystem::remove_all(dir);
}

}  // namespace
