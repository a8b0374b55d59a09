// The system object's settings and port, the built-in descriptions and the stored stream options, on an empty key store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "descriptions.h"
#include "discovery.h"
#include "gev/gvcp.h"
#include "interface_gige.h"
#include "korto_gige.h"
#include "platform/key_store.h"
#include "stream_options.h"

namespace {

namespace fs = std::filesystem;

/// Every test starts from an empty key store of its own.
class EmptyKeyStore : public ::testing::Test {
protected:
    // Each test gets a directory named after the process id and the test name, so parallel
    // processes and earlier runs never share a store. Removing it first clears what a crashed run
    // left behind, and the path is then exported as QUILLON_KEYSTORE_DIR for the key store.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kortogige-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ::setenv("QUILLON_KEYSTORE_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("QUILLON_KEYSTORE_DIR");
        fs::remove_all(dir_);
    }
    // Reads one 32-bit register through the port and requires that exactly 4 bytes come back. The
    // buffer starts at a non-zero marker, so a read that fills nothing cannot pass as a stored
    // zero.
    static uint32_t readRegister(IKorto &tl, uint64_t address) {
        uint32_t v = 0xDEADBEEF;
        size_t size = 4;
        EXPECT_EQ(tl.ReadPort(address, &v, &size), 0) << "address " << address;
        EXPECT_EQ(size, 4u);
        return v;
    }
    fs::path dir_;
};

TEST_F(EmptyKeyStore, SettingsReadPresetsBeforeInitAndDefaultsAfter) {
    CKortoGigE tl;
    // Before InitObject the object answers with presets (3000 at address 2, 1 at address 6); after
    // it, the table below shows different defaults.
    EXPECT_EQ(readRegister(tl, 2), 3000u);
    EXPECT_EQ(readRegister(tl, 6), 1u);
    ASSERT_EQ(tl.InitObject(), 1);
    const std::pair<uint64_t, uint32_t> kDefaults[] = {{2, 2000}, {3, 0}, {4, 5000}, {5, 100}, {6, 3}, {16, 1}};
    for (auto [address, value] : kDefaults) EXPECT_EQ(readRegister(tl, address), value) << address;
    // The defaults are in the store now, as 4-byte little-endian values.
    auto stored = platform::KeyStore::readBinary(gige::kKortoDataKey, "GVCPTimeout");
    ASSERT_TRUE(stored);
    // 2000 is 0x07D0, so the little-endian bytes are D0 07 00 00.
    EXPECT_EQ(*stored, (std::vector<uint8_t>{0xD0, 0x07, 0, 0}));
}

TEST_F(EmptyKeyStore, WrittenSettingsPersistAndNoRangeIsChecked) {
    {
        CKortoGigE tl;
        ASSERT_EQ(tl.InitObject(), 1);
        uint32_t zero = 0;
        size_t size = 4;
        // A timeout of 0 is accepted with status 0, and the atomic in settings() shows it at once,
        // before any reload.
        EXPECT_EQ(tl.WritePort(2, &zero, &size), 0);
        uint32_t count = 7;
        EXPECT_EQ(tl.WritePort(6, &count, &size), 0);
        EXPECT_EQ(tl.settings().gvcpTimeoutMs.load(), 0u);
    }
    CKortoGigE again;
    ASSERT_EQ(again.InitObject(), 1);
    EXPECT_EQ(readRegister(again, 2), 0u);
    EXPECT_EQ(readRegister(again, 6), 7u);
}

// Two malformed values are planted before InitObject: a 5-byte count, which is dropped for the
// default 3, and a 1-byte step, which is taken.
TEST_F(EmptyKeyStore, StoredSettingLongerThanFourBytesIsReplacedByDefault) {
    ASSERT_TRUE(platform::KeyStore::createKey(gige::kKortoDataKey));
    ASSERT_TRUE(platform::KeyStore::writeBinary(gige::kKortoDataKey, "AliveCheckCount", {5, 0, 0, 0, 0}));
    ASSERT_TRUE(platform::KeyStore::writeBinary(gige::kKortoDataKey, "MTUOptimizeStep", {50}));
    CKortoGigE tl;
    ASSERT_EQ(tl.InitObject(), 1);
    EXPECT_EQ(readRegister(tl, 6), 3u);
    EXPECT_EQ(readRegister(tl, 5), 50u);  // one byte replaced the preset's low byte (100 = 0x64)
}

// Too few bytes (3), addresses 1 and 17 outside the readable set and a null buffer all give -1009.
// Writing the read-only address 7 or the unknown 17 gives -1001 instead, and a 3-byte write is a
// size error again.
TEST_F(EmptyKeyStore, PortRegistersRefuseBadAccess) {
    CKortoGigE tl;
    ASSERT_EQ(tl.InitObject(), 1);
    uint32_t v = 0;
    size_t small = 3, four = 4;
    EXPECT_EQ(tl.ReadPort(2, &v, &small), -1009);
    EXPECT_EQ(tl.ReadPort(1, &v, &four), -1009);
    EXPECT_EQ(tl.ReadPort(17, &v, &four), -1009);
    EXPECT_EQ(tl.ReadPort(2, nullptr, &four), -1009);
    EXPECT_EQ(tl.WritePort(7, &v, &four), -1001);
    EXPECT_EQ(tl.WritePort(17, &v, &four), -1001);
    EXPECT_EQ(tl.WritePort(3, &v, &small), -1009);
}

// Follows the GenTL two-call pattern: a null buffer returns the needed size, which includes the
// terminator, and the second call fills it. The resize drops the terminator before parsing.
TEST_F(EmptyKeyStore, SystemDescriptionIsReadThroughTheUrlLength) {
    CKortoGigE tl;
    ASSERT_EQ(tl.InitObject(), 1);
    size_t urlSize = 0;
    ASSERT_EQ(tl.GetPortURL(nullptr, &urlSize), 0);
    std::string url(urlSize, '\0');
    ASSERT_EQ(tl.GetPortURL(url.data(), &urlSize), 0);
    url.resize(urlSize - 1);
    // In a local URL the field after the file name is the address (0, matching ReadPort at 0) and
    // the last field is the document length.
    ASSERT_EQ(url.rfind("local://System.xml;0000;", 0), 0u) << url;
    const size_t length = std::stoul(url.substr(url.rfind(';') + 1));
    EXPECT_EQ(length, gige::systemDescription().size());

    // Exactly the URL's length, as a GenTL reader asks, and one more for the terminator.
    for (size_t ask : {length, length + 1, length + 100}) {
        std::string doc(ask, '\xEE');
        size_t size = ask;
        ASSERT_EQ(tl.ReadPort(0, doc.data(), &size), 0) << ask;
        EXPECT_EQ(size, std::min(ask, length + 1));
        EXPECT_EQ(doc.substr(0, length), gige::systemDescription());
    }
    // One byte short of the document is refused rather than truncated.
    std::string shortDoc(length - 1, '\0');
    size_t size = shortDoc.size();
    EXPECT_EQ(tl.ReadPort(0, shortDoc.data(), &size), -1009);

    // The document says what the registers are.
    const auto doc = gige::systemDescription();
    // Addresses 0x02 and 0x10 (16) are the first and last registers checked in the defaults table
    // above.
    for (const char *needle : {"<Address>0x02</Address>", "<Address>0x10</Address>", "Name=\"GVCPTimeoutReg\"",
                               "<Endianess>LittleEndian</Endianess>", "ModelName=\"KestranaGigEViewer\""})
        EXPECT_NE(doc.find(needle), std::string_view::npos) << needle;
    // After ExitObject the same read fails with -1001, so the description is only served while
    // initialised.
    EXPECT_EQ(tl.ExitObject(), 1);
    size = length + 1;
    std::string doc2(size, '\0');
    EXPECT_EQ(tl.ReadPort(0, doc2.data(), &size), -1001);
}

TEST_F(EmptyKeyStore, TransportInformationTexts) {
    CKortoGigE tl;
    INFO_DATATYPE type = 0;
    size_t size = 0;
    // The null-buffer call reports the vendor text's size, 19, together with its type.
    ASSERT_EQ(tl.GCGetInfo(TL_INFO_VENDOR, &type, nullptr, &size), 0);
    EXPECT_EQ(size, 19u);
    EXPECT_EQ(type, INFO_DATATYPE_STRING);
    char text[64];
    size = sizeof text;
    ASSERT_EQ(tl.GetInfo(TL_INFO_TLTYPE, &type, text, &size), 0);
    EXPECT_STREQ(text, "GEV");
    // "GEV" needs 4 bytes with its terminator, so a size of 3 is refused.
    size = 3;
    EXPECT_EQ(tl.GCGetInfo(TL_INFO_TLTYPE, &type, text, &size), -1009);
    size = sizeof text;
    type = 0;
    // The custom id is not answered (-1001), yet the type is still filled in as a string.
    EXPECT_EQ(tl.GetInfo(TL_INFO_CUSTOM_ID, &type, text, &size), -1001);
    EXPECT_EQ(type, INFO_DATATYPE_STRING);
    EXPECT_EQ(tl.GetInfo(8, &type, text, &size), -1009);
}

// gone0 is stored but absent from the adapter list passed to rebuild, so it is dropped. new1 is
// listed but was never stored, so it is created with defaults, giving exactly two entries.
TEST_F(EmptyKeyStore, StreamOptionsRebuildKeepsPresentAdaptersOnly) {
    gige::StreamOptions stored;
    stored.maxRetransTimeMs = 500;
    stored.useKernelBypass = 1;
    ASSERT_EQ(gige::setAdapterStreamOptions("eth7", stored), 0);
    ASSERT_EQ(gige::setAdapterStreamOptions("gone0", stored), 0);
    ASSERT_EQ(gige::setAdapterStreamOption("eth7", gige::kStreamMaxImageTime, 0), 0);
    gige::rebuildStreamOptions({"eth7", "new1"});

    auto all = gige::storedStreamOptions();
    ASSERT_EQ(all.size(), 2u);
    gige::StreamOptions eth7, fresh;
    gige::readAdapterStreamOptions("eth7", eth7);
    gige::readAdapterStreamOptions("new1", fresh);
    EXPECT_EQ(eth7.maxRetransTimeMs, 500u);
    EXPECT_EQ(eth7.useKernelBypass, 1);
    EXPECT_EQ(eth7.maxImageTimeMs, 10000u);  // a stored 0 reads as the default
    EXPECT_EQ(fresh.maxImageTimeMs, 10000u);
    EXPECT_EQ(fresh.maxRetransTimeMs, 200u);
    EXPECT_EQ(fresh.usePacketRetrans, 1);
    EXPECT_EQ(fresh.usePacketRetransFrequency, 0);
    EXPECT_EQ(fresh.useRetransFuncForLagMode, 0);
    EXPECT_EQ(fresh.useKernelBypass, 0);
    // An empty adapter name is refused for a single-option write.
    EXPECT_EQ(gige::setAdapterStreamOption("", gige::kStreamMaxImageTime, 1), -1009);
}

// A 64-byte command: the length field 0x0038 (56) counts everything after the 8-byte header, and
// the last two header bytes carry the request id 7. The MAC sits at 10..15, and IP, mask and
// gateway are written big-endian at 28, 44 and 60.
TEST(ForceIpCommand, LayoutOnTheWire) {
    const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x01, 0x02, 0x03};
    const auto c = gige::forceIpCommand(7, mac, 0xC0A80A14, 0xFFFFFF00, 0);
    EXPECT_EQ(std::vector<uint8_t>(c.begin(), c.begin() + 8),
              (std::vector<uint8_t>{0x42, 0x11, 0x00, 0x04, 0x00, 0x38, 0x00, 0x07}));
    EXPECT_EQ(std::vector<uint8_t>(c.begin() + 10, c.begin() + 16), std::vector<uint8_t>(mac, mac + 6));
    EXPECT_EQ(std::vector<uint8_t>(c.begin() + 28, c.begin() + 32), (std::vector<uint8_t>{0xC0, 0xA8, 0x0A, 0x14}));
    EXPECT_EQ(std::vector<uint8_t>(c.begin() + 44, c.begin() + 48), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x00}));
    EXPECT_EQ(std::vector<uint8_t>(c.begin() + 60, c.end()), (std::vector<uint8_t>{0, 0, 0, 0}));
}

// IP, mask and gateway 0 together are accepted. Every refusal carries code -1009 in its error.
TEST(ForceIpArguments, AddressesADeviceCannotTakeAreRefused) {
    const uint8_t good[6] = {0x00, 0x0C, 0xDF, 0x01, 0x02, 0x03};
    const uint8_t multicast[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
    const uint8_t zero[6] = {};
    struct Case {
        const char *name;
        const uint8_t *mac;
        uint32_t ip, mask, gateway;
        bool ok;
    };
    const Case kCases[] = {
        {"plain", good, 0xC0A80A14, 0xFFFFFF00, 0xC0A80A01, true},
        {"no gateway", good, 0xA9FE0102, 0xFFFF0000, 0, true},
        {"restart own configuration", good, 0, 0, 0, true},
        {"no MAC", nullptr, 0xC0A80A14, 0xFFFFFF00, 0, false},
        {"multicast MAC", multicast, 0xC0A80A14, 0xFFFFFF00, 0, false},
        {"zero MAC", zero, 0xC0A80A14, 0xFFFFFF00, 0, false},
        {"multicast address", good, 0xE0000001, 0xFFFFFF00, 0, false},
        {"loopback address", good, 0x7F000001, 0xFF000000, 0, false},
        {"broadcast address", good, 0xFFFFFFFF, 0xFFFFFF00, 0, false},
        {"mask with holes", good, 0xC0A80A14, 0xFF00FF00, 0, false},
        {"subnet broadcast", good, 0xC0A80AFF, 0xFFFFFF00, 0, false},
        {"gateway elsewhere", good, 0xC0A80A14, 0xFFFFFF00, 0x0A000001, false},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        auto s = gige::checkForceIpArguments(c.mac, c.ip, c.mask, c.gateway);
        EXPECT_EQ(bool(s), c.ok);
        if (!c.ok) {
            EXPECT_EQ(s.error().code, -1009);
        }
    }
}

// The model field is filled to its full 32 bytes with no terminator, and the id still holds
// exactly 32 'M', so the read stops at the field width. The MAC is split into a 2-byte high and a
// 4-byte low field and joined as colon hex after "MAC".
TEST(DiscoveryRecord, IdentityFromItsOwnFields) {
    gige::DiscoveryRecord r{};
    std::memcpy(r.data() + gev::discovery::kManufacturerName, "Maker Inc", 9);
    std::memset(r.data() + gev::discovery::kModelName, 'M', 32);  // no terminator inside the field
    const uint8_t mac[6] = {0x00, 0x0C, 0xDF, 0x0A, 0x0B, 0x0C};
    std::memcpy(r.data() + gev::discovery::kMacHigh, mac, 2);
    std::memcpy(r.data() + gev::discovery::kMacLow, mac + 2, 4);
    EXPECT_EQ(gige::deviceIdOf(r), "Maker Inc::" + std::string(32, 'M') + "::MAC00:0C:DF:0A:0B:0C");
}

}  // namespace

namespace {

/// An interface object on a made-up adapter record: its port and information need no network.
class InterfaceOffline : public EmptyKeyStore {
protected:
    // record_ and settings_ are handed to Initialize by pointer. They are declared before iface_,
    // so they are built before it and destroyed after it.
    void SetUp() override {
        EmptyKeyStore::SetUp();
        record_.networkIndex = 42;
        record_.id = "I03";
        record_.description = "test adapter";
        record_.adapterName = "qstest0";
        record_.address = 0x0A0AFEA9;  // 169.254.10.10
        record_.mask = 0x0000FFFF;     // 255.255.0.0
        // Eight bytes are stored; the information texts below show only the first six.
        record_.mac = {0x02, 0x00, 0x5E, 0x10, 0x20, 0x30, 0, 0};
        record_.mtu = 1500;
        // This option is set on the record, and register 8 later reads back 333 from it.
        record_.options.maxRetransTimeMs = 333;
        ASSERT_EQ(iface_.Initialize(&record_, &settings_), 0);
    }
    // Besides the text, this checks that the reported size is the text length plus its terminator.
    std::string info(INTERFACE_INFO_CMD cmd) {
        char text[128] = {};
        size_t size = sizeof text;
        INFO_DATATYPE type = 0;
        EXPECT_EQ(iface_.GetInfo(cmd, &type, text, &size), 0) << cmd;
        EXPECT_EQ(type, INFO_DATATYPE_STRING);
        EXPECT_EQ(size, std::strlen(text) + 1);
        return text;
    }
    gige::InterfaceRecord record_;
    gige::Settings settings_;
    CInterfaceGigE iface_{nullptr, nullptr};
};

TEST_F(InterfaceOffline, InformationFromTheAdapterRecord) {
    EXPECT_EQ(info(INTERFACE_INFO_ID), "I03");
    EXPECT_EQ(info(INTERFACE_INFO_DISPLAYNAME), "ID:I03 test adapter");
    EXPECT_EQ(info(INTERFACE_INFO_IP_ADDRESS), "169.254.10.10");
    EXPECT_EQ(info(INTERFACE_INFO_SUBNET_MASK), "255.255.0.0");
    EXPECT_EQ(info(INTERFACE_INFO_MAC_ADDRESS), "02-00-5E-10-20-30");
    INFO_DATATYPE type = 0;
    size_t size = 0;
    ASSERT_EQ(iface_.GetInfo(INTERFACE_INFO_IP_ADDRESS, &type, nullptr, &size), 0);
    EXPECT_EQ(size, 14u);
    uint8_t mac[6];
    size = sizeof mac;
    ASSERT_EQ(iface_.GetInfo(INTERFACE_INFO_MAC_BYTES, &type, mac, &size), 0);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(type, INFO_DATATYPE_BUFFER);
    EXPECT_EQ(mac[5], 0x30);
    // MAC bytes need all 6 bytes; 5 is refused.
    size = 5;
    EXPECT_EQ(iface_.GetInfo(INTERFACE_INFO_MAC_BYTES, &type, mac, &size), -1009);
    char small[13];
    size = sizeof small;
    EXPECT_EQ(iface_.GetInfo(INTERFACE_INFO_IP_ADDRESS, &type, small, &size), -1009);
    // An unknown command number is also a size-independent -1009.
    EXPECT_EQ(iface_.GetInfo(999, &type, small, &size), -1009);
    EXPECT_EQ(iface_.GetIpAddress(), record_.address);
}

TEST_F(InterfaceOffline, PortRegistersAreTheAdapterOptions) {
    struct Reg {
        uint64_t address;
        uint32_t value;
    };
    // 10000 comes from defaults because the record never set an image time, while 333 at address 8
    // comes from the record.
    const Reg kRegs[] = {{6, 1500}, {7, 10000}, {8, 333}, {9, 1}, {16, 0}, {17, 0}, {18, 0}};
    for (auto [address, value] : kRegs) {
        uint32_t v = 0;
        size_t size = 4;
        ASSERT_EQ(iface_.ReadPort(address, &v, &size), 0) << address;
        EXPECT_EQ(v, value) << address;
    }
    // Writes reach the record and the store; the MTU register takes no write.
    const Reg kWrites[] = {{7, 25000}, {8, 500}, {9, 0}, {16, 1}, {17, 1}, {18, 1}};
    for (auto [address, value] : kWrites) {
        size_t size = 4;
        ASSERT_EQ(iface_.WritePort(address, &value, &size), 0) << address;
        uint32_t v = 0;
        ASSERT_EQ(iface_.ReadPort(address, &v, &size), 0);
        EXPECT_EQ(v, value) << address;
    }
    // The MTU write reports success but changes nothing: 1500 reads back.
    uint32_t mtu = 9000;
    size_t size = 4;
    EXPECT_EQ(iface_.WritePort(6, &mtu, &size), 0);
    ASSERT_EQ(iface_.ReadPort(6, &mtu, &size), 0);
    EXPECT_EQ(mtu, 1500u);
    // The writes were persisted under the adapter name, so the store now holds every written
    // value.
    gige::StreamOptions stored;
    gige::readAdapterStreamOptions("qstest0", stored);
    EXPECT_EQ(stored.maxImageTimeMs, 25000u);
    EXPECT_EQ(stored.maxRetransTimeMs, 500u);
    EXPECT_EQ(stored.usePacketRetrans, 0);
    EXPECT_EQ(stored.useRetransFuncForLagMode, 1);
    EXPECT_EQ(stored.usePacketRetransFrequency, 1);
    EXPECT_EQ(stored.useKernelBypass, 1);

    // Address 12 lies inside the range yet answers neither read nor write, and 19 is past the end;
    // both give -1001.
    uint32_t v = 0;
    EXPECT_EQ(iface_.ReadPort(12, &v, &size), -1001);
    EXPECT_EQ(iface_.WritePort(12, &v, &size), -1001);
    EXPECT_EQ(iface_.WritePort(19, &v, &size), -1001);
    // Two bytes is too small for a register, in either direction.
    size = 2;
    EXPECT_EQ(iface_.ReadPort(7, &v, &size), -1009);
    EXPECT_EQ(iface_.WritePort(7, nullptr, &size), -1009);
}

TEST_F(InterfaceOffline, DescriptionThroughTheUrlAndPortInformation) {
    char url[512];
    size_t size = sizeof url;
    ASSERT_EQ(iface_.GetPortURL(url, &size), 0);
    const std::string text(url);
    ASSERT_EQ(text.rfind("local://Interface.xml;0000;", 0), 0u) << text;
    const size_t length = std::stoul(text.substr(text.rfind(';') + 1));
    ASSERT_EQ(length, gige::interfaceDescription().size());
    // The document is read with exactly its length, so no terminator is expected.
    std::string doc(length, '\0');
    size = length;
    ASSERT_EQ(iface_.ReadPort(0, doc.data(), &size), 0);
    EXPECT_EQ(doc, gige::interfaceDescription());
    for (const char *needle : {"Name=\"PacketResendTimeoutReg\"", "<Address>0x08</Address>", "<Address>0x11</Address>",
                               "Name=\"KernelBypassReg\"",
                               "ModelName=\"KestranaGigEViewerInterface\""})
        EXPECT_NE(doc.find(needle), std::string::npos) << needle;

    INFO_DATATYPE type = 0;
    uint8_t flag = 0xFF;
    size = 1;
    // The interface port reports big-endian, unlike the system description, which declares
    // LittleEndian.
    ASSERT_EQ(iface_.GetPortInfo(PORT_INFO_BIG_ENDIAN, &type, &flag, &size), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(type, INFO_DATATYPE_BOOL8);
    ASSERT_EQ(iface_.GetPortInfo(PORT_INFO_LITTLE_ENDIAN, &type, &flag, &size), 0);
    EXPECT_EQ(flag, 0);
    // Each of the three refusals uses a different code: -1003 for vendor, -1009 for read access
    // and -1001 for the unknown command 13.
    EXPECT_EQ(iface_.GetPortInfo(PORT_INFO_VENDOR, &type, &flag, &size), -1003);
    EXPECT_EQ(iface_.GetPortInfo(PORT_INFO_ACCESS_READ, &type, &flag, &size), -1009);
    EXPECT_EQ(iface_.GetPortInfo(13, &type, &flag, &size), -1001);
    int32_t major = 0;
    size = 4;
    ASSERT_EQ(iface_.GetPortURLInfo(0, URL_INFO_SCHEMA_VER_MAJOR, &type, &major, &size), 0);
    EXPECT_EQ(major, 1);
    // URL index 1 is refused, while index 0 answers.
    EXPECT_EQ(iface_.GetPortURLInfo(1, URL_INFO_URL, &type, url, &size), -1009);
    EXPECT_EQ(iface_.Close(), 0);
}

TEST_F(InterfaceOffline, DeviceListOperationsRefuseBadArguments) {
    // A null output or a null device handle is refused before any device lookup.
    EXPECT_EQ(iface_.GetDeviceNum(nullptr), -1009);
    EXPECT_EQ(iface_.GetDeviceId(0, nullptr), -1009);
    EXPECT_EQ(iface_.OpenDevice("x", nullptr, 2), -1009);
    EXPECT_EQ(iface_.CloseDevice(nullptr), -1009);
    INFO_DATATYPE type;
    char text[8];
    size_t size = sizeof text;
    // The transport type needs no device; an unknown device is a parameter error.
    ASSERT_EQ(iface_.GetDeviceInfo("nobody", DEVICE_INFO_TLTYPE, &type, text, &size), 0);
    EXPECT_STREQ(text, "GEV");
    EXPECT_EQ(iface_.GetDeviceInfo("nobody", DEVICE_INFO_VENDOR, &type, text, &size), -1009);
    EXPECT_EQ(iface_.GetDeviceInfo(nullptr, DEVICE_INFO_VENDOR, &type, text, &size), -1009);
}

TEST_F(EmptyKeyStore, InterfaceListBeforeAnyUpdate) {
    CKortoGigE tl;
    uint32_t n = 77;
    // With no interface update yet, the count call succeeds but leaves n at its old 77.
    EXPECT_EQ(tl.GetInterfacesNum(&n), 0);
    EXPECT_EQ(n, 77u);
    std::string id;
    // Index 0 fails with -1001 because the list is empty, while a null output is a parameter
    // error.
    EXPECT_EQ(tl.GetInterfaceID(0, &id), -1001);
    EXPECT_EQ(tl.GetInterfaceID(0, nullptr), -1009);
}

}  // namespace
