// The module as the front loads it, against the fake camera in the test network: adapters, discovery, device list, registers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "adapters.h"
#include "discovery.h"
#include "gige_test_support.h"
#include "gvcp_channel.h"
#include "korto/korto_interfaces.h"
#include "platform/module.h"
#include "scripted_peer.h"

namespace {

constexpr const char *kSerial = "QSGIGE01";

std::string sysfsMac(const std::string &ifname) {
    std::ifstream f("/sys/class/net/" + ifname + "/address");
    std::string mac;
    f >> mac;
    for (char &c : mac) c = char(std::toupper(static_cast<unsigned char>(c)));
    return mac;
}

std::string text(IInterface &iface, const std::string &id, DEVICE_INFO_CMD cmd) {
    INFO_DATATYPE type = 0;
    size_t size = 0;
    if (iface.GetDeviceInfo(id.c_str(), cmd, &type, nullptr, &size) != 0) return "<size query failed>";
    std::string out(size, '\0');
    if (iface.GetDeviceInfo(id.c_str(), cmd, &type, out.data(), &size) != 0) return "<copy failed>";
    EXPECT_EQ(type, INFO_DATATYPE_STRING);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string text(IKorto &tl, const std::string &id, INTERFACE_INFO_CMD cmd) {
    INFO_DATATYPE type = 0;
    size_t size = 0;
    if (tl.GetInterfaceInfo(id, cmd, &type, nullptr, &size) != 0) return "<size query failed>";
    std::string out(size, '\0');
    if (tl.GetInterfaceInfo(id, cmd, &type, out.data(), &size) != 0) return "<copy failed>";
    out.resize(std::strlen(out.c_str()));
    return out;
}

/// The module loaded from the build folder and its system object, on an empty key store.
class FakeCameraTest : public ::testing::Test {
protected:
    // Skips instead of failing when the test network is absent. The key store folder is named by
    // process id so that concurrent runs never share one. The variable is set before the module is
    // loaded so the module sees it from the start, and the module file is looked up beside the
    // running test binary.
    void SetUp() override {
        if (!testpeer::TestNet::get(net_)) GTEST_SKIP() << "not inside the test network";
        dir_ = std::filesystem::temp_directory_path() / ("kortogige-cam-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        ::setenv("QUILLON_KEYSTORE_DIR", dir_.c_str(), 1);
        auto module = platform::Module::load(std::filesystem::canonical("/proc/self/exe").parent_path(), "KortoGigE.so");
        ASSERT_TRUE(module) << module.error().text;
        module_ = std::move(*module);
        auto entry = module_.function<AllocateKortoFuncPtr>(korto::kAllocateKortoSymbol);
        ASSERT_TRUE(entry) << entry.error().text;
        // The entry is called with no path and no event log. InitObject must answer 1 before any
        // other call on the system object.
        tl_ = (*entry)(nullptr, nullptr);
        ASSERT_NE(tl_, nullptr);
        ASSERT_EQ(tl_->InitObject(), 1);
    }
    // The system object is deleted before its key store folder is removed, so the module no longer
    // uses the folder when it disappears.
    void TearDown() override {
        delete tl_;
        tl_ = nullptr;
        ::unsetenv("QUILLON_KEYSTORE_DIR");
        std::filesystem::remove_all(dir_);
    }
    /// The ID of the interface on the test network's host side.
    std::string hostInterface() {
        // The list must be updated before the count and the IDs mean anything. The host interface
        // is picked by matching its IP text against the test network's host address. An empty ID
        // comes back when none matches, and opening that ID then fails.
        EXPECT_EQ(tl_->UpdateInterfaceList(nullptr, 0), 1);
        uint32_t n = 0;
        EXPECT_EQ(tl_->GetInterfacesNum(&n), 1);
        for (uint32_t i = 0; i < n; ++i) {
            std::string id;
            EXPECT_EQ(tl_->GetInterfaceID(i, &id), 0);
            if (text(*tl_, id, INTERFACE_INFO_IP_ADDRESS) == net_.hostIp) return id;
        }
        return {};
    }
    IInterface *open(const std::string &id) {
        void *handle = nullptr;
        EXPECT_EQ(tl_->OpenInterface(id, &handle), 0);
        // OpenInterface hands out an opaque handle. fromHandle turns it back into the interface
        // object, which the system object keeps owning.
        return korto::fromHandle<IInterface>(handle);
    }
    testpeer::TestNet net_;
    std::filesystem::path dir_;
    platform::Module module_;
    IKorto *tl_ = nullptr;
};

TEST_F(FakeCameraTest, AdapterListShowsTheVethAdapter) {
    // listAdapters is called directly, without the system object, so adapter data is checked apart
    // from the interface list built on top of it.
    auto rows = gige::listAdapters();
    ASSERT_TRUE(rows) << rows.error().text;
    const gige::AdapterRow *veth = nullptr;
    for (const auto &r : *rows)
        if (r.name == net_.hostIf) veth = &r;
    ASSERT_NE(veth, nullptr);
    EXPECT_EQ(gige::dottedText(veth->address), net_.hostIp);
    // The test network is a /16, so the mask text is fixed. The 9000 MTU is the jumbo size set on
    // the host side of the test network.
    EXPECT_EQ(gige::dottedText(veth->mask), "255.255.0.0");
    EXPECT_EQ(veth->mtu, 9000u);
    EXPECT_FALSE(veth->loopback);

    // Through the system object: one interface (the loopback adapter gets none).
    const std::string id = hostInterface();
    // The only non-loopback adapter gets the first interface ID, so the whole list holds exactly
    // one entry.
    ASSERT_EQ(id, "I00");
    uint32_t n = 0;
    ASSERT_EQ(tl_->GetInterfacesNum(&n), 1);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(text(*tl_, id, INTERFACE_INFO_SUBNET_MASK), "255.255.0.0");
    std::string mac = sysfsMac(net_.hostIf);
    // sysfs writes the MAC with colons, while the interface information uses hyphens. Example:
    // 02:AB:... becomes 02-AB-....
    std::replace(mac.begin(), mac.end(), ':', '-');
    EXPECT_EQ(text(*tl_, id, INTERFACE_INFO_MAC_ADDRESS), mac);
    // The display name is "ID:" plus the interface ID, a blank, and the kernel's adapter name.
    EXPECT_EQ(text(*tl_, id, INTERFACE_INFO_DISPLAYNAME), "ID:I00 " + net_.hostIf);

    // A second update keeps the ID and the count.
    ASSERT_EQ(tl_->UpdateInterfaceList(nullptr, 0), 1);
    ASSERT_EQ(tl_->GetInterfacesNum(&n), 1);
    EXPECT_EQ(n, 1u);

    // The interface port: MTU and the adapter's stream options, written through to the store.
    IInterface *iface = open(id);
    ASSERT_NE(iface, nullptr);
    uint32_t v = 0;
    size_t size = 4;
    // On the interface port, address 6 answers the adapter MTU and address 8 answers a stream
    // option whose default reads 200. The same 4-byte size is reused for every access.
    ASSERT_EQ(iface->ReadPort(6, &v, &size), 0);
    EXPECT_EQ(v, 9000u);
    ASSERT_EQ(iface->ReadPort(8, &v, &size), 0);
    EXPECT_EQ(v, 200u);
    uint32_t resend = 500;
    ASSERT_EQ(iface->WritePort(8, &resend, &size), 0);
    ASSERT_EQ(iface->ReadPort(8, &v, &size), 0);
    EXPECT_EQ(v, 500u);
    // Another list update followed by a fresh open returns the same object. A value written before
    // the update must still read back afterwards.
    ASSERT_EQ(tl_->UpdateInterfaceList(nullptr, 0), 1);
    IInterface *again = open(id);
    EXPECT_EQ(again, iface);
    ASSERT_EQ(again->ReadPort(8, &v, &size), 0);
    EXPECT_EQ(v, 500u) << "the written option survives the next list update";
}

TEST_F(FakeCameraTest, DiscoveryFindsTheCameraAndItsIdentity) {
    IInterface *iface = open(hostInterface());
    ASSERT_NE(iface, nullptr);
    bool changed = false;
    // The camera may still be starting: a few tries.
    uint32_t n = 0;
    // Each UpdateDeviceList listens for the full 500 ms, so GC_ERR_TIMEOUT is its normal answer
    // and not a failure. Up to ten tries give a slow camera about five seconds to appear.
    for (int i = 0; i < 10 && n == 0; ++i) {
        EXPECT_EQ(iface->UpdateDeviceList(&changed, 500), GC_ERR_TIMEOUT);
        ASSERT_EQ(iface->GetDeviceNum(&n), 0);
    }
    ASSERT_EQ(n, 1u);
    std::string id;
    ASSERT_EQ(iface->GetDeviceId(0, &id), 0);
    // With one device listed, index 1 is out of range and is refused.
    EXPECT_EQ(iface->GetDeviceId(1, &id), GC_ERR_INVALID_PARAMETER);
    ASSERT_EQ(iface->GetDeviceId(0, &id), 0);

    const std::string vendor = text(*iface, id, DEVICE_INFO_VENDOR);
    const std::string model = text(*iface, id, DEVICE_INFO_MODEL);
    const std::string mac = text(*iface, id, DEVICE_INFO_MAC_ADDRESS);
    EXPECT_EQ(text(*iface, id, DEVICE_INFO_SERIAL_TEXT), kSerial);
    EXPECT_EQ(text(*iface, id, DEVICE_INFO_IP_ADDRESS), net_.peerIp);
    // A MAC written as six two-digit hex pairs with five separators is 17 characters long.
    EXPECT_EQ(mac.size(), 17u);
    EXPECT_EQ(text(*iface, id, DEVICE_INFO_TLTYPE), "GEV");
    // The device ID is built as vendor, "::", model, "::MAC", then the MAC text.
    EXPECT_EQ(id, vendor + "::" + model + "::MAC" + mac);
    EXPECT_FALSE(vendor.empty());
    EXPECT_FALSE(text(*iface, id, DEVICE_INFO_VERSION_TEXT).empty());

    // The display name splits into six fields at blanks.
    const std::string display = text(*iface, id, DEVICE_INFO_DISPLAYNAME);
    // Five blanks split the display name into six fields. rfind at position 0 below is a prefix
    // test on the ID, vendor and model.
    EXPECT_EQ(std::count(display.begin(), display.end(), ' '), 5) << display;
    EXPECT_EQ(display.rfind("ID:" + id + " " + vendor + " " + model + " ", 0), 0u) << display;

    // Fixed-size fields: the size query gives the room; a smaller buffer is refused.
    INFO_DATATYPE type;
    size_t size = 0;
    ASSERT_EQ(iface->GetDeviceInfo(id.c_str(), DEVICE_INFO_VENDOR, &type, nullptr, &size), 0);
    // The vendor field answers a fixed 32-byte size to a size query. A 31-byte buffer is refused,
    // not truncated.
    EXPECT_EQ(size, 32u);
    char small[31];
    size = sizeof small;
    EXPECT_EQ(iface->GetDeviceInfo(id.c_str(), DEVICE_INFO_VENDOR, &type, small, &size), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(iface->GetDeviceInfo("no such device", DEVICE_INFO_VENDOR, &type, nullptr, &size),
              GC_ERR_INVALID_PARAMETER);

    // A second discovery finds the same device again.
    EXPECT_EQ(iface->UpdateDeviceList(&changed, 300), GC_ERR_TIMEOUT);
    // Finding the same device again leaves the changed flag false and the count at one.
    EXPECT_FALSE(changed);
    ASSERT_EQ(iface->GetDeviceNum(&n), 0);
    EXPECT_EQ(n, 1u);

    // The listed camera opens and closes; an unknown ID is a parameter error.
    void *device = nullptr;
    // Opening with control privilege must work for a listed ID. An unlisted ID gives a parameter
    // error rather than a network attempt.
    ASSERT_EQ(iface->OpenDevice(id, &device, KORTO_PRIVILEGE_CONTROL), 0);
    auto *opened = korto::fromHandle<IDevice>(device);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->Close(), 0);
    EXPECT_EQ(iface->OpenDevice("nothing", &device, KORTO_PRIVILEGE_CONTROL), GC_ERR_INVALID_PARAMETER);
}

TEST_F(FakeCameraTest, BootstrapRegistersMatchTheDiscoveryRecord) {
    // Find the camera first, as a caller would.
    const gige::AdapterLink link = testpeer::hostAdapterLink(net_);
    std::vector<gige::DiscoveredDevice> found;
    // Discovery is tried with request IDs 1 to 9, one per attempt, and stops at the first
    // non-empty answer.
    for (uint16_t id = 1; id < 10 && found.empty(); ++id) {
        auto d = gige::discoverDevices(link, id, false, std::chrono::milliseconds(500), 0);
        ASSERT_TRUE(d) << d.error().text;
        found = *d;
    }
    ASSERT_EQ(found.size(), 1u);
    const gige::DiscoveryRecord &rec = found[0].record;

    gige::Settings settings;
    settings.gvcpTimeoutMs = 500;
    gige::GvcpChannel channel;
    channel.setSettings(&settings);
    // The channel binds to the host adapter's address on port 0, so the system picks a free local
    // port. Its commands then go to the GVCP port of the address that answered discovery.
    ASSERT_TRUE(channel.connect({link.address, 0}));
    channel.setDevice({found[0].from.address, gev::kGvcpPort});

    auto version = channel.readRegister(gev::reg::kVersion);
    ASSERT_TRUE(version) << version.error().text;
    // The upper 16 bits of the version register must equal the major version that the discovery
    // record carries.
    EXPECT_EQ(*version >> 16, gev::load16(rec.data() + gev::discovery::kSpecVersionMajor));
    auto macHigh = channel.readRegister(gev::reg::kMacHigh);
    auto macLow = channel.readRegister(gev::reg::kMacLow);
    ASSERT_TRUE(macHigh && macLow);
    // The MAC high register holds the first two MAC bytes in its low 16 bits. The MAC low register
    // holds the remaining four bytes.
    EXPECT_EQ(*macHigh & 0xFFFF, gev::load16(rec.data() + gev::discovery::kMacHigh));
    EXPECT_EQ(*macLow, gev::load32(rec.data() + gev::discovery::kMacLow));
    auto ip = channel.readRegister(gev::reg::kCurrentIp);
    ASSERT_TRUE(ip);
    // Registers are read into host order, while ipv4 gives network order. ntohl brings both sides
    // to the same order.
    EXPECT_EQ(*ip, ntohl(testpeer::ipv4(net_.peerIp)));

    // This camera answers a READREG of several registers with the first value
    // only: a short acknowledge, refused rather than read past its end.
    const uint32_t addresses[] = {gev::reg::kMacHigh, gev::reg::kMacLow, gev::reg::kCurrentIp};
    // The multi-register read may succeed. Only a failure is checked, and it must carry the
    // short-acknowledge code.
    auto three = channel.readRegisters(addresses, std::chrono::milliseconds(500), 1);
    if (!three) {
        EXPECT_EQ(three.error().code, -1001);
    }

    // READMEM of the text fields gives what discovery gave.
    uint8_t serial[16];
    // The read size is taken from the array's length. The serial field need not end in a NUL, so
    // strnlen is bounded to its 16 bytes.
    auto n = channel.readMemory(gev::reg::kSerialNumber, serial);
    ASSERT_TRUE(n) << n.error().text;
    EXPECT_EQ(std::string(reinterpret_cast<char *>(serial), strnlen(reinterpret_cast<char *>(serial), 16)), kSerial);
    uint8_t url[512];
    n = channel.readMemory(gev::reg::kFirstUrl, url);
    ASSERT_TRUE(n) << n.error().text;
    // All 512 bytes of the URL register come back. Only the "Local:" scheme at its start is
    // compared.
    EXPECT_EQ(*n, 512u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(url), 6), "Local:") << "first URL register";
}

}  // namespace
