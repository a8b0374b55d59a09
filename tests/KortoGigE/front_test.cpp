// The module behind the transport front's exports: system, the veth adapter, the fake camera and its identity.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "korto/korto.h"
#include "scripted_peer.h"

namespace {

// Reads one interface value as text into a 256-byte buffer. Any code other than success becomes
// the string "<failed>", so a failing query shows up as a mismatch in the EXPECT that compares it
// instead of ending the test.
std::string ifText(TL_HANDLE tl, const char *id, INTERFACE_INFO_CMD cmd) {
    char text[256] = {};
    size_t size = sizeof text;
    INFO_DATATYPE type = 0;
    if (TLGetInterfaceInfo(tl, id, cmd, &type, text, &size) != GC_ERR_SUCCESS) return "<failed>";
    return text;
}

TEST(FrontWithFakeCamera, FindsExactlyTheCameraThroughTheExports) {
    testpeer::TestNet net;
    // TestNet::get fills in the host and peer addresses. When it returns false the test is
    // skipped, not failed.
    if (!testpeer::TestNet::get(net)) GTEST_SKIP() << "not inside the test network";
    // The key-store folder is named after the process id so that concurrent runs never share one;
    // it is removed again at the end of the test.
    const auto dir = std::filesystem::temp_directory_path() / ("kortogige-front-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("QUILLON_KEYSTORE_DIR", dir.c_str(), 1);

    // The library is initialised before TLOpen. Teardown at the end runs in reverse order: device,
    // interface, system, then library.
    ASSERT_EQ(GCInitLib(), GC_ERR_SUCCESS);
    TL_HANDLE tl = nullptr;
    ASSERT_EQ(TLOpen(&tl), GC_ERR_SUCCESS);
    bool8_t changed = 0;
    ASSERT_EQ(TLUpdateInterfaceList(tl, &changed, 0), GC_ERR_SUCCESS);
    uint32_t interfaces = 0;
    ASSERT_EQ(TLGetNumInterfaces(tl, &interfaces), GC_ERR_SUCCESS);
    ASSERT_EQ(interfaces, 1u) << "the veth adapter only; the loopback adapter is no interface";
    char id[64];
    size_t size = sizeof id;
    ASSERT_EQ(TLGetInterfaceID(tl, 0, id, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(id, "I00");
    EXPECT_EQ(ifText(tl, id, INTERFACE_INFO_IP_ADDRESS), net.hostIp);
    EXPECT_EQ(ifText(tl, id, INTERFACE_INFO_SUBNET_MASK), "255.255.0.0");

    IF_HANDLE iface = nullptr;
    ASSERT_EQ(TLOpenInterface(tl, id, &iface), GC_ERR_SUCCESS);
    uint32_t devices = 0;
    // A camera may not answer the first discovery round. This allows up to 10 updates of 500 ms
    // each and stops as soon as one device is counted.
    for (int attempt = 0; attempt < 10 && devices == 0; ++attempt) {
        ASSERT_EQ(IFUpdateDeviceList(iface, &changed, 500), GC_ERR_SUCCESS);
        ASSERT_EQ(IFGetNumDevices(iface, &devices), GC_ERR_SUCCESS);
    }
    ASSERT_EQ(devices, 1u);

    char maker[64], model[64], version[64], ip[32], mac[32];
    size_t makerSize = sizeof maker, modelSize = sizeof model, versionSize = sizeof version, ipSize = sizeof ip,
           macSize = sizeof mac;
    ASSERT_EQ(TLGetDiscoveryInfo(iface, 0, maker, &makerSize, model, &modelSize, version, &versionSize, ip, &ipSize,
                                 mac, &macSize),
              GC_ERR_SUCCESS);
    EXPECT_STRNE(maker, "");
    EXPECT_STRNE(model, "");
    EXPECT_STRNE(version, "");
    EXPECT_EQ(net.peerIp, ip);
    // A MAC in text form is six two-digit groups joined by five separators: 12 + 5 = 17
    // characters.
    EXPECT_EQ(std::strlen(mac), 17u);

    char deviceId[256];
    size = sizeof deviceId;
    ASSERT_EQ(IFGetDeviceID(iface, 0, deviceId, &size), GC_ERR_SUCCESS);
    // The device ID must be the maker, the model and "MAC" plus the MAC text, joined as shown. Any
    // change to the discovery strings changes this ID.
    EXPECT_EQ(std::string(deviceId), std::string(maker) + "::" + model + "::MAC" + mac);
    char serial[32];
    size = sizeof serial;
    INFO_DATATYPE type = 0;
    ASSERT_EQ(IFGetDeviceInfo(iface, deviceId, DEVICE_INFO_SERIAL_TEXT, &type, serial, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(serial, "QSGIGE01");

    // The camera under control: its description file through the port exports.
    DEV_HANDLE device = nullptr;
    ASSERT_EQ(IFOpenDevice(iface, deviceId, DEVICE_ACCESS_CONTROL, &device), GC_ERR_SUCCESS);
    PORT_HANDLE port = nullptr;
    ASSERT_EQ(DevGetPort(device, &port), GC_ERR_SUCCESS);
    uint8_t raw[4] = {};
    size = sizeof raw;
    // The 4 bytes arrive most significant first, so they are assembled big-endian before the
    // non-zero check.
    ASSERT_EQ(GCReadPort(port, 0x0938, raw, &size), GC_ERR_SUCCESS);
    EXPECT_GT(uint32_t(raw[0] << 24 | raw[1] << 16 | raw[2] << 8 | raw[3]), 0u) << "heartbeat time-out";
    char url[600];
    size = sizeof url;
    ASSERT_EQ(GCGetPortURL(port, url, &size), GC_ERR_SUCCESS);
    const std::string text(url);
    // The URL must start with "Local:" and hold two ';'. The hex address sits between them and the
    // hex length follows the last one. For example "Local:f.xml;10000;2A3" gives address 0x10000
    // and length 0x2A3 = 675 bytes.
    const auto first = text.find(';'), second = text.rfind(';');
    ASSERT_TRUE(text.rfind("Local:", 0) == 0 && first != std::string::npos && second > first) << text;
    const uint64_t address = std::stoull(text.substr(first + 1, second - first - 1), nullptr, 16);
    const size_t length = std::stoull(text.substr(second + 1), nullptr, 16);
    // The whole description is read in one port read of exactly `length` bytes into a string of
    // that size.
    std::string xml(length, '\0');
    size = length;
    ASSERT_EQ(GCReadPort(port, address, xml.data(), &size), GC_ERR_SUCCESS);
    EXPECT_EQ(xml.rfind("<?xml", 0), 0u);
    EXPECT_NE(xml.find("</RegisterDescription>"), std::string::npos);
    EXPECT_EQ(DevClose(device), GC_ERR_SUCCESS);

    EXPECT_EQ(IFClose(iface), GC_ERR_SUCCESS);
    EXPECT_EQ(TLClose(tl), GC_ERR_SUCCESS);
    EXPECT_EQ(GCCloseLib(), GC_ERR_SUCCESS);
    ::unsetenv("QUILLON_KEYSTORE_DIR");
    std::filesystem::remove_all(dir);
}

}  // namespace
