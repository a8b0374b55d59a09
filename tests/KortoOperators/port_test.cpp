// The node-map port over a transport handle: failures carry the transport's code and the address, or stay quiet.
#include <gtest/gtest.h>

#include <array>

#include "fake_transport.h"
#include "kortoops/my_port_impl.h"

namespace {

using namespace opstest;

class PortTest : public ::testing::Test {
protected:
    void SetUp() override { resetFake(); }
};

TEST_F(PortTest, AFailedReadNamesAddressLengthAndCodeUnlessIgnored) {
    fake().failingReads = {0x12345678};
    fake().leaveOnFailure = true;
    CMyPortImpl port(kDevice, fakeCalls());
    EXPECT_EQ(port.GetErrorIgnore(), 0);

    std::array<uint8_t, 4> buffer{};
    auto st = port.read(0x12345678, buffer);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().code, GC_ERR_TIMEOUT);
    EXPECT_EQ(st.error().text, "Address(0x12345678) Length(4) ErrCode(-1011)");

    port.SetErrorIgnore(1);
    EXPECT_EQ(port.GetErrorIgnore(), 1);
    buffer.fill(0);
    EXPECT_TRUE(port.read(0x12345678, buffer));
    // The buffer holds what the transport left in it, not something of ours.
    EXPECT_EQ(buffer, (std::array<uint8_t, 4>{0xAB, 0xAB, 0xAB, 0xAB}));
}

TEST_F(PortTest, TheAddressInTheTextIsItsLow32Bits) {
    fake().failingReads = {0x1'0000'0A00ull};
    CMyPortImpl port(kDevice, fakeCalls());
    std::array<uint8_t, 8> buffer{};
    auto st = port.read(0x1'0000'0A00ull, buffer);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text, "Address(0x00000A00) Length(8) ErrCode(-1011)");
}

TEST_F(PortTest, ReadsAndWritesReachTheHandle) {
    CMyPortImpl port(kDevice, fakeCalls());
    const std::array<uint8_t, 3> out{1, 2, 3};
    ASSERT_TRUE(port.write(0x100, out));
    std::array<uint8_t, 3> in{};
    ASSERT_TRUE(port.read(0x100, in));
    EXPECT_EQ(in, out);
}

}  // namespace
