// The device layer: libusb enumeration here, descriptors, endpoints and device changes of an emulated camera.
#include <atomic>
#include <cstring>

#include "u3v_fixture.h"

using namespace u3vemu;

TEST(LibusbDriver, EnumerationListsNoDeviceWhereThereIsNone) {
    // This is real libusb enumeration, and the test machine is expected to have no such device
    // attached.
    auto list = ktu3v::libusbDriver()->enumerate();
    ASSERT_TRUE(list.has_value()) << list.error().text;
    EXPECT_TRUE(list->empty());

    CKtUsbHandler handler(nullptr); // the default driver: libusb
    EXPECT_EQ(handler.DeviceCount(), 0);
    // With no device, index 0 is out of range and the channel has no endpoint to use.
    EXPECT_FALSE(handler.Open(uint8_t(0)));
    int length = 4;
    uint8_t buffer[4];
    EXPECT_EQ(handler.u3v_R_memory(0, buffer, &length, 0), U3V_ERR_NO_ENDPOINT);
}

TEST(Device, OpensAndReadsDescriptors) {
    EmulatedCamera cam;
    ASSERT_TRUE(cam.open());
    CKtUsbHandler &h = *cam.handler;
    EXPECT_EQ(h.DeviceCount(), 1);
    EXPECT_EQ(h.GetFriendlyName(), "Quillon Emulation U3V-EMU EMU0001");
    EXPECT_EQ(h.GetDevDescriptor(DEV_bcdUSB), 0x0300);
    EXPECT_EQ(h.GetDevDescriptor(DEV_idVendor), 0x1209);
    // An unknown id gives -1 from GetDevDescriptor, whereas the other descriptor getters raise, as
    // the next test shows.
    EXPECT_EQ(h.GetDevDescriptor(99), -1);
    // There are three interfaces; interface 2 is the stream interface, with protocol 2 and the
    // stream endpoint.
    EXPECT_EQ(h.GetNumberOfInterfacesFound(), 3);
    EXPECT_EQ(h.GetInterfaceDescriptor(2, IF_bInterfaceProtocol), 2);
    EXPECT_EQ(h.GetInterfaceEPDescriptor(2, 0, EP_bEndpointAddress), kStreamEndpoint);
    EXPECT_EQ(h.GetClassCameraDescriptor(CAM_bDescriptorType), 0x24);
    EXPECT_EQ(h.GetClassCameraDescriptor(CAM_bmSpeedSupport), 0x0C);
    EXPECT_TRUE(h.GetDevice()->IsSuperSpeed());

    ASSERT_NE(h.GetBosDescriptor(), nullptr);
    EXPECT_EQ(h.GetBosDescriptor()->bNumDeviceCaps, 3);
    ASSERT_NE(h.GetBosUSB20DeviceExtensionDescriptor(), nullptr);
    EXPECT_EQ(h.GetBosUSB20DeviceExtensionDescriptor()->bmAttributes, 0x2u);
    ASSERT_NE(h.GetBosSSCapabilityDescriptor(), nullptr);
    EXPECT_EQ(h.GetBosSSCapabilityDescriptor()->wSpeedsSupported, 0x0E);
    EXPECT_EQ(h.GetBosSSCapabilityDescriptor()->bU2DevExitLat, 0x07FF);
    ASSERT_NE(h.GetBosContainedIDDescriptor(), nullptr);
    EXPECT_EQ(h.GetBosContainedIDDescriptor()->ContainerID[15], 0xAF);

    // SuperSpeed bulk: 1024-byte packets, bursts of 16 on the stream endpoint, single ones elsewhere.
    EXPECT_EQ(h.GetEndPoint(2, 0)->DefaultTransferSize(), 16384u);
    // On interface 0, endpoint 1 is IN and endpoint 0 is OUT, and both use single 1024-byte
    // packets.
    EXPECT_EQ(h.GetEndPoint(0, 1)->DefaultTransferSize(), 1024u);
    EXPECT_TRUE(h.GetEndPoint(0, 1)->IsIn());
    EXPECT_FALSE(h.GetEndPoint(0, 0)->IsIn());
}

TEST(Device, UnknownIdentifiersAndMissingEndpointsRaiseTheirTexts) {
    EmulatedCamera cam;
    ASSERT_TRUE(cam.open());
    CKtUsbHandler &h = *cam.handler;
    // raisedText gives the text of what the call raised. GetEndPoint fails both past the last
    // endpoint and past the last interface.
    struct Case {
        std::function<void()> call;
        const char *text;
    } cases[] = {
        {[&] { h.GetDevice()->GetUSB_Device_Descriptor(42); }, "GetUSB_Device_Descriptor invalid descr_id"},
        {[&] { h.GetInterfaceDescriptor(0, 42); }, "GetInterfaceDescriptor invalid descr_id"},
        {[&] { h.GetInterfaceEPDescriptor(0, 0, 42); }, "GetInterfaceEPDescriptor invalid descr_id"},
        {[&] { h.GetClassCameraDescriptor(42); }, "GetClassCameraDescriptor invalid descr_id"},
        {[&] { h.GetEndPoint(0, 2); }, "Failed to find endpoint."},
        {[&] { h.GetEndPoint(7, 0); }, "Failed to find endpoint."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(raisedText(c.call), c.text);
}

TEST(Device, BrokenFirmwareTablesFailTheOpen) {
    // Each table is corrupted alone through a member pointer. Either one fails the open and leaves
    // the device closed.
    for (auto setting : {&DeviceConfig::corruptConfig, &DeviceConfig::corruptBos}) {
        DeviceConfig config;
        config.*setting = true;
        EmulatedCamera cam(config);
        EXPECT_FALSE(cam.handler->Open(uint8_t(0)));
        EXPECT_FALSE(cam.handler->GetDevice()->IsOpen());
    }
}

TEST(Device, NoStreamInterfaceFailsTheOpen) {
    DeviceConfig config;
    config.withStream = false;
    EmulatedCamera cam(config);
    EXPECT_FALSE(cam.handler->Open(uint8_t(0)));
}

TEST(Device, ControlEndpointsAreFoundWhateverTheirOrder) {
    DeviceConfig config;
    config.ackEndpointFirst = true;
    EmulatedCamera cam(config);
    ASSERT_TRUE(cam.open());
    uint32_t value = 0;
    int length = 4;
    // With the acknowledge endpoint listed first, a plain register read through the channel must
    // still succeed.
    EXPECT_EQ(cam.handler->u3v_R_memory(kSbrmAddress + 0x14, &value, &length, 0), 0);
    EXPECT_EQ(value, 1024u);
}

TEST(Device, OpensByPathAndIndexOutOfRangeFails) {
    EmulatedCamera cam;
    // With a single device, index 1 is out of range. Paths are "emu:" plus the serial number.
    EXPECT_FALSE(cam.handler->Open(uint8_t(1)));
    EXPECT_TRUE(cam.handler->Open(std::string("emu:EMU0001")));
    EXPECT_FALSE(cam.handler->Open(std::string("emu:NOSUCH")));
}

struct Notices {
    // Counters and last paths, written by the change callback and read by the test.
    std::atomic<int> removed{0}, arrived{0};
    std::string path, arrivedPath;
};

TEST(Device, RemovalIsNoticedAndLeavesTheChannelFailingCleanly) {
    EmulatedCamera cam;
    ASSERT_TRUE(cam.open());
    Notices notices;
    cam.handler->SetDeviceChangeCallback(
        [](void *user, const char *path, bool arrived) {
            // The Notices pointer registered with the callback comes back as its user argument.
            auto *n = static_cast<Notices *>(user);
            if (arrived) {
                n->arrivedPath = path;
                ++n->arrived;
            } else {
                n->path = path;
                ++n->removed;
            }
        },
        &notices);
    DeviceConfig second;
    second.serial = "EMU0002";
    // Adding a device reports its arrival with its path and raises the device count.
    cam.driver->addDevice(second);
    EXPECT_EQ(notices.arrived.load(), 1);
    EXPECT_EQ(notices.arrivedPath, "emu:EMU0002");
    EXPECT_EQ(cam.handler->DeviceCount(), 2);
    cam.driver->unplug("EMU0001");
    EXPECT_EQ(notices.removed.load(), 1);
    EXPECT_EQ(notices.path, "emu:EMU0001");
    EXPECT_TRUE(cam.handler->GetDevice()->IsRemoved());
    uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    int length = 8;
    // The removed device's channel times out and leaves both buffer and length untouched.
    EXPECT_EQ(cam.handler->u3v_R_memory(kUserMemory, buffer, &length, 0), U3V_ERR_TIMEOUT);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(cam.handler->DeviceCount(), 1);
}

TEST(StatusText, NamesStateAndStatus) {
    // Success has no leading space, while other codes start with a space and pad the state to a
    // fixed width, as "ERROR   " shows.
    EXPECT_EQ(ktu3v::usbStatusText(ktu3v::kUsbdSuccess), "[state=SUCCESS status=USBD_STATUS_SUCCESS]");
    EXPECT_EQ(ktu3v::usbStatusText(ktu3v::kUsbdStallPid), " [state=STALLED status=USBD_STATUS_STALL_PID]");
    EXPECT_EQ(ktu3v::usbStatusText(ktu3v::kUsbdInvalidParameter),
              " [state=ERROR   status=USBD_STATUS_INVALID_PARAMETER]");
    // A code outside the known ones still gets a state, here PENDING, with status UNKNOWN.
    EXPECT_EQ(ktu3v::usbStatusText(0x40000123), " [state=PENDING status=UNKNOWN]");
}
