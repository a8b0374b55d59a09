// The GigE Vision operator: description loading from device memory and files, node-map building, acquisition
// parameters, control and port flags.
#include <fstream>

#include "nodemap/device_description.h"
#include "operator_fixture.h"
#include "zip_writer.h"

namespace {

using namespace opstest;

// Every case stores its description here. URLs write this address as "10000", because Local URLs
// give address and length in hex, as ParseURL shows below.
constexpr uint64_t kXmlAt = 0x10000;

// One row: the URL the port reports, the bytes stored at kXmlAt, and the expected result, error
// text and flag.
struct LoadCase {
    const char *name;
    std::string url;
    std::string stored;  // bytes at kXmlAt
    int result;
    std::string error;   // empty: no error text
    int flagAfter;       // the XML-error flag starts at 5
};

// Success must give a node map with Width and no Output lines. Failure must give no map, the flag
// set to 1, and exactly one "Error" Output line carrying the same text as error.
TEST_F(OperatorTest, LoadXMLFromDeviceTable) {
    const std::string xml = cameraBody();
    const std::string zipped = [&] {
        auto z = nodemap::test::zipOf("camera.xml", xml);
        return std::string(z.begin(), z.end());
    }();
    // Formats a byte count as upper-case hex with no prefix, as the URL's length field expects.
    // For example, 300 bytes gives "12C".
    auto len = [](const std::string &s) {
        char b[16];
        std::snprintf(b, sizeof b, "%zX", s.size());
        return std::string(b);
    };
    const std::string wide = utf16(xml);
    // Accepted: "local" or "Local", a query after the length, a .zip archive, UTF-16 with a
    // byte-order mark, and a length past the stored text (the fake reads those bytes as zeros).
    // Refused: empty text, http, ftp, length 0 and FFFFFFFF.
    const std::vector<LoadCase> cases = {
        {"text", "local:camera.xml;10000;" + len(xml), xml, 1, "", 0},
        {"capital L, schema query", "Local:camera.xml;10000;" + len(xml) + "?SchemaVersion=1.0.0", xml, 1, "", 0},
        {"zip", "Local:camera.zip;10000;" + len(zipped), zipped, 1, "", 0},
        {"UTF-16", "Local:camera.xml;10000;" + len(wide), wide, 1, "", 0},
        {"length longer than the text", "Local:camera.xml;10000;" + len(xml + "12345"), xml, 1, "", 0},
        {"empty text", "Local:camera.xml;10000;40", "", 0, "Error loading XML", 1},
        {"http", "http://www.example.com/camera.zip", xml, 0, "VendorWebSite XML is not supported", 1},
        {"ftp", "ftp://host/camera.xml", xml, 0, "Error parsing address", 1},
        {"length 0", "Local:camera.xml;10000;0", xml, 0, "Error loading XML", 1},
        {"length above the bound", "Local:camera.xml;10000;FFFFFFFF", xml, 0, "Error loading XML", 1},
    };
    // The fake and the collected lines are reset for each case, so one case's memory, URL or
    // messages never reach the next.
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.name);
        resetFake();
        lines.clear();
        fake().url = c.url;
        fake().putBytes(kXmlAt, c.stored);
        CKortoGigEOperator op(services());
        std::unique_ptr<nodemap::NodeMap> map;
        std::string error;
        int flag = 5;
        // The flag starts at 5 in every case, so an expected 0 or 1 proves the call wrote it.
        EXPECT_EQ(op.LoadXMLFromDevice(map, kDevice, &error, &flag), c.result);
        EXPECT_EQ(map != nullptr, c.result == 1);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(flag, c.flagAfter);
        if (c.result == 1) {
            ASSERT_NE(map->node("Width"), nullptr);
            EXPECT_TRUE(lines.empty());
        } else {
            EXPECT_EQ(lines, (std::vector<Line>{{"Error", c.error}}));
        }
    }
}

// These failures carry whatever text the reader produces, so the test only requires that text to
// be non-empty and repeated as the one Output line.
TEST_F(OperatorTest, LoadFailuresThatTheReaderNames) {
    const std::string xml = cameraBody();
    auto zipped = nodemap::test::zipOf("camera.xml", xml);
    const std::string wide = utf16(xml);
    struct Case {
        const char *name;
        std::string urlPrefix;  // the length follows
        std::string stored;
    };
    // (wide.size() / 2) | 1 forces an odd byte count of about half the text, so the UTF-16 is cut
    // off in the middle of a character.
    const std::vector<Case> cases = {
        // ".zip" is tested with its case: an archive under ".ZIP" is read as text and is no XML.
        {"zip under .ZIP", "Local:camera.ZIP;10000;", std::string(zipped.begin(), zipped.end())},
        {"odd-length, unterminated UTF-16", "local:camera.xml;10000;", wide.substr(0, (wide.size() / 2) | 1)},
        {"truncated XML", "local:camera.xml;10000;", xml.substr(0, xml.size() / 2)},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        resetFake();
        lines.clear();
        char len[16];
        // The length field is the stored byte count in hex, so each failure comes from the content
        // and not from the length.
        std::snprintf(len, sizeof len, "%zX", c.stored.size());
        fake().url = c.urlPrefix + len;
        fake().putBytes(kXmlAt, c.stored);
        CKortoGigEOperator op(services());
        std::unique_ptr<nodemap::NodeMap> map;
        std::string error;
        int flag = 5;
        EXPECT_EQ(op.LoadXMLFromDevice(map, kDevice, &error, &flag), 0);
        EXPECT_EQ(map, nullptr);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(flag, 1);
        EXPECT_EQ(lines, (std::vector<Line>{{"Error", error}}));
    }
}

// A complete UTF-16 text plus one trailing byte. Either result is accepted, but the outputs must
// agree: a map and no error text only on success, and one Output line only on failure.
TEST_F(OperatorTest, AnOddByteCountAfterACompleteTextIsHandledCleanly) {
    const std::string wide = utf16(cameraBody()) + "<";  // one byte past the last character
    char len[16];
    std::snprintf(len, sizeof len, "%zX", wide.size());
    fake().url = std::string("local:camera.xml;10000;") + len;
    fake().putBytes(kXmlAt, wide);
    CKortoGigEOperator op(services());
    std::unique_ptr<nodemap::NodeMap> map;
    std::string error;
    int flag = 0;
    int result = op.LoadXMLFromDevice(map, kDevice, &error, &flag);
    EXPECT_EQ(map != nullptr, result == 1);
    EXPECT_EQ(error.empty(), result == 1);
    EXPECT_EQ(lines.size(), result == 1 ? 0u : 1u);
}

// A length one above nodemap::kMaxDeviceDescription is refused before any port read, which the
// empty read log shows. A null error pointer is accepted.
TEST_F(OperatorTest, ABoundlessLengthReadsNothing) {
    fake().url = "local:camera.xml;10000;" + [] {
        char b[16];
        std::snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(nodemap::kMaxDeviceDescription + 1));
        return std::string(b);
    }();
    CKortoGigEOperator op(services());
    std::unique_ptr<nodemap::NodeMap> map;
    int flag = 0;
    EXPECT_EQ(op.LoadXMLFromDevice(map, kDevice, nullptr, &flag), 0);
    EXPECT_TRUE(fake().reads.empty());
}

// The URL can't be read, so no description is reached and the flag keeps its 5.
TEST_F(OperatorTest, UnreadableUrlLeavesTheFlag) {
    fake().urlError = GC_ERR_IO;
    CKortoGigEOperator op(services());
    std::unique_ptr<nodemap::NodeMap> map;
    std::string error;
    int flag = 5;
    EXPECT_EQ(op.LoadXMLFromDevice(map, kDevice, &error, &flag), 0);
    // The text is the failing call's name with the GenTL code of GC_ERR_IO in parentheses.
    EXPECT_EQ(error, "GCGetPortURL(-1010)");
    EXPECT_EQ(flag, 5);
    EXPECT_EQ(lines, (std::vector<Line>{{"Error", "GCGetPortURL(-1010)"}}));
}

// A "file:" URL loads from disk and leaves the flag alone.
TEST_F(OperatorTest, FileUrlsAndFilesLoadFromDisk) {
    const std::string path = ::testing::TempDir() + "/ops-camera.xml";
    std::ofstream(path) << cameraBody();
    fake().url = "file:" + path;
    CKortoGigEOperator op(services());
    std::unique_ptr<nodemap::NodeMap> map;
    int flag = 5;
    EXPECT_EQ(op.LoadXMLFromDevice(map, kDevice, nullptr, &flag), 1);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(flag, 5);

    map.reset();
    std::string error;
    // A null path fails without an Output line. A failed load after a good one sets map back to
    // null, and only that load adds an Error line.
    EXPECT_EQ(op.LoadXMLFromFile(map, nullptr, &error), 0);
    EXPECT_EQ(map, nullptr);
    EXPECT_EQ(op.LoadXMLFromFile(map, path.c_str(), &error), 1);
    EXPECT_NE(map, nullptr);
    EXPECT_EQ(op.LoadXMLFromFile(map, "/nonexistent/camera.xml", &error), 0);
    EXPECT_EQ(map, nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(lines, (std::vector<Line>{{"Error", error}}));
}

// The first open has length 0, so it leaves neither map nor port. The second has the real length,
// connects a port, and reads Width through the fake.
TEST_F(OperatorTest, OpenNodeMapConnectsAPortOrLeavesNothing) {
    const std::string xml = cameraBody();
    fake().putBytes(kXmlAt, xml);
    cameraRegisters();
    fake().url = "local:camera.xml;10000;" + std::to_string(0);
    CKortoGigEOperator op(services());
    TREE_ITEM_DATA item;
    item.kind = kTreeItemDevice;
    int flag = 0;
    // A length of 0 loads nothing: no node map, no port.
    EXPECT_EQ(op.OpenNodeMap(&item, &flag), 0);
    EXPECT_EQ(item.nodeMap, nullptr);
    EXPECT_EQ(item.port, nullptr);
    // No port yet, so setting the error-ignore fails.
    EXPECT_EQ(op.SetPortErrorIgnore(&item, 1), 0);

    char len[16];
    std::snprintf(len, sizeof len, "%zX", xml.size());
    fake().url = std::string("local:camera.xml;10000;") + len;
    item.ownHandle = nullptr;  // the port reads through the item's own handle, whatever it is
    ASSERT_EQ(op.OpenNodeMap(&item, &flag), 1);
    ASSERT_NE(item.port, nullptr);
    auto width = item.nodeMap->node("Width")->asInteger()->value();
    ASSERT_TRUE(width);
    EXPECT_EQ(*width, 512);

    // ignore starts at 7, so reading 0 shows a fresh port's setting.
    int ignore = 7;
    EXPECT_EQ(op.GetPortErrorIgnore(&item, &ignore), 1);
    EXPECT_EQ(ignore, 0);
    EXPECT_EQ(op.SetPortErrorIgnore(&item, 1), 1);
    EXPECT_EQ(item.port->GetErrorIgnore(), 1);
    EXPECT_EQ(op.SetPortErrorIgnore(nullptr, 1), 0);
    EXPECT_EQ(op.GetPortErrorIgnore(nullptr, &ignore), 0);

    // Closing: the map goes first, then the port is handed back.
    item.nodeMap.reset();
    // ReleasePort takes the port by ownership; a null port returns 0.
    EXPECT_EQ(op.ReleasePort(std::move(item.port)), 1);
    EXPECT_EQ(op.ReleasePort(nullptr), 0);
}

// The mode register value, whether the description has AcquisitionFrameCount, and the expected
// mode text and frame count.
struct AcquisitionCase {
    const char *name;
    uint32_t mode;
    bool frameCountNode;
    std::string text;
    uint64_t frames;
};

TEST_F(OperatorTest, PrepareAcquisitionModes) {
    const AcquisitionCase cases[] = {
        {"continuous", 0, true, "Continuous", 0xFFFFFFFF},
        {"single frame", 1, true, "SINGLE FRAME", 1},
        {"multi frame", 2, true, "MULTIFRAME (7)", 7},
        {"multi frame without a count", 2, false, "MULTIFRAME (2)", 2},
    };
    for (const AcquisitionCase &c : cases) {
        SCOPED_TRACE(c.name);
        resetFake();
        // The frame-count register holds 7. With the count node, MultiFrame reports 7; without it,
        // the expected count is 2. Continuous expects 0xFFFFFFFF and SingleFrame expects 1.
        cameraRegisters(c.mode, 7);
        auto map = nodemap::NodeMap::load(cameraBody(c.frameCountNode));
        ASSERT_TRUE(map) << map.error().text;
        // The port is built directly on kDevice and the fake calls, skipping OpenNodeMap. The map
        // has to be connected before the operator reads through it.
        CMyPortImpl port(kDevice, fakeCalls());
        ASSERT_TRUE(map->connect(&port));
        CKortoGigEOperator op(services());
        int w = 0, h = 0, pf = 0;
        std::string pfName, mode, error;
        uint64_t frames = 0;
        ASSERT_EQ(op.PrepareAcquisition(&*map, nullptr, &w, &h, &pf, &pfName, &mode, &frames, &error, nullptr), 1);
        EXPECT_EQ(w, 512);
        EXPECT_EQ(h, 512);
        EXPECT_EQ(pf, 0x01080001);
        EXPECT_EQ(pfName, "Mono8");
        EXPECT_EQ(mode, c.text);
        EXPECT_EQ(frames, c.frames);
        EXPECT_TRUE(error.empty());
    }
}

TEST_F(OperatorTest, PrepareAcquisitionFailures) {
    CKortoGigEOperator op(services());
    int w = 0, h = 0, pf = 0;
    std::string pfName, mode, error;
    uint64_t frames = 0;
    // A null node map is refused.
    EXPECT_EQ(op.PrepareAcquisition(nullptr, nullptr, &w, &h, &pf, &pfName, &mode, &frames, &error, nullptr), 0);

    cameraRegisters();
    CMyPortImpl port(kDevice, fakeCalls());
    {  // A write-only Width: refused quietly.
        // With Width write-only, the call fails without error text and without an Output line.
        auto map = nodemap::NodeMap::load(cameraBody(true, "WO"));
        ASSERT_TRUE(map) << map.error().text;
        ASSERT_TRUE(map->connect(&port));
        EXPECT_EQ(op.PrepareAcquisition(&*map, nullptr, &w, &h, &pf, &pfName, &mode, &frames, &error, nullptr), 0);
        EXPECT_TRUE(error.empty());
        EXPECT_TRUE(lines.empty());
    }
    {  // A transport failure on Height: "Error : " and the port's text, also as an Output line.
        // Reads of Height's register at 0x104 fail. The error is "Error : " plus the port's text:
        // address, length and the code of GC_ERR_TIMEOUT, which is the fake's default readError.
        fake().failingReads = {0x104};
        auto map = nodemap::NodeMap::load(cameraBody());
        ASSERT_TRUE(map);
        ASSERT_TRUE(map->connect(&port));
        EXPECT_EQ(op.PrepareAcquisition(&*map, nullptr, &w, &h, &pf, &pfName, &mode, &frames, &error, nullptr), 0);
        EXPECT_EQ(error, "Error : Address(0x00000104) Length(4) ErrCode(-1011)");
        EXPECT_EQ(lines, (std::vector<Line>{{"Error", error}}));
    }
    {  // Width is invalidated first: a value cached before the call is not what is reported.
        fake().failingReads.clear();
        auto map = nodemap::NodeMap::load(cameraBody());
        ASSERT_TRUE(map);
        ASSERT_TRUE(map->connect(&port));
        // This read caches Width as 512 before the register changes to 640. Reporting 640 shows
        // the operator invalidates Width before it reads.
        ASSERT_TRUE(map->node("Width")->asInteger()->value());
        fake().putBE32(0x100, 640);
        EXPECT_EQ(op.PrepareAcquisition(&*map, nullptr, &w, &h, &pf, &pfName, &mode, &frames, &error, nullptr), 1);
        EXPECT_EQ(w, 640);
    }
}

// Controllability follows the privilege read at 0x0A00: 2 gives 1 and 0 gives 0. A failing read
// gives 0 even while the stored privilege is 2.
TEST_F(OperatorTest, ControllableWhilePrivilegeIsHeld) {
    CKortoGigEOperator op(services());
    fake().privilege = 2;
    EXPECT_EQ(op.IsDeviceControllable(kDevice), 1);
    fake().privilege = 0;
    EXPECT_EQ(op.IsDeviceControllable(kDevice), 0);
    fake().privilege = 2;
    fake().failingReads = {0x0A00};
    EXPECT_EQ(op.IsDeviceControllable(kDevice), 0);
}

// ParseURL splits a Local zip URL into the hex address 0x10000000, the hex length 0x4A2C and the
// file name. It sets isZip from the extension, and only isLocal besides it.
TEST_F(OperatorTest, RunTimeClassAndTransportKind) {
    std::unique_ptr<IKortoOperator> op = std::make_unique<CKortoGigEOperator>(services());
    EXPECT_NE(dynamic_cast<CKortoGigEOperator *>(op.get()), nullptr);
    EXPECT_NE(dynamic_cast<CObject *>(op.get()), nullptr);
    EXPECT_EQ(op->GetTLType(), kTLGigE);
    EXPECT_EQ(op->GetInfoBuffer(), nullptr);
    int isLocal = 0, isZip = 0, isFile = 0, isWeb = 0;
    uint64_t address = 0, length = 0;
    std::string file, path;
    EXPECT_EQ(op->ParseURL(&isLocal, "local:Camera.zip;10000000;4A2C", &address, &length, &isZip, &isFile, &file,
                           &path, &isWeb),
              1);
    EXPECT_EQ(std::tie(isLocal, isZip, isFile, isWeb), std::make_tuple(1, 1, 0, 0));
    EXPECT_EQ(address, 0x10000000u);
    EXPECT_EQ(length, 0x4A2Cu);
    EXPECT_EQ(file, "Camera.zip");
}

}  // namespace
