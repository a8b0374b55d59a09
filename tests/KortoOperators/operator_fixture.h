// The GigE Vision operator on the scripted transport, with the Output lines it writes and a small camera description.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fake_transport.h"
#include "fixture.h"
#include "kortoops/korto_gige_operator.h"

namespace opstest {

using Line = std::pair<std::string, std::string>;

class OperatorTest : public ::testing::Test {
protected:
    void SetUp() override { resetFake(); }
    OperatorServices services() {
        OperatorServices s;
        s.addOutputMessage = [this](const std::string &type, const std::string &text) { lines.push_back({type, text}); };
        s.transport = &fakeCalls();
        return s;
    }
    std::vector<Line> lines;
};

/// Width, Height, PixelFormat, AcquisitionMode and (optionally) AcquisitionFrameCount in device registers.
inline std::string cameraBody(bool frameCount = true, const std::string &widthAccess = "RW") {
    using nodemap::test::intReg;
    std::string body = intReg("Width", 0x100, 4, widthAccess) + intReg("Height", 0x104, 4) +
                       intReg("PixelFormatReg", 0x108, 4) + intReg("AcquisitionModeReg", 0x10C, 4) +
                       "<Enumeration Name=\"PixelFormat\">"
                       "<EnumEntry Name=\"Mono8\"><Value>17301505</Value></EnumEntry>"
                       "<EnumEntry Name=\"Mono16\"><Value>17825799</Value></EnumEntry>"
                       "<pValue>PixelFormatReg</pValue></Enumeration>\n"
                       "<Enumeration Name=\"AcquisitionMode\">"
                       "<EnumEntry Name=\"Continuous\"><Value>0</Value></EnumEntry>"
                       "<EnumEntry Name=\"SingleFrame\"><Value>1</Value></EnumEntry>"
                       "<EnumEntry Name=\"MultiFrame\"><Value>2</Value></EnumEntry>"
                       "<pValue>AcquisitionModeReg</pValue></Enumeration>\n";
    if (frameCount) body += intReg("AcquisitionFrameCount", 0x110, 4);
    return nodemap::test::describe(body);
}

/// The camera's registers: 512 x 512 Mono8, the given acquisition mode and frame count.
inline void cameraRegisters(uint32_t mode = 0, uint32_t frames = 7) {
    fake().putBE32(0x100, 512);
    fake().putBE32(0x104, 512);
    fake().putBE32(0x108, 0x01080001);
    fake().putBE32(0x10C, mode);
    fake().putBE32(0x110, frames);
}

/// The UTF-16 little-endian form of ASCII text, with its byte-order mark.
inline std::string utf16(const std::string &text) {
    std::string out = "\xFF\xFE";
    for (char c : text) {
        out += c;
        out += '\0';
    }
    return out;
}

}  // namespace opstest
