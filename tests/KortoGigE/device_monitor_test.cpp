// A device whose adapter's link goes down learns it from the network monitor, without waiting for its
// heartbeat.
#include <gtest/gtest.h>

#include <filesystem>

#include "device_gige.h"
#include "gev_emulator/emulator.h"
#include "gige_test_support.h"
#include "interface_gige.h"
#include "korto_gige.h"
#include "scripted_peer.h"

namespace {

using testpeer::setLinkUp;

// The device is opened with heartbeats turned off while the emulator runs at one frame per second.
// Taking the host adapter down must then raise the error event exactly once, with code 0. Later
// reads find nothing more.
TEST(DeviceMonitorTest, LinkDownRaisesTheErrorEventOnce) {
    testpeer::TestNet net;
    if (!testpeer::TestNet::get(net)) GTEST_SKIP() << "not inside the test network";
    // The key store is private to this test and is removed only after the emulator stops.
    const auto dir = testpeer::useFreshKeyStore("kortogige-devmon-");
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
        CInterfaceGigE *iface = nullptr;
        ASSERT_NO_FATAL_FAILURE(testpeer::openHostInterface(tl, net, iface));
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
        // 99 marks an untouched buffer, so it cannot pass for the expected code 0.
        uint32_t code = 99;
        size_t size = sizeof code;
        // The wait is capped at 10 s, so a monitor that never reports fails the test instead of
        // hanging it.
        const GC_ERROR first = event->GetData(&code, &size, 10000);
        // The link is restored before any assertion, because a failing ASSERT returns and would
        // otherwise leave the host adapter down for later tests.
        setLinkUp(net.hostIf, true);
        ASSERT_EQ(first, 0);
        EXPECT_EQ(code, 0u);
        EXPECT_TRUE(device->isLost());
        size = sizeof code;
        // A second read within 500 ms must find no further event queued.
        EXPECT_EQ(event->GetData(&code, &size, 500), GC_ERR_ERROR);
        EXPECT_EQ(device->Close(), 0);
    }
    // The system object and the device were destroyed when the inner scope ended, so the emulator
    // is stopped only after the module has let go of it.
    emulator.stop();
    testpeer::dropKeyStore(dir);
}

}  // namespace
