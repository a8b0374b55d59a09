// Features by name as text, geometry accessors, pixel formats and the property list on a camera whose node
// map reads an in-memory device.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ktgige/kt_camera.h"
#include "nodemap/memory_port.h"

namespace {

using namespace KTSDK;

// GenApi description of the offline device. Every register feature's Address falls inside the
// 0x1000-byte MemoryPort that SetUp seeds. The constant Integer Zero is the pIsAvailable of
// TestEnum's Second entry and the pIsImplemented of Unimplemented, so both drop out of queries and
// the property list. The Hidden category is Invisible, which keeps it and HiddenValue out of the
// property list.
constexpr const char *kDescription = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Offline" VendorName="Test" StandardNameSpace="GEV" SchemaMajorVersion="1"
  SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
  ProductGuid="11111111-2222-3333-4444-555555555555" VersionGuid="11111111-2222-3333-4444-555555555556"
  xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root">
    <pFeature>ImageFormatControl</pFeature><pFeature>AcquisitionControl</pFeature><pFeature>Hidden</pFeature>
  </Category>
  <Category Name="ImageFormatControl">
    <pFeature>Width</pFeature><pFeature>Height</pFeature><pFeature>PixelFormat</pFeature><pFeature>SensorWidth</pFeature>
  </Category>
  <Category Name="AcquisitionControl">
    <pFeature>ExposureTime</pFeature><pFeature>Gain</pFeature><pFeature>ReverseX</pFeature>
    <pFeature>DeviceUserID</pFeature><pFeature>DeviceUserInfo</pFeature><pFeature>UserSetSave</pFeature>
    <pFeature>TestEnum</pFeature><pFeature>GevGVSPExtendedIDMode</pFeature><pFeature>SecretKey</pFeature>
    <pFeature>Unimplemented</pFeature>
  </Category>
  <Category Name="Hidden">
    <Visibility>Invisible</Visibility>
    <pFeature>HiddenValue</pFeature>
  </Category>
  <Integer Name="Width">
    <Description>Width of the image in pixels</Description>
    <pValue>WidthReg</pValue><Min>16</Min><Max>4096</Max><Inc>2</Inc>
  </Integer>
  <IntReg Name="WidthReg">
    <Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <PollingTime>250</PollingTime><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="Height">
    <pValue>HeightReg</pValue><Min>1</Min><Max>4095</Max>
  </Integer>
  <IntReg Name="HeightReg">
    <Address>0x104</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Enumeration Name="PixelFormat">
    <EnumEntry Name="Mono8"><Value>0x01080001</Value></EnumEntry>
    <EnumEntry Name="Mono12Packed"><Value>0x010C0006</Value></EnumEntry>
    <pValue>PixelFormatReg</pValue>
  </Enumeration>
  <IntReg Name="PixelFormatReg">
    <Address>0x108</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <IntReg Name="SensorWidth">
    <Address>0x10C</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Float Name="ExposureTime">
    <pValue>ExposureReg</pValue><Min>10</Min><Max>100000</Max>
  </Float>
  <FloatReg Name="ExposureReg">
    <Address>0x110</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Endianess>BigEndian</Endianess>
  </FloatReg>
  <Float Name="Gain">
    <pValue>GainReg</pValue><Min>0</Min><Max>10</Max><Inc>0.5</Inc>
  </Float>
  <FloatReg Name="GainReg">
    <Address>0x118</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Endianess>BigEndian</Endianess>
  </FloatReg>
  <Boolean Name="ReverseX">
    <pValue>ReverseXReg</pValue><OnValue>1</OnValue><OffValue>0</OffValue>
  </Boolean>
  <IntReg Name="ReverseXReg">
    <Address>0x120</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <StringReg Name="DeviceUserID">
    <Address>0x200</Address><Length>16</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
  </StringReg>
  <Register Name="DeviceUserInfo">
    <Address>0x300</Address><Length>16</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
  </Register>
  <Command Name="UserSetSave">
    <pValue>UserSetSaveReg</pValue><CommandValue>1</CommandValue>
  </Command>
  <IntReg Name="UserSetSaveReg">
    <Address>0x130</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Enumeration Name="TestEnum">
    <EnumEntry Name="First"><Value>0</Value></EnumEntry>
    <EnumEntry Name="Second"><Value>1</Value><pIsAvailable>Zero</pIsAvailable></EnumEntry>
    <EnumEntry Name="Third"><Value>2</Value></EnumEntry>
    <pValue>TestEnumReg</pValue>
  </Enumeration>
  <IntReg Name="TestEnumReg">
    <Address>0x134</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="Zero"><Value>0</Value></Integer>
  <Enumeration Name="GevGVSPExtendedIDMode">
    <EnumEntry Name="Off"><Value>0</Value></EnumEntry>
    <EnumEntry Name="On"><Value>1</Value></EnumEntry>
    <pValue>ExtendedIdReg</pValue>
  </Enumeration>
  <IntReg Name="ExtendedIdReg">
    <Address>0x138</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <IntReg Name="SecretKey">
    <Address>0x13C</Address><Length>4</Length><AccessMode>WO</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="Unimplemented">
    <pIsImplemented>Zero</pIsImplemented><Value>5</Value>
  </Integer>
  <IntReg Name="HiddenValue">
    <Address>0x140</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Port Name="Device"/>
</RegisterDescription>
)";

/// A camera without a transport device: its node map reads a block of memory.
class OfflineCamera : public KtCamera {
public:
    using KtCamera::AttachNodeMap;
    using KtCamera::GetPixelFormatFromString;
    using KtCamera::GetPixelFormatName;
};

// Stores a double in the byte order the BigEndian FloatRegs expect. memcpy copies the bit pattern
// without breaking aliasing rules, and byte i takes bits 63-8i down to 56-8i, so be[0] is the most
// significant byte. For example, 1.0 has bits 0x3FF0000000000000, giving be[0]=0x3F, be[1]=0xF0
// and zeros after.
void pokeDouble(nodemap::MemoryPort &port, uint64_t address, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    uint8_t be[8];
    for (int i = 0; i < 8; ++i)
        be[i] = uint8_t(bits >> (56 - 8 * i));
    port.poke(address, be);
}

// Each test gets a fresh port and camera. Registers are seeded before the node map is attached, so
// its first reads already see these values.
class Features : public ::testing::Test {
protected:
    void SetUp() override {
        // 1024 lies within Width's Min 16 and Max 4096 and is a multiple of its Inc 2.
        port_.poke32be(0x100, 1024);
        port_.poke32be(0x104, 768);
        // The value of the Mono8 entry, so PixelFormat reads back as "Mono8".
        port_.poke32be(0x108, 0x01080001);
        port_.poke32be(0x10C, 2048);
        pokeDouble(port_, 0x110, 5000.0);
        // Stored as a double, while ValuesReadAsTextInTheirFixedForms expects the text
        // "0.1000000".
        pokeDouble(port_, 0x118, 0.1);
        // Selects the Third entry (value 2), not the unavailable Second. Registers not poked here,
        // such as ReverseXReg, keep the port's initial contents; ReverseX is expected to read "0".
        port_.poke32be(0x134, 2);
        // The ASSERT ends the test when attaching fails, so no test body runs without a node map.
        ASSERT_EQ(camera_.AttachNodeMap(kDescription, std::strlen(kDescription), 0, &port_), RESULT_SUCCESS);
    }

    /// Reads a feature as text through the SDK; the result goes to `result`.
    std::string get(const char *name, int query = GET_CUSTOM_COMMAND_VALUE, RESULT *result = nullptr) {
        // Zero-filled, so a call that fails without writing makes get return "".
        char text[256] = {};
        // In-out: the capacity on entry, and on return the text length plus its terminator, as the
        // size checks in the first test show.
        uint64_t size = sizeof text;
        RESULT r = camera_.GetCustomCommand(name, text, &size, query);
        // With a result pointer the caller judges the code itself, as
        // AFailingDeviceIsAnErrorNotAValue does; otherwise any failure is recorded here with the
        // feature's name.
        if (result)
            *result = r;
        else
            EXPECT_EQ(r, RESULT_SUCCESS) << name;
        return text;
    }
    // verify defaults to true. ClampingWithVerifyOnly shows that verification clamps out-of-range
    // numbers to Min/Max, while false hands them unchanged to the node map, which refuses them.
    RESULT set(const char *name, const char *value, bool verify = true) {
        return camera_.SetCustomCommand(name, value, 0, true, verify);
    }

    // 0x1000 bytes cover every address in the description, the highest being DeviceUserInfo at
    // 0x300 plus 16. Declared before camera_, so the port is built before the camera and destroyed
    // after it.
    nodemap::MemoryPort port_{0x1000};
    OfflineCamera camera_;
};

// Integers read as plain decimal, floats with seven decimals, and enumerations as entry names.
// SensorWidth is a bare IntReg without an Integer in front and still reads as decimal.
TEST_F(Features, ValuesReadAsTextInTheirFixedForms) {
    EXPECT_EQ(get("Width"), "1024");
    EXPECT_EQ(get("Width", GET_CUSTOM_COMMAND_MIN), "16");
    EXPECT_EQ(get("Width", GET_CUSTOM_COMMAND_MAX), "4096");
    EXPECT_EQ(get("Width", GET_CUSTOM_COMMAND_INC), "2");
    EXPECT_EQ(get("ExposureTime"), "5000.0000000");
    EXPECT_EQ(get("Gain"), "0.1000000");  // through single precision
    EXPECT_EQ(get("Gain", GET_CUSTOM_COMMAND_INC), "0.5000000");
    EXPECT_EQ(get("ReverseX"), "0");
    EXPECT_EQ(get("PixelFormat"), "Mono8");
    EXPECT_EQ(get("SensorWidth"), "2048");

    // Sizes count the terminator; a null buffer only asks for it.
    uint64_t size = 0;
    // A null buffer only reports the needed size: "1024" is four characters plus the terminator,
    // so 5.
    EXPECT_EQ(camera_.GetCustomCommand("Width", nullptr, &size), RESULT_SUCCESS);
    EXPECT_EQ(size, 5u);
    char one[1];
    size = 1;
    // A buffer that is too small is refused, but size still reports the 5 bytes needed, so a
    // caller can retry.
    EXPECT_EQ(camera_.GetCustomCommand("Width", one, &size), RESULT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(size, 5u);
    size = 64;
    char text[64];
    EXPECT_EQ(camera_.GetCustomCommand("Gain", text, &size), RESULT_SUCCESS);
    // "0.1000000" has nine characters, plus the terminator makes 10.
    EXPECT_EQ(size, 10u);
}

// Second is unavailable because its pIsAvailable is Zero. NUM therefore counts 2, and INDEX+n
// addresses the n-th available entry, so INDEX+1 is Third.
TEST_F(Features, EnumerationQueriesCountOnlyAvailableEntries) {
    EXPECT_EQ(get("TestEnum", GET_CUSTOM_COMMAND_NUM), "2");
    EXPECT_EQ(get("TestEnum", GET_CUSTOM_COMMAND_INDEX), "First");
    EXPECT_EQ(get("TestEnum", GET_CUSTOM_COMMAND_INDEX + 1), "Third");
    char text[64];
    uint64_t size = sizeof text;
    // INDEX+2 is past the two available entries. Unlike most refusals in the next test, this one
    // rewrites size.
    EXPECT_EQ(camera_.GetCustomCommand("TestEnum", text, &size, GET_CUSTOM_COMMAND_INDEX + 2),
              RESULT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(size, 1u);
    size = sizeof text;
    // Range queries do not apply to enumerations.
    EXPECT_EQ(camera_.GetCustomCommand("TestEnum", text, &size, GET_CUSTOM_COMMAND_MIN),
              RESULT_ERROR_XML_UNSUPPORTED_COMMAND);
}

// Every case starts with size 33. A sizeAfter of 0 means the call must leave 33 untouched; only
// Width with NUM rewrites it, to 0xFFFFFF.
TEST_F(Features, UnsupportedQueriesAndNodesWithoutValues) {
    struct Case {
        const char *name;
        int query;
        RESULT expect;
        uint64_t sizeAfter;  // 0: unchanged
    };
    // The cases cover a boolean without a range, an integer without a count, a float without Inc,
    // a command without a value, a write-only register, a node whose pIsImplemented is Zero, an
    // unknown name and an empty name.
    const Case cases[] = {
        {"ReverseX", GET_CUSTOM_COMMAND_MIN, RESULT_ERROR_XML_UNSUPPORTED_COMMAND, 0},
        {"Width", GET_CUSTOM_COMMAND_NUM, RESULT_ERROR_XML_UNSUPPORTED_COMMAND, 0xFFFFFF},
        {"ExposureTime", GET_CUSTOM_COMMAND_INC, RESULT_ERROR_XML_UNSUPPORTED_COMMAND, 0},  // no Inc
        {"UserSetSave", GET_CUSTOM_COMMAND_VALUE, RESULT_ERROR_XML_ENTERED_NODE_DOESNT_HAVE_ANY_VALUE, 0},
        {"SecretKey", GET_CUSTOM_COMMAND_VALUE, RESULT_ERROR_XML_NODE_ACCESS_FAILED, 0},  // write-only
        {"Unimplemented", GET_CUSTOM_COMMAND_VALUE, RESULT_ERROR_XML_NODE_ACCESS_FAILED, 0},
        {"NoSuchFeature", GET_CUSTOM_COMMAND_VALUE, RESULT_ERROR_XML_NOT_EXIST_NODE, 0},
        {"", GET_CUSTOM_COMMAND_VALUE, RESULT_ERROR_INVALID_PARAMETER, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char text[64];
        uint64_t size = 33;
        // Only the code and the size are checked; the buffer content after a refusal is not.
        EXPECT_EQ(camera_.GetCustomCommand(c.name, text, &size, c.query), c.expect);
        EXPECT_EQ(size, c.sizeAfter ? c.sizeAfter : 33u);
    }
    // A null name together with null buffer and size is refused as a parameter error.
    EXPECT_EQ(camera_.GetCustomCommand(nullptr, nullptr, nullptr), RESULT_ERROR_INVALID_PARAMETER);
}

// Writes are checked either in the raw register bytes or by reading back through the SDK.
TEST_F(Features, WritesFromTextAndReadsBack) {
    EXPECT_EQ(set("Width", "640"), RESULT_SUCCESS);
    EXPECT_EQ(port_.peek32be(0x100), 640u);
    // The leading space is accepted; the stored double reads back with seven decimals.
    EXPECT_EQ(set("ExposureTime", " 2500.25"), RESULT_SUCCESS);
    EXPECT_EQ(get("ExposureTime"), "2500.2500000");
    EXPECT_EQ(set("ReverseX", "1"), RESULT_SUCCESS);
    EXPECT_EQ(get("ReverseX"), "1");
    // An enumeration is set by entry name, and the register receives that entry's Value.
    EXPECT_EQ(set("PixelFormat", "Mono12Packed"), RESULT_SUCCESS);
    EXPECT_EQ(port_.peek32be(0x108), 0x010C0006u);
    // "unit-7" fits in the 16-byte StringReg.
    EXPECT_EQ(set("DeviceUserID", "unit-7"), RESULT_SUCCESS);
    EXPECT_EQ(get("DeviceUserID"), "unit-7");
    // Off is accepted, while On is refused in RefusedWritesLeaveTheDeviceUntouched.
    EXPECT_EQ(set("GevGVSPExtendedIDMode", "Off"), RESULT_SUCCESS);
    // A command takes no value: a null value with false writes its CommandValue 1 to
    // UserSetSaveReg.
    EXPECT_EQ(camera_.SetCustomCommand("UserSetSave", nullptr, 0, false, true), RESULT_SUCCESS);
    EXPECT_EQ(port_.peek32be(0x130), 1u);

    // These raw bytes contain no zero byte, so the length must be passed explicitly instead of
    // being found as text.
    const uint8_t record[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(camera_.SetCustomCommand("DeviceUserInfo", reinterpret_cast<const char *>(record), 16),
              RESULT_SUCCESS);
    char back[16] = {};
    uint64_t size = sizeof back;
    // A 16-byte buffer suffices for the 16-byte Register, so this read needs no room for a
    // terminator.
    EXPECT_EQ(camera_.GetCustomCommand("DeviceUserInfo", back, &size), RESULT_SUCCESS);
    EXPECT_EQ(std::memcmp(back, record, 16), 0);
}

// With verification, out-of-range values are pulled to the limits: 100000 becomes Height's Max
// 4095, 1e9 becomes ExposureTime's Max 100000, and 1 becomes its Min 10.
TEST_F(Features, ClampingWithVerifyOnly) {
    EXPECT_EQ(set("Height", "100000"), RESULT_SUCCESS);
    EXPECT_EQ(port_.peek32be(0x104), 4095u);
    EXPECT_EQ(set("ExposureTime", "1e9"), RESULT_SUCCESS);
    EXPECT_EQ(get("ExposureTime"), "100000.0000000");
    EXPECT_EQ(set("ExposureTime", "1"), RESULT_SUCCESS);
    EXPECT_EQ(get("ExposureTime"), "10.0000000");
    // Without verification the value reaches the node map as given, which refuses it.
    EXPECT_EQ(set("Height", "100000", false), RESULT_ERROR_EXCEPTION);
    // The refused write leaves the 4095 from the earlier clamped write.
    EXPECT_EQ(port_.peek32be(0x104), 4095u);
}

// Each case must be refused before anything reaches the device. Both the port's write counter and
// a full byte snapshot are compared afterwards.
TEST_F(Features, RefusedWritesLeaveTheDeviceUntouched) {
    struct Case {
        const char *name;
        const char *value;
        RESULT expect;
    };
    // 642 is a multiple of Width's Inc 2 but not of 4 (642/4 = 160.5), so the SDK applies a width
    // rule of its own. Text that is not a whole number, including "0x10" and "" for integers, is
    // refused. Booleans take only "0" or "1". Unknown enumeration names, unavailable entries,
    // read-only and unimplemented nodes fail with their own codes.
    const Case cases[] = {
        {"Width", "642", RESULT_ERROR_KTCAMERA_IMAGE_NOT4DIVIDE},
        {"Width", "12abc", RESULT_ERROR_XML_UNKNOWN_ARGUMENT},
        {"Width", "", RESULT_ERROR_XML_UNKNOWN_ARGUMENT},
        {"Width", nullptr, RESULT_ERROR_INVALID_PARAMETER},
        {"Height", "0x10", RESULT_ERROR_XML_UNKNOWN_ARGUMENT},
        {"ExposureTime", "fast", RESULT_ERROR_XML_UNKNOWN_ARGUMENT},
        {"ReverseX", "2", RESULT_ERROR_XML_UNKNOWN_ARGUMENT},
        {"ReverseX", "true", RESULT_ERROR_XML_UNKNOWN_ARGUMENT},
        {"PixelFormat", "Mono16", RESULT_ERROR_INVALID_PARAMETER},
        {"TestEnum", "Second", RESULT_ERROR_EXCEPTION},  // not available now
        {"GevGVSPExtendedIDMode", "On", RESULT_ERROR_EXCEPTION},
        {"SensorWidth", "1000", RESULT_ERROR_KTCAMERA_READ_ONLY},
        {"Unimplemented", "1", RESULT_ERROR_XML_NODE_ACCESS_FAILED},
        {"NoSuchFeature", "1", RESULT_ERROR_XML_NOT_EXIST_NODE},
        {"", "1", RESULT_ERROR_INVALID_PARAMETER},
    };
    // Snapshot of the whole port, to show that no byte changes.
    const std::vector<uint8_t> before = port_.peek(0, 0x1000);
    // The write count also catches writes that put back identical bytes, which the snapshot alone
    // would miss.
    const size_t writes = port_.writes();
    for (const Case &c : cases) {
        // A null value is shown as "(null)", because building a std::string from a null pointer is
        // undefined.
        SCOPED_TRACE(std::string(c.name) + " = " + (c.value ? c.value : "(null)"));
        EXPECT_EQ(set(c.name, c.value), c.expect);
    }
    EXPECT_EQ(port_.writes(), writes);
    EXPECT_EQ(port_.peek(0, 0x1000), before);

    // 17 bytes exceed DeviceUserInfo's 16-byte length, and a length of 0 is refused too; neither
    // reaches the port.
    const char seventeen[17] = {};
    EXPECT_EQ(camera_.SetCustomCommand("DeviceUserInfo", seventeen, 17), RESULT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(camera_.SetCustomCommand("DeviceUserInfo", seventeen, 0), RESULT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(port_.writes(), writes);
}

// While the port fails, reads, writes and accessors report RESULT_ERROR_EXCEPTION instead of a
// stale value. The result pointer keeps get from recording its own failure.
TEST_F(Features, AFailingDeviceIsAnErrorNotAValue) {
    port_.setFailing(true);
    RESULT r = RESULT_SUCCESS;
    get("Width", GET_CUSTOM_COMMAND_VALUE, &r);
    EXPECT_EQ(r, RESULT_ERROR_EXCEPTION);
    EXPECT_EQ(set("Width", "640"), RESULT_ERROR_EXCEPTION);
    unsigned width = 0;
    EXPECT_EQ(camera_.GetWidth(&width), RESULT_ERROR_EXCEPTION);
}

// The accessors go through the same node map as the text features, with extra divisibility rules
// of their own.
TEST_F(Features, GeometryAccessors) {
    unsigned value = 0;
    ASSERT_EQ(camera_.GetWidth(&value), RESULT_SUCCESS);
    EXPECT_EQ(value, 1024u);
    // 1023 is not a multiple of 4.
    EXPECT_EQ(camera_.SetWidth(1023), RESULT_ERROR_KTCAMERA_IMAGE_NOT4DIVIDE);
    EXPECT_EQ(camera_.SetWidth(9000), RESULT_SUCCESS);  // limited to the maximum
    EXPECT_EQ(port_.peek32be(0x100), 4096u);
    // Height has no Inc in the description, so this evenness check comes from the accessor.
    EXPECT_EQ(camera_.SetHeight(1081), RESULT_ERROR_KTCAMERA_IMAGE_NOT2DIVIDE);
    EXPECT_EQ(camera_.SetHeight(1), RESULT_SUCCESS);
    EXPECT_EQ(port_.peek32be(0x104), 1u);

    // PIXEL_FORMAT values are the same codes the enumeration entries hold.
    PIXEL_FORMAT format = 0;
    ASSERT_EQ(camera_.GetPixelFormat(&format), RESULT_SUCCESS);
    EXPECT_EQ(format, 0x01080001u);
    EXPECT_EQ(camera_.SetPixelFormat(0x0108000C), RESULT_ERROR);            // not in the table
    EXPECT_EQ(camera_.SetPixelFormat(0x01100003), RESULT_ERROR_EXCEPTION);  // Mono10: no such entry
    // The value of the Mono12Packed entry, so this format is both in the table and in the
    // description.
    EXPECT_EQ(camera_.SetPixelFormat(0x010C0006), RESULT_SUCCESS);
    EXPECT_EQ(port_.peek32be(0x108), 0x010C0006u);
    EXPECT_EQ(camera_.GetPixelFormat(nullptr), RESULT_ERROR_INVALID_PARAMETER);

    unsigned n = 0, w = 0, h = 0;
    // Reports the state the calls above left behind: width 4096 from the clamp, height 1, and
    // Mono12Packed. The count n is not checked.
    ASSERT_EQ(camera_.GetBufferInfo(n, w, h, format), RESULT_SUCCESS);
    EXPECT_EQ(w, 4096u);
    EXPECT_EQ(h, 1u);
    EXPECT_EQ(format, 0x010C0006u);
}

// Static table lookups that need no camera or node map. Names must match exactly, and an unknown
// code is an exception, not RESULT_ERROR.
TEST(PixelFormats, TableLookups) {
    unsigned code = 0;
    EXPECT_EQ(OfflineCamera::GetPixelFormatFromString("Mono8", &code), RESULT_SUCCESS);
    EXPECT_EQ(code, 0x01080001u);
    EXPECT_EQ(OfflineCamera::GetPixelFormatFromString("mono8", &code), RESULT_ERROR);  // case matters
    EXPECT_EQ(OfflineCamera::GetPixelFormatFromString("YCbCr411_8", &code), RESULT_SUCCESS);
    EXPECT_EQ(code, 0x020C005Au);
    std::string name;
    EXPECT_EQ(OfflineCamera::GetPixelFormatName(0x0230001A, &name), RESULT_SUCCESS);
    EXPECT_EQ(name, "RGB12");  // before RGB12Packed, which shares the code
    EXPECT_EQ(OfflineCamera::GetPixelFormatName(0x80180002, &name), RESULT_SUCCESS);
    EXPECT_EQ(name, "YUV42212Packed");
    EXPECT_EQ(OfflineCamera::GetPixelFormatName(0x12345678, &name), RESULT_ERROR_EXCEPTION);
}

TEST_F(Features, PropertyListHoldsVisibleImplementedFeatures) {
    int count = 0;
    ASSERT_EQ(camera_.GetPropertyCount(&count), RESULT_SUCCESS);
    // Root, two categories, four image features, nine acquisition features; not
    // the invisible category, its feature, or the unimplemented one.
    EXPECT_EQ(count, 16);
    // Names come in depth-first order, each category followed by its features: Root, then
    // ImageFormatControl, then Width. Registers reached only through a pValue, such as WidthReg,
    // are not listed.
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        _PROPERTY p;
        ASSERT_EQ(camera_.GetPropertyInfo(i, &p), RESULT_SUCCESS);
        names.push_back(p.szName);
    }
    EXPECT_EQ(names.front(), "Root");
    EXPECT_EQ(names[1], "ImageFormatControl");
    EXPECT_EQ(names[2], "Width");
    for (const char *absent : {"Hidden", "HiddenValue", "Unimplemented", "WidthReg"})
        EXPECT_EQ(std::find(names.begin(), names.end(), absent), names.end()) << absent;
    _PROPERTY p;
    // Valid indices are 0 to count-1; both count and -1 are refused.
    EXPECT_EQ(camera_.GetPropertyInfo(count, &p), RESULT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(camera_.GetPropertyInfo(-1, &p), RESULT_ERROR_INVALID_PARAMETER);

    // Lookup by name gives the same record as lookup by index.
    ASSERT_EQ(camera_.GetPropertyInfo("Width", &p), RESULT_SUCCESS);
    EXPECT_EQ(p.ePropertyType, 2u);   // integer
    EXPECT_EQ(p.eAccessMode, 4u);     // RW
    EXPECT_EQ(p.nPollingTime, 250u);  // of the register its pValue names
    EXPECT_STREQ(p.szDescription, "Width of the image in pixels");
    ASSERT_EQ(camera_.GetPropertyInfo("ReverseX", &p), RESULT_SUCCESS);
    EXPECT_EQ(p.eRepresentation, 7u);
    EXPECT_EQ(camera_.GetPropertyInfo("NoSuchFeature", &p), RESULT_ERROR_XML_NOT_EXIST_NODE);
}

// Available entries come out as "Name(value)" joined by commas, without a terminator.
// "First(0),Third(2)" is 8+1+8 = 17 bytes, so a size of exactly 17 is enough.
TEST_F(Features, EnumerationItemsAsOneText) {
    const std::string expect = "First(0),Third(2)";
    char text[64];
    uint64_t size = expect.size();
    // The '#' fill shows whether a terminator is written after the text.
    std::memset(text, '#', sizeof text);
    ASSERT_EQ(camera_.GetEnumPropertyItems("TestEnum", text, &size), RESULT_SUCCESS);
    EXPECT_EQ(std::string(text, size), expect);
    EXPECT_EQ(text[size], '#');  // no terminator
    // 16 bytes are one short: refused, and size reports the 17 needed.
    size = expect.size() - 1;
    EXPECT_EQ(camera_.GetEnumPropertyItems("TestEnum", text, &size), RESULT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(size, expect.size());
    size = sizeof text;
    // A non-enumeration feature is a parameter error, while an unknown name is reported as an
    // unsupported command here, not as a missing node.
    EXPECT_EQ(camera_.GetEnumPropertyItems("Width", text, &size), RESULT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(camera_.GetEnumPropertyItems("NoSuchFeature", text, &size),
              RESULT_ERROR_XML_UNSUPPORTED_COMMAND);
}

// With no node map attached, each feature call fails with a code and does not crash.
// InvalidateNodes reports an invalid handle instead.
TEST(CameraWithoutNodeMap, EveryCallAnswersCleanly) {
    OfflineCamera camera;
    char text[4096] = {};
    uint64_t size = 16;
    EXPECT_EQ(camera.GetCustomCommand("Width", text, &size), RESULT_ERROR_XML_NODE_ACCESS_FAILED);
    EXPECT_EQ(camera.SetCustomCommand("Width", "640"), RESULT_ERROR_XML_NODE_ACCESS_FAILED);
    EXPECT_EQ(camera.InvalidateNodes(), RESULT_ERROR_INVALID_HANDLE);
    int count = 0;
    EXPECT_EQ(camera.GetPropertyCount(&count), RESULT_ERROR_XML_NODE_ACCESS_FAILED);
    unsigned width = 0;
    EXPECT_EQ(camera.GetWidth(&width), RESULT_ERROR_XML_NODE_ACCESS_FAILED);
    uint64_t fileSize = 4;
    EXPECT_EQ(camera.ReadFileStream("UserFile1", text, fileSize), RESULT_ERROR_XML_NODE_ACCESS_FAILED);
    EXPECT_EQ(camera.WriteFileStream("UserFile1", text, 4), RESULT_ERROR_XML_NODE_ACCESS_FAILED);
    // The status report still succeeds: it fills the 4096-byte buffer with seven lines, the first
    // saying FileOperationSelector could not be read.
    ASSERT_EQ(camera.GetFileAccessControlStatus(text), RESULT_SUCCESS);
    const std::string report = text;
    EXPECT_EQ(report.rfind("FileOperationSelector : Failed to get data\n", 0), 0u) << report;
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 7);
    EXPECT_EQ(camera.CloseCamera(), RESULT_SUCCESS);  // no interface: the object stays
    // Checks run in order: a null user object, then width 1366, then the missing interface.
    EXPECT_EQ(camera.OpenCamera("cam", 2, 0, 0, 0, nullptr, nullptr, nullptr),
              RESULT_ERROR_INVALID_PARAMETER);
    OBJECT_INFO user;
    EXPECT_EQ(camera.OpenCamera("cam", 2, 1366, 0, 0, &user, nullptr, nullptr), RESULT_ERROR_INVALID_WIDTH);
    EXPECT_EQ(camera.OpenCamera("cam", 2, 0, 0, 0, &user, nullptr, nullptr),
              RESULT_ERROR_KTCAMERA_INTERFACE_HANDLE);
}

// AttachNodeMap accepts the description with trailing zero padding, with a UTF-8 byte-order mark,
// and as UTF-16LE with its mark. The same seeded port serves each fresh camera.
TEST(CameraWithoutNodeMap, DescriptionsAsCamerasStoreThem) {
    nodemap::MemoryPort port(0x1000);
    port.poke32be(0x100, 800);
    // Zero padding up to the stored length, a UTF-8 byte-order mark, UTF-16 text with its mark.
    std::string padded = std::string(kDescription) + std::string(7, '\0');
    std::string marked = "\xEF\xBB\xBF" + std::string(kDescription);
    std::string wide = "\xFF\xFE";
    // Appending a zero after every byte makes valid UTF-16LE only because the description is pure
    // ASCII.
    for (char ch : std::string(kDescription)) {
        wide += ch;
        wide += '\0';
    }
    for (const std::string *text : {&padded, &marked, &wide}) {
        OfflineCamera camera;
        ASSERT_EQ(camera.AttachNodeMap(text->data(), text->size(), 0, &port), RESULT_SUCCESS);
        unsigned width = 0;
        EXPECT_EQ(camera.GetWidth(&width), RESULT_SUCCESS);
        EXPECT_EQ(width, 800u);
    }
}

// A truncated document and a valid one attached with 1 as the third argument are both refused.
// After that, the camera still has no node map.
TEST(CameraWithoutNodeMap, BrokenDescriptionsAreRefused) {
    OfflineCamera camera;
    nodemap::MemoryPort port(0x100);
    const std::string broken = "<RegisterDescription><Integer Name=\"Width\">";
    EXPECT_EQ(camera.AttachNodeMap(broken.data(), broken.size(), 0, &port), RESULT_ERROR_KTCAMERA_GETXML);
    EXPECT_EQ(camera.AttachNodeMap(kDescription, std::strlen(kDescription), 1, &port),
              RESULT_ERROR_KTCAMERA_GETXML);
    EXPECT_EQ(camera.GetDeviceNodeMap(), nullptr);
}

}  // namespace
