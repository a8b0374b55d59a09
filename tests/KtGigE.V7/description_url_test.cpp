// Description-file URLs: which ones name the device's memory, where the file lies and whether it is zipped.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "description_url.h"

namespace {

using KTSDK::detail::parseDescriptionUrl;

struct UrlCase {
    const char *url;
    bool readable;
    uint64_t address, length;
    bool zipped;
};

const UrlCase kCases[] = {
    {"Local:camera.zip;10000;3A5C", true, 0x10000, 0x3A5C, true},
    {"LOCAL:Camera.ZIP;10000;3A5D", true, 0x10000, 0x3A5D, true},
    {"local:camera.xml;0x8000;1F00", true, 0x8000, 0x1F00, false},
    {"Local:arv-fake-camera.xml;0x10000;3e68?SchemaVersion=1.1.0", true, 0x10000, 0x3E68, false},
    {"Local: camera.zip ;10000;6c5", true, 0x10000, 0x6C5, true},    // blanks around the fields
    {" Local:camera.zip; 0x10000 ; 6C5 \n", true, 0x10000, 0x6C5, true},
    {"Local:camera.xml;10000", false, 0, 0, false},                  // two parts only
    {"File:///opt/local/camera.xml;10000;100", false, 0, 0, false},  // "local" is not the scheme
    {"http://example.com/camera.zip;10000;100", false, 0, 0, false},
    {"Local:camera.xml;10000;12G4", false, 0, 0, false},  // not hexadecimal
    {"Local:camera.xml;;100", false, 0, 0, false},
    {"", false, 0, 0, false},
};

TEST(DescriptionUrl, Cases) {
    for (const UrlCase &c : kCases) {
        SCOPED_TRACE(c.url);
        auto u = parseDescriptionUrl(c.url);
        ASSERT_EQ(u.has_value(), c.readable);
        if (!u) continue;
        EXPECT_EQ(u->address, c.address);
        EXPECT_EQ(u->length, c.length);
        EXPECT_EQ(u->zipped, c.zipped);
        EXPECT_EQ(u->fileName.find(' '), std::string::npos);
    }
}

}  // namespace
