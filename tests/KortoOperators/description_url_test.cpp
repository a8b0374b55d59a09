// The description-URL grammar of the operators, in both address forms.
#include <gtest/gtest.h>

#include "kortoops/description_url.h"

namespace {

using kortoops::DescriptionUrl;
using kortoops::parseDescriptionUrl;
using kortoops::UrlAddressForm;

// One parse expectation holds the URL and address form, whether the URL is recognised, the four
// kind flags, and the fields expected afterwards. Empty strings and zeros mark fields that a kind
// leaves unset.
struct UrlCase {
    const char *url;
    UrlAddressForm form;
    bool recognised;
    bool isLocal, isZip, isFile, isWeb;
    const char *fileName;
    uint64_t address, length;
    const char *filePath;
};

// Hex32 reads the address as unsigned hex within 32 bits. SignedHex64 also accepts a minus sign
// and 64-bit values.
constexpr auto G = UrlAddressForm::Hex32;
constexpr auto X = UrlAddressForm::SignedHex64;

// Schemes match in any case, but the .zip check does not, so Camera.ZIP is not zipped. A 0x prefix
// is allowed and a query after the length is dropped. Nine F digits give 0xFFFFFFFF, and a length
// that is not hex reads as 0 without failing. In Hex32 a file path keeps the slashes after
// "file:", and "-10" in SignedHex64 is minus 0x10, that is -16.
const UrlCase kCases[] = {
    {"local:Camera.zip;10000000;4A2C", G, true, true, true, false, false, "Camera.zip", 0x10000000, 0x4A2C, ""},
    {"Local:Camera.xml;8000;100", G, true, true, false, false, false, "Camera.xml", 0x8000, 0x100, ""},
    {"LOCAL:Camera.ZIP;8000;100", G, true, true, false, false, false, "Camera.ZIP", 0x8000, 0x100, ""},
    {"Local:cam.zip;0x8000;0x1F?SchemaVersion=1.0.0", G, true, true, true, false, false, "cam.zip", 0x8000, 0x1F, ""},
    {"local:cam.xml;FFFFFFFFF;10", G, true, true, false, false, false, "cam.xml", 0xFFFFFFFF, 0x10, ""},
    {"local:cam.xml;12;zz", G, true, true, false, false, false, "cam.xml", 0x12, 0, ""},
    {"file:///opt/cam/camera.xml", G, true, false, false, true, false, "", 0, 0, "///opt/cam/camera.xml"},
    {"FILE:camera.xml", G, true, false, false, true, false, "", 0, 0, "camera.xml"},
    {"http://www.example.com/cam.zip", G, true, false, false, false, true, "", 0, 0, ""},
    {"ftp://host/cam.xml", G, false, false, false, false, false, "", 0, 0, ""},
    {"no scheme at all", G, false, false, false, false, false, "", 0, 0, ""},
    {"", G, false, false, false, false, false, "", 0, 0, ""},
    // CoaXPress: a signed 64-bit address; the file path after "file:///".
    {"local:cxp.zip;-10;200", X, true, true, true, false, false, "cxp.zip", uint64_t(-16), 0x200, ""},
    {"local:cxp.xml;123456789A;200", X, true, true, false, false, false, "cxp.xml", 0x123456789Aull, 0x200, ""},
    {"file:///opt/cam/camera.xml", X, true, false, false, true, false, "", 0, 0, "opt/cam/camera.xml"},
};

TEST(DescriptionUrl, Grammar) {
    for (const UrlCase &c : kCases) {
        SCOPED_TRACE(c.url);
        DescriptionUrl u;
        u.isLocal = u.isZip = u.isFile = u.isWeb = true;  // cleared on every call
        // The result is true for local, file and http URLs. ftp, text without a scheme and the
        // empty string are not recognised and leave every flag false.
        EXPECT_EQ(parseDescriptionUrl(c.url, u, c.form), c.recognised);
        EXPECT_EQ(u.isLocal, c.isLocal);
        EXPECT_EQ(u.isZip, c.isZip);
        EXPECT_EQ(u.isFile, c.isFile);
        EXPECT_EQ(u.isWeb, c.isWeb);
        EXPECT_EQ(u.fileName, c.fileName);
        EXPECT_EQ(u.address, c.address);
        EXPECT_EQ(u.length, c.length);
        EXPECT_EQ(u.filePath, c.filePath);
    }
}

}  // namespace
